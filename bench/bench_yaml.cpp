// Reading (and writing back) a large subscription through the project's YAML
// layer, against libyaml parsing (and emitting) the same bytes event by event.

#include "bench_pairs.h"
#include "fixtures.h"

#include "platform/yaml.h"

#include <benchmark/benchmark.h>
#include <yaml.h>

#include <string>

namespace {

using bw::bench::subscriptionFixture;

// Shared by all the benchmarks here. The size is that of subscriptionFixture() even for runs over
// leavingAtTheEnd(), so both sides of that pair leave out the same 17 bytes of the added line.
// input_MB counts in millions of bytes, not MiB.
void setBytes(benchmark::State &state)
{
    state.SetBytesProcessed(std::int64_t(state.iterations()) * subscriptionFixture().size());
    state.counters["input_MB"] = double(subscriptionFixture().size()) / 1e6;
}

// The subscription with a tag on its last line: the in-place read goes
// through the whole text before it meets something it leaves to libyaml,
// which then reads it all again. The dearest text there is for it.
const QByteArray &leavingAtTheEnd()
{
    // The fixture ends in a newline and the new key starts in column 0, so it closes the rules
    // list and becomes one more key of the top-level map.
    static const QByteArray text = subscriptionFixture() + "tail: !!str kept\n";
    return text;
}

void BM_YamlRead(benchmark::State &state)
{
    const QByteArray &text = subscriptionFixture();
    for (auto _ : state) {
        auto doc = bw::yaml::parse(text);
        if (!doc || !doc->is_object()) {
            state.SkipWithError("the subscription did not read as a map");
            break;
        }
        benchmark::DoNotOptimize(doc);
    }
    setBytes(state);
}

void BM_YamlReadLeavingAtTheEnd(benchmark::State &state)
{
    const QByteArray &text = leavingAtTheEnd();
    for (auto _ : state) {
        auto doc = bw::yaml::parse(text);
        // Looking for the key from the last line shows that the read got through to the end of the
        // text.
        if (!doc || !doc->contains("tail")) {
            state.SkipWithError("the subscription did not read as a map");
            break;
        }
        benchmark::DoNotOptimize(doc);
    }
    setBytes(state);
}

void BM_YamlReadWrite(benchmark::State &state)
{
    const QByteArray &text = subscriptionFixture();
    for (auto _ : state) {
        auto doc = bw::yaml::parse(text);
        if (!doc) {
            state.SkipWithError("the subscription did not read");
            break;
        }
        // Writes from the document just parsed, so an iteration covers both directions, as the
        // parse and emit loop does for libyaml.
        std::string out = bw::yaml::write(*doc);
        benchmark::DoNotOptimize(out);
    }
    setBytes(state);
}

// Ties the parser's cleanup to scope, so the early returns in the loops below release it too.
// libyaml keeps a pointer to the input and does not copy it: text must outlive the Parser.
struct Parser
{
    explicit Parser(const QByteArray &text)
    {
        yaml_parser_initialize(&parser);
        yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char *>(text.constData()),
                                     std::size_t(text.size()));
    }
    ~Parser() { yaml_parser_delete(&parser); }
    yaml_parser_t parser;
};

// The write handler libyaml calls whenever it flushes its buffer, so one document may arrive in
// several pieces. data is the string given to yaml_emitter_set_output; returning 1 reports
// success, 0 would make the emitter fail.
int appendOutput(void *data, unsigned char *buffer, size_t size)
{
    static_cast<std::string *>(data)->append(reinterpret_cast<const char *>(buffer), size);
    return 1;
}

void libyamlParse(benchmark::State &state, const QByteArray &text)
{
    for (auto _ : state) {
        // A parser reads one stream, so each iteration needs a fresh one, and its setup and
        // cleanup are part of the measured time.
        Parser p(text);
        yaml_event_t ev;
        bool done = false;
        while (!done) {
            if (!yaml_parser_parse(&p.parser, &ev)) {
                state.SkipWithError("libyaml refused the subscription");
                return;
            }
            // The type is read before yaml_event_delete, which clears the event. The stream end is
            // the last event of a parse, and each event owns memory that has to be released before
            // the next is read.
            done = ev.type == YAML_STREAM_END_EVENT;
            yaml_event_delete(&ev);
        }
    }
    setBytes(state);
}

void BM_LibyamlParse(benchmark::State &state)
{
    libyamlParse(state, subscriptionFixture());
}

void BM_LibyamlParseLeavingAtTheEnd(benchmark::State &state)
{
    libyamlParse(state, leavingAtTheEnd());
}

void BM_LibyamlParseEmit(benchmark::State &state)
{
    const QByteArray &text = subscriptionFixture();
    for (auto _ : state) {
        Parser p(text);
        std::string out;
        yaml_emitter_t emitter;
        yaml_emitter_initialize(&emitter);
        // Without this the emitter would write the Chinese names and flags as escapes, which is a
        // different and longer output.
        yaml_emitter_set_unicode(&emitter, 1);
        yaml_emitter_set_output(&emitter, &appendOutput, &out);
        yaml_event_t ev;
        bool done = false;
        bool ok = true;
        // Parsing and emitting can both fail; either way control reaches yaml_emitter_delete below
        // before the error is reported, as the emitter has no wrapper to release it.
        while (!done && ok) {
            if (!yaml_parser_parse(&p.parser, &ev)) {
                ok = false;
                break;
            }
            // Read before the emit call, since the event may already be gone afterwards. Emitting
            // the stream end also flushes the buffer, so out is complete when the loop ends
            // normally.
            done = ev.type == YAML_STREAM_END_EVENT;
            // The emitter takes the event over, also when it fails.
            ok = yaml_emitter_emit(&emitter, &ev) == 1;
        }
        yaml_emitter_delete(&emitter);
        if (!ok) {
            state.SkipWithError("libyaml could not copy the subscription");
            return;
        }
        benchmark::DoNotOptimize(out);
    }
    setBytes(state);
}

} // namespace

BENCHMARK(BM_YamlRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyamlParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YamlReadLeavingAtTheEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyamlParseLeavingAtTheEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YamlReadWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyamlParseEmit)->Unit(benchmark::kMillisecond);

// Both names of a pair stand for runs over the same text: the plain subscription here and in the
// last pair, the one with the tail line in the second.
BW_BENCH_PAIR(yamlRead, "yaml read", "BM_YamlRead", "BM_LibyamlParse", 0.75);
BW_BENCH_PAIR(yamlReadLeaving, "yaml read, left to libyaml at the end", "BM_YamlReadLeavingAtTheEnd",
              "BM_LibyamlParseLeavingAtTheEnd", 2.4);
BW_BENCH_PAIR(yamlReadWrite, "yaml read + write", "BM_YamlReadWrite", "BM_LibyamlParseEmit", 0.65);
