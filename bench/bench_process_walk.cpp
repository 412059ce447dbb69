// The forensics scan's walk: every process's short name and start time from
// /proc through the host's process table, against libproc2 reading the same
// two fields of every task.

#include "bench_pairs.h"

#if BW_HAVE_LIBPROC2

#include "process_facts.h"

#include <benchmark/benchmark.h>
#include <libproc2/pids.h>

namespace {

void BM_ProcessWalk(benchmark::State &state)
{
    bw::host::LinuxProcessTable table;
    std::int64_t seen = 0;
    for (auto _ : state) {
        int total = 0;
        int error = 0;
        const QList<int> pids = table.listPids(1 << 16, &total, &error);
        for (int pid : pids) {
            // A process can exit between the listing and this read; it then yields no record and
            // is not counted.
            if (const auto rec = table.bsd(pid, &error)) {
                benchmark::DoNotOptimize(rec->comm.size());
                benchmark::DoNotOptimize(rec->startSec);
                ++seen;
            }
        }
    }
    // kAvgIterations divides the sum by the number of rounds: 3,000 records seen over 10 rounds
    // show as 300 processes.
    state.counters["processes"] = benchmark::Counter(double(seen), benchmark::Counter::kAvgIterations);
}

void BM_Libproc2Walk(benchmark::State &state)
{
    // The order here fixes the indexes given to PIDS_VAL: 0 is the name, 1 the start time. The two
    // user ids are requested but not read back, so their cost stays in the floor.
    pids_item items[] = {PIDS_CMD, PIDS_TICS_BEGAN, PIDS_ID_RUID, PIDS_ID_EUID};
    pids_info *info = nullptr;
    // info has to be null on entry, and the 4 has to match the length of items.
    if (procps_pids_new(&info, items, 4) < 0) {
        state.SkipWithError("libproc2 could not start");
        return;
    }
    std::int64_t seen = 0;
    for (auto _ : state) {
        // One stack per process, threads left out. The result belongs to info and is reused by the
        // next reap, so it is not freed here.
        pids_fetch *fetched = procps_pids_reap(info, PIDS_FETCH_TASKS_ONLY);
        if (fetched == nullptr) {
            state.SkipWithError("libproc2 read nothing");
            break;
        }
        for (int i = 0; i < fetched->counts->total; ++i) {
            benchmark::DoNotOptimize(PIDS_VAL(0, str, fetched->stacks[i], info));
            benchmark::DoNotOptimize(PIDS_VAL(1, ull_int, fetched->stacks[i], info));
            ++seen;
        }
    }
    procps_pids_unref(&info);
    state.counters["processes"] = benchmark::Counter(double(seen), benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_ProcessWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libproc2Walk)->Unit(benchmark::kMillisecond);
// A ratio of 0 sets no target: the pair is printed but cannot fail the run.
BW_BENCH_PAIR(processWalk, "process walk (name, start time, uids)", "BM_ProcessWalk", "BM_Libproc2Walk", 0);

#endif
