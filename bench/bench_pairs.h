#pragma once

// A hot path is judged by the ratio of its time to the floor of the library
// under it, measured in the same run: absolute times differ between machines
// and between a quiet and a busy one, the ratio much less.
//
// A benchmark file registers its two benchmarks as usual and names the pair:
//
//   BENCHMARK(BM_YamlRead)->Unit(benchmark::kMillisecond);
//   BENCHMARK(BM_LibyamlParse)->Unit(benchmark::kMillisecond);
//   BW_BENCH_PAIR(yamlRead, "yaml read", "BM_YamlRead", "BM_LibyamlParse", 1.5);
//
// The last argument is the highest ratio allowed, or 0 for a pair that is only
// reported.
//
// A path measured at two sizes beside its floor at the same sizes should
// cost the same multiple of the floor at both; a growth check names the two
// pairs and the highest quotient of the larger pair's ratio by the smaller's:
//
//   BW_BENCH_GROWTH(proxies, "proxies read 50k / 10k", "proxies read 10k", "proxies read 50k", 1.2);

#include <string>
#include <vector>

namespace bw::bench {

struct BenchPair
{
    std::string title;
    std::string project; // benchmark name of the project's path
    std::string floor;   // benchmark name of the bare library doing the same work
    double maxRatio = 0; // 0: no target
};

bool registerPair(BenchPair pair);
const std::vector<BenchPair> &registeredPairs();

struct BenchGrowth
{
    std::string title;
    std::string smallPair; // title of the pair at the smaller size
    std::string largePair; // title of the pair at the larger size
    double maxFactor = 0;
};

bool registerGrowth(BenchGrowth growth);
const std::vector<BenchGrowth> &registeredGrowths();

} // namespace bw::bench

#define BW_BENCH_PAIR(id, title, project, floor, maxRatio)                                                            \
    [[maybe_unused]] static const bool bwBenchPair_##id = ::bw::bench::registerPair({title, project, floor, maxRatio})

#define BW_BENCH_GROWTH(id, title, smallPair, largePair, maxFactor)                                                  \
    [[maybe_unused]] static const bool bwBenchGrowth_##id =                                                         \
        ::bw::bench::registerGrowth({title, smallPair, largePair, maxFactor})
