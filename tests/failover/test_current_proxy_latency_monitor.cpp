// The current line's latency on the fake clock, over a manager whose status
// and snapshots the test sets by hand; the resolution of the current line
// from the groups; and the network-change watcher over a scripted source.

#include "failover/current_proxy_latency_monitor.h"

#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "failover/region_failover_manager.h"
#include "models/records/app_log.h"
#include "platform/network_connectivity.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using F = CurrentProxyLatencyStatus;

// The fake clock and the snapshots count in milliseconds, so the tests write their times as
// seconds times this.
constexpr qint64 kSec = 1000;

// Gives each member the same type, so the cases differ only in names, group type, the core's own
// choice (now) and the hidden flag. By default a group is a visible selector for which the core
// reports no choice.
Group group(const QString &name, const QStringList &members, GroupType type = GroupType::Selector,
            std::optional<QString> now = std::nullopt, bool hidden = false)
{
    Group g;
    g.name = name;
    g.type = type;
    for (const QString &m : members)
        g.all.append(Proxy{m, QStringLiteral("Shadowsocks"), std::nullopt});
    g.now = now;
    g.hidden = hidden;
    return g;
}

// Maps a group's name to the member chosen in it, the form in which the resolver and the monitor
// take the user's selections.
OrderedMap<QString, QString> picks(std::initializer_list<std::pair<QString, QString>> entries)
{
    OrderedMap<QString, QString> out;
    for (const auto &[k, v] : entries)
        out.insert(k, v);
    return out;
}

// Each case gives the groups, the mode and the selections, and expects either the resolved line or
// nothing. Nothing is expected in direct mode, without a visible top group, without a top choice,
// and when cutting the entry prefix leaves an empty name, as with "_e1_".
TEST(ResolveCurrentLine, FollowsTheSelectionsToTheLineAndNamesIt)
{
    const QString hk = QStringLiteral("\U0001F1ED\U0001F1F0 香港");
    const QString hk01 = QStringLiteral("\U0001F1ED\U0001F1F0 香港 01");
    struct Case
    {
        const char *name;
        QList<Group> groups;
        Mode mode;
        OrderedMap<QString, QString> selected;
        std::optional<CurrentLineResolution> expected;
    };
    // HK is a selector without a choice from the core, so the selections decide: Proxy to HK, then
    // HK to "HK 02". JP chooses for itself, so its now value "JP 01" wins over the selected "JP
    // 99".
    const QList<Group> nested{group("Proxy", {"HK", "JP"}), group("HK", {"HK 01", "HK 02"}),
                              group("JP", {"JP 01"}, GroupType::URLTest, QStringLiteral("JP 01"))};
    // An expected value holds the group the line was chosen in, the label, the line's name and
    // whether it is the backup line. In the long chain the four hops enter G1, G2, G3 and G4; the
    // choice made in G4 is then named as the line, although G5 is itself a group. The hidden
    // HK-backup also ends the chain, so its own choice B1 does not appear.
    const Case cases[] = {
        {"direct mode knows no line", nested, Mode::direct, picks({{"Proxy", "HK"}}), std::nullopt},
        {"a proxy chosen in the top group is named alone", {group("Proxy", {"A", "B"})}, Mode::rule,
         picks({{"Proxy", "B"}}), CurrentLineResolution{"Proxy", "B", "B", false}},
        {"a nested group is named with its line", nested, Mode::rule, picks({{"Proxy", "HK"}, {"HK", "HK 02"}}),
         CurrentLineResolution{"HK", "HK · HK 02", "HK 02", false}},
        {"a self-choosing group follows the core's choice", nested, Mode::rule,
         picks({{"Proxy", "JP"}, {"JP", "JP 99"}}), CurrentLineResolution{"JP", "JP · JP 01", "JP 01", false}},
        {"rule mode skips GLOBAL", QList<Group>{group("GLOBAL", {"X"}), group("Proxy", {"A"})}, Mode::rule,
         picks({{"GLOBAL", "X"}, {"Proxy", "A"}}), CurrentLineResolution{"Proxy", "A", "A", false}},
        {"global mode starts at GLOBAL", QList<Group>{group("GLOBAL", {"X"}), group("Proxy", {"A"})}, Mode::global,
         picks({{"GLOBAL", "X"}}), CurrentLineResolution{"GLOBAL", "X", "X", false}},
        {"hidden groups are no top group", QList<Group>{group("H", {"A"}, GroupType::Selector, {}, true)},
         Mode::rule, picks({{"H", "A"}}), std::nullopt},
        {"a hidden group on the chain is the backup line",
         QList<Group>{group("Proxy", {"HK"}), group("HK", {"HK-backup"}),
                      group("HK-backup", {"B1"}, GroupType::Fallback, QStringLiteral("B1"), true)},
         Mode::rule, picks({{"Proxy", "HK"}, {"HK", "HK-backup"}}),
         CurrentLineResolution{"HK", "HK · HK-backup", "HK-backup", true}},
        {"the chain stops after four hops",
         QList<Group>{group("G0", {"G1"}), group("G1", {"G2"}), group("G2", {"G3"}), group("G3", {"G4"}),
                      group("G4", {"G5"}), group("G5", {"P"})},
         Mode::rule, picks({{"G0", "G1"}, {"G1", "G2"}, {"G2", "G3"}, {"G3", "G4"}, {"G4", "G5"}, {"G5", "P"}}),
         CurrentLineResolution{"G4", "G4 · G5", "G5", false}},
        {"the entry prefix is cut", nested, Mode::rule, picks({{"Proxy", "HK"}, {"HK", "_e12_HK 01"}}),
         CurrentLineResolution{"HK", "HK · HK 01", "HK 01", false}},
        {"a shared flag names the line alone", QList<Group>{group("Proxy", {hk}), group(hk, {hk01})}, Mode::rule,
         picks({{"Proxy", hk}, {hk, hk01}}), CurrentLineResolution{hk, hk01, hk01, false}},
        {"an empty top choice knows no line", {group("Proxy", {"A"})}, Mode::rule, {}, std::nullopt},
        {"a line that is only a prefix knows no line", {group("Proxy", {"_e1_"})}, Mode::rule,
         picks({{"Proxy", "_e1_"}}), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveCurrentLine(c.groups, c.mode, c.selected), c.expected) << c.name;
}

// Wires a real manager to the monitor, but the tests do not start it; they write its status, views
// and snapshots directly. The order of the members matters: they are destroyed in reverse, so the
// monitor goes before the manager, and the manager before the container and the client it was
// built on.
class LatencyMonitorTest : public ::testing::Test
{
public:
    // The log sink is set first so it also catches lines written while the objects below are
    // built. Cutting six characters removes exactly "[APP] " with its space.
    void SetUp() override
    {
        // The lines as written, without the app log's "[APP] ".
        setAppLogListSink([this](const Log &l) { logs.append(l.payload.mid(6)); });
        // If no path can be made, this fatal assertion ends SetUp, and gtest then skips the test
        // body, which would otherwise use a null monitor.
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        manager.emplace(container, *client);
        // The monitor gets a function instead of a pointer, and the function answers null while
        // the optional is empty.
        monitor = std::make_unique<ManagerLatencyMonitor>([this] { return manager ? &*manager : nullptr; });
        // Counts the change signals, so a test can also prove that nothing was published.
        QObject::connect(monitor.get(), &CurrentProxyLatencyMonitor::changed, [this] { ++published; });
    }
    // The sink captures this fixture, so it has to be removed before the members are destroyed.
    void TearDown() override { setAppLogListSink({}); }

    // The smallest input with a line: one top group in rule mode and the given member chosen in
    // it. The line is therefore watched under "Proxy", the name the snapshots must use.
    void feed(const QString &line = QStringLiteral("A"))
    {
        groups = {group("Proxy", {"A", "B"})};
        selected = picks({{"Proxy", line}});
        monitor->updateInputs(groups, Mode::rule, selected);
    }
    // Copies the status, changes one field and sets it again, which keeps the other fields and
    // lets the monitor hear of the change.
    void setActive(bool active)
    {
        FailoverManagerStatus s = manager->status.value();
        s.active = active;
        manager->status.set(s);
    }
    // The age is turned into a time on the fake clock: with agoMs 200000 the figure was measured
    // 200 s before now. The map is copied and put back whole, so the snapshots of other groups
    // stay.
    void snapshot(const QString &group, std::optional<qint64> delay, qint64 agoMs, qint64 failures)
    {
        auto map = manager->monitorSnapshots.value();
        map.insert(group, GroupMonitorSnapshot{delay, clock->nowMs() - agoMs, failures});
        manager->monitorSnapshots.set(map);
    }
    // Works the value out for the present fake time, whereas current() gives the value last
    // published. After moving the clock, a test can so look at an age limit without relying on the
    // timer.
    CurrentProxyLatency now() { return monitor->compute(); }

    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    test::MemoryPreferences prefs;
    // Declared after the preferences it points to, so it is destroyed before them. The lifecycle
    // pair below follows the same order.
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::FakeAppLifecycle lifecycle;
    ScopedOverride<AppLifecycle *> useLifecycle{installedAppLifecycle(), &lifecycle};
    // The IPC client keeps working with this object through its address, so it is declared first
    // and outlives the client.
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    ProviderContainer container;
    // Optional because it needs the client, which exists only once SetUp has a socket path.
    std::optional<RegionFailoverManager> manager;
    std::unique_ptr<ManagerLatencyMonitor> monitor;
    QList<Group> groups;
    OrderedMap<QString, QString> selected;
    int published = 0;
    QStringList logs;
};

// Inputs given before the start already yield a label, but no judgement of the latency. After the
// start an inactive manager gives unsupported, before any figure is looked at.
TEST_F(LatencyMonitorTest, TheRulesInOrderWithTheirAgeBoundaries)
{
    feed();
    EXPECT_EQ(monitor->current().proxyName, QStringLiteral("A")) << "the label shows before the start";
    EXPECT_EQ(monitor->current().freshness, F::unknown);
    monitor->startMonitor();
    EXPECT_TRUE(logs.contains(QStringLiteral("[latency-monitor] started (hasInputs=true)")))
        << logs.join(u'\n').toStdString();
    EXPECT_EQ(now().freshness, F::unsupported) << "an inactive manager";
    setActive(true);

    struct Case
    {
        const char *name;
        std::optional<qint64> delay;
        qint64 agoMs;
        qint64 failures;
        F expected;
        std::optional<qint64> delayShown;
        bool measuredShown;
    };
    // Failures are judged first: two give unstable at whatever age, here 10 s and 400 s. One
    // failure gives checking below 300 s and unknown from there on. Without failures a figure is
    // fresh below 200000 ms, stale from there up to 299999 ms, and unknown at 300000 ms.
    const Case cases[] = {
        {"two failures beat a young figure", 80, 10 * kSec, 2, F::unstable, std::nullopt, true},
        {"two failures beat the age limit too", 80, 400 * kSec, 2, F::unstable, std::nullopt, true},
        {"one failure is still checking", std::nullopt, 100 * kSec, 1, F::checking, std::nullopt, true},
        {"one failure at the age limit is unknown", std::nullopt, 300 * kSec, 1, F::unknown, std::nullopt, false},
        {"a good figure of 199 s is fresh", 80, 199 * kSec, 0, F::fresh, 80, true},
        {"a good figure of 200 s is stale", 80, 200 * kSec, 0, F::stale, 80, true},
        {"a good figure just under 300 s is stale", 80, 300 * kSec - 1, 0, F::stale, 80, true},
        {"a good figure of 300 s is unknown", 80, 300 * kSec, 0, F::unknown, std::nullopt, false},
    };
    for (const Case &c : cases) {
        // Each case overwrites the snapshot of the same group and the clock stands still, so only
        // the age and the failures written here decide.
        snapshot(QStringLiteral("Proxy"), c.delay, c.agoMs, c.failures);
        const CurrentProxyLatency l = now();
        EXPECT_EQ(l.freshness, c.expected) << c.name;
        // The delay is shown for fresh and stale only. An unstable or checking line keeps its time
        // of measurement but loses the figure.
        EXPECT_EQ(l.delayMs, c.delayShown) << c.name;
        EXPECT_EQ(l.measuredAt.has_value(), c.measuredShown) << c.name;
        // The label does not depend on the figure, so it stays even when the latency is unknown.
        EXPECT_EQ(l.proxyName, QStringLiteral("A")) << c.name;
    }
}

// No snapshot is set in this test, so the 30 s window alone decides between checking and unknown.
TEST_F(LatencyMonitorTest, TheCheckingWindowRunsFromTheStartAndRestartsOnAnotherGroup)
{
    setActive(true);
    groups = {group("Proxy", {"HK", "JP"}), group("HK", {"HK 01"}), group("JP", {"JP 01"})};
    selected = picks({{"Proxy", "HK"}, {"HK", "HK 01"}, {"JP", "JP 01"}});
    monitor->updateInputs(groups, Mode::rule, selected);
    monitor->startMonitor();
    clock->advance(29 * kSec);
    EXPECT_EQ(now().freshness, F::checking) << "29 s after the start";
    // The end of the window is exclusive: 29000 ms after the start is still checking, 30000 ms is
    // not.
    clock->advance(1 * kSec);
    EXPECT_EQ(now().freshness, F::unknown) << "exactly 30 s after the start";

    // Only the choice in the top group changes; the picks inside HK and JP stay the same. The line
    // therefore moves to another group, which is what restarts the window.
    const OrderedMap<QString, QString> toJapan = picks({{"Proxy", "JP"}, {"HK", "HK 01"}, {"JP", "JP 01"}});
    monitor->updateInputs(groups, Mode::rule, toJapan);
    EXPECT_EQ(monitor->current().freshness, F::checking) << "another group restarts the window";
    EXPECT_EQ(monitor->current().proxyName, QStringLiteral("JP · JP 01"));
    // This is 60 s after the start but 30 s after the switch, so the second window had its full
    // length.
    clock->advance(30 * kSec);
    EXPECT_EQ(now().freshness, F::unknown);
}

// The top group runs on the self-choosing group, which the manager never
// watches; the line it chose is watched under its region's group.
TEST_F(LatencyMonitorTest, ALineWatchedUnderAnotherGroupShowsThatGroupsFigure)
{
    setActive(true);
    // Auto has no entry in the selections; its line "HK 01" comes from the core's choice. The same
    // line is also a member of HK, the group under which its figure will be found.
    groups = {group("Proxy", {"Auto", "HK"}), group("Auto", {"HK 01", "JP 01"}, GroupType::URLTest, "HK 01"),
              group("HK", {"HK 01", "HK 02"})};
    selected = picks({{"Proxy", "Auto"}, {"HK", "HK 01"}});
    monitor->updateInputs(groups, Mode::rule, selected);
    monitor->startMonitor();
    FailoverGroupView japan;
    // The manager's target for JP is "JP 01", not the current "HK 01", so the 90 ms measured there
    // must not be borrowed. No time has passed since the start, so the answer is checking.
    japan.originalProxy = japan.currentTarget = QStringLiteral("JP 01");
    manager->groupViews.set({{QStringLiteral("JP"), japan}});
    snapshot(QStringLiteral("JP"), 90, 0, 0);
    EXPECT_EQ(now().freshness, F::checking) << "another line's figure is not this line's";

    // Now a watched group has the current line as its target. The match goes by the line, not by
    // the group's name: the top group chose Auto, yet the 40 ms of HK is shown.
    FailoverGroupView hongKong;
    hongKong.originalProxy = hongKong.currentTarget = QStringLiteral("HK 01");
    manager->groupViews.set({{QStringLiteral("JP"), japan}, {QStringLiteral("HK"), hongKong}});
    snapshot(QStringLiteral("HK"), 40, 0, 0);
    CurrentProxyLatency l = monitor->current();
    EXPECT_EQ(l.proxyName, QStringLiteral("Auto · HK 01"));
    EXPECT_EQ(l.freshness, F::fresh);
    EXPECT_EQ(l.delayMs, 40);

    // Moved off the line, that group's figures are its fallback's; the top
    // group still runs on the line, of which there is no figure now.
    hongKong.currentTarget = QStringLiteral("HK 02");
    // HK now runs on "HK 02", so its 65 ms belongs to that line. Auto still names "HK 01", so the
    // label stays and the delay is empty.
    hongKong.phase = FailoverPhase::failedOver;
    manager->groupViews.set({{QStringLiteral("JP"), japan}, {QStringLiteral("HK"), hongKong}});
    snapshot(QStringLiteral("HK"), 65, 0, 0);
    l = monitor->current();
    EXPECT_EQ(l.proxyName, QStringLiteral("Auto · HK 01"));
    EXPECT_EQ(l.delayMs, std::nullopt);
}

// The manager moved the region's group off its dead line: the dashboard
// names the fallback that carries the traffic, beside that line's figure,
// and the chosen line again once the group is back on it.
TEST_F(LatencyMonitorTest, AFailedOverLineShowsTheFallbackThatCarriesTheTraffic)
{
    setActive(true);
    // The core already reports "HK 02" for HK while the user's selection below is still "HK 01",
    // the state a group is in after a failover.
    groups = {group("Proxy", {"HK"}), group("HK", {"HK 01", "HK 02"}, GroupType::Selector, "HK 02")};
    selected = picks({{"Proxy", "HK"}, {"HK", "HK 01"}});
    monitor->updateInputs(groups, Mode::rule, selected);
    monitor->startMonitor();
    FailoverGroupView moved;
    moved.originalProxy = QStringLiteral("HK 01");
    moved.currentTarget = QStringLiteral("HK 02");
    moved.phase = FailoverPhase::failedOver;
    // The figure is set before the views, so the views are the last change before the check, and a
    // correct label proves that they were heard too.
    snapshot(QStringLiteral("HK"), 65, 0, 0);
    manager->groupViews.set({{QStringLiteral("HK"), moved}});
    CurrentProxyLatency l = monitor->current();
    EXPECT_EQ(l.proxyName, QStringLiteral("HK · HK 02")) << "heard from the views at once";
    EXPECT_EQ(l.delayMs, 65);
    // The route goes from the line the user chose to the one that carries the traffic, and it is
    // read from the container the manager was built with.
    EXPECT_EQ(container.read(failoverRoutesProvider),
              (FailoverRoutes{{QStringLiteral("HK"), FailoverRoute{QStringLiteral("HK 01"), QStringLiteral("HK 02")}}}));

    // A choice of another line ends the route for the screens at once.
    monitor->updateInputs(groups, Mode::rule, picks({{"Proxy", "HK"}, {"HK", "HK 03"}}));
    EXPECT_EQ(monitor->current().proxyName, QStringLiteral("HK · HK 03"));
    monitor->updateInputs(groups, Mode::rule, selected);

    // The target equals the original line again, so there is no detour left: the label returns to
    // "HK 01" and the routes are empty.
    FailoverGroupView back = moved;
    back.currentTarget = moved.originalProxy;
    back.phase = FailoverPhase::healthy;
    manager->groupViews.set({{QStringLiteral("HK"), back}});
    l = monitor->current();
    EXPECT_EQ(l.proxyName, QStringLiteral("HK · HK 01"));
    EXPECT_TRUE(container.read(failoverRoutesProvider).isEmpty());
}

TEST_F(LatencyMonitorTest, TheTimerAndTheManagerMoveThePublishedValue)
{
    setActive(true);
    feed();
    monitor->startMonitor();
    snapshot(QStringLiteral("Proxy"), 50, 0, 0);
    EXPECT_EQ(monitor->current().freshness, F::fresh) << "a snapshot change is heard at once";
    EXPECT_EQ(monitor->current().delayMs, 50);
    // The figure is now 240 s old, past the limit of 200 s. Nothing but the clock has changed, so
    // the new value in current() must come from the timer.
    clock->advance(240 * kSec);
    EXPECT_EQ(monitor->current().freshness, F::stale) << "the 60 s recompute ages the figure";
    // Taken while the value is stale. The step to 300 s turns it to unknown, one change; at 360 s
    // it is still unknown, so the count may grow by one only.
    const int before = published;
    clock->advance(60 * kSec);
    EXPECT_EQ(monitor->current().freshness, F::unknown);
    clock->advance(60 * kSec);
    EXPECT_EQ(published, before + 1) << "nothing changed, nothing published";
    setActive(false);
    EXPECT_EQ(monitor->current().freshness, F::unsupported) << "a status change is heard at once";
}

TEST_F(LatencyMonitorTest, StopClearsAndRefusesInputsUntilTheNextStart)
{
    // Stopping before any start also has something to clear, since feed already gave the monitor a
    // label. The whole log is compared, so exactly one line may have been written.
    feed();
    monitor->stopMonitor();
    EXPECT_EQ(logs, QStringList{QStringLiteral("[latency-monitor] pre-start state cleared")});
    EXPECT_EQ(monitor->current(), CurrentProxyLatency{});
    // After a stop, input is dropped, not stored. The later start shows this by logging
    // hasInputs=false, and the line is known only once it is fed again.
    feed(QStringLiteral("B"));
    EXPECT_EQ(monitor->current(), CurrentProxyLatency{}) << "inputs after a stop are refused";
    monitor->stopMonitor();
    EXPECT_EQ(logs.size(), 1) << "nothing more to clear";

    monitor->startMonitor();
    EXPECT_TRUE(logs.contains(QStringLiteral("[latency-monitor] started (hasInputs=false)")));
    feed(QStringLiteral("B"));
    EXPECT_EQ(monitor->current().proxyName, QStringLiteral("B")) << "a start takes inputs again";
    monitor->stopMonitor();
    EXPECT_TRUE(logs.contains(QStringLiteral("[latency-monitor] stopped")));
    EXPECT_EQ(monitor->current(), CurrentProxyLatency{});
    // Two timer periods and a status change follow, either of which could publish on a running
    // monitor.
    const int before = published;
    clock->advance(120 * kSec);
    setActive(true);
    EXPECT_EQ(published, before) << "neither the timer nor the manager reach a stopped monitor";
}

TEST_F(LatencyMonitorTest, AFailingComputationDegradesToTheEmptyValue)
{
    feed();
    monitor->startMonitor();
    // Makes sure there is a value to lose; otherwise the empty value below would prove nothing.
    ASSERT_FALSE(monitor->current().proxyName.isEmpty());
    // The fault is thrown inside the computation, and recompute must catch it. The log line then
    // names the state at that moment: feed gave one group and one selection, hence groups=1
    // selected=1.
    monitor->setComputeFaultForTest([] { throw std::runtime_error("boom"); });
    monitor->recompute();
    EXPECT_EQ(monitor->current(), CurrentProxyLatency{});
    // Only the start and the end of the line are compared, which leaves the text between them
    // free.
    EXPECT_TRUE(std::any_of(logs.cbegin(), logs.cend(), [](const QString &l) {
        return l.startsWith(QStringLiteral("[latency-monitor] recompute failed: boom")) &&
               l.endsWith(QStringLiteral("(started=true accepting=true mode=rule groups=1 selected=1; degrading to "
                                         "empty)"));
    })) << logs.join(u'\n').toStdString();
}

// A connectivity source whose reports the test scripts.
class ScriptedConnectivity final : public ConnectivitySource
{
public:
    // Names no kinds itself, so the changes the watcher hears of come through report() alone.
    QStringList kinds() const override { return {}; }
    void report(const QStringList &kinds) { emit kindsChanged(kinds); }
};

TEST_F(LatencyMonitorTest, NetworkReportsBecomeAtMostOneHandledChangePer10s)
{
    ScriptedConnectivity source;
    const ScopedOverride<ConnectivitySource *> useSource(installedConnectivitySource(), &source);
    QStringList quiet;
    // The callback notes one reason for each handled change, so the length of the list is the
    // number of changes that got through.
    NetworkChangeWatcher watcher([&](const QString &reason) { quiet.append(reason); });
    watcher.subscribe(*manager);
    const QStringList wifi{QStringLiteral("wifi")};
    const QStringList ethernet{QStringLiteral("ethernet")};
    const QStringList both{QStringLiteral("wifi"), QStringLiteral("vpn")};

    // Handled at 0 s, which starts the 10 s limit.
    source.report(wifi);
    EXPECT_EQ(quiet, QStringList{QStringLiteral("network_change")});
    clock->advance(3 * kSec);
    // Dropped because of the time, but still remembered as the latest list, which is why the equal
    // report at 10 s is dropped as well.
    source.report(ethernet);
    EXPECT_EQ(quiet.size(), 1) << "3 s after the first";
    clock->advance(7 * kSec);
    source.report(ethernet);
    EXPECT_EQ(quiet.size(), 1) << "an equal report is dropped before the time test";
    // At exactly 10 s a different list gets through, so the limit includes its end. The manager's
    // own tick time shows that it was told too, not only the callback.
    source.report(both);
    EXPECT_EQ(quiet.size(), 2) << "10 s after the first";
    EXPECT_EQ(manager->lastNetworkTickAtMs(), clock->nowMs());
    clock->advance(20 * kSec);
    source.report(both);
    EXPECT_EQ(quiet.size(), 2) << "the same list again, however late";

    // Wifi differs from the last list and 20 s have passed since the last handled change, so both
    // tests would let it through and only the cancel can stop it.
    watcher.cancel();
    source.report(wifi);
    EXPECT_EQ(quiet.size(), 2) << "a cancelled watcher hears nothing";
}

} // namespace
