// The scale check: one apply of a generated service subscription (of lean
// lines, so 50,000 still fit the hand-off's limits) through the client's
// pipeline (the fetched reply, the transform, the seal of the stored profile,
// the hand-off pack the core opens, the core's proxies reply and the groups
// refresh that reads it and builds the groups), at 50,000 proxies against the
// same at 5,000. Every stage grows with the subscription, so the
// time should grow tenfold; a stage that grows with the square shows as far
// more.

#include "bench_pairs.h"
#include "core_line.h"
#include "generators/subscription_generator.h"
#include "vault_calls.h"

#include "config/subscription_transform.h"
#include "core/groups_refresh.h"
#include "core_document.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

const QByteArray &subscriptionOf(int proxies)
{
    static std::map<int, QByteArray> made;
    auto it = made.find(proxies);
    if (it == made.end())
        it = made.emplace(proxies, bw::bench::makeLeanServiceSubscription(proxies, proxies / 10)).first;
    return it->second;
}

// The stand-in core's answer to getProxies, in the envelope it sends.
QByteArray proxiesLineOf(const bw::standin::CoreDocument &core)
{
    std::string line = "{\"method\":\"getProxies\",\"data\":";
    line += core.proxiesDataText();
    line += ",\"id\":\"getProxies#5d1c0e7a92b4f318\"}";
    return QByteArray(line.data(), qsizetype(line.size()));
}

void BM_ApplySubscription(benchmark::State &state)
{
    const int proxies = int(state.range(0));
    const QByteArray &fetched = subscriptionOf(proxies);
    const QStringList pool{QStringLiteral("203.0.113.10"), QStringLiteral("203.0.113.11")};
    const bw::bench::VaultSealer vault;
    for (auto _ : state) {
        bw::TransformResult transformed = bw::transformSubscriptionSafely(fetched, pool);
        if (transformed.degraded) {
            state.SkipWithError("the transform degraded");
            return;
        }
        const QByteArray stored = vault.seal(transformed.yaml);
        QString refusal;
        const std::optional<QByteArray> opened = bw::bench::handOffAndOpen(transformed.yaml, &refusal);
        if (!opened) {
            state.SkipWithError(("the hand-off was refused: " + refusal).toStdString().c_str());
            return;
        }
        auto document = bw::standin::CoreDocument::parseYaml(*opened);
        if (!document) {
            state.SkipWithError("the core could not read the document");
            return;
        }
        bw::standin::CoreDocument core;
        core.apply(std::move(*document));
        std::optional<bw::ProxiesData> data = bw::bench::readProxiesLine(proxiesLineOf(core));
        if (!data || data->proxies.size() < proxies) {
            state.SkipWithError("the proxies reply lacks proxies");
            return;
        }
        bw::ComputeGroupsState groupsState;
        groupsState.proxiesData = std::move(*data);
        auto groups = bw::buildGroups(groupsState);
        if (!groups || groups->isEmpty()) {
            state.SkipWithError("no groups were built");
            return;
        }
        benchmark::DoNotOptimize(stored);
        benchmark::DoNotOptimize(groups);
    }
    state.counters["input_MB"] = double(fetched.size()) / 1e6;
}

} // namespace

BENCHMARK(BM_ApplySubscription)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Not a path beside a library floor: the same path at a tenth of the size.
BW_BENCH_PAIR(applyScale, "apply 50k vs 5k (scale check)", "BM_ApplySubscription/50000", "BM_ApplySubscription/5000",
              12.0);
