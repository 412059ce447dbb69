// Runs every benchmark, then prints one line per pair (the fastest repetition
// of each half, their ratio, and the ratio of the medians beside it) and exits non-zero when a ratio is above its target or a
// benchmark failed.

#include "bench_pairs.h"

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bw::bench {

namespace {

std::vector<BenchPair> &pairs()
{
    static std::vector<BenchPair> list;
    return list;
}

std::vector<BenchGrowth> &growths()
{
    static std::vector<BenchGrowth> list;
    return list;
}

struct Measured
{
    double median = 0;
    double fastest = 0;
    bool haveMedian = false;
    // Only the aggregates were reported (--benchmark_report_aggregates_only):
    // the median stands in.
    double best() const { return fastest > 0 ? fastest : median; }
};

// The console output as before (the aggregates), and for each benchmark the
// median and the fastest of its repetitions on the side. CPU time, not wall
// time: the machines this runs on are shared with builds, and a preempted
// benchmark should not look slow.
//
// A pair is judged by its fastest repetitions. The shared machines this runs
// on change pace for seconds at a time (the same loop takes twice as long in
// one stretch as in the next, on a machine otherwise idle), so the median of
// either half depends on how many of its repetitions fell into slow
// stretches. Load only ever adds time; the fastest repetition of each half is
// the closest either gets to the work itself, and with the repetitions
// interleaved both halves get the same chances at a quiet stretch.
class PairReporter : public benchmark::ConsoleReporter
{
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run> &reports) override
    {
        std::vector<Run> shown;
        for (const Run &run : reports) {
            const std::string name = run.run_name.str();
            if (run.error_occurred) {
                failed[name] = run.error_message;
                shown.push_back(run);
                continue;
            }
            const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            Measured &m = measured[name];
            if (run.run_type == Run::RT_Aggregate) {
                shown.push_back(run);
                if (run.aggregate_name == "median") {
                    m.median = seconds;
                    m.haveMedian = true;
                }
                continue;
            }
            // Without repetitions there is no median; the single run stands in.
            if (!m.haveMedian)
                m.median = seconds;
            if (m.fastest <= 0 || seconds < m.fastest)
                m.fastest = seconds;
            if (run.repetitions <= 1)
                shown.push_back(run);
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    std::map<std::string, Measured> measured;
    std::map<std::string, std::string> failed;
};

std::string timeText(double seconds)
{
    char buf[32];
    if (seconds >= 1)
        std::snprintf(buf, sizeof buf, "%.3f s", seconds);
    else if (seconds >= 1e-3)
        std::snprintf(buf, sizeof buf, "%.3f ms", seconds * 1e3);
    else
        std::snprintf(buf, sizeof buf, "%.3f us", seconds * 1e6);
    return buf;
}

bool hasFlag(int argc, char **argv, const char *flag)
{
    const std::size_t n = std::strlen(flag);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], flag, n) == 0)
            return true;
    return false;
}

} // namespace

bool registerPair(BenchPair pair)
{
    pairs().push_back(std::move(pair));
    return true;
}

const std::vector<BenchPair> &registeredPairs()
{
    return pairs();
}

bool registerGrowth(BenchGrowth growth)
{
    growths().push_back(std::move(growth));
    return true;
}

const std::vector<BenchGrowth> &registeredGrowths()
{
    return growths();
}

} // namespace bw::bench

int main(int argc, char **argv)
{
    using namespace bw::bench;
#if defined(__GLIBC__)
    // The benchmarks run in random order, and glibc hands large freed blocks
    // back to the system depending on what ran before; a path that returns a
    // fresh buffer would then pay the kernel's page faults in some rounds and
    // not in others. Keeping freed memory makes every round start from the
    // warm heap a long-running program has.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
#endif
    // Repeated and interleaved by default, so a burst of load on the machine
    // lands on both halves of a pair rather than on one.
    std::vector<char *> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=15";
    static char minTime[] = "--benchmark_min_time=0.2";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!hasFlag(argc, argv, "--benchmark_repetitions"))
        args.push_back(repetitions);
    if (!hasFlag(argc, argv, "--benchmark_min_time"))
        args.push_back(minTime);
    if (!hasFlag(argc, argv, "--benchmark_enable_random_interleaving"))
        args.push_back(interleave);
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 2;

    PairReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bool allMet = true;
    std::map<std::string, double> ratios;
    std::printf("\n%-34s %14s %14s %8s  %s\n", "pair (project vs floor, fastest)", "project", "floor", "ratio",
                "target (median ratio)");
    for (const BenchPair &p : registeredPairs()) {
        for (const std::string *name : {&p.project, &p.floor}) {
            if (const auto f = reporter.failed.find(*name); f != reporter.failed.end()) {
                std::printf("%-34s FAILED %s: %s\n", p.title.c_str(), name->c_str(), f->second.c_str());
                allMet = false;
            }
        }
        const auto a = reporter.measured.find(p.project);
        const auto b = reporter.measured.find(p.floor);
        if (a == reporter.measured.end() || b == reporter.measured.end() || b->second.best() <= 0
            || b->second.median <= 0) {
            if (!reporter.failed.count(p.project) && !reporter.failed.count(p.floor))
                std::printf("%-34s not run\n", p.title.c_str());
            continue;
        }
        const double ratio = a->second.best() / b->second.best();
        const double medianRatio = a->second.median / b->second.median;
        ratios[p.title] = ratio;
        const bool met = p.maxRatio <= 0 || ratio <= p.maxRatio;
        allMet = allMet && met;
        char target[48] = "-";
        if (p.maxRatio > 0)
            std::snprintf(target, sizeof target, "<= %.2f %s", p.maxRatio, met ? "ok" : "MISSED");
        std::printf("%-34s %14s %14s %7.2fx  %s (%.2fx)\n", p.title.c_str(), timeText(a->second.best()).c_str(),
                    timeText(b->second.best()).c_str(), ratio, target, medianRatio);
    }
    for (const BenchGrowth &g : registeredGrowths()) {
        const auto small = ratios.find(g.smallPair);
        const auto large = ratios.find(g.largePair);
        if (small == ratios.end() || large == ratios.end() || small->second <= 0)
            continue;
        const double factor = large->second / small->second;
        const bool met = g.maxFactor <= 0 || factor <= g.maxFactor;
        allMet = allMet && met;
        char target[48] = "-";
        if (g.maxFactor > 0)
            std::snprintf(target, sizeof target, "<= %.2f %s", g.maxFactor, met ? "ok" : "MISSED");
        std::printf("%-34s %14.2fx %14.2fx %7.2fx  %s\n", g.title.c_str(), large->second, small->second, factor, target);
    }
    return allMet ? 0 : 1;
}
