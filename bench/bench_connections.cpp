// Decoding a 10,000-connection getConnections reply into connection records,
// against RapidJSON parsing the same bytes into a DOM; and the whole poll,
// from the line the core sends (the envelope with the reply as its text) to
// the records, against RapidJSON parsing the line and then the reply.

#include "bench_pairs.h"
#include "core_line.h"
#include "fixtures.h"

#include "core/connections_reply_reader.h"
#include "core/core_records.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

namespace {

using bw::bench::connectionsReplyFixture;

// Call it after the loop: iterations() is still 0 before the loop starts. The counter is in
// decimal megabytes, so 2,500,000 bytes show as 2.5.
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
        // Checked in every round, because a decode that gave up early would otherwise pass for a
        // fast one. SkipWithError does not leave the loop by itself, hence the break.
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
        // Parses from a const buffer with an explicit length, so the text is copied into the DOM
        // and the fixture stays unchanged for the next round.
        doc.Parse(reply.constData(), std::size_t(reply.size()));
        if (doc.HasParseError()) {
            state.SkipWithError("RapidJSON refused the reply");
            break;
        }
        benchmark::DoNotOptimize(doc);
    }
    setBytes(state);
}

// Counts the whole line, envelope and escaping included, so the poll's throughput is not
// comparable with the plain decode's.
void setLineBytes(benchmark::State &state)
{
    const QByteArray &line = bw::bench::connectionsReplyLineFixture();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * line.size());
    state.counters["input_MB"] = double(line.size()) / 1e6;
}

void BM_ConnectionsPoll(benchmark::State &state)
{
    const QByteArray &line = bw::bench::connectionsReplyLineFixture();
    for (auto _ : state) {
        std::optional<bw::ActionResult> result = bw::bench::readCoreLine(line);
        // The reply sits in the envelope as a JSON string, so the JSON is read twice: once to
        // unescape the text, once to decode the records.
        if (!result || !result->data.is_string()) {
            state.SkipWithError("the line did not read into a text");
            break;
        }
        // As the core client reads a large reply.
        const std::string &text = result->data.get_ref<const std::string &>();
        // The view borrows text, which belongs to result, so result must live until the records
        // are built. When this reader returns none, parseConnectionsReply goes over the same text
        // again, and both attempts count towards the measured time.
        std::optional<bw::ConnectionsSnapshot> snapshot = bw::readConnectionsReply(QByteArrayView(text));
        if (!snapshot)
            snapshot = bw::parseConnectionsReply(QByteArrayView(text));
        if (!snapshot->ok || snapshot->connections.size() != 10000) {
            state.SkipWithError("the line did not decode into 10,000 connections");
            break;
        }
        benchmark::DoNotOptimize(snapshot);
    }
    setLineBytes(state);
}

void BM_RapidJsonPollDom(benchmark::State &state)
{
    const QByteArray &line = bw::bench::connectionsReplyLineFixture();
    for (auto _ : state) {
        rapidjson::Document envelope;
        envelope.Parse(line.constData(), std::size_t(line.size()));
        const rapidjson::Value *data = nullptr;
        // The order matters: RapidJSON asserts when HasMember is asked of a non-object or when
        // operator[] names a missing member.
        if (!envelope.HasParseError() && envelope.IsObject() && envelope.HasMember("data"))
            data = &envelope["data"];
        if (!data || !data->IsString()) {
            state.SkipWithError("RapidJSON did not find the reply in the line");
            break;
        }
        rapidjson::Document doc;
        // The source text belongs to the envelope, which therefore has to stay alive through this
        // second parse. Passing the stored length spares a search for the terminator.
        doc.Parse(data->GetString(), data->GetStringLength());
        if (doc.HasParseError()) {
            state.SkipWithError("RapidJSON refused the reply");
            break;
        }
        benchmark::DoNotOptimize(doc);
    }
    setLineBytes(state);
}

} // namespace

BENCHMARK(BM_ConnectionsPoll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonPollDom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectionsDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonDom)->Unit(benchmark::kMillisecond);

// The last two texts are the names under which the functions are registered above, so renaming a
// function means changing its text here too.
BW_BENCH_PAIR(connections, "connections decode", "BM_ConnectionsDecode", "BM_RapidJsonDom", 2.0);
BW_BENCH_PAIR(connectionsPoll, "connections poll", "BM_ConnectionsPoll", "BM_RapidJsonPollDom", 2.0);
