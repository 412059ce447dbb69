// The region failover manager on the fake clock, against an in-process core
// that answers per proxy and test URL: activity and status, the timer, the
// tick coalescing, one round, the probe race, the verify burst, snapshots,
// events and the resume and user-change ticks.

#include "failover/region_failover_manager.h"

#include "api/line_setting_prefs.h"
#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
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

#include <functional>

namespace {

using namespace bw;
using bw::test::CoreTestPeer;
using bw::test::waitUntil;

// The two addresses serve as lookup keys for the peer core's answers and are not contacted by the
// tests; they differ so that each can be scripted apart.
const QString kUrl1 = QStringLiteral("http://127.0.0.1:1/generate_204");
const QString kUrl2 = QStringLiteral("http://127.0.0.1:2/generate_204");

// Counts what the manager hands on; can slow a round down or ask for a tick
// from inside one.
class RecordingHooks final : public RegionFailoverHooks
{
public:
    // The counters live in the fixture and survive a rebuilt manager, so a test that builds
    // several must compare against an earlier value.
    int failovers = 0;
    int revertChecks = 0;
    qint64 revertSleepMs = 0;
    std::function<void(RegionFailoverManager &)> duringRevert;

    QCoro::Task<void> failoverLine(RegionFailoverManager &, QString, FailoverGroupStatePtr state, QString,
                                   FailoverPolicy) override
    {
        // The call is counted and the state put back to healthy without changing a line, so a
        // later round in the same test starts from a known phase.
        ++failovers;
        state->phase = FailoverPhase::healthy;
        co_return;
    }
    QCoro::Task<void> revertCheck(RegionFailoverManager &manager) override
    {
        ++revertChecks;
        // The callback runs before the sleep, so a tick it asks for arrives while the round is
        // still in progress and has to be queued.
        if (duringRevert)
            duringRevert(manager);
        if (revertSleepMs > 0)
            co_await bw::clock().sleep(revertSleepMs);
    }
    // This and the hooks below do nothing, which keeps entry checks, prompts, recommendations and
    // network events out of the manager's own behaviour.
    QCoro::Task<void> entryRevertCheck(RegionFailoverManager &) override { co_return; }
    void entryDegradationCheck(RegionFailoverManager &, const QString &, const FailoverGroupStatePtr &,
                               const ProbeOutcome &, const FailoverPolicy &) override
    {
    }
    void raiseLinePrompt(RegionFailoverManager &, const QString &, const QString &, const FailoverGroupStatePtr &,
                         const QString &) override
    {
    }
    void startRecommendation(RegionFailoverManager &) override {}
    void resetRecommendation(RegionFailoverManager &) override {}
    void subscribeNetworkChanges(RegionFailoverManager &) override {}
    void cancelNetworkSubscription(RegionFailoverManager &) override {}
};

Group selector(const QString &name, const QStringList &members)
{
    Group g;
    g.name = name;
    g.type = GroupType::Selector;
    for (const QString &m : members)
        g.all.append(Proxy{m, QStringLiteral("Shadowsocks"), std::nullopt});
    // The first member is the current proxy. For an empty member list, value(0) gives a null
    // string instead of reading out of range.
    g.now = members.value(0);
    return g;
}

// Runs a task to its end while moving the fake clock as needed. The probe race test relies on how
// it does so: answered probes take 0 ms of fake time and a silent one its full 1000 ms.
template <typename T>
T drive(test::FakeClock &clock, QCoro::Task<T> task)
{
    return test::runTaskWhenQuiet(clock, std::move(task));
}

// Puts the manager on top of a real client and a scripted peer core. Tests set what each proxy
// answers, run rounds, then read the results from the manager's events, its states and the list of
// requests the core saw.
class FailoverManagerTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        ASSERT_TRUE(core.connectTo(ipc->link().socketPath()));
        ASSERT_TRUE(waitUntil([&] { return client->isCoreConnected(); }));
        // An answer is looked for in a fixed order: a held request gets none for now, then comes
        // the next scripted answer for this proxy and URL, then the standing value from the
        // tables.
        core.setHandler(ActionMethod::asyncTestDelay, [this](const CoreTestPeer::Request &r, CoreTestPeer &) {
            const Json params = Json::parse(r.data.get<std::string>());
            const QString proxy = fromStd(params["proxy-name"].get<std::string>());
            const QString url = fromStd(params["test-url"].get<std::string>());
            // Recorded before it is decided whether to answer, so held and silent requests count
            // as asked too.
            asked.append(proxy + u'|' + url);
            if (hold) {
                // The request itself is kept, so a test can answer it later, even after the
                // manager has been reset.
                held.append(r);
                return std::optional<Json>();
            }
            // Each request uses up one scripted answer, and an emptied script falls back to the
            // standing value. The lookup inserts an empty list for an unknown key, which reads the
            // same as no script.
            QList<std::optional<Json>> &script = scripts[proxy + u'|' + url];
            std::optional<Json> value = script.isEmpty() ? answerFor(proxy, url) : script.takeFirst();
            if (!value)
                return std::optional<Json>();
            // A number is wrapped in an object and sent as JSON text, the form of a delay result.
            // Anything else goes out unwrapped, which is how a test sends a reply that is no
            // delay.
            if (value->is_number())
                return std::optional<Json>(
                    Json(Json{{"name", toStd(proxy)}, {"url", toStd(url)}, {"value", *value}}.dump()));
            return value;
        });
        // A run time that is set means the proxy is running; without it the manager stays inactive
        // whatever policy it has.
        container.set(runTimeProvider, std::optional<qint64>(1));
        // G1 uses P1 and G2 uses P2. With two probe URLs a full round therefore makes 2 x 2 = 4
        // requests.
        setGroups({selector(QStringLiteral("G1"), {QStringLiteral("P1"), QStringLiteral("P2")}),
                   selector(QStringLiteral("G2"), {QStringLiteral("P2"), QStringLiteral("P3")})},
                  {{QStringLiteral("G1"), QStringLiteral("P1")}, {QStringLiteral("G2"), QStringLiteral("P2")}});
        makeManager();
    }
    void TearDown() override
    {
        // The manager goes first, while the client, container and hooks it refers to are still
        // there and its log lines still have a sink.
        manager.reset();
        setAppLogListSink({});
    }

    // Gives a table row a manager without earlier state or events. The container, preferences,
    // hooks and peer core carry over, so rows must reset what they changed there.
    void makeManager()
    {
        manager.reset();
        // Replaces the random source. The bound is inclusive: with a jitter of 30 it is 60, so a
        // draw of 0 means 30 s less than the base and 60 means 30 s more.
        manager.emplace(container, *client, &hooks, [this](qint64 bound) {
            drawBounds.append(bound);
            return std::clamp<qint64>(draw, 0, bound);
        });
    }

    // Answers: per proxy the value at every URL unless a URL has its own.
    std::optional<Json> answerFor(const QString &proxy, const QString &url) const
    {
        // Silence wins over a value, a value for one URL wins over the proxy's own, and a proxy
        // with no entry answers 50.
        if (silent.contains(proxy) || silent.contains(proxy + u'|' + url))
            return std::nullopt;
        if (values.contains(proxy + u'|' + url))
            return Json(values.value(proxy + u'|' + url));
        return Json(values.value(proxy, 50));
    }

    // Sets the groups and the profile's stored choices together. A group without an entry in the
    // map is taken to use the proxy it reports as current.
    void setGroups(const QList<Group> &groups, const SelectedMap &selected)
    {
        container.set(groupsProvider, groups);
        Profile profile;
        profile.id = 7;
        profile.selectedMap = selected;
        container.set(profilesProvider, QList<Profile>{profile});
        container.set(currentProfileIdProvider, std::optional<qint64>(7));
    }

    // A policy fetched at the fake clock's present, so it is not stale until the clock moves, with
    // both switches on and short time-outs. Tests alter a copy to reach other states.
    FailoverPolicyDocument document(qint64 interval = 180, qint64 jitter = 30)
    {
        FailoverPolicyDocument d = defaultFailoverPolicyDocument();
        d.fetchedAt = QDateTime::fromMSecsSinceEpoch(clock->nowMs(), Qt::UTC);
        d.policyRevision = 4;
        d.global.enabled = true;
        d.global.regionFailoverEnabled = true;
        d.global.probeIntervalSec = interval;
        d.global.probeJitterSec = jitter;
        d.global.probeTimeoutMs = 1000;
        d.global.verifyBurstCount = 3;
        d.global.verifyBurstTimeoutMs = 1000;
        // Two URLs mean that one probe makes two requests, which is why a single probe shows up as
        // 2 in the request counts.
        d.global.probeUrls = {kUrl1, kUrl2};
        return d;
    }
    // The ids 11 to 13 tie proxies to policy overrides, holds and events. A proxy outside this
    // map, such as X, is not monitored.
    LineIdMap lines() const
    {
        LineIdMap m;
        m.insert(QStringLiteral("P1"), 11);
        m.insert(QStringLiteral("P2"), 12);
        m.insert(QStringLiteral("P3"), 13);
        return m;
    }
    // Handles pending Qt events for a bounded real time without moving the fake clock. It suits
    // checks that nothing happens; for something that must happen, waitUntil is the better choice.
    void settle()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Started, with a policy and line ids: active.
    void activate(const FailoverPolicyDocument &d)
    {
        // The manager needs all three inputs, in addition to a running proxy, before it is active.
        // A failed assertion here leaves this helper but not the calling test, and prints the
        // reason the manager gives.
        manager->start();
        manager->applyPolicyDocument(d);
        manager->applySidecarMap(lines());
        settle();
        ASSERT_TRUE(manager->isManagerActive()) << manager->managerInactiveReason().toStdString();
    }
    void activate() { activate(document()); }

    // Event names, oldest first.
    QStringList names() const
    {
        // The manager keeps its events newest first, so prepending turns them round.
        QStringList out;
        for (const FailoverEvent &e : manager->recentEvents.value())
            out.prepend(e.name);
        return out;
    }
    std::optional<FailoverEvent> last(const QString &name) const
    {
        // The first match is the newest event of that name.
        for (const FailoverEvent &e : manager->recentEvents.value())
            if (e.name == name)
                return e;
        return std::nullopt;
    }
    // Counts within the kept events, which are limited to the newest hundred. In a test that
    // records more, older ones drop out and a difference between two counts is no longer reliable.
    int count(const QString &name) const { return int(names().count(name)); }
    int askedFor(const QString &proxy) const
    {
        // The separator belongs to the prefix, so P1 would not match a proxy called P10. The
        // result is in requests, two for each probe.
        return int(std::count_if(asked.cbegin(), asked.cend(),
                                 [&](const QString &a) { return a.startsWith(proxy + u'|'); }));
    }
    // Runs a single round directly. Unlike runTick below it does not go through the merging of
    // requests or the follow-up rounds.
    void tick(bool forced = true, TickRestriction restriction = std::nullopt)
    {
        drive(*clock, manager->tickOnce(forced, restriction));
    }
    void runTick(const QString &reason, TickRestriction restriction = std::nullopt)
    {
        drive(*clock, manager->runTick(reason, restriction));
    }

    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    test::MemoryPreferences prefs;
    // Declared after the preferences, so it is undone before they are destroyed; the lifecycle
    // pair below follows the same order.
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::FakeAppLifecycle lifecycle;
    ScopedOverride<AppLifecycle *> useLifecycle{installedAppLifecycle(), &lifecycle};
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    CoreTestPeer core;
    ProviderContainer container;
    RecordingHooks hooks;
    // Optional so that it can be rebuilt within a test, and placed after the hooks and client
    // because it holds references to them.
    std::optional<RegionFailoverManager> manager;

    qint64 draw = 0;
    QList<qint64> drawBounds;
    bool hold = false;
    QList<CoreTestPeer::Request> held;
    QHash<QString, qint64> values;
    QSet<QString> silent;
    // Keyed by proxy and URL, like the two tables above. An entry without a value would leave that
    // one request unanswered.
    QHash<QString, QList<std::optional<Json>>> scripts;
    QStringList asked;
    QStringList logs;
};

// Each row meets the conditions of the rows above it and breaks the next one, and several break
// two at once to show which reason is given first.
TEST_F(FailoverManagerTest, InactiveReasonsInOrderWithTheirStatus)
{
    struct Row
    {
        const char *reason;
        std::function<void(FailoverManagerTest &)> setUp;
        bool stale;
    };
    const auto started = [](FailoverManagerTest &t) { t.manager->start(); };
    const std::vector<Row> rows = {
        {"管理器未启动", [](FailoverManagerTest &) {}, true},
        {"VPN 未启动",
         [&](FailoverManagerTest &t) {
             // The run time is taken away before the start, so the manager finds the proxy stopped
             // from the beginning.
             t.container.set(runTimeProvider, std::optional<qint64>());
             started(t);
         },
         true},
        // A policy was never fetched, yet the user's own switch comes first.
        {"已被你手动关闭",
         [&](FailoverManagerTest &t) {
             ASSERT_TRUE(t.prefs.setBool(QString::fromLatin1(kFailoverUserToggleKey), false));
             // The stored switch has to be loaded explicitly here, since the status is published
             // without letting any pending reads run.
             t.manager->loadFailoverUserToggle();
             started(t);
         },
         true},
        {"管理员已暂停自动切换 (kill_switch)",
         [&](FailoverManagerTest &t) {
             started(t);
             auto d = t.document();
             // Both flags are set and the kill switch is the one reported.
             d.killSwitch = d.globalPause = true;
             t.manager->applyPolicyDocument(d);
         },
         false},
        {"管理员已暂停常驻探测 (global_pause)",
         [&](FailoverManagerTest &t) {
             started(t);
             auto d = t.document();
             // The pause and the read-only flag are both set; the pause is reported.
             d.globalPause = d.readOnly = true;
             t.manager->applyPolicyDocument(d);
         },
         false},
        {"客户端版本过低，仅展示策略不切换",
         [&](FailoverManagerTest &t) {
             started(t);
             auto d = t.document();
             d.readOnly = true;
             // A fetch time at the epoch makes the document stale as well. The reason stays the
             // read-only one while the stale flag is true, so the flag is worked out apart from
             // the reason.
             d.fetchedAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
             t.manager->applyPolicyDocument(d);
         },
         true},
        {"尚未拉取到策略",
         [&](FailoverManagerTest &t) {
             started(t);
             // The ids are supplied but no document, which shows that the missing policy is
             // reported and not the ids.
             t.manager->applySidecarMap(t.lines());
         },
         true},
        {"与服务器超过 24 小时未同步",
         [&](FailoverManagerTest &t) {
             started(t);
             auto d = t.document();
             // One millisecond past the limit. The fake clock stands still between building the
             // document and publishing, so the boundary can be tested this exactly.
             d.fetchedAt = d.fetchedAt.addMSecs(-RegionFailoverManager::kStaleAfterMs - 1);
             t.manager->applyPolicyDocument(d);
         },
         true},
        // Exactly 24 hours old is not stale: the next reason shows.
        {"尚未收到节点 ID 映射",
         [&](FailoverManagerTest &t) {
             started(t);
             auto d = t.document();
             d.fetchedAt = d.fetchedAt.addMSecs(-RegionFailoverManager::kStaleAfterMs);
             t.manager->applyPolicyDocument(d);
         },
         false},
        {"",
         [&](FailoverManagerTest &t) {
             started(t);
             t.manager->applyPolicyDocument(t.document());
             t.manager->applySidecarMap(t.lines());
         },
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reason);
        // The proxy state and the stored switch outlive a row, so both are restored before the
        // next manager is built; otherwise an earlier row's reason would hide the one under test.
        container.set(runTimeProvider, std::optional<qint64>(1));
        (void)prefs.remove(QString::fromLatin1(kFailoverUserToggleKey));
        makeManager();
        row.setUp(*this);
        manager->publishManagerStatus();
        const FailoverManagerStatus s = manager->status.value();
        EXPECT_EQ(s.reason, QString::fromUtf8(row.reason));
        // An empty reason and being active are the same condition, in the status as well as in the
        // direct query.
        EXPECT_EQ(s.active, s.reason.isEmpty());
        EXPECT_EQ(manager->isManagerActive(), s.active);
        EXPECT_EQ(s.stale, row.stale);
    }
    // The status carries the document's flags and revision.
    EXPECT_EQ(manager->status.value().policyRevision, 4);
}

TEST_F(FailoverManagerTest, TheTimerPeriodStaysWithinItsBoundsAndFollowsItsInputs)
{
    struct Row
    {
        const char *what;
        qint64 interval, jitter;
        Json overrides; // by line id
        qint64 draw;
        qint64 expectBase, expectPeriod;
    };
    // The period is the base plus the draw minus the jitter, then held within 30 to 600. For the
    // second row that is 180 + 60 - 30 = 210; for the row with base 20, 30 + 0 - 300 = -270, which
    // becomes 30.
    const std::vector<Row> rows = {
        {"jitter drawn at its low end", 180, 30, Json::object(), 0, 180, 150},
        {"jitter drawn at its high end", 180, 30, Json::object(), 60, 180, 210},
        {"the fastest override sets the pace", 180, 30, Json{{"11", {{"probe_interval_sec", "45"}}}}, 30, 45, 45},
        {"an override below 30 is ignored", 180, 0, Json{{"11", {{"probe_interval_sec", 10}}}}, 0, 180, 180},
        {"1e300 is read without overflow and ignored", 180, 0, Json{{"11", {{"probe_interval_sec", 1e300}}}}, 0, 180,
         180},
        {"an over-long digit text is ignored", 180, 0,
         Json{{"11", {{"probe_interval_sec", "99999999999999999999999999"}}}}, 0, 180, 180},
        {"a zero jitter override leaves the base", 180, 30, Json{{"12", {{"probe_jitter_sec", "0"}}}}, 60, 180, 180},
        {"a base below 30 is raised, jitter cannot take it lower", 20, 300, Json::object(), 0, 30, 30},
        {"a base above 600 is lowered, jitter cannot take it higher", 1000, 300, Json::object(), 600, 600, 600},
        {"a jitter above 300 is cut to 300", 300, 1000, Json::object(), 0, 300, 30},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        makeManager();
        // The draw must be set before activation, because arming the timer takes it.
        draw = row.draw;
        auto d = document(row.interval, row.jitter);
        // Object keys are text in JSON, so each is turned into the numeric line id that the
        // document uses.
        for (auto it = row.overrides.begin(); it != row.overrides.end(); ++it)
            d.byLineId.insert(std::stoll(it.key()), *it);
        activate(d);
        const auto armed = last(QStringLiteral("timer_armed"));
        ASSERT_TRUE(armed);
        EXPECT_EQ(armed->fields["base_sec"], row.expectBase);
        EXPECT_EQ(armed->fields["interval_sec"], row.expectPeriod);
        EXPECT_EQ(manager->armedIntervalSec(), row.expectPeriod);
        EXPECT_GE(manager->armedIntervalSec(), 30);
        EXPECT_LE(manager->armedIntervalSec(), 600);
    }

    // Inactive: skipped with the reason.
    makeManager();
    // Started without a policy, the manager arms nothing but records why.
    manager->start();
    EXPECT_FALSE(manager->tickTimerArmed());
    EXPECT_EQ(last(QStringLiteral("timer_skipped"))->fields["reason"], "尚未拉取到策略");

    // Re-armed on a running transition, a new document and the toggle.
    activate();
    // The counts that follow build on this one. Stopping the proxy adds no arming, so the restart
    // brings the count to one more.
    const int armed = count(QStringLiteral("timer_armed"));
    container.set(runTimeProvider, std::optional<qint64>());
    settle();
    EXPECT_EQ(last(QStringLiteral("vpn_running_transition"))->fields["running"], false);
    EXPECT_FALSE(manager->tickTimerArmed());
    container.set(runTimeProvider, std::optional<qint64>(2));
    settle();
    EXPECT_EQ(count(QStringLiteral("timer_armed")), armed + 1);
    manager->applyPolicyDocument(document(240, 30));
    EXPECT_EQ(count(QStringLiteral("timer_armed")), armed + 2);
    // The switch was already on in effect, yet setting it stores the value and arms the timer
    // afresh.
    manager->setFailoverUserToggle(true);
    EXPECT_EQ(count(QStringLiteral("timer_armed")), armed + 3);
    EXPECT_EQ(prefs.getBool(QString::fromLatin1(kFailoverUserToggleKey)), true);

    // The armed timer runs periodic ticks.
    const int done = count(QStringLiteral("tick_done"));
    // The armed period is in seconds and the clock in milliseconds. The round still needs the
    // core's answers, so its end is waited for.
    clock->advance(manager->armedIntervalSec() * 1000);
    EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("tick_done")) == done + 1; }));
    EXPECT_EQ(last(QStringLiteral("tick_done"))->fields["reason"], "periodic");
}

TEST_F(FailoverManagerTest, TicksDuringATickMergeIntoFollowUps)
{
    // Each group has a proxy of its own, so the request counts show which groups a round covered.
    // The empty map leaves each group on its first member.
    setGroups({selector(QStringLiteral("A"), {QStringLiteral("P1")}), selector(QStringLiteral("B"), {QStringLiteral("P2")}),
               selector(QStringLiteral("C"), {QStringLiteral("P3")})},
              {});
    // The longest period without jitter keeps the periodic timer from adding a round of its own.
    activate(document(600, 0));

    // Two restricted requests while round 1 runs: round 2 probes their union.
    hold = true;
    // The task starts running at this call and stops at its held probes, so it stays in round 1
    // while the next requests come in. Two held requests are the one proxy of C at two URLs.
    auto running = manager->runTick(QStringLiteral("user_changed"), QSet<QString>{QStringLiteral("C")});
    ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));
    drive(*clock, manager->runTick(QStringLiteral("user_changed"), QSet<QString>{QStringLiteral("A")}));
    drive(*clock, manager->runTick(QStringLiteral("user_changed"), QSet<QString>{QStringLiteral("B")}));
    const auto coalesced = last(QStringLiteral("tick_coalesced"));
    ASSERT_TRUE(coalesced);
    // This field names the groups of the newest request, whereas the union size of 2 also counts A
    // from the request before it.
    EXPECT_EQ(coalesced->fields["deferred_groups"], Json::array({"B"}));
    EXPECT_EQ(coalesced->fields["pending_unrestricted"], false);
    EXPECT_EQ(coalesced->fields["pending_union_size"], 2);
    // Released before the replies go out, so that the probes of round 2 are answered straight
    // away.
    hold = false;
    // The name and URL in these replies match nothing that was asked; a reply finds its probe
    // through the request it answers.
    for (const auto &r : held)
        core.reply(r, Json(Json{{"name", "x"}, {"url", "y"}, {"value", 30}}.dump()));
    held.clear();
    drive(*clock, std::move(running));
    // P3 was probed in round 1 and not again, while P1 and P2 were probed in round 2.
    EXPECT_EQ(askedFor(QStringLiteral("P3")), 2);
    EXPECT_EQ(askedFor(QStringLiteral("P1")), 2);
    EXPECT_EQ(askedFor(QStringLiteral("P2")), 2);
    const auto done = last(QStringLiteral("tick_done"));
    // The event of the last round says it was the second and that it came from queued requests.
    EXPECT_EQ(done->fields["iteration"], 2);
    EXPECT_EQ(done->fields["queued_followup"], true);

    // An unrestricted request makes the follow-up unrestricted.
    hold = true;
    asked.clear();
    running = manager->runTick(QStringLiteral("user_changed"), QSet<QString>{QStringLiteral("C")});
    ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));
    drive(*clock, manager->runTick(QStringLiteral("user_changed"), QSet<QString>{QStringLiteral("A")}));
    // A request without a restriction absorbs the queued one for A, so the event no longer carries
    // a union size.
    drive(*clock, manager->runTick(QStringLiteral("network_change"), std::nullopt));
    EXPECT_EQ(last(QStringLiteral("tick_coalesced"))->fields["pending_unrestricted"], true);
    EXPECT_FALSE(last(QStringLiteral("tick_coalesced"))->fields.contains("pending_union_size"));
    hold = false;
    for (const auto &r : held)
        core.reply(r, Json(Json{{"name", "x"}, {"url", "y"}, {"value", 30}}.dump()));
    held.clear();
    drive(*clock, std::move(running));
    // Round 2 is a periodic-like round: recently probed healthy lines wait.
    EXPECT_EQ(askedFor(QStringLiteral("P3")), 2);
    // A had been asked for by name, but the unrestricted follow-up treats it like any other line,
    // and P1 was probed too recently to be due.
    EXPECT_EQ(askedFor(QStringLiteral("P1")), 0);
    // Four rounds have run in this test, and three of them were restricted.
    EXPECT_EQ(hooks.revertChecks, 1); // only the unrestricted round checks reverts
}

TEST_F(FailoverManagerTest, ATickStopsAtItsBackOffBudgetAndRoundCap)
{
    struct Row
    {
        const char *what;
        qint64 interval;
        qint64 roundMs;
        const char *stop;
        int rounds;
    };
    // 144 s is 80 % of 180 s and also over the 60 s budget, so the back-off is the stop that gets
    // recorded. 61 s is about a tenth of 600 s and meets the budget alone. Three rounds of 1 s
    // stay below both and reach the cap.
    const std::vector<Row> rows = {
        {"a first round of 80 % of the interval skips the follow-up", 180, 144000, "tick_backoff_skip_followup", 1},
        {"60 s of rounds end the tick", 600, 61000, "tick_budget_exceeded", 1},
        {"a follow-up asked in every round stops after three", 600, 1000, "tick_iteration_cap", 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        makeManager();
        draw = 0;
        activate(document(row.interval, 0));
        hooks.revertSleepMs = row.roundMs;
        // Each round asks for another from within. The request is unrestricted, so the follow-up
        // checks reverts as well and asks again; without a limit the tick would go on for good.
        hooks.duringRevert = [](RegionFailoverManager &m) { m.requestTick(QStringLiteral("network_change"), std::nullopt); };
        const int before = count(QStringLiteral("tick_done"));
        runTick(QStringLiteral("app_resumed"));
        // Cleared at once, as the hooks are shared with the next row's manager.
        hooks.duringRevert = {};
        EXPECT_EQ(count(QStringLiteral("tick_done")) - before, row.rounds);
        const auto stop = last(QString::fromUtf8(row.stop));
        ASSERT_TRUE(stop);
        // The stop carries the reason the tick was started with, not that of the queued follow-up.
        EXPECT_EQ(stop->fields["reason"], "app_resumed");
        // One side is a std::string so that the text is compared; two plain character pointers
        // would be compared by address.
        if (row.stop == std::string("tick_backoff_skip_followup")) {
            EXPECT_EQ(stop->fields["ratio"], 0.8);
            EXPECT_EQ(stop->fields["min_interval_ms"], 144000);
        }
        if (row.stop == std::string("tick_iteration_cap"))
            EXPECT_EQ(stop->fields["cap"], 3);
        // The running mark is released on each way out, or later requests would be queued with no
        // tick left to take them.
        EXPECT_FALSE(manager->tickRunning());
    }
}

TEST_F(FailoverManagerTest, OneRoundProbesEachProxyOnceAndFollowsTheSelection)
{
    activate(document(180, 0));
    tick();
    EXPECT_EQ(askedFor(QStringLiteral("P1")), 2);
    EXPECT_EQ(askedFor(QStringLiteral("P2")), 2);
    ASSERT_EQ(manager->groupStates().size(), 2);

    // G1 moves to G2's proxy: G1 gets a new state, G2's is dropped, P2 is
    // probed once.
    asked.clear();
    // Both groups now use P2. The round keeps one state per proxy, so G1, which comes first, takes
    // it and G2's state is dropped.
    setGroups({selector(QStringLiteral("G1"), {QStringLiteral("P1"), QStringLiteral("P2")}),
               selector(QStringLiteral("G2"), {QStringLiteral("P2"), QStringLiteral("P3")})},
              {{QStringLiteral("G1"), QStringLiteral("P2")}, {QStringLiteral("G2"), QStringLiteral("P2")}});
    tick();
    const auto changed = last(QStringLiteral("group_proxy_changed"));
    ASSERT_TRUE(changed);
    // The whole object is compared, so an added or missing field fails the test too.
    EXPECT_EQ(changed->fields, (Json{{"group", "G1"}, {"old_proxy", "P1"}, {"new_proxy", "P2"}, {"old_phase", "healthy"}}));
    EXPECT_EQ(last(QStringLiteral("states_dropped_after_dedup"))->fields, (Json{{"group", "G2"}, {"proxy", "P2"}}));
    EXPECT_EQ(askedFor(QStringLiteral("P2")), 2);
    EXPECT_EQ(manager->groupStates().keys(), QList<QString>{QStringLiteral("G1")});
    EXPECT_EQ(manager->groupViews.value().keys(), QList<QString>{QStringLiteral("G1")});

    // The interval's 500 ms margin holds for non-forced rounds only.
    asked.clear();
    // The probe was 179.4 s ago. Even with the 500 ms margin that makes 179.9 s, short of the 180
    // s interval, so the line is not due.
    clock->advance(179400);
    tick(false);
    EXPECT_EQ(askedFor(QStringLiteral("P2")), 0);
    tick(true);
    EXPECT_EQ(askedFor(QStringLiteral("P2")), 2);
    // Measured from the forced probe just above, 179.6 s plus the margin is 180.1 s, so the line
    // is due.
    clock->advance(179600);
    tick(false);
    EXPECT_EQ(askedFor(QStringLiteral("P2")), 4);

    // A restriction that leads nowhere probes nothing and checks no revert.
    asked.clear();
    const int reverts = hooks.revertChecks;
    // Even a forced round keeps to its restriction: it does not fall back to probing everything
    // when the named group is unknown.
    tick(true, QSet<QString>{QStringLiteral("nope")});
    const auto miss = last(QStringLiteral("restricted_tick_miss"));
    ASSERT_TRUE(miss);
    EXPECT_EQ(miss->fields["requested"], Json::array({"nope"}));
    EXPECT_EQ(miss->fields["note"], "after_remap_empty");
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(hooks.revertChecks, reverts);

    // No monitored group left: the states go.
    setGroups({selector(QStringLiteral("G9"), {QStringLiteral("X")})}, {});
    tick();
    EXPECT_TRUE(manager->groupStates().isEmpty());
    EXPECT_EQ(count(QStringLiteral("tick_skip_no_monitored_selection")), 1);
}

TEST_F(FailoverManagerTest, AProbeRacesItsUrlsAndFailsWithoutAnAnswer)
{
    activate();
    // A copy, changed at the end of the test; the document the manager holds is not affected.
    FailoverPolicy policy = document().global;
    struct Row
    {
        const char *what;
        std::function<void(FailoverManagerTest &)> script;
        bool ok;
        std::optional<qint64> delay;
        std::optional<QString> url;
        qint64 afterMs;
    };
    const std::vector<Row> rows = {
        {"the first answering URL wins",
         [](FailoverManagerTest &t) {
             // The first URL stays silent and the second answers 40. The result comes after 0 ms,
             // so a winner does not wait for the slower URL.
             t.silent.insert(QStringLiteral("P1|") + kUrl1);
             t.values.insert(QStringLiteral("P1|") + kUrl2, 40);
         },
         true, 40, kUrl2, 0},
        {"0 and -1 fail",
         [](FailoverManagerTest &t) {
             // Both answers count as failures, and the probe ends as soon as the last URL has
             // failed, not at its time-out.
             t.values.insert(QStringLiteral("P1|") + kUrl1, 0);
             t.values.insert(QStringLiteral("P1|") + kUrl2, -1);
         },
         false, std::nullopt, std::nullopt, 0},
        {"a reply that is no delay fails its URL only",
         [](FailoverManagerTest &t) {
             // The unreadable reply rules out its own URL and the other one still wins with 70.
             t.scripts[QStringLiteral("P1|") + kUrl1] = {Json("not a delay")};
             t.values.insert(QStringLiteral("P1|") + kUrl2, 70);
         },
         true, 70, kUrl2, 0},
        {"a silent core fails at the policy's bound",
         [](FailoverManagerTest &t) { t.silent.insert(QStringLiteral("P1")); }, false, std::nullopt, std::nullopt, 1000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // All three tables are emptied, as a silent URL left from an earlier row would override
        // the values of the next.
        silent.clear();
        values.clear();
        scripts.clear();
        row.script(*this);
        const qint64 start = clock->nowMs();
        const ProbeOutcome o =
            drive(*clock, manager->probeTarget(QStringLiteral("P1"), policy, policy.probeTimeoutMs));
        EXPECT_EQ(o.ok, row.ok);
        EXPECT_EQ(o.delayMs, row.delay);
        EXPECT_EQ(o.url, row.url);
        // Fake time separates a probe that was answered with a failure, 0 ms, from one that ran
        // into its bound, 1000 ms.
        EXPECT_EQ(o.atMs - start, row.afterMs);
    }
    // No probe URLs: ok at once, without asking the core.
    asked.clear();
    // With nothing to ask there is nothing that can fail, so a policy without URLs does not mark
    // lines as dead.
    policy.probeUrls.clear();
    EXPECT_TRUE(drive(*clock, manager->probeTarget(QStringLiteral("P1"), policy, 1000)).ok);
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(FailoverManagerTest, ALateResultAfterAResetChangesNothing)
{
    activate();
    hold = true;
    auto round = manager->tickOnce(true, std::nullopt);
    // All four requests of the round, two proxies at two URLs, are in flight before the reset.
    ASSERT_TRUE(waitUntil([&] { return held.size() == 4; }));
    manager->resetFailoverManagerOnLogout();
    // Active again, so the late results meet a working manager and must be told apart by the round
    // they belong to, not by the manager being idle.
    activate();
    // Both are taken after the second activation, which records events of its own.
    const auto statesBefore = manager->groupStates();
    const int events = int(manager->recentEvents.value().size());
    for (const auto &r : held)
        core.reply(r, Json(Json{{"name", "P1"}, {"url", toStd(kUrl1)}, {"value", -1}}.dump()));
    held.clear();
    hold = false;
    drive(*clock, std::move(round));
    settle();
    EXPECT_EQ(manager->groupStates(), statesBefore);
    EXPECT_EQ(manager->recentEvents.value().size(), events);
    EXPECT_TRUE(manager->monitorSnapshots.value().isEmpty());
}

TEST_F(FailoverManagerTest, ALineThatStopsAnsweringIsConfirmedDead)
{
    activate();
    values.insert(QStringLiteral("P1"), -1);
    tick();
    const auto probe = last(QStringLiteral("probe_result"));
    ASSERT_TRUE(probe);
    // The phase is the one from before the burst, so the first failure alone has not yet changed
    // it.
    EXPECT_EQ(probe->fields, (Json{{"line_id", 11}, {"target", "P1"}, {"ok", false}, {"phase", "healthy"}}));
    EXPECT_EQ(last(QStringLiteral("verify_confirmed_dead"))->fields, (Json{{"line_id", 11}}));
    // Two requests for the round's own probe, then a burst of three probes at two URLs each: 8 in
    // all.
    EXPECT_EQ(askedFor(QStringLiteral("P1")), 2 + 3 * 2);
    EXPECT_EQ(hooks.failovers, 1);
    // A healthy line that answers records no probe result.
    EXPECT_EQ(count(QStringLiteral("probe_result")), 1);
    // The burst counts too: 1 failure from the round and 3 from the burst make 4.
    EXPECT_EQ(manager->monitorSnapshots.value().value(QStringLiteral("G1")).consecutiveFailures, 4);
    EXPECT_EQ(manager->monitorSnapshots.value().value(QStringLiteral("G2")).lastDelayMs, 50);

    // Recovery on the burst's second probe.
    values.clear();
    const QString key1 = QStringLiteral("P1|") + kUrl1, key2 = QStringLiteral("P1|") + kUrl2;
    // The answers are used up in pairs, one per URL. The first pair fails the round's probe, the
    // second fails the first burst probe, and the third brings 35 from one URL, which is enough to
    // recover. The attempt index counts from zero, hence 1.
    scripts[key1] = {Json(-1), Json(-1), Json(35)};
    scripts[key2] = {Json(-1), Json(-1), Json(-1)};
    tick();
    EXPECT_EQ(last(QStringLiteral("verify_recovered"))->fields, (Json{{"line_id", 11}, {"attempt_idx", 1}}));
    EXPECT_EQ(manager->groupStates().value(QStringLiteral("G1"))->phase, FailoverPhase::healthy);
    EXPECT_EQ(hooks.failovers, 1);

    // A live hold starts no burst.
    asked.clear();
    scripts.clear();
    values.insert(QStringLiteral("P1"), -1);
    // The hold is kept by line id with the time it ends, here a minute ahead. The line still fails
    // its probe, but no burst and no failover follow.
    manager->capHolds().insert(11, clock->nowMs() + 60000);
    tick();
    EXPECT_EQ(askedFor(QStringLiteral("P1")), 2);
    EXPECT_EQ(hooks.failovers, 1);
}

TEST_F(FailoverManagerTest, SnapshotsAreFlushedAtMostEvery100Ms)
{
    activate();
    int publishes = 0;
    // Counts publications, so updates that are merged into one flush show up as 1.
    manager->monitorSnapshots.listen([&](const auto &) { ++publishes; });
    ProbeOutcome ok;
    ok.ok = true;
    ok.delayMs = 20;
    ok.atMs = clock->nowMs();
    ProbeOutcome failed;
    failed.atMs = clock->nowMs();
    // The updates are fed in directly, without probes. After one success and two failures G1 has a
    // count of 2 and no delay, so a failure also clears the last delay.
    manager->updateGroupMonitor(QStringLiteral("G1"), ok);
    manager->updateGroupMonitor(QStringLiteral("G1"), failed);
    manager->updateGroupMonitor(QStringLiteral("G1"), failed);
    manager->updateGroupMonitor(QStringLiteral("G2"), ok);
    // The window runs from the first update, and the ones after it do not push it back.
    clock->advance(99);
    EXPECT_EQ(publishes, 0);
    clock->advance(1);
    EXPECT_EQ(publishes, 1);
    const auto snapshots = manager->monitorSnapshots.value();
    EXPECT_EQ(snapshots.value(QStringLiteral("G1")), (GroupMonitorSnapshot{std::nullopt, failed.atMs, 2}));
    EXPECT_EQ(snapshots.value(QStringLiteral("G2")), (GroupMonitorSnapshot{20, ok.atMs, 0}));
    // An update after a flush opens a new window of 100 ms. G2's count goes from 0 to 1, so the
    // flush kept its state.
    manager->updateGroupMonitor(QStringLiteral("G2"), failed);
    clock->advance(100);
    EXPECT_EQ(publishes, 2);
    EXPECT_EQ(manager->monitorSnapshots.value().value(QStringLiteral("G2")).consecutiveFailures, 1);
}

TEST_F(FailoverManagerTest, EventsKeepTheNewestHundredAndWriteOneLineEach)
{
    // Five more than are kept: e0 to e4 drop out, leaving e104 as the newest and e5 as the oldest.
    for (int i = 0; i < 105; ++i)
        manager->recordFailoverEvent(QStringLiteral("e%1").arg(i), Json::object());
    ASSERT_EQ(manager->recentEvents.value().size(), 100);
    EXPECT_EQ(manager->recentEvents.value().first().name, "e104");
    EXPECT_EQ(manager->recentEvents.value().last().name, "e5");

    const qint64 ms = clock->nowMs();
    const QString stamp = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The expected line keeps these fields in the order given, unsorted. Text stands without
    // quotes and with its line break escaped, while an array is written as JSON.
    const Json fields = {{"group", "香港\n01"}, {"ok", false}, {"line_id", 12}, {"to", Json::array({"a"})}};
    EXPECT_EQ(failoverEventLine(QStringLiteral("probe_result"), fields, ms * 1000),
              QStringLiteral("[failover-event] ") + stamp +
                  QStringLiteral(" probe_result group=香港\\n01 ok=false line_id=12 to=[\"a\"]"));
    // The time is passed in microseconds. A remainder of 42 is added as three digits, 042; with no
    // remainder, as above, nothing is added.
    EXPECT_EQ(failoverEventLine(QStringLiteral("tick_done"), Json::object(), ms * 1000 + 42),
              QStringLiteral("[failover-event] ") + stamp + QStringLiteral("042 tick_done"));
    // The first two parts, tag and time, are cut off. The literal is split after the control
    // character because a following b would be read as another hex digit of it.
    EXPECT_EQ(failoverEventLine(QStringLiteral("x"), Json{{"v", "a\x01" "b\tc"}}, ms * 1000).section(u' ', 2, -1),
              QStringLiteral("x v=a\\u0001b\\tc"));

    // The log gets the escaped line, the kept event the value as it came.
    logs.clear();
    manager->recordFailoverEvent(QStringLiteral("group_proxy_changed"), Json{{"new_proxy", "P\r\nX"}});
    // A raw line break in a proxy name could otherwise pass for a second log line, so the text is
    // escaped for the log alone.
    const QStringList lines = logs.filter(QStringLiteral("group_proxy_changed"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("group_proxy_changed new_proxy=P\\r\\nX")));
    EXPECT_EQ(manager->recentEvents.value().first().fields["new_proxy"], "P\r\nX");
}

TEST_F(FailoverManagerTest, ResumeAndTheUsersChangeTick)
{
    // A long period without jitter, so that no periodic round falls within the minute this test
    // covers.
    activate(document(600, 0));
    tick();
    const int done = count(QStringLiteral("tick_done"));
    // A resume 30 s after the last round starts no tick; with another 31 s, 61 s in all, it does.
    clock->advance(30000);
    lifecycle.set(AppLifecycleState::paused);
    lifecycle.set(AppLifecycleState::resumed);
    // Gives an unwanted tick the chance to run before its absence is checked.
    settle();
    EXPECT_EQ(count(QStringLiteral("tick_done")), done);
    clock->advance(31000);
    lifecycle.set(AppLifecycleState::paused);
    lifecycle.set(AppLifecycleState::resumed);
    EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("tick_done")) == done + 1; }));
    EXPECT_EQ(last(QStringLiteral("tick_done"))->fields["reason"], "app_resumed");

    asked.clear();
    manager->onUserChangedProxy(QStringLiteral("G2"));
    // The change is acted on 200 ms later: nothing at 199 ms, then the tick.
    clock->advance(199);
    EXPECT_EQ(count(QStringLiteral("tick_done")), done + 1);
    clock->advance(1);
    EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("tick_done")) == done + 2; }));
    EXPECT_EQ(last(QStringLiteral("tick_done"))->fields["reason"], "user_changed");
    // Just the changed group is probed, and it is probed although the 600 s interval since its
    // last probe is far from over.
    EXPECT_EQ(askedFor(QStringLiteral("P2")), 2);
    EXPECT_EQ(askedFor(QStringLiteral("P1")), 0);

    // Not while the proxy is stopped; and after the sign-out's reset the
    // lifecycle no longer reaches the manager.
    container.set(runTimeProvider, std::optional<qint64>());
    // An unchanged number of timers shows that the call was dropped at once, without waiting for
    // its delay to find the proxy stopped.
    const int timers = clock->pendingTimers();
    manager->onUserChangedProxy(QStringLiteral("G2"));
    EXPECT_EQ(clock->pendingTimers(), timers);
    manager->resetFailoverManagerOnLogout();
    EXPECT_EQ(lifecycle.observerCount(), 0);
}

TEST_F(FailoverManagerTest, PolicyFlagsAreStoredAndRestoredForTheirGeneration)
{
    activate();
    auto d = document();
    d.killSwitch = true;
    d.globalPause = true;
    manager->applyPolicyDocument(d);
    // Lets pending work run before the stored flags are read back.
    settle();
    EXPECT_EQ(prefs.getBool(QString::fromLatin1(kFailoverKillSwitchKey)), true);
    EXPECT_EQ(prefs.getBool(QString::fromLatin1(kFailoverGlobalPauseKey)), true);

    // A reset before the start's reads ran drops them.
    manager->resetFailoverManagerOnLogout();
    // Stored directly, as if left by an earlier run, together with the id map below. The flags
    // stored above are still there too, since the reset clears the manager and not these
    // preferences.
    ASSERT_TRUE(prefs.setInt(QString::fromLatin1(kFailoverMinSupportedBuildKey), 500));
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kSidecarMapKey), QStringLiteral("{\"P1\":11}")));
    // No event is handled between start and reset, so the results of the start's reads arrive for
    // a generation that has ended and are dropped.
    manager->start();
    manager->resetFailoverManagerOnLogout();
    settle();
    EXPECT_FALSE(manager->policyDocument().killSwitch);
    EXPECT_TRUE(manager->lineMaps().lineIdMap().isEmpty());

    // Read for the current generation: laid over the document, read-only
    // recomputed from the build code.
    manager->setBuildCode(400);
    manager->start();
    settle();
    EXPECT_TRUE(manager->policyDocument().killSwitch);
    EXPECT_TRUE(manager->policyDocument().globalPause);
    EXPECT_TRUE(manager->policyDocument().readOnly);
    EXPECT_EQ(manager->lineMaps().lineIdMap().value(QStringLiteral("P1")), 11);
    // Kill switch, pause and read-only all hold now, and the order of reasons is the same as for a
    // fetched document.
    EXPECT_EQ(manager->status.value().reason, QStringLiteral("管理员已暂停自动切换 (kill_switch)"));
}

} // namespace
