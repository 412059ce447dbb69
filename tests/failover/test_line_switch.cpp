// The line switch on the fake clock, against an in-process core that records
// every changeProxy and answers delay tests per proxy: a dead line's move to
// a live fallback, the candidate walk, the cap and the holds, the revert with
// its back-off, the user's undo and the serialized change queue.

#include "failover/line_switch.h"

#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "support/core_test_peer.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

namespace {

using namespace bw;
using bw::test::CoreTestPeer;
using bw::test::waitUntil;

// The only probe URL in the test policy; the fake core also names it in its delay replies.
const QString kSwitchUrl = QStringLiteral("http://127.0.0.1:1/generate_204");
const QString kG1 = QStringLiteral("G1");
constexpr qint64 kSwitchHour = 3600LL * 1000;

// The prompts' side, counted; the rest silent.
class PromptHooks final : public RegionFailoverHooks
{
public:
    QStringList prompts;     // "<group>:<reason>"
    QStringList deadCached;  // "<line id>:<proxy>"
    void raiseLinePrompt(RegionFailoverManager &, const QString &group, const QString &reason,
                         const FailoverGroupStatePtr &, const QString &) override
    {
        prompts.append(group + u':' + reason);
    }
    void cacheDeadCandidate(RegionFailoverManager &, qint64 lineId, const QString &proxy) override
    {
        deadCached.append(QString::number(lineId) + u':' + proxy);
    }
    void startRecommendation(RegionFailoverManager &) override {}
    void resetRecommendation(RegionFailoverManager &) override {}
    void subscribeNetworkChanges(RegionFailoverManager &) override {}
    void cancelNetworkSubscription(RegionFailoverManager &) override {}
};

// Builds a selector group. When no current choice is given the first member is taken, and an empty
// member list gives an empty choice.
Group selector(const QString &name, const QStringList &members, const QString &now = {})
{
    Group g;
    g.name = name;
    g.type = GroupType::Selector;
    for (const QString &m : members)
        g.all.append(Proxy{m, QStringLiteral("Shadowsocks"), std::nullopt});
    g.now = now.isEmpty() ? members.value(0) : now;
    return g;
}

// Names count from 1, so proxies(9) gives P1 to P9, the names lines() maps to 11 to 19.
QStringList proxies(int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out.append(QStringLiteral("P%1").arg(i));
    return out;
}

// Runs a coroutine to its end on the fake clock and returns its result. The clock can move on
// meanwhile, for example while a dead proxy's probe times out, so a test that needs the start of a
// round reads the time before calling this.
template <typename T>
T drive(test::FakeClock &clock, QCoro::Task<T> task)
{
    return test::runTaskWhenQuiet(clock, std::move(task));
}

// Takes the gate by value, so the coroutine frame holds its own copy. The lambdas that call it are
// not coroutines themselves; a capturing lambda coroutine would lose its captures once the closure
// is gone.
QCoro::Task<void> waitFor(OneShot<bool> gate) { co_await gate; }

// Runs a real manager and core client against an in-process peer. Tests script the peer through
// dead, changeReply and changeUnanswered, then read what reached it from asked, changes and
// connectionCalls.
class LineSwitchTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        // The peer dials the socket of the client's link, so the link must exist first. The next
        // step waits for the connection, without which the early probes would have nobody to
        // answer them.
        ASSERT_TRUE(core.connectTo(ipc->link().socketPath()));
        ASSERT_TRUE(waitUntil([&] { return client->isCoreConnected(); }));
        // A dead proxy gets no reply at all, so its probe ends by timeout and not by an error. The
        // request is recorded first, which means asked also counts the probes that fail.
        core.setHandler(ActionMethod::asyncTestDelay, [this](const CoreTestPeer::Request &r, CoreTestPeer &) {
            const Json params = Json::parse(r.data.get<std::string>());
            const QString proxy = fromStd(params["proxy-name"].get<std::string>());
            asked.append(proxy);
            if (dead.contains(proxy))
                return std::optional<Json>();
            // The reply is JSON text inside a JSON string, hence the dump() wrapped in another
            // Json. Live proxies all report 40 ms.
            return std::optional<Json>(Json(Json{{"name", toStd(proxy)}, {"url", toStd(kSwitchUrl)}, {"value", 40}}.dump()));
        });
        // The change is recorded before the reply is chosen, so refused and unanswered changes
        // appear in changes as well.
        core.setHandler(ActionMethod::changeProxy, [this](const CoreTestPeer::Request &r, CoreTestPeer &) {
            const Json params = Json::parse(r.data.get<std::string>());
            changes.append(fromStd(params["group-name"].get<std::string>()) + u'=' +
                           fromStd(params["proxy-name"].get<std::string>()));
            if (changeUnanswered)
                return std::optional<Json>();
            // An empty reply accepts the change; any other text is the core's reason for refusing
            // it.
            return std::optional<Json>(Json(toStd(changeReply)));
        });
        // The method is captured by value because each handler outlives its turn of the loop.
        for (const ActionMethod m : {ActionMethod::closeConnections, ActionMethod::resetConnections})
            core.setHandler(m, [this, m](const CoreTestPeer::Request &, CoreTestPeer &) {
                connectionCalls.append(m == ActionMethod::closeConnections ? QStringLiteral("close")
                                                                           : QStringLiteral("reset"));
                return std::optional<Json>(Json(true));
            });
        container.set(runTimeProvider, std::optional<qint64>(1));
        setGroups({selector(kG1, proxies(9))}, {{kG1, QStringLiteral("P1")}});
        makeManager();
    }
    // The manager goes first, while the client, the hooks and the log sink it works with are still
    // there. The sink captures this fixture and is cleared next.
    void TearDown() override
    {
        manager.reset();
        setAppLogListSink({});
    }

    // emplace destroys a manager that is still there before building the next. The function passed
    // last returns 0 whatever it is given, so it adds no variation between runs.
    void makeManager() { manager.emplace(container, *client, &hooks, [](qint64) { return qint64(0); }); }
    // A new manager and empty records, for the next row of a table; the core
    // link stays.
    void fresh()
    {
        // Destroyed before the records are emptied, so the old manager cannot add to the new row's
        // records.
        manager.reset();
        dead.clear();
        asked.clear();
        changes.clear();
        connectionCalls.clear();
        logs.clear();
        hooks.prompts.clear();
        hooks.deadCached.clear();
        changeReply.clear();
        changeUnanswered = false;
        setGroups({selector(kG1, proxies(9))}, {{kG1, QStringLiteral("P1")}});
        makeManager();
    }
    // Publishes the groups and a single profile, number 7, made current. Its selectedMap is the
    // user's stored choice; with an empty map the manager goes by the choice the group itself
    // reports.
    void setGroups(const QList<Group> &groups, const SelectedMap &selected)
    {
        container.set(groupsProvider, groups);
        Profile profile;
        profile.id = 7;
        profile.selectedMap = selected;
        container.set(profilesProvider, QList<Profile>{profile});
        container.set(currentProfileIdProvider, std::optional<qint64>(7));
    }
    // Lines 11..19 for P1..P9, and 30 for Q, which is in no group.
    static LineIdMap lines()
    {
        LineIdMap m;
        for (int i = 1; i <= 9; ++i)
            m.insert(QStringLiteral("P%1").arg(i), 10 + i);
        m.insert(QStringLiteral("Q"), 30);
        return m;
    }
    FailoverPolicyDocument document(QList<qint64> candidates = {12, 13}, qint64 cap = 4)
    {
        FailoverPolicyDocument d = defaultFailoverPolicyDocument();
        // Stamped with the fake clock's time, so the document is brand new at whatever moment a
        // test has reached.
        d.fetchedAt = QDateTime::fromMSecsSinceEpoch(clock->nowMs(), Qt::UTC);
        d.policyRevision = 4;
        d.global.enabled = true;
        d.global.regionFailoverEnabled = true;
        d.global.probeIntervalSec = 180;
        d.global.probeJitterSec = 0;
        d.global.probeTimeoutMs = 1000;
        d.global.verifyBurstCount = 2;
        d.global.verifyBurstTimeoutMs = 1000;
        // The wait between revert probes starts at 60 s and may grow to 600 s, and two successes
        // in a row are needed to go back.
        d.global.revertInitialSec = 60;
        d.global.revertMaxSec = 600;
        d.global.revertConsecOk = 2;
        d.global.maxSwitchesPer24h = cap;
        d.global.probeUrls = {kSwitchUrl};
        // Priorities follow the order of the list, starting at 1, so the order given to document()
        // is the order of the walk.
        qint64 priority = 0;
        for (const qint64 id : candidates)
            d.global.fallbackCandidates.append(FallbackCandidate{id, ++priority});
        return d;
    }
    // The manager needs both the policy and the line map before it can act. Events are then
    // processed for a moment, and a manager that is still inactive fails the test with its reason.
    void activate(const FailoverPolicyDocument &d)
    {
        manager->start();
        manager->applyPolicyDocument(d);
        manager->applySidecarMap(lines());
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(manager->isManagerActive()) << manager->managerInactiveReason().toStdString();
    }
    void activate() { activate(document()); }
    // Runs one round directly, without waiting for the probe interval. A restriction limits it to
    // the named groups.
    void tick(TickRestriction restriction = std::nullopt) { drive(*clock, manager->tickOnce(true, restriction)); }
    void revert() { drive(*clock, revertCheck(*manager)); }
    // P1 dies and the round moves G1 on; then the recheck 3 s later ran.
    void failOver(bool settleRecheck = true)
    {
        dead.insert(QStringLiteral("P1"));
        tick();
        ASSERT_EQ(state()->phase, FailoverPhase::failedOver);
        if (!settleRecheck)
            return;
        // Counted before the clock moves, so the wait below ends with the recheck's own tick_done
        // and not an earlier one. Letting it finish keeps the recheck out of the rounds a test
        // runs next.
        const qsizetype ticks = events(QStringLiteral("tick_done")).size();
        clock->advance(3000);
        ASSERT_TRUE(waitUntil([&] { return events(QStringLiteral("tick_done")).size() > ticks; }));
    }
    // Null when the manager has no state for the group, so call it after a round has created one.
    FailoverGroupStatePtr state() const { return manager->groupStates().value(kG1); }

    // The manager keeps its newest event in front. Prepending turns that round, so the result runs
    // from oldest to newest and last() is the latest.
    QList<FailoverEvent> events(const QString &name) const
    {
        QList<FailoverEvent> out;
        for (const FailoverEvent &e : manager->recentEvents.value())
            if (e.name == name)
                out.prepend(e);
        return out;
    }
    // Gives a null Json when no such event happened, so a comparison fails instead of reading from
    // an empty list.
    Json lastFields(const QString &name) const
    {
        const QList<FailoverEvent> all = events(name);
        return all.isEmpty() ? Json() : all.last().fields;
    }
    int askedFor(const QString &proxy) const { return int(asked.count(proxy)); }
    // Finds the part anywhere in a line, so the log's prefix does not matter here.
    QStringList warnings(const QString &part) const { return logs.filter(part); }

    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::FakeAppLifecycle lifecycle;
    ScopedOverride<AppLifecycle *> useLifecycle{installedAppLifecycle(), &lifecycle};
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    CoreTestPeer core;
    ProviderContainer container;
    PromptHooks hooks;
    // Optional so that fresh() can replace it while the core link stays. It is declared after the
    // objects it refers to.
    std::optional<RegionFailoverManager> manager;

    QSet<QString> dead;
    QStringList asked;
    QStringList changes;
    QStringList connectionCalls;
    QString changeReply;
    bool changeUnanswered = false;
    QStringList logs;
};

TEST_F(LineSwitchTest, AConfirmedDeathMovesTheGroupToTheFirstLiveCandidateAndLeavesTheProfile)
{
    // Both settings are tried because a switch ends old connections either way, by closing them or
    // by resetting them.
    for (const bool closeConnections : {true, false}) {
        SCOPED_TRACE(closeConnections);
        fresh();
        AppSettingProps setting = container.read(appSettingProvider);
        setting.closeConnections = closeConnections;
        container.set(appSettingProvider, setting);
        dead.insert(QStringLiteral("P2"));
        activate(document({12, 13, 14}));

        // Read before the round, since the probes of P1 and P2 move the clock on. The first revert
        // probe is counted from here, not from the moment of the switch.
        const qint64 roundAt = clock->nowMs();
        failOver(false);
        EXPECT_EQ(changes, QStringList{QStringLiteral("G1=P3")});
        EXPECT_EQ(state()->currentTarget, QStringLiteral("P3"));
        EXPECT_EQ(state()->originalProxy, QStringLiteral("P1"));
        EXPECT_EQ(state()->nextRevertProbeAtMs, roundAt + 60000);
        EXPECT_EQ(askedFor(QStringLiteral("P4")), 0);
        ASSERT_TRUE(waitUntil([&] { return !connectionCalls.isEmpty(); }));
        EXPECT_EQ(connectionCalls, QStringList{closeConnections ? QStringLiteral("close") : QStringLiteral("reset")});
        // The fallback is set in the core alone; the profile keeps P1 as the user's choice.
        EXPECT_EQ(container.read(currentProfileProvider)->selectedMap.value(kG1), QStringLiteral("P1"));
        EXPECT_EQ(lastFields(QStringLiteral("failover")), (Json{{"line_id", 11}, {"target", "P3"}}));
        EXPECT_EQ(manager->switchLog().value(11), QList<qint64>{clock->nowMs()});

        const qsizetype probesOfP3 = askedFor(QStringLiteral("P3"));
        // The recheck is due exactly 3 s after the switch: nothing at 2,999 ms, and a new probe of
        // P3 one millisecond later.
        clock->advance(2999);
        EXPECT_EQ(askedFor(QStringLiteral("P3")), probesOfP3);
        clock->advance(1);
        ASSERT_TRUE(waitUntil([&] { return askedFor(QStringLiteral("P3")) > probesOfP3; }));
        ASSERT_TRUE(waitUntil([&] { return !events(QStringLiteral("tick_done")).isEmpty(); }));
        EXPECT_EQ(lastFields(QStringLiteral("tick_done"))["reason"], "post_changeproxy");
        EXPECT_EQ(state()->phase, FailoverPhase::failedOver);
    }
}

TEST_F(LineSwitchTest, TheCandidateWalkSkipsIneligibleLinesUnprobedAndStopsAtFive)
{
    // The original, an unmapped line, a proxy outside the group, then seven
    // eligible lines of which only the first five are looked at.
    dead = {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3"), QStringLiteral("P4"),
            QStringLiteral("P5"), QStringLiteral("P6")};
    activate(document({11, 99, 30, 12, 13, 14, 15, 16, 17, 18}));
    tick();

    EXPECT_EQ(askedFor(QStringLiteral("Q")), 0);
    EXPECT_EQ(askedFor(QStringLiteral("P7")), 0);
    EXPECT_EQ(askedFor(QStringLiteral("P8")), 0);
    // One probe for each candidate. The burst that confirms a death is for the line in use, not
    // for its fallbacks.
    for (const QString &p : QStringList{"P2", "P3", "P4", "P5", "P6"})
        EXPECT_EQ(askedFor(p), 1) << p.toStdString();
    QList<Json> deadFields;
    for (const FailoverEvent &e : events(QStringLiteral("candidate_dead")))
        deadFields.append(e.fields);
    const QList<Json> expected = {Json{{"line_id", 12}, {"name", "P2"}}, Json{{"line_id", 13}, {"name", "P3"}},
                                  Json{{"line_id", 14}, {"name", "P4"}}, Json{{"line_id", 15}, {"name", "P5"}},
                                  Json{{"line_id", 16}, {"name", "P6"}}};
    EXPECT_EQ(deadFields, expected);
    EXPECT_EQ(hooks.deadCached, (QStringList{"12:P2", "13:P3", "14:P4", "15:P5", "16:P6"}));
    EXPECT_TRUE(changes.isEmpty());
    // With no fallback the group does not stay in its verifying phase; it returns to healthy
    // although P1 still gives no answer.
    EXPECT_EQ(state()->phase, FailoverPhase::healthy);
}

TEST_F(LineSwitchTest, ACandidateGroupMissingFromTheListMakesEveryCandidateIneligible)
{
    dead.insert(QStringLiteral("P1"));
    activate();
    tick();
    ASSERT_EQ(state()->phase, FailoverPhase::failedOver);
    EXPECT_TRUE(isGroupMember(*manager, kG1, QStringLiteral("P2")));
    EXPECT_FALSE(isGroupMember(*manager, kG1, QStringLiteral("Q")));
    EXPECT_FALSE(isGroupMember(*manager, QStringLiteral("G9"), QStringLiteral("P2")));
    // Forgets the probes of the round above, so the check below sees just those made for G9.
    asked.clear();
    // P2 is live and on the list of candidates, yet a group that is not found has no members, so
    // the walk ends without a probe.
    EXPECT_EQ(drive(*clock, pickFallbackCandidate(*manager, QStringLiteral("G9"), QStringLiteral("P1"),
                                                  manager->linePolicy(11, QStringLiteral("P1")))),
              std::nullopt);
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(LineSwitchTest, AllCandidatesDeadCoolsTheLineDownUntilNewMapsOrPolicy)
{
    // Two ways to end a cooldown early, each run against a fresh manager. Even the same map or an
    // equal policy applied again is enough.
    const std::vector<std::pair<const char *, std::function<void(LineSwitchTest &)>>> clears = {
        {"line-id map", [](LineSwitchTest &t) { t.manager->applySidecarMap(lines()); }},
        {"policy", [](LineSwitchTest &t) { t.manager->applyPolicyDocument(t.document()); }},
    };
    for (const auto &[what, clear] : clears) {
        SCOPED_TRACE(what);
        fresh();
        dead = {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")};
        activate();
        // Read instead of assumed, so the checks below are about the increase.
        const qint64 passes = manager->noCandidatePasses.value();
        tick();

        EXPECT_EQ(lastFields(QStringLiteral("no_candidate")), (Json{{"line_id", 11}}));
        EXPECT_EQ(manager->lastNoCandidateAtMs.value(), clock->nowMs());
        EXPECT_EQ(manager->noCandidatePasses.value(), passes + 1);
        // The cooldown belongs to the failed line, 11, and lasts five minutes, or 300,000 ms.
        EXPECT_EQ(manager->noCandidateCooldowns().value(11), clock->nowMs() + 5 * 60 * 1000);
        EXPECT_EQ(hooks.prompts, QStringList{QStringLiteral("G1:no_candidate")});
        EXPECT_EQ(state()->phase, FailoverPhase::healthy);
        EXPECT_TRUE(changes.isEmpty());

        // Within the five minutes failures of that line start no burst.
        clock->setWallTime(clock->nowMs() + 4 * 60 * 1000);
        tick();
        // Still the one confirmation from the first round, although P1 is as dead as before, and
        // no second prompt either.
        EXPECT_EQ(events(QStringLiteral("verify_confirmed_dead")).size(), 1);
        EXPECT_EQ(hooks.prompts.size(), 1);

        clear(*this);
        EXPECT_TRUE(manager->noCandidateCooldowns().isEmpty());
        tick();
        // One more confirmation and one more no_candidate show that the cooldown was all that held
        // the line back.
        EXPECT_EQ(events(QStringLiteral("verify_confirmed_dead")).size(), 2);
        EXPECT_EQ(events(QStringLiteral("no_candidate")).size(), 2);
        EXPECT_EQ(manager->noCandidatePasses.value(), passes + 2);
    }
}

TEST_F(LineSwitchTest, TheDailyCapHoldsTheLineWithItsEdges)
{
    struct Row
    {
        const char *name;
        qint64 cap;
        QList<qint64> agoMs; // earlier switches of line 11
        bool switches;
    };
    // The window reaches back 24 hours. In the second row the oldest of four switches is 1 s
    // outside it, so three count against a cap of four. The third row has eight recent ones and no
    // limit.
    const std::vector<Row> rows = {
        {"four in the last day hit a cap of four", 4, {1000, 2 * kSwitchHour, 5 * kSwitchHour, 23 * kSwitchHour}, false},
        {"a switch a second over a day old no longer counts", 4, {1000, 2 * kSwitchHour, 5 * kSwitchHour, 24 * kSwitchHour + 1000}, true},
        {"a cap of 0 never holds", 0, {1, 2, 3, 4, 5, 6, 7, 8}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        activate(document({12}, row.cap));
        for (const qint64 ago : row.agoMs)
            manager->switchLog()[11].append(clock->nowMs() - ago);
        dead.insert(QStringLiteral("P1"));
        tick();
        if (row.switches) {
            EXPECT_EQ(changes, QStringList{QStringLiteral("G1=P2")});
            EXPECT_EQ(state()->phase, FailoverPhase::failedOver);
            // The new switch is added at the end, so it counts towards the cap from now on.
            EXPECT_EQ(manager->switchLog().value(11).last(), clock->nowMs());
            EXPECT_TRUE(hooks.prompts.isEmpty());
            EXPECT_FALSE(manager->capHolds().contains(11));
            continue;
        }
        // The literal cap of 4 is right for each row that gets here, because the other rows left
        // the loop above.
        EXPECT_EQ(lastFields(QStringLiteral("hit_24h_cap")), (Json{{"line_id", 11}, {"cap", 4}}));
        EXPECT_EQ(hooks.prompts, QStringList{QStringLiteral("G1:hit_24h_cap")});
        // The hold lasts 30 minutes, or 1,800,000 ms, and is kept apart from the five-minute
        // cooldown.
        EXPECT_EQ(manager->capHolds().value(11), clock->nowMs() + 30 * 60 * 1000);
        EXPECT_EQ(state()->phase, FailoverPhase::healthy);
        EXPECT_TRUE(changes.isEmpty());
        // The cap is checked before the walk, so no candidate is probed for a switch that may not
        // happen.
        EXPECT_EQ(askedFor(QStringLiteral("P2")), 0);
        // The hold keeps the line from even starting a burst.
        clock->setWallTime(clock->nowMs() + 29 * 60 * 1000);
        tick();
        EXPECT_EQ(events(QStringLiteral("verify_confirmed_dead")).size(), 1);
        EXPECT_EQ(hooks.prompts.size(), 1);
    }
}

TEST_F(LineSwitchTest, RevertProbesBackOffUntilTheOriginalAnswersTwiceInARow)
{
    activate();
    const qint64 roundAt = clock->nowMs();
    failOver();
    qint64 due = *state()->nextRevertProbeAtMs;
    EXPECT_EQ(due, roundAt + 60000) << "counted from the start of the round that switched";
    QList<qint64> nextIn;
    // Five failing probes, each tried 1 ms early, when nothing may happen, and again at its due
    // time.
    for (int i = 0; i < 5; ++i) {
        clock->setWallTime(due - 1);
        revert();
        EXPECT_EQ(events(QStringLiteral("revert_probe")).size(), i); // not due yet
        clock->setWallTime(due);
        const qint64 at = due;
        revert();
        const Json fields = lastFields(QStringLiteral("revert_probe"));
        // next_in_sec is copied from the event itself, so this line checks the other fields; the
        // real values are compared after the loop.
        EXPECT_EQ(fields, (Json{{"line_id", 11}, {"ok", false}, {"consec_ok", 0}, {"next_in_sec", fields["next_in_sec"]}}));
        nextIn.append(fields["next_in_sec"].get<qint64>());
        due = *state()->nextRevertProbeAtMs;
        // The next wait is counted from the time the check began, even though the failed probe
        // itself takes time on the clock.
        EXPECT_EQ(due, at + nextIn.last() * 1000);
    }
    // Starting from 60 s the wait doubles after each failure: 120, 240, 480. The next doubling
    // would be 960, which the maximum cuts to 600, where it stays.
    EXPECT_EQ(nextIn, (QList<qint64>{120, 240, 480, 600, 600}));

    dead.remove(QStringLiteral("P1"));
    clock->setWallTime(due);
    revert();
    // A success raises the count but does not shorten the wait, so the second probe is again 600 s
    // away.
    EXPECT_EQ(lastFields(QStringLiteral("revert_probe")),
              (Json{{"line_id", 11}, {"ok", true}, {"consec_ok", 1}, {"next_in_sec", 600}}));
    EXPECT_EQ(state()->phase, FailoverPhase::failedOver);

    // The second success switches back; a refusal keeps the count and the due
    // time, and the next unrestricted round tries again.
    clock->setWallTime(*state()->nextRevertProbeAtMs);
    changeReply = QStringLiteral("proxy P1 is not in group G1");
    revert();
    EXPECT_EQ(warnings(QStringLiteral("[RegionFailoverManager] revert changeProxy failed: proxy P1 is not in group G1")).size(), 1);
    EXPECT_EQ(state()->phase, FailoverPhase::failedOver);
    // Keeping the count at 2 means the original needs no new proof after a refusal; only the
    // change has to be repeated.
    EXPECT_EQ(state()->revertSuccessCount, 2);
    EXPECT_TRUE(events(QStringLiteral("failover_revert")).isEmpty());

    changeReply.clear();
    const qsizetype probes = events(QStringLiteral("revert_probe")).size();
    // The restriction even names G1 and its revert is due, so it is the restricted round itself
    // that leaves reverts out.
    drive(*clock, manager->tickOnce(true, QSet<QString>{kG1}));
    EXPECT_EQ(changes.count(QStringLiteral("G1=P1")), 1); // a restricted round checks no revert
    tick();
    EXPECT_EQ(changes.count(QStringLiteral("G1=P1")), 2);
    EXPECT_EQ(lastFields(QStringLiteral("failover_revert")), (Json{{"line_id", 11}, {"from", "P1"}}));
    // No probe was added: the two earlier successes carried this second attempt.
    EXPECT_EQ(events(QStringLiteral("revert_probe")).size(), probes);
    EXPECT_EQ(state()->phase, FailoverPhase::healthy);
    EXPECT_EQ(state()->currentTarget, QStringLiteral("P1"));
    // Back at the initial 60 s, so a later failover starts its waits from the beginning and not at
    // 600 s.
    EXPECT_EQ(state()->revertBackoffSec, 60);
    EXPECT_EQ(container.read(currentProfileProvider)->selectedMap.value(kG1), QStringLiteral("P1"));
}

TEST_F(LineSwitchTest, ARevertProbeRunsInTheRoundItFallsDueIn)
{
    activate();
    const qint64 roundAt = clock->nowMs();
    failOver();
    // Guards the premise. If the clock had stood still during the switch, this test could not tell
    // a wait counted from the round from one counted from the switch.
    ASSERT_GT(*state()->failedOverAtMs, roundAt) << "the switch came late in its round";
    dead.remove(QStringLiteral("P1"));
    // Rounds every 30 s from the one that switched: the first probe is due
    // 60 s on and the second 60 s after it, so the line is back in round 4.
    QList<int> probedIn;
    // At 30 s nothing is due, at 60 s comes the first success, at 90 s nothing, and at 120 s the
    // second one and the switch back. Counting from the later moment of the switch would push
    // these into rounds 3 and 5.
    for (int round = 1; round <= 4; ++round) {
        clock->setWallTime(roundAt + round * 30000);
        const qsizetype before = events(QStringLiteral("revert_probe")).size();
        tick();
        // A round is noted when it probed or when it ended healthy, so the round that reverts is
        // counted as well.
        if (events(QStringLiteral("revert_probe")).size() > before || state()->phase == FailoverPhase::healthy)
            probedIn.append(round);
        if (state()->phase == FailoverPhase::healthy)
            break;
    }
    EXPECT_EQ(probedIn, (QList<int>{2, 4}));
    EXPECT_EQ(state()->phase, FailoverPhase::healthy);
    EXPECT_EQ(lastFields(QStringLiteral("failover_revert")), (Json{{"line_id", 11}, {"from", "P1"}}));
}

TEST_F(LineSwitchTest, TheUndoWaitsForAQueuedSwitchThenHoldsTheLineForAnHour)
{
    activate();
    failOver();
    // Planted so that the test can see the undo remove it.
    manager->capHolds().insert(11, clock->nowMs() + kSwitchHour);
    changes.clear();

    // A job that waits on this gate occupies the change queue, so whatever is queued after it has
    // to wait until the gate is completed.
    OneShot<bool> gate;
    QCoro::Task<void> queued = manager->runSerializedChange([gate] { return waitFor(gate); });
    QCoro::Task<bool> undo = userManualRevert(*manager, kG1);
    // Gives an undo that ignored the queue time to reach the core before the list is checked to be
    // empty.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(changes.isEmpty());
    gate.complete(true);
    EXPECT_TRUE(drive(*clock, std::move(undo)));

    EXPECT_EQ(changes, QStringList{QStringLiteral("G1=P1")});
    EXPECT_EQ(state()->phase, FailoverPhase::healthy);
    EXPECT_EQ(state()->currentTarget, QStringLiteral("P1"));
    // With no probe time left, no automatic revert follows the user's own.
    EXPECT_FALSE(state()->nextRevertProbeAtMs);
    // The undo puts the user's hold of one hour in place of the cap's.
    EXPECT_EQ(manager->userHolds().value(11), clock->nowMs() + kSwitchHour);
    EXPECT_FALSE(manager->capHolds().contains(11));
    EXPECT_EQ(lastFields(QStringLiteral("user_undo")), (Json{{"line_id", 11}}));
    // The published view is checked as well as the internal state, because it has to be refreshed
    // after an undo.
    const FailoverGroupView view = manager->groupViews.value().value(kG1);
    EXPECT_EQ(view.phase, FailoverPhase::healthy);
    EXPECT_EQ(view.currentTarget, QStringLiteral("P1"));
    EXPECT_EQ(view.entryReplicaIndex, 0);

    // Nothing left to undo, and no entry to reset.
    EXPECT_FALSE(drive(*clock, userManualRevert(*manager, kG1)));
    EXPECT_FALSE(drive(*clock, userManualResetEntry(*manager, kG1)));
    EXPECT_EQ(changes.size(), 1);

    // Within the hour the dead line is not verified again.
    tick();
    // The single confirmation is the one from failOver(). P1 is still dead, but the user's hold
    // stops a new burst.
    EXPECT_EQ(events(QStringLiteral("verify_confirmed_dead")).size(), 1);
}

TEST_F(LineSwitchTest, ARefusedUndoLeavesTheLineFailedOver)
{
    activate();
    failOver();
    // Set after the failover, so the switch to P2 was accepted and just the undo is refused.
    changeReply = QStringLiteral("proxy P1 is not in group G1");
    EXPECT_FALSE(drive(*clock, userManualRevert(*manager, kG1)));
    EXPECT_EQ(warnings(QStringLiteral("[RegionFailoverManager] userManualRevert failed for G1: proxy P1 is not in group G1")).size(), 1);
    EXPECT_EQ(state()->phase, FailoverPhase::failedOver);
    // A hold is set only once the change succeeds; otherwise automatic handling of the line would
    // stop while it is still on the fallback.
    EXPECT_FALSE(manager->userHolds().contains(11));
    EXPECT_TRUE(events(QStringLiteral("user_undo")).isEmpty());
}

TEST_F(LineSwitchTest, SwitchesQueuedBeforeASignOutNeverReachTheCore)
{
    activate();
    failOver();
    changes.clear();
    OneShot<bool> gate;
    // Blocks the queue, so that the failover and the undo below are both waiting in it when the
    // session ends.
    QCoro::Task<void> queued = manager->runSerializedChange([gate] { return waitFor(gate); });
    // A failover of another state of the session, queued once its candidate answered.
    auto other = std::make_shared<FailoverGroupState>(FailoverGroupState::fresh(QStringLiteral("P1"), 11));
    // Put in the verifying phase by hand, as failoverLine() would find it. The same phase at the
    // end shows that the abandoned failover did not touch the state.
    other->phase = FailoverPhase::verifying;
    QCoro::Task<void> failover = failoverLine(*manager, kG1, other, manager->linePolicy(11, QStringLiteral("P1")));
    QCoro::Task<bool> undo = userManualRevert(*manager, kG1);
    ASSERT_TRUE(waitUntil([&] { return askedFor(QStringLiteral("P2")) >= 2; }));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    // The session ends before the gate opens. The order matters: queued jobs must notice the
    // sign-out when their turn comes, not when they were queued.
    manager->resetFailoverManagerOnLogout();
    gate.complete(true);
    EXPECT_FALSE(drive(*clock, std::move(undo)));
    drive(*clock, std::move(failover));

    EXPECT_TRUE(changes.isEmpty());
    // The undo reports that it was superseded, while the automatic failover ends without a
    // warning, since a sign-out is no failure of the core.
    EXPECT_EQ(warnings(QStringLiteral("[RegionFailoverManager] userManualRevert failed for G1: ChangeProxySuperseded")).size(), 1);
    EXPECT_TRUE(warnings(QStringLiteral("changeProxy failed")).isEmpty());
    EXPECT_EQ(other->phase, FailoverPhase::verifying);
    // A new session's switch does not wait for the old queue.
    activate();
    drive(*clock, manager->runSerializedChange([this] { return changeProxyQuietly(*manager, kG1, QStringLiteral("P3")); }));
    EXPECT_EQ(changes, QStringList{QStringLiteral("G1=P3")});
}

TEST_F(LineSwitchTest, AGroupWithoutAStoredChoiceFollowsTheFallbackAndIsNotReverted)
{
    // No stored choice, so the original is taken from the group's current proxy, P1.
    setGroups({selector(kG1, proxies(3))}, {});
    activate();
    failOver();
    EXPECT_EQ(changes, QStringList{QStringLiteral("G1=P2")});

    // The core now reports the fallback as the group's choice.
    setGroups({selector(kG1, proxies(3), QStringLiteral("P2"))}, {});
    dead.remove(QStringLiteral("P1"));
    tick();
    // A new current proxy that no stored choice overrides is taken as the group's own choice, even
    // though the failover caused it.
    EXPECT_EQ(lastFields(QStringLiteral("group_proxy_changed")),
              (Json{{"group", "G1"}, {"old_proxy", "P1"}, {"new_proxy", "P2"}, {"old_phase", "failedOver"}}));
    // P2 is now the original, so there is nothing to go back to, although P1 is live again.
    EXPECT_EQ(state()->originalProxy, QStringLiteral("P2"));
    EXPECT_EQ(state()->phase, FailoverPhase::healthy);
    // Far beyond the 60 s after which a revert probe would have been due.
    clock->setWallTime(clock->nowMs() + kSwitchHour);
    tick();
    EXPECT_TRUE(events(QStringLiteral("revert_probe")).isEmpty());
    EXPECT_EQ(changes.size(), 1);
}

TEST_F(LineSwitchTest, ARefusedChangeIsNoSwitchWhileAnUnansweredOneIs)
{
    struct Row
    {
        const char *name;
        QString reply;
        bool unanswered;
        bool switched;
    };
    // A refusal is a clear no. Without an answer the core may have made the change, so it is
    // treated as a switch. The empty reply in the second row is never sent.
    const std::vector<Row> rows = {
        {"refused", QStringLiteral("proxy P2 is not in group G1"), false, false},
        {"unanswered", QString(), true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        changeReply = row.reply;
        changeUnanswered = row.unanswered;
        activate();
        dead.insert(QStringLiteral("P1"));
        tick();
        EXPECT_EQ(changes, QStringList{QStringLiteral("G1=P2")});
        EXPECT_EQ(state()->phase, row.switched ? FailoverPhase::failedOver : FailoverPhase::healthy);
        EXPECT_EQ(events(QStringLiteral("failover")).size(), row.switched ? 1 : 0);
        // Only what counts as a switch enters the log, so a refusal uses up none of the daily cap.
        EXPECT_EQ(manager->switchLog().contains(11), row.switched);
        EXPECT_EQ(warnings(QStringLiteral("[RegionFailoverManager] changeProxy failed for G1 -> P2: proxy P2 is not in group G1")).size(),
                  row.switched ? 0 : 1);
        // Neither outcome asks the user anything: a live candidate was found, so this is not a
        // case of no_candidate.
        EXPECT_TRUE(hooks.prompts.isEmpty());
    }
}

} // namespace
