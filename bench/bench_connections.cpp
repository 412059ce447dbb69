// Decoding a 10,000-connection getConnections reply into connection records,
// against RapidJSON parsing the same bytes into a DOM.

#include "bench_pairs.h"
#include "fixtures.h"

#include "core/core_records.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

namespace {

using bw::bench::connectionsReplyFixture;

void setBytes(benchmark::State &state)
{
    state.SetBytesProcessed(std::int64_t(state.iterations()) * connectionsReplyFixture().size());
    state.counters["input_MB"] = double(connectionsReplyFixture().size()) / 1e6;
}

void BM_ConnectionsDecode(benchmark::State &state)
{
    // The UTF-8 text the core sent, as the core client hands it on.
    const QByteArray &reply = connectionsReplyFixture();
    for (auto _ : state) {
        bw::ConnectionsSnapshot snapshot = bw::parseConnectionsReply(reply);
        if (!snapshot.ok || snapshot.connections.size() != 10000) {
            state.SkipWithError("the reply did not decode into 10,000 connections");
            break;
        }
        benchmark::DoNotOptimize(snapshot);
    }
    setBytes(state);
}

void BM_RapidJsonDom(benchmark::State &state)
{
    const QByteArray &reply = connectionsReplyFixture();
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(reply.constData(), std::size_t(reply.size()));
        if (doc.HasParseError()) {
            state.SkipWithError("RapidJSON refused the reply");
            break;
        }
        benchmark::DoNotOptimize(doc);
    }
    setBytes(state);
}

} // namespace

BENCHMARK(BM_ConnectionsDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonDom)->Unit(benchmark::kMillisecond);

BW_BENCH_PAIR(connections, "connections decode", "BM_ConnectionsDecode", "BM_RapidJsonDom", 2.0);
