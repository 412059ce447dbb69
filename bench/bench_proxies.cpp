// The core's getProxies reply line, of 10,000 and of 50,000 proxies, read the
// way the groups refresh reads it (the line split and checked, then read
// straight into the entries and names the groups are built from), against
// RapidJSON parsing the same bytes into a DOM.

#include "bench_pairs.h"
#include "core_line.h"
#include "fixtures.h"


#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

namespace {

using bw::bench::proxiesReplyLineFixture;

void setBytes(benchmark::State &state, const QByteArray &line)
{
    state.SetBytesProcessed(std::int64_t(state.iterations()) * line.size());
    state.counters["input_MB"] = double(line.size()) / 1e6;
}

void BM_ProxiesReplyRead(benchmark::State &state)
{
    const int proxies = int(state.range(0));
    const QByteArray &line = proxiesReplyLineFixture(proxies);
    for (auto _ : state) {
        std::optional<bw::ProxiesData> data = bw::bench::readProxiesLine(line);
        if (!data || data->proxies.size() < proxies) {
            state.SkipWithError("the reply did not read into every proxy");
            break;
        }
        benchmark::DoNotOptimize(data);
    }
    setBytes(state, line);
}

void BM_RapidJsonProxiesDom(benchmark::State &state)
{
    const QByteArray &line = proxiesReplyLineFixture(int(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(line.constData(), std::size_t(line.size()));
        if (doc.HasParseError()) {
            state.SkipWithError("RapidJSON refused the line");
            break;
        }
        benchmark::DoNotOptimize(doc);
    }
    setBytes(state, line);
}

} // namespace

BENCHMARK(BM_ProxiesReplyRead)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonProxiesDom)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

BW_BENCH_PAIR(proxies10k, "proxies read 10k", "BM_ProxiesReplyRead/10000", "BM_RapidJsonProxiesDom/10000", 2.0);
BW_BENCH_PAIR(proxies50k, "proxies read 50k", "BM_ProxiesReplyRead/50000", "BM_RapidJsonProxiesDom/50000", 2.0);
BW_BENCH_GROWTH(proxies, "proxies read 50k / 10k", "proxies read 10k", "proxies read 50k", 1.2);
