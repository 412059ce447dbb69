// The failover stack's boot after sign-in, over the real policy refresh,
// smart selection and latency monitor and a manager on a core link nobody
// answers (the boot never needs the core); and the account gate.

#include "failover/failover_boot.h"

#include "account/auth_account_session.h"
#include "account/auth_service.h"
#include "account/user_info.h"
#include "api/device_fingerprint.h"
#include "config/subscription_revision_coordinator.h"
#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "failover/current_proxy_latency_monitor.h"
#include "failover/policy_refresh_coordinator.h"
#include "failover/region_failover_manager.h"
#include "failover/smart_selection.h"
#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "stats/traffic_sample_recorder.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

// Drives the whole boot as a coroutine against real policy refresh, smart selection and latency
// monitor objects, and checks it by the log lines it writes and the state it leaves. The fixture
// installs its own preferences, lifecycle, auth service, build identity, monitor and manager
// through scoped overrides, which the boot finds without being handed them. Signing in means
// setting the current user before boot is called. Policy refresh and smart selection are reached
// through global accessors, so TearDown stops them to keep one test from leaking into the next.
// The account gate test needs no boot: it feeds in a status or a plan and compares the outcome.
UserInfo user(qint64 id)
{
    UserInfo u;
    u.id = id;
    u.serviceClass = 3;
    u.hasBought = true;
    u.planType = QStringLiteral("P");
    return u;
}

class FailoverBootTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The lines as written, without the app log's "[APP] ".
        setAppLogListSink([this](const Log &l) { logs.append(l.payload.mid(6)); });
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        manager.emplace(container, *client, &hooks);
        // The boot gets no manager argument, so it has to find this one as the installed manager.
        useManager.emplace(installedRegionFailoverManager(), &*manager);
        identity.appBuild = QStringLiteral("1234");
    }
    void TearDown() override
    {
        // These objects are stopped while the manager, preferences and lifecycle overrides are
        // still in place; the members are destroyed only after TearDown. The log sink goes last
        // and must go, since it captured this.
        monitor.stopMonitor();
        smartSelectionManager().stopSmartSelection();
        policyRefreshCoordinator()->resetPolicyCoordinatorOnSignOut();
        manager->resetFailoverManagerOnLogout();
        setAppLogListSink({});
    }
    // Default steps carry no traffic recorder. The call returns when the boot coroutine has
    // finished, so started flags can be checked right after it.
    void boot(FailoverBootSteps steps = {}) { test::runTask(bootFailoverStack(std::move(steps))); }
    // The lines of the boot's own steps, in order.
    QStringList stepLines() const
    {
        // Other parts of the stack log too, so an exact comparison of order works only on these
        // three prefixes.
        QStringList out;
        for (const QString &l : logs)
            if (l.startsWith(QStringLiteral("[failover-boot]")) || l.startsWith(QStringLiteral("[latency-monitor]")) ||
                l.startsWith(QStringLiteral("[test]")))
                out.append(l);
        return out;
    }

    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::FakeAppLifecycle lifecycle;
    ScopedOverride<AppLifecycle *> useLifecycle{installedAppLifecycle(), &lifecycle};
    AuthService auth;
    ScopedOverride<AuthService *> useAuth{installedAuthService(), &auth};
    ApiClientIdentity identity;
    ScopedOverride<ApiClientIdentity *> useIdentity{installedApiClientIdentity(), &identity};
    // The monitor is constructed before manager, which stays empty until SetUp fills it. The
    // lambda therefore looks it up at the time of the call and gives null while there is none.
    ManagerLatencyMonitor monitor{[this] { return manager ? &*manager : nullptr; }};
    ScopedOverride<CurrentProxyLatencyMonitor *> useMonitor{installedLatencyMonitor(), &monitor};
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    ProviderContainer container;
    RegionFailoverHooks hooks;
    std::optional<RegionFailoverManager> manager;
    // Declared after manager, so the installed pointer is put back before the manager is
    // destroyed.
    std::optional<ScopedOverride<RegionFailoverManager *>> useManager;
    QStringList logs;
};

TEST_F(FailoverBootTest, ABootBeforeTheUserIsKnownDoesNothingAndWritesNoLogLine)
{
    bool recorderStarted = false;
    FailoverBootSteps steps;
    steps.startTrafficRecorder = [&](qint64) -> QCoro::Task<> {
        recorderStarted = true;
        co_return;
    };
    // Nobody is signed in for the first boot; the second has a user whose id is 0, which counts as
    // not known either.
    boot(steps);
    auth.setCurrentUser(user(0));
    boot(steps);
    EXPECT_FALSE(recorderStarted);
    EXPECT_FALSE(manager->isStarted());
    EXPECT_FALSE(monitor.isStarted());
    // The unfiltered log is checked, so a line from a started component would fail the test as
    // well as one from the boot.
    EXPECT_TRUE(logs.isEmpty()) << logs.join(u'\n').toStdString();
}

TEST_F(FailoverBootTest, TheStepsRunInOrderAndARepeatedBootChangesOnlyWhatItMust)
{
    auth.setCurrentUser(user(7));
    FailoverBootSteps steps;
    // Stands in for the real recorder start and logs the id it receives, which makes its place in
    // the order visible to stepLines.
    steps.startTrafficRecorder = [](qint64 id) -> QCoro::Task<> {
        appLog(QStringLiteral("[test] traffic recorder for %1").arg(id));
        co_return;
    };
    boot(steps);
    // Checked before the second boot, because logs keeps growing and is not cleared in between.
    // The recorder comes first and the monitor last.
    EXPECT_EQ(stepLines(), (QStringList{QStringLiteral("[test] traffic recorder for 7"),
                                        QStringLiteral("[failover-boot] policy refresh started (buildCode=1234)"),
                                        QStringLiteral("[failover-boot] failover manager started"),
                                        QStringLiteral("[failover-boot] smart selection started"),
                                        QStringLiteral("[latency-monitor] started (hasInputs=false)")}));
    EXPECT_EQ(policyRefreshCoordinator()->userId(), 7);
    EXPECT_TRUE(manager->isStarted());
    EXPECT_EQ(manager->buildCode(), 1234);
    EXPECT_TRUE(smartSelectionManager().isStarted());
    EXPECT_TRUE(monitor.isStarted());

    const qint64 generation = manager->generation();
    // Both the switch and the build text change between the boots, so the second one has something
    // new to pick up while the generation must stay as it was.
    ASSERT_TRUE(prefs.setBool(QString::fromLatin1(kFailoverUserToggleKey), false));
    identity.appBuild = QStringLiteral("1300");
    boot(steps);
    EXPECT_EQ(manager->generation(), generation) << "a running manager is not started again";
    EXPECT_EQ(manager->buildCode(), 1300);
    EXPECT_EQ(manager->userToggle(), false) << "the user switch is read again";
}

TEST_F(FailoverBootTest, ABuildTextThatIsNoNumberReadsADocumentWithAMinimumBuildAsReadOnly)
{
    // Surrounding spaces are tolerated, so " 42 " gives 42, but "12a" gives 0 rather than 12. The
    // first pair spells out its type because the braced entries after it offer none to deduce
    // from.
    for (const auto &[text, code] : {std::pair<std::optional<QString>, qint64>{QStringLiteral("12a"), 0},
                                     {std::nullopt, 0}, {QStringLiteral(" 42 "), 42}, {QStringLiteral(""), 0}})
        EXPECT_EQ(failoverBuildCode(text), code) << text.value_or(QStringLiteral("<none>")).toStdString();

    auth.setCurrentUser(user(7));
    identity.appBuild = QStringLiteral("build-7");
    // The unreadable build text becomes 0, and 0 is below the stored minimum of 100, so the status
    // has to turn read-only.
    ASSERT_TRUE(prefs.setInt(QString::fromLatin1(kFailoverMinSupportedBuildKey), 100));
    boot();
    EXPECT_EQ(manager->buildCode(), 0);
    EXPECT_EQ(policyRefreshCoordinator()->buildCode(), 0);
    // The status may be published after the boot has returned, so it is waited for.
    EXPECT_TRUE(test::waitUntil([&] { return manager->status.value().readOnly; }));
}

TEST_F(FailoverBootTest, ASignOutDuringTheRecordersReadKeepsTheOldAccountsRecorderStopped)
{
    TrafficSampleRecorder recorder;
    qint64 generation = 0;
    // Each read of the generation finds a newer one: a sign-out came between.
    recorder.ops.authGeneration = [&] { return ++generation; };
    // The user id stays 7 throughout, so the id alone would not reveal the change; the generation
    // has to be compared.
    recorder.ops.signedInUserId = [] { return std::optional<qint64>(7); };
    const ScopedOverride<TrafficSampleRecorder *> useRecorder(installedTrafficSampleRecorder(), &recorder);
    auth.setCurrentUser(user(7));
    FailoverBootSteps steps;
    // The real start function is used here. It reads 1 from the generation counter first and a
    // higher number afterwards, sees that they differ, and leaves the recorder stopped.
    steps.startTrafficRecorder = startTrafficSamplingAfterSignIn;
    boot(steps);
    EXPECT_FALSE(recorder.running);
    EXPECT_TRUE(logs.contains(QStringLiteral("[traffic-sample] start skipped: auth session changed during pref read "
                                             "(stale continuation must not revive old-account recorder)")))
        << logs.join(u'\n').toStdString();
    EXPECT_TRUE(monitor.isStarted()) << "the boot goes on";
}

TEST_F(FailoverBootTest, TheAccountGate)
{
    const auto gate = [](bool ok, std::optional<AccountUnavailableReason> reason, const char *title,
                         const char *message) {
        return AccountGate{ok, reason, QString::fromUtf8(title), QString::fromUtf8(message)};
    };
    struct Case
    {
        std::optional<QString> status;
        std::optional<AccountGate> expected;
    };
    // An expected std::nullopt means the status raises no gate. Matching is exact: a capital
    // letter, a leading space or an unknown word such as "frozen" lets the probe through instead
    // of blocking it.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("active"), std::nullopt},
        {QStringLiteral("disabled"), gate(false, AccountUnavailableReason::disabled, "账户状态暂不可用",
                                          "当前账户已停用，请联系客服处理后再检测。")},
        {QStringLiteral("expired"), gate(false, AccountUnavailableReason::expired, "套餐状态暂不可用",
                                         "当前套餐已到期，请续费后再检测线路。")},
        {QStringLiteral("traffic_exhausted"),
         gate(false, AccountUnavailableReason::trafficExhausted, "流量状态暂不可用",
              "当前流量已用完，请升级套餐或等待重置后再检测线路。")},
        {QStringLiteral("Disabled"), std::nullopt},
        {QStringLiteral(" disabled"), std::nullopt},
        {QStringLiteral("frozen"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(accountGateFromStatus(c.status), c.expected) << c.status.value_or(QStringLiteral("<none>")).toStdString();

    // From the heartbeat's status with nobody signed in.
    ValueNotifier<QString> &status = subscriptionRevisionCoordinator().heartbeatAccountStatus();
    status.set(QStringLiteral("disabled"));
    EXPECT_EQ(accountGateForProbe().reason, AccountUnavailableReason::disabled);
    // An unmatched status ends in the default gate, the same value as when nothing is wrong.
    status.set(QStringLiteral("Disabled"));
    EXPECT_EQ(accountGateForProbe(), AccountGate{});

    // A signed-in user's plan summary speaks first, in its own words.
    AuthAccountSession session(auth);
    setAccountSession(&session);
    UserInfo expired = user(7);
    // Class 0 on a user who has bought a plan is what makes the summary report it as expired.
    expired.serviceClass = 0;
    auth.setCurrentUser(expired);
    // An active status raises no gate by itself, so the expired reason below can come only from
    // the plan.
    status.set(QStringLiteral("active"));
    const PlanSummary summary = planSummaryOf(expired, QStringLiteral("active"));
    // Makes sure the plan really reads as expired; otherwise the comparisons after it would prove
    // nothing about which source speaks first.
    ASSERT_EQ(summary.issue, AccountDisplayIssue::expired);
    const AccountGate fromPlan = accountGateForProbe();
    EXPECT_EQ(fromPlan.reason, AccountUnavailableReason::expired);
    EXPECT_EQ(fromPlan.title, summary.statusTitle);
    // The hint is optional in the summary, and a missing one becomes an empty message in the gate.
    EXPECT_EQ(fromPlan.message, summary.statusHint.value_or(QString()));
    auth.setCurrentUser(user(7));
    EXPECT_EQ(accountGateForProbe(), AccountGate{}) << "a usable plan and an active status";
    // The session is a local object registered by address, so it is withdrawn before it goes out
    // of scope.
    setAccountSession(nullptr);
}

} // namespace
