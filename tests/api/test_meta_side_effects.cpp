// The effects of a reply's meta: their order, the currency test of the
// account-bound settings, the failover group's stop at its first failure, and
// the ordered entry-IP chain with its watermark and epoch.

#include "api/meta_side_effects.h"

#include "api/api_client.h"
#include "api/line_setting_prefs.h"
#include "api/server_time.h"
#include "config/subscription_revision_coordinator.h"
#include "config/subscription_session.h"
#include "config/subscription_transform.h"
#include "platform/preferences.h"
#include "platform/serialized_prefs_write.h"
#include "rules/chain_injection.h"
#include "storage/storage_test_support.h"
#include "storage/vault/secure_profile_store.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::runTask;
using test::waitUntil;

const QStringList kPool{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.3")};

QString key(const char *k)
{
    return QString::fromLatin1(k);
}

// The refresh fails at once, so a trigger shows as one fetch and nothing else.
class CountingNeighbours final : public RevisionCoordinatorNeighbours
{
public:
    // Completes without waiting and reports code -1, so the refresh brings no new configuration
    // and the count is its only trace.
    QCoro::Task<SubscriptionFetchResult> fetchSubscriptionCoalesced() override
    {
        ++fetches;
        SubscriptionFetchResult r;
        r.message = QStringLiteral("offline");
        r.code = -1;
        co_return r;
    }
    int fetches = 0;
};

// A session the test can replace: authorised requests then go stale.
class SwitchableHooks final : public ApiClientHooks
{
public:
    // Both conditions are needed: after a replacement, requests sent without authorisation remain
    // current.
    bool isStale(qint64, bool requiresAuth) const override { return requiresAuth && replaced; }
    bool replaced = false;
};

class MetaSideEffects : public ::testing::Test
{
protected:
    // Stands in for the parts that a meta reply informs. Each call becomes a line in the fixture's
    // timeline, except that the coordinator handed out is the fixture's real one, so revisions and
    // refreshes run through its own logic.
    class Receivers final : public MetaEffectReceivers
    {
    public:
        explicit Receivers(MetaSideEffects &t) : m_t(t) {}
        SubscriptionRevisionCoordinator &revisionCoordinator() override { return m_t.coordinator; }
        void policyRefreshOnRevisionReceived(qint64 r) override { m_t.note(QStringLiteral("policy %1").arg(r)); }
        void smartSelectionRefresh() override { m_t.note(QStringLiteral("smart selection")); }
        void failoverApplySidecarMap(const OrderedMap<QString, qint64> &map) override
        {
            m_t.note(QStringLiteral("sidecar %1").arg(map.size()));
        }
        void failoverApplyProtocolMap(const OrderedMap<QString, QString> &map) override
        {
            m_t.note(QStringLiteral("protocols %1").arg(map.size()));
        }
        void updateRefreshOnHintReceived(qint64 r, const QString &urgency) override
        {
            m_t.note(QStringLiteral("update %1 %2").arg(r).arg(urgency));
        }
        void appMessagesOnRevisionReceived(qint64 r) override { m_t.note(QStringLiteral("messages %1").arg(r)); }

    private:
        MetaSideEffects &m_t;
    };

    // The server time offset is one value for the whole process, so it is set to 0 before each
    // test and again after it.
    void SetUp() override
    {
        setServerTimeOffset(0);
        coordinator.start();
    }
    void TearDown() override
    {
        // Ends the coordinator's session while the preferences and the neighbours it works with
        // are still in place.
        coordinator.resetCoordinatorForLogout();
        setServerTimeOffset(0);
    }

    // The preference writes since the last note, then what happened.
    void note(const QString &what)
    {
        // The preferences list the written keys in order. Copying those not yet seen before adding
        // the new line puts writes and receiver calls into one sequence: a write made before a
        // call stands before it.
        const QStringList written = prefs.writtenKeys();
        for (qsizetype i = m_seenWrites; i < written.size(); ++i)
            timeline.append(written[i]);
        m_seenWrites = written.size();
        // An empty text adds no line of its own. Tests use it at the end to pick up writes made
        // after the last receiver call.
        if (!what.isEmpty())
            timeline.append(what);
    }

    ApiRequestFacts request(qint64 sequence, bool requiresAuth = true) const
    {
        ApiRequestFacts facts;
        facts.method = "GET";
        facts.path = QStringLiteral("/client-api/v1/system/heartbeat");
        facts.requiresAuth = requiresAuth;
        facts.sequence = sequence;
        // Takes the coordinator's epoch at the time of the call, as a request does when it is
        // issued. A test that wants a reply from an earlier session changes it afterwards.
        facts.issuedEpoch = coordinator.epoch();
        return facts;
    }
    // Takes both arguments by value, because the coroutine may be suspended after the caller's
    // temporaries are gone. References would dangle in the test that queues two replies.
    QCoro::Task<> apply(ApiMeta meta, ApiRequestFacts facts) { co_await hooks->applyMetaSideEffects(meta, facts); }
    void applyNow(const ApiMeta &meta, const ApiRequestFacts &facts) { runTask(apply(meta, facts)); }
    ApiMeta poolMeta(const QStringList &pool) const
    {
        ApiMeta meta;
        // Set even when the list is empty: an empty pool from the server is an order to clear,
        // which is not the same as a reply without the key.
        meta.entryServerIps = QList<QString>(pool.begin(), pool.end());
        return meta;
    }
    std::optional<QStringList> storedPool() const { return prefs.getStringList(key(kEntryServerIpsPrefKey)); }

    // A reply that carries a value for each effect under test, so one call shows both what runs
    // and in which order.
    ApiMeta everyKey() const
    {
        ApiMeta meta = poolMeta(kPool);
        meta.apiDomains = QList<QString>{QStringLiteral("api9.brindlewave.test")};
        meta.defaultRegion = QStringLiteral("日本");
        meta.subscriptionRevision = 40;
        meta.failoverKillSwitch = true;
        meta.failoverPolicyRevision = 11;
        meta.appUpdateRevision = 5;
        meta.appUpdateUrgency = QStringLiteral("urgent");
        meta.appMessagesRevision = 3;
        meta.smartSelectionAllowed = true;
        meta.tierPreference = QStringLiteral("relay_first");
        meta.snifferEnabled = true;
        meta.snifferOverrideDestination = false;
        OrderedMap<QString, qint64> lines;
        lines.insert(QStringLiteral("香港 01"), 7);
        meta.proxyToLineIdMap = lines;
        OrderedMap<QString, QString> protocols;
        protocols.insert(QStringLiteral("香港 01"), QStringLiteral("ss"));
        meta.proxyToProtocolMap = protocols;
        // Server time is in seconds and lies a minute behind the local clock. The offset is local
        // minus server, so the tests expect +60000 ms.
        meta.serverTime = bw::clock().nowMs() / 1000 - 60;
        return meta;
    }
    // The timeline limited to what these effects own.
    QStringList ownTimeline() const
    {
        // The preference keys these effects write. Other keys that begin with "client_" are left
        // out, since the coordinator or the client may write them at moments that are not part of
        // the order checked here.
        const QStringList own{key(kEntryServerIpsPrefKey),  key(kClientDefaultRegionPrefKey),
                              key(kSubscriptionRevisionPrefKey), key(kFailoverKillSwitchKey),
                              key(kSmartSelectionAllowedKey), key(kLineTierPreferenceKey),
                              key(kSnifferRemoteEnabledKey),  key(kSnifferOverrideDestinationKey),
                              key(kServerTimeOffsetKey)};
        QStringList out;
        // Lines from the receivers do not begin with "client_" and pass through unfiltered.
        for (const QString &entry : timeline)
            if (!entry.startsWith(u"client_") || own.contains(entry))
                out.append(entry);
        return out;
    }

    test::TempAppRoot root;
    test::LogCapture log;
    test::ScopedFakeClock clock;
    test::MemoryPreferences prefs;
    // Members are built in the order written here and destroyed in reverse, so an override must
    // stay below the object it points to. The coordinator and the client come after the overrides
    // and find them in place.
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    CountingNeighbours neighbours;
    ScopedOverride<RevisionCoordinatorNeighbours *> useNeighbours{installedRevisionCoordinatorNeighbours(), &neighbours};
    SubscriptionRevisionCoordinator coordinator;
    Receivers receivers{*this};
    ScopedOverride<MetaEffectReceivers *> useReceivers{installedMetaEffectReceivers(), &receivers};
    // The client below takes ownership through its unique_ptr. This plain pointer only lets a test
    // reach the hooks and is valid as long as the client lives.
    SwitchableHooks *hooks = new SwitchableHooks;
    ApiClient client{nullptr, std::unique_ptr<ApiClientHooks>(hooks)};
    QStringList timeline;

private:
    qsizetype m_seenWrites = 0;
};

TEST_F(MetaSideEffects, EveryKeyRunsInItsOrder)
{
    // Everything is applied to the end before the timeline is read; the empty note then collects
    // the writes after the last receiver call, the server time offset among them.
    applyNow(everyKey(), request(1));
    note({});

    // The pool comes first and the server time last. In between, the kill switch is written before
    // the policy refresh, and the smart selection switch before its refresh, so a receiver that
    // reads the preference finds the new value.
    EXPECT_EQ(ownTimeline(), (QStringList{key(kEntryServerIpsPrefKey), key(kClientDefaultRegionPrefKey),
                                          key(kSubscriptionRevisionPrefKey), key(kFailoverKillSwitchKey),
                                          QStringLiteral("policy 11"), QStringLiteral("update 5 urgent"),
                                          QStringLiteral("messages 3"), key(kSmartSelectionAllowedKey),
                                          QStringLiteral("smart selection"), key(kLineTierPreferenceKey),
                                          key(kSnifferRemoteEnabledKey), key(kSnifferOverrideDestinationKey),
                                          QStringLiteral("sidecar 1"), QStringLiteral("protocols 1"),
                                          key(kServerTimeOffsetKey)}));
    EXPECT_EQ(storedPool(), kPool);
    // The pool was stored, so the watermark moved from 0 to this request's sequence number.
    EXPECT_EQ(client.entryIpsLedger().acceptedEntryIpsSeq, 1);
    EXPECT_EQ(prefs.getString(key(kClientDefaultRegionPrefKey)), QStringLiteral("日本"));
    EXPECT_EQ(prefs.getString(key(kLineTierPreferenceKey)), QStringLiteral("relay_first"));
    EXPECT_EQ(coordinator.storedRevision(), 40) << "the first revision is the baseline";
    EXPECT_EQ(serverTimeOffset(), 60000);
    // Revision 40 was only recorded as the baseline and asks for nothing, so the single fetch is
    // the pool's.
    EXPECT_EQ(neighbours.fetches, 1) << "the new pool started one refresh";
}

TEST_F(MetaSideEffects, AReplyOfAReplacedSessionSkipsTheAccountBoundSteps)
{
    // The request below needs authorisation, so isStale answers true for it from here on.
    hooks->replaced = true;
    applyNow(everyKey(), request(1));
    note({});

    const QStringList seen = ownTimeline();
    // These belong to the account that was signed in when the request was sent. Writing them now
    // would put one account's settings into another's session.
    for (const QString &skipped : {key(kClientDefaultRegionPrefKey), key(kLineTierPreferenceKey),
                                   QStringLiteral("sidecar 1"), QStringLiteral("protocols 1")})
        EXPECT_FALSE(seen.contains(skipped)) << skipped.toStdString();
    // These steps do not depend on the session and run even for a stale reply.
    for (const QString &kept : {key(kFailoverKillSwitchKey), QStringLiteral("policy 11"),
                                QStringLiteral("smart selection"), key(kSnifferRemoteEnabledKey),
                                key(kServerTimeOffsetKey)})
        EXPECT_TRUE(seen.contains(kept)) << kept.toStdString();

    // The same reply of a request without authorisation is always current.
    timeline.clear();
    // The hooks still report a replaced session; only the missing authorisation makes this reply
    // current. The sequence is higher, so the reply is also not late for the pool.
    applyNow(everyKey(), request(2, false));
    note({});
    EXPECT_TRUE(ownTimeline().contains(QStringLiteral("sidecar 1")));
    EXPECT_TRUE(ownTimeline().contains(key(kLineTierPreferenceKey)));
}

TEST_F(MetaSideEffects, TheFailoverGroupStopsAtItsFirstFailureAndTheRestGoesOn)
{
    // The refused key lies in the middle of the failover group, so there are steps on both sides
    // of it to check.
    prefs.refuseWritesTo({key(kSmartSelectionAllowedKey)});
    applyNow(everyKey(), request(1));
    note({});

    const QStringList seen = ownTimeline();
    // The messages step precedes the refused write and has already run; a failure takes nothing
    // back.
    EXPECT_TRUE(seen.contains(QStringLiteral("messages 3")));
    for (const QString &skipped : {QStringLiteral("smart selection"), key(kLineTierPreferenceKey),
                                   key(kSnifferRemoteEnabledKey), QStringLiteral("sidecar 1")})
        EXPECT_FALSE(seen.contains(skipped)) << skipped.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("[ApiClient] failover meta side-effect failed: prefs flush returned false")), 1);
    // The server time is outside the group, so its step still runs after the failure.
    EXPECT_EQ(serverTimeOffset(), 60000);
}

TEST_F(MetaSideEffects, ALaterReplysPoolIsNeverOverwrittenByAnEarlierOne)
{
    // Both replies are in before the preference lane is free: 8 queued first.
    OneShot<bool> lane;
    // A QCoro task starts running when it is called, so this write already occupies the lane when
    // the two replies arrive, and both have to queue behind it.
    auto holder = runSerializedPrefsWrite<void>([lane](PrefsWriteContext) -> QCoro::Task<> {
        // A coroutine lambda's captures live in the lambda object and not in the coroutine's
        // frame. The local copy keeps the wait valid after that object is gone.
        const OneShot<bool> wait = lane;
        co_await wait;
    });
    const QStringList eight{QStringLiteral("10.0.8.1")};
    const QStringList seven{QStringLiteral("10.0.7.1")};
    // Both replies start while the accepted sequence is still 0, so neither can be turned away on
    // arrival. Reply 8 queues first and 7 behind it, which means 7 can only be refused by a second
    // test once it holds the lane.
    auto newer = apply(poolMeta(eight), request(8));
    auto older = apply(poolMeta(seven), request(7));
    // Frees the lane. The order of the waits below does not matter, as the order of the writes was
    // fixed when the replies queued.
    lane.complete(true);
    runTask(std::move(older));
    runTask(std::move(newer));
    runTask(std::move(holder));

    EXPECT_EQ(storedPool(), eight);
    EXPECT_EQ(client.entryIpsLedger().acceptedEntryIpsSeq, 8);
    // The message names both numbers: 7 is not above the accepted 8, so the older pool is dropped.
    EXPECT_EQ(log.count(QStringLiteral("[entry-ips] 丢弃迟到响应的入口池写入(seq=7 <= 已采纳 8)—— 防止新池被旧池覆盖")),
              1);

    // A reply older than the accepted one is dropped before it queues.
    applyNow(poolMeta(seven), request(6));
    EXPECT_EQ(log.count(QStringLiteral("丢弃迟到响应的入口池写入(seq=6 <= 已采纳 8)")), 1);
    EXPECT_EQ(storedPool(), eight);
}

TEST_F(MetaSideEffects, APoolIsStoredAndRefreshedWhenTheCacheOrTheAppliedBaselineIsBehind)
{
    struct Case
    {
        const char *name;
        std::optional<QStringList> cached;
        std::optional<QStringList> applied;
        QStringList served;
        int fetches;
        const char *line;
    };
    const QStringList two = kPool.mid(0, 2);
    // The cache and the applied baseline are separate reasons to act. In the second row the cache
    // already equals the served pool, yet the missing baseline still asks for one fetch. A null
    // line means that no message is checked.
    const Case cases[] = {
        {"cache and baseline current", kPool, kPool, kPool, 0, nullptr},
        {"baseline behind", kPool, std::nullopt, kPool, 1, nullptr},
        {"new pool", two, two, kPool, 1, "[entry-ips] updated count=3 first=[10.0.0.1, 10.0.0.2] (was 2)"},
        {"cleared", kPool, kPool, {}, 1, "[entry-ips] cleared by server (was 3)"},
    };
    // Rises through all the cases because they share one client and its watermark. A repeated
    // number would be dropped as late.
    qint64 sequence = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Ends what the case before left in the coordinator, then starts it again. The fetch count
        // is cleared after that, so it counts this case only.
        coordinator.resetCoordinatorForLogout();
        coordinator.start();
        neighbours.fetches = 0;
        log.lines.clear();
        (void)prefs.remove(key(kEntryServerIpsPrefKey));
        (void)prefs.remove(key(kAppliedEntryServerIpsKey));
        // An absent value leaves the key removed, which differs from storing an empty list.
        if (c.cached)
            ASSERT_TRUE(prefs.setStringList(key(kEntryServerIpsPrefKey), *c.cached));
        if (c.applied)
            ASSERT_TRUE(prefs.setStringList(key(kAppliedEntryServerIpsKey), *c.applied));

        applyNow(poolMeta(c.served), request(++sequence));
        // For the cleared row this means an empty list is stored: a removed key would read as none
        // and fail the comparison.
        EXPECT_EQ(storedPool(), c.served);
        EXPECT_EQ(neighbours.fetches, c.fetches);
        if (c.line)
            EXPECT_EQ(log.count(QString::fromUtf8(c.line)), 1);
    }
}

TEST_F(MetaSideEffects, ADroppedOrUnstoredPoolLeavesTheWatermark)
{
    ApiRequestFacts stale = request(3);
    // An epoch one below the present one marks a reply to a request from before the session
    // changed. It is dropped whatever its sequence number.
    stale.issuedEpoch = coordinator.epoch() - 1;
    applyNow(poolMeta(kPool), stale);
    EXPECT_EQ(log.count(QStringLiteral("[entry-ips] 丢弃跨会话的入口池写入(issued_epoch=%1)").arg(stale.issuedEpoch)), 1);
    EXPECT_FALSE(storedPool());

    // Now the epoch is right but the write fails, so the reply gets past the session test and
    // stops at the store.
    prefs.refuseWritesTo({key(kEntryServerIpsPrefKey)});
    applyNow(poolMeta(kPool), request(3));
    EXPECT_EQ(log.count(QStringLiteral("[entry-ips] 入口池提交失败,不推进水位(下个响应会重试): "
                                       "saveEntryServerIps(3 ips) failed: prefs flush returned false")),
              1);
    // Neither the dropped nor the failed pool may move the watermark. At 3 it would refuse the
    // retry below, since 3 is not above 3.
    EXPECT_EQ(client.entryIpsLedger().acceptedEntryIpsSeq, 0);

    // The next reply writes again, and the same one would too.
    prefs.refuseWritesTo({});
    applyNow(poolMeta(kPool), request(3));
    // The same sequence number is accepted this time, and the watermark moves only now that the
    // pool is really stored.
    EXPECT_EQ(storedPool(), kPool);
    EXPECT_EQ(client.entryIpsLedger().acceptedEntryIpsSeq, 3);
}

} // namespace
} // namespace bw
