// The client's rewrite of the service's subscription (parse, rewrite, write
// back) against libyaml parsing the same bytes and emitting every event.

#include "bench_pairs.h"
#include "generators/subscription_generator.h"

#include "config/subscription_transform.h"

#include <benchmark/benchmark.h>
#include <yaml.h>

#include <string>

namespace {

// Built on the first call and kept, so both halves read the same bytes. Each benchmark calls it
// before its loop, which keeps the generator out of the measured time.
const QByteArray &serviceSubscription()
{
    static const QByteArray bytes = bw::bench::makeServiceSubscription(10000, 5000);
    return bytes;
}

void setBytes(benchmark::State &state)
{
    state.SetBytesProcessed(std::int64_t(state.iterations()) * serviceSubscription().size());
    state.counters["input_MB"] = double(serviceSubscription().size()) / 1e6;
}

void BM_SubscriptionTransform(benchmark::State &state)
{
    const QByteArray &text = serviceSubscription();
    const QStringList pool{QStringLiteral("203.0.113.10"), QStringLiteral("203.0.113.11")};
    for (auto _ : state) {
        bw::TransformResult result = bw::transformSubscriptionSafely(text, pool);
        // A degraded result, or one without wrapper groups or a main selector, may have skipped
        // part of the work, so its time would not be comparable.
        if (result.degraded || result.wrapperGroups.isEmpty() || !result.mainSelectGroup) {
            state.SkipWithError("the transform degraded or did not rewrite the subscription");
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    setBytes(state);
}

// libyaml's write handler: data is the string given to yaml_emitter_set_output, and 1 reports
// success. Output arrives in pieces, hence the append.
int appendOutput(void *data, unsigned char *buffer, size_t size)
{
    static_cast<std::string *>(data)->append(reinterpret_cast<const char *>(buffer), size);
    return 1;
}

void BM_LibyamlSubscriptionCopy(benchmark::State &state)
{
    const QByteArray &text = serviceSubscription();
    for (auto _ : state) {
        // Parser and emitter are set up anew in each round, since a parser that has reached the
        // end of its stream yields no further document.
        yaml_parser_t parser;
        yaml_parser_initialize(&parser);
        // The parser reads straight from these bytes without copying them, so text has to outlive
        // it.
        yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char *>(text.constData()),
                                     std::size_t(text.size()));
        std::string out;
        yaml_emitter_t emitter;
        yaml_emitter_initialize(&emitter);
        // Without this the emitter would escape non-ASCII characters, which changes both the
        // output and the work.
        yaml_emitter_set_unicode(&emitter, 1);
        yaml_emitter_set_output(&emitter, &appendOutput, &out);
        yaml_event_t ev;
        bool done = false;
        bool ok = true;
        while (!done && ok) {
            // A failed parse leaves no event to emit, so the loop is left before the emitter is
            // called.
            if (!yaml_parser_parse(&parser, &ev)) {
                ok = false;
                break;
            }
            // Read before the emit, which consumes the event. The stream end itself is still
            // emitted, and that makes the emitter flush its remaining output.
            done = ev.type == YAML_STREAM_END_EVENT;
            // The emitter takes the event over, also when it fails.
            ok = yaml_emitter_emit(&emitter, &ev) == 1;
        }
        // Both are deleted before ok is tested, so the early return below leaks neither.
        yaml_emitter_delete(&emitter);
        yaml_parser_delete(&parser);
        if (!ok) {
            state.SkipWithError("libyaml could not copy the subscription");
            return;
        }
        benchmark::DoNotOptimize(out);
    }
    setBytes(state);
}

} // namespace

BENCHMARK(BM_SubscriptionTransform)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyamlSubscriptionCopy)->Unit(benchmark::kMillisecond);

BW_BENCH_PAIR(subscriptionTransform, "subscription transform", "BM_SubscriptionTransform",
              "BM_LibyamlSubscriptionCopy", 2.1);
