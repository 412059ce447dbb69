// The observer hosts and the connect button's watch against an in-process
// core, on the fake clock.

#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "core/groups_refresh.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/debouncer.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "shell/connect_button_watch.h"
#include "shell/observer_hosts.h"
#include "support/core_test_peer.h"
#include "support/fake_clock.h"
#include "support/fake_recovery_link.h"
#include "support/teardown_check.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::CoreTestPeer;
using bw::test::FakeRecoveryLink;
using bw::test::waitUntil;

// The source the tests set in place of the real setup state; the container below makes
// currentSetupStateProvider follow it.
inline const StateProvider<std::optional<SetupState>> testSetupState{"testSetupState", std::optional<SetupState>()};

// Writes down what the hosts ask for and does none of it, so a test can compare both the number of
// reactions and their arguments.
class RecordingActions final : public ObserverActions
{
public:
    QList<bool> applies;
    // False stands for adding the built-in server and true for putting the stored list back.
    QList<bool> dnsRestores;
    int configPushes = 0;
    int ipChecks = 0;
    void checkPublicIp() override { ++ipChecks; }
    void applyProfile(bool force) override { applies.append(force); }
    void restoreSystemDns(bool restore) override { dnsRestores.append(restore); }
    void updateConfigDebounced(ProviderContainer &, CoreClient &) override { ++configPushes; }
};

SetupState setupFor(qint64 profileId)
{
    SetupState s;
    s.profileId = profileId;
    return s;
}

class ObserverHostsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sink captures the fixture, so TearDown has to clear it before the fixture goes away.
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        // The application side owns the socket and the test core connects to it, which is why the
        // client is created first and the connection is awaited afterwards.
        ASSERT_TRUE(core.connectTo(ipc->link().socketPath()));
        ASSERT_TRUE(waitUntil([&] { return client->isCoreConnected(); }));
    }
    void TearDown() override
    {
        // The debouncer is shared by the whole process. A call still waiting in it could otherwise
        // run in a later test, after this fixture's objects are gone.
        debouncer().cancelAll();
        setAppLogListSink({});
    }
    // Counts since the core was connected and is never reset. A test with several rounds has to
    // compare against the count taken before each round.
    qsizetype requestsOf(const QString &method) const
    {
        qsizetype n = 0;
        for (const auto &r : core.requests())
            n += r.method == method ? 1 : 0;
        return n;
    }
    void advance(qint64 ms)
    {
        clock->advance(ms);
        // Moving the clock fires the timers that are due; the event loop then delivers what they
        // queued.
        QCoreApplication::processEvents();
    }

    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    CoreTestPeer core;
    ProviderContainer container{
        {currentSetupStateProvider.overrideWith([](Ref &ref) { return ref.watch(testSetupState); })}};
    // Each object is declared before the override that points to it, so the override is undone
    // first on destruction.
    FakeRecoveryLink recovery;
    const ScopedOverride<RecoveryLink *> useRecovery{installedRecoveryLink(), &recovery};
    RecordingActions actions;
    const ScopedOverride<ObserverActions *> useActions{installedObserverActions(), &actions};
    QStringList logs;
};

TEST_F(ObserverHostsTest, AProfileSwitchAfterInitStartsAFreshApply)
{
    AppStateObserverHost host(container, *client, nullptr);
    host.start();
    // Profile 1 is set before init and must not start an apply; the switch to profile 2 further
    // down is the one that counts.
    container.set(testSetupState, std::optional<SetupState>(setupFor(1)));
    EXPECT_TRUE(actions.applies.isEmpty()) << "nothing before the app is initialised";

    container.set(initProvider, true);
    DelayMap delays;
    delays["u"]["a"] = 80;
    container.set(delayDataSourceProvider, delays);
    // The limits here, 1000 and 2000, differ on purpose from the 2000 and 500 expected later. That
    // proves the lists are replaced by fresh ones and not just emptied.
    container.set(logsProvider, BoundedList<Log>(1000, {Log{}}));
    container.set(requestsProvider, BoundedList<TrackerInfo>(2000, {TrackerInfo{}}));
    container.set(testSetupState, std::optional<SetupState>(setupFor(2)));
    // Exactly one apply, and a forced one.
    EXPECT_EQ(actions.applies, QList<bool>{true});
    EXPECT_TRUE(container.read(delayDataSourceProvider).isEmpty());
    EXPECT_TRUE(container.read(logsProvider).isEmpty());
    EXPECT_EQ(container.read(logsProvider).maximum(), 2000);
    EXPECT_TRUE(container.read(requestsProvider).isEmpty());
    EXPECT_EQ(container.read(requestsProvider).maximum(), 500);

    SetupState sameProfile = setupFor(2);
    sameProfile.profileLastUpdateDate = 5;
    container.set(testSetupState, std::optional<SetupState>(sameProfile));
    EXPECT_EQ(actions.applies.size(), 1) << "only the profile id counts";
}

TEST_F(ObserverHostsTest, TheLogStreamFollowsOpenLogsFromTheStart)
{
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open);
        AppSettingProps settings;
        settings.openLogs = open;
        container.set(appSettingProvider, settings);
        // Both rounds talk to the same core, so the requests already there are subtracted below.
        const qsizetype starts = requestsOf("startLog"), stops = requestsOf("stopLog");
        AppStateObserverHost host(container, *client, nullptr);
        host.start();
        // The second start must add nothing: one request in total is expected for each round.
        host.start();
        // Waits for the running total. In the first round that is 0 + 0 + 1, in the second 1 + 0 +
        // 1 = 2.
        ASSERT_TRUE(core.waitForRequests(int(starts + stops + 1)));
        QCoreApplication::processEvents();
        EXPECT_EQ(requestsOf("startLog") - starts, open ? 1 : 0);
        EXPECT_EQ(requestsOf("stopLog") - stops, open ? 0 : 1);
    }
}

TEST_F(ObserverHostsTest, ConnectsAndStopsReachRecovery)
{
    AppStateObserverHost host(container, *client, nullptr);
    host.start();
    EXPECT_EQ(recovery.coreConnectedCalls, 0);
    container.set(coreStatusProvider, CoreStatus::connected);
    container.set(coreStatusProvider, CoreStatus::connecting);
    container.set(coreStatusProvider, CoreStatus::connected);
    // Two changes into connected were made, with connecting in between, and each of them is
    // reported.
    EXPECT_EQ(recovery.coreConnectedCalls, 2);

    // A run time with a value means running, and clearing it is the stop the host reacts to.
    container.set(runTimeProvider, std::optional<qint64>(1));
    container.set(runTimeProvider, std::optional<qint64>());
    EXPECT_EQ(recovery.resetOnStopCalls, 1);

    // When recovery still wants the core running, a lost run time is no wish of the user to stop.
    // The count of resets stays at 1 and a log line is written instead.
    recovery.wantsRunning = true;
    container.set(runTimeProvider, std::optional<qint64>(1));
    container.set(runTimeProvider, std::optional<qint64>());
    EXPECT_EQ(recovery.resetOnStopCalls, 1);
    EXPECT_EQ(logs.filter("[recovery] runtime lost while desired=true (likely native kill)").size(), 1);
}

TEST_F(ObserverHostsTest, ACoreConnectedAtStartCountsAsAConnect)
{
    // Set before the host exists, so there is no change left to listen for; start() has to look at
    // the current value itself.
    container.set(coreStatusProvider, CoreStatus::connected);
    AppStateObserverHost host(container, *client, nullptr);
    host.start();
    EXPECT_EQ(recovery.coreConnectedCalls, 1);
}

TEST_F(ObserverHostsTest, TheCoreHostRefreshesGroupsAndFollowsTheDnsState)
{
    Debouncer groupsDebouncer;
    GroupsRefresh refresh(container, *client, health, groupsDebouncer);
    // Installed for this test only, with a debouncer of its own, so that the pending call can be
    // seen and other tests are not touched.
    const ScopedOverride<GroupsRefresh *> useRefresh(installedGroupsRefresh(), &refresh);
    core.setReply(ActionMethod::getProxies,
                  Json::parse(R"({"all":["G"],"proxies":{"G":{"name":"G","type":"Selector","all":[]}}})"));
    CoreObserverHost host(container, nullptr);
    host.start();

    // Two changes within one quiet period must end in a single request for the proxies.
    container.set(sortNumProvider, container.read(sortNumProvider) + 1);
    container.set(sortNumProvider, container.read(sortNumProvider) + 1);
    EXPECT_TRUE(groupsDebouncer.isPending(FunctionTag::updateGroups));
    advance(600);
    ASSERT_TRUE(core.waitForRequests(1));
    ASSERT_TRUE(waitUntil([&] { return !container.read(groupsProvider).isEmpty(); }));
    EXPECT_EQ(requestsOf("getProxies"), 1) << "one refresh per quiet period";

    NetworkProps network = container.read(networkSettingProvider);
    network.autoSetSystemDns = true;
    container.set(networkSettingProvider, network);
    // The DNS reaction is tested with the setting on, the tunnel on and a run time present.
    // Setting the run time gives the false entry, clearing it the true one.
    container.set(realTunEnableProvider, true);
    container.set(runTimeProvider, std::optional<qint64>(1));
    container.set(runTimeProvider, std::optional<qint64>());
    EXPECT_EQ(actions.dnsRestores, (QList<bool>{false, true})) << "add the built-in server, then put the list back";
}

TEST_F(ObserverHostsTest, TheIpCheckWaitsForInitAndTheDetectionCard)
{
    CoreObserverHost host(container, nullptr);
    host.start();
    AppSettingProps settings = container.read(appSettingProvider);
    settings.dashboardWidgets = {DashboardWidget::networkDetection};
    container.set(appSettingProvider, settings);
    container.set(checkIpNumProvider, qint64(1));
    // Far beyond the 300 ms quiet period, so a check that was merely delayed would show up here.
    advance(1000);
    EXPECT_EQ(actions.ipChecks, 0) << "not before init";

    container.set(initProvider, true);
    container.set(checkIpNumProvider, qint64(2));
    // One millisecond short of the quiet period; the next step reaches 300 ms exactly and the
    // check runs.
    advance(299);
    EXPECT_EQ(actions.ipChecks, 0);
    advance(1);
    EXPECT_EQ(actions.ipChecks, 1) << "one check per 300 ms quiet period";

    // The check depends on the card being on the dashboard at that time, so removing the card
    // stops later checks even though init stays true.
    settings.dashboardWidgets.clear();
    container.set(appSettingProvider, settings);
    container.set(checkIpNumProvider, qint64(3));
    advance(1000);
    EXPECT_EQ(actions.ipChecks, 1) << "not without the detection card";
}

// Without an owner of its own the reaction starts the installed check.
TEST(ObserverActionsDefaults, TheIpCheckReactionStartsTheInstalledCheck)
{
    struct CountingCheck final : PublicIpCheckTrigger
    {
        int started = 0;
        void startPublicIpCheck() override { ++started; }
    } check;
    ObserverActions defaults;
    // Called before the counting check is installed, so this call must not show in the count; only
    // the second one does.
    defaults.checkPublicIp();
    const ScopedOverride<PublicIpCheckTrigger *> use(installedPublicIpCheckTrigger(), &check);
    defaults.checkPublicIp();
    EXPECT_EQ(check.started, 1);
}

TEST_F(ObserverHostsTest, TheRecoveredNoticeFollowsOnlyASurfacedRecovery)
{
    struct Row
    {
        qint64 recoveringMs;
        bool noticed;
    };
    // The surfacing limit is 10 s: 12 s of recovery passes it and earns a notice, 5 s does not.
    for (const Row row : {Row{12000, true}, Row{5000, false}}) {
        SCOPED_TRACE(row.recoveringMs);
        // The fake recovery link is shared by both rows, so the mark left by the first has to be
        // cleared.
        recovery.surfaced = false;
        ConnectButtonWatch watch(container);
        recovery.publish(CoreRecoveryUiState::recovering);
        advance(row.recoveringMs);
        recovery.publish(CoreRecoveryUiState::idle);
        // The outcome arrives long after recovery went idle. Whether it was surfaced must be
        // remembered over that gap and not worked out from the current state.
        advance(20000);
        emit recovery.outcome(RecoveryOutcome::success);
        EXPECT_EQ(recovery.surfaced, row.noticed);
        EXPECT_EQ(watch.notice(), row.noticed ? ConnectButtonWatch::recoveredText() : QString());
        // The notice lasts 4000 ms: it is still there after 3999 and gone one millisecond later.
        advance(3999);
        EXPECT_EQ(watch.notice().isEmpty(), !row.noticed);
        advance(1);
        EXPECT_TRUE(watch.notice().isEmpty());
    }
}

TEST_F(ObserverHostsTest, TheConnectBlockLeavesNothingBehindEvenMidRecovery)
{
    recovery.publish(CoreRecoveryUiState::recovering);
    // Each probe is a count of something a watch could leave behind: timers, listeners on the run
    // state and observers of recovery. The counts have to be the same again after the watch is
    // destroyed.
    const std::vector<test::TeardownProbe> probes{
        test::pendingTimersOf(*clock), test::listenersOf(container, isStartProvider, QStringLiteral("is start")),
        {QStringLiteral("recovery observers"), [this] { return recovery.observerCount(); }}};
    std::unique_ptr<ConnectButtonWatch> watch;
    EXPECT_TRUE(test::leavesNothingBehind(probes, [&] {
        watch = std::make_unique<ConnectButtonWatch>(container);
        EXPECT_EQ(clock->pendingTimers(), 1) << "the 10 s surfacing timer runs";
        // The returned function is the teardown step, so the helper decides when the watch is
        // destroyed.
        return [&] { watch.reset(); };
    }));
    // Passes the moment at which the timer would have fired. The mark staying false shows that it
    // was cancelled with the watch.
    advance(ConnectButtonWatch::kSurfaceAfterMs);
    EXPECT_FALSE(recovery.surfaced);
}

TEST_F(ObserverHostsTest, TheConnectButtonPulsesOnEachRunStateChange)
{
    ConnectButtonWatch watch(container);
    EXPECT_EQ(watch.pulseCount(), 0);
    container.set(runTimeProvider, std::optional<qint64>(1));
    // Going from 1 to 2 is still running and gives no pulse. Only the start and the stop count,
    // which makes 2.
    container.set(runTimeProvider, std::optional<qint64>(2));
    container.set(runTimeProvider, std::optional<qint64>());
    EXPECT_EQ(watch.pulseCount(), 2);
}

} // namespace
