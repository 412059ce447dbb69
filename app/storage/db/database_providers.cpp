#include "storage/db/database_providers.h"

#include "models/state/database_streams.h"

#include <map>
#include <memory>
#include <utility>

namespace bw {

namespace {

// Loaded lists count as changed only when an element differs, so a write
// that leaves a query's result as it was wakes no one.
template <class T>
Equality<QList<T>> elementwise()
{
    // Two empty lists are equal without asking QList: for trivially comparable
    // rows it hands memcmp a null pointer when one of them has no storage.
    return [](const QList<T> &a, const QList<T> &b) { return a.size() == b.size() && (a.isEmpty() || a == b); };
}

// Feeds the sink from a watched query until the provider goes; map turns the
// query's rows into the provider's value.
template <class Row, class Value, class Map>
void streamQuery(Ref &ref, StreamSink<Value> sink, const DbQuery<Row> &query, Map map)
{
    auto watch = std::make_shared<DbWatch>(query.watch([sink, map](DbResult<QList<Row>> result) {
        if (!sink.isCurrent())
            return;
        if (result)
            sink.add(map(*result));
        else
            sink.addError(result.error().message);
    }));
    ref.onDispose([watch] { watch->cancel(); });
}

template <class Row>
QList<Row> same(const QList<Row> &rows)
{
    return rows;
}

} // namespace

const StreamProvider<QList<Profile>> profilesStreamProvider{
    "profilesStreamProvider",
    [](Ref &ref, StreamSink<QList<Profile>> sink) {
        streamQuery(ref, sink, appDatabase().profileAccessor().watchProfilesQuery(), same<Profile>);
    },
    Lifetime::whileWatched, elementwise<Profile>()};

const StreamProvider<QList<Script>> scriptsProvider{
    "scriptsProvider",
    [](Ref &ref, StreamSink<QList<Script>> sink) {
        streamQuery(ref, sink, appDatabase().scriptAccessor().selectScripts(), same<Script>);
    },
    Lifetime::whileWatched, elementwise<Script>()};

const StreamProvider<QList<Rule>> globalRulesProvider{
    "globalRulesProvider",
    [](Ref &ref, StreamSink<QList<Rule>> sink) {
        streamQuery(ref, sink, appDatabase().ruleLinkAccessor().selectLinkedRules(), same<Rule>);
    },
    Lifetime::whileWatched, elementwise<Rule>()};

const StreamProviderFamily<QList<Rule>, qint64> profileAddedRulesProvider{
    "profileAddedRulesProvider",
    [](Ref &ref, StreamSink<QList<Rule>> sink, qint64 profileId) {
        streamQuery(ref, sink, appDatabase().ruleLinkAccessor().selectLinkedRules(profileId, RuleScene::added),
                    same<Rule>);
    },
    Lifetime::whileWatched, elementwise<Rule>()};

namespace {

// The sink of each live build of profileDisabledRuleIdsProvider, so an
// optimistic list can stand in until the query delivers again.
using DisabledIdsKey = std::pair<const ProviderContainer *, qint64>;
using DisabledIdsSink = std::shared_ptr<StreamSink<QList<qint64>>>;

std::map<DisabledIdsKey, DisabledIdsSink> &liveDisabledIdsSinks()
{
    static std::map<DisabledIdsKey, DisabledIdsSink> sinks;
    return sinks;
}

} // namespace

const StreamProviderFamily<QList<qint64>, qint64> profileDisabledRuleIdsProvider{
    "profileDisabledRuleIdsProvider",
    [](Ref &ref, StreamSink<QList<qint64>> sink, qint64 profileId) {
        const DisabledIdsKey key{&ref.container(), profileId};
        auto held = std::make_shared<StreamSink<QList<qint64>>>(sink);
        liveDisabledIdsSinks()[key] = held;
        ref.onDispose([key, weak = std::weak_ptr(held)] {
            auto &sinks = liveDisabledIdsSinks();
            const auto it = sinks.find(key);
            // A newer build may have taken the place already.
            if (it != sinks.end() && it->second == weak.lock())
                sinks.erase(it);
        });
        streamQuery(ref, sink, appDatabase().ruleLinkAccessor().selectLinkedRules(profileId, RuleScene::disabled),
                    [](const QList<Rule> &rules) {
                        QList<qint64> ids;
                        ids.reserve(rules.size());
                        for (const Rule &r : rules)
                            ids.append(r.id);
                        return ids;
                    });
    },
    Lifetime::whileWatched, elementwise<qint64>()};

void setProfileDisabledRuleIds(ProviderContainer &container, qint64 profileId, QList<qint64> ids)
{
    // Reading builds the provider when nobody watched it yet, which hands
    // its sink over.
    (void)container.read(profileDisabledRuleIdsProvider(profileId));
    const auto it = liveDisabledIdsSinks().find(DisabledIdsKey{&container, profileId});
    if (it != liveDisabledIdsSinks().end() && it->second->isCurrent())
        it->second->add(std::move(ids));
}

const StreamProviderFamily<QList<Rule>, qint64> addedRuleStreamProvider{
    "addedRuleStreamProvider",
    [](Ref &ref, StreamSink<QList<Rule>> sink, qint64 profileId) {
        streamQuery(ref, sink, appDatabase().ruleLinkAccessor().selectEffectiveRules(profileId), same<Rule>);
    },
    Lifetime::whileWatched, elementwise<Rule>()};

namespace {

class StoredStreams final : public DatabaseStreams
{
public:
    const StreamProvider<QList<Profile>> &profiles() const override { return profilesStreamProvider; }
    const StreamProvider<QList<Script>> &scripts() const override { return scriptsProvider; }
    const StreamProvider<QList<Rule>> &effectiveRules(qint64 profileId) const override
    {
        return addedRuleStreamProvider(profileId);
    }
};

const StoredStreams g_storedStreams;
int g_openDatabases = 0;
// What was installed before the first database opened (a test's own streams).
const DatabaseStreams *g_beforeOpen = nullptr;

} // namespace

void databaseOpened()
{
    if (g_openDatabases++ == 0)
        g_beforeOpen = installDatabaseStreams(&g_storedStreams);
}

void databaseClosed()
{
    if (g_openDatabases > 0 && --g_openDatabases == 0)
        installDatabaseStreams(std::exchange(g_beforeOpen, nullptr));
}

} // namespace bw
