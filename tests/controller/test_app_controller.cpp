// One start-up run as the controller does it: the first configuration push's
// facts with scripted legs, and a whole run against the stand-in core.

#include "controller/app_controller.h"
#include "controller/controller_neighbours.h"
#include "controller/startup_push_legs.h"
#include "core/app_directories.h"
#include "core/core_client.h"
#include "core/core_executable.h"
#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_launch.h"
#include "core/core_socket_path.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "platform/state/provider_container.h"
#include "storage/vault/handoff_store.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace bw;
using bw::test::runTask;

// Legs that answer with a fixed receipt; the start leg may run a step while
// the push is under way, and clears the owed push as the real one does.
struct ScriptedLegs final : StartupPushLegs
{
    // The step runs before the receipt is handed over, so whatever it does to the attempt has
    // already taken effect when the caller gets its answer. needInitStatus is cleared last, and
    // only in this leg: applyProfile leaves it set, so a run that follows an apply still finds its
    // push owed.
    QCoro::Task<void> startProxy(StartupAttemptLease, std::function<void(const ConfigApplyReceipt &)> onReceipt) override
    {
        ++starts;
        if (during)
            during();
        onReceipt(receipt);
        globalState().needInitStatus = false;
        co_return;
    }
    QCoro::Task<ConfigApplyReceipt> applyProfile(StartupAttemptLease) override
    {
        ++applies;
        co_return receipt;
    }
    // Both legs answer with this one receipt, so a test tells which of them ran from the two
    // counters and not from the outcome.
    ConfigApplyReceipt receipt{ConfigApplyOutcome::appliedHandoff, 5, 0, 1, std::nullopt};
    std::function<void()> during;
    int starts = 0;
    int applies = 0;
};

class AppControllerTest : public ::testing::Test
{
protected:
    // Built in dependency order: the client and the launcher take the IPC client by reference, and
    // the controller takes references to both of them. The support directory is asked for only
    // after the reset, so that home belongs to this test's root.
    void SetUp() override
    {
        AppDirectories::resetForTesting();
        // A process-wide flag, set here and again in TearDown, because a push that went through in
        // one test would otherwise make the next one report need-init-status-latched.
        globalState().needInitStatus = true;
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        launcher = std::make_unique<CoreLauncher>(*ipc);
        controller = std::make_unique<AppController>(container, *launcher, *client, coordinator);
        const auto support = runTask(AppDirectories::instance().support());
        ASSERT_TRUE(support.hasValue());
        home = support.value();
    }
    void TearDown() override
    {
        // The reverse of the order in SetUp, so that nothing outlives an object it holds a
        // reference to. The log sink captures this fixture and is removed only afterwards, which
        // lets lines written during destruction still land in logs.
        controller.reset();
        launcher.reset();
        client.reset();
        ipc.reset();
        setAppLogListSink({});
        globalState().needInitStatus = true;
        AppDirectories::resetForTesting();
    }
    bool logged(const QString &part) const
    {
        for (const QString &l : logs)
            if (l.contains(part))
                return true;
        return false;
    }
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &l : logs)
            n += l.contains(part) ? 1 : 0;
        return n;
    }
    // The content is not looked at by the scripted legs. What matters is that the file exists
    // under home, which turns the controller's answer from profile-unreadable into a push.
    void writeProfileBin(qint64 id)
    {
        ASSERT_TRUE(QDir().mkpath(QDir(home).filePath(QStringLiteral("profiles"))));
        QFile f(QDir(home).filePath(QStringLiteral("profiles/%1.bin").arg(id)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("sealed");
    }
    // Takes a new lease for every call, so an attempt invalidated during one run is not the one
    // the next run carries.
    StartupConfigFact initStatus() { return runTask(controller->initStatus(coordinator.newLease())); }

    // Declared first and therefore destroyed last among these members, after the objects that work
    // with paths beneath it.
    bw::test::TempAppRoot root;
    CoreInvokeHealth health;
    ProviderContainer container;
    CoreStartupCoordinator coordinator;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<CoreLauncher> launcher;
    std::unique_ptr<AppController> controller;
    QString home;
    QStringList logs;
};

TEST_F(AppControllerTest, FirstPushFacts)
{
    ScriptedLegs legs;
    // The legs are declared before the override, so the installed pointer is withdrawn before they
    // are destroyed.
    const ScopedOverride use(installedStartupPushLegs(), &legs);

    StartupConfigFact fact = initStatus();
    EXPECT_EQ(fact.disposition, StartupConfigDisposition::skipped);
    EXPECT_EQ(fact.detail, QStringLiteral("no-profile-selected"));

    container.set(currentProfileIdProvider, std::optional<qint64>(5));
    fact = initStatus();
    EXPECT_EQ(fact.disposition, StartupConfigDisposition::notPushed);
    EXPECT_EQ(fact.detail, QStringLiteral("profile-unreadable"));
    // No file has been written yet, hence the zeros; the profiles directory itself does not exist,
    // so its entry count is given as a question mark instead of a number.
    EXPECT_TRUE(logged("[diag stale-profile id=5] bin=0 raw=0 legacy=0 profiles_dir=0 dir_entries=? db_row=0 "
                       "platform=macos av=none-or-not-yet-scanned"));
    EXPECT_EQ(legs.starts + legs.applies, 0) << "an unreadable profile is never pushed";

    // Readable, not auto-run: the apply leg.
    writeProfileBin(5);
    fact = initStatus();
    EXPECT_EQ(fact.disposition, StartupConfigDisposition::applied);
    EXPECT_EQ(legs.applies, 1);

    // Auto-run during the first attach: the start leg, whose attempt dies meanwhile.
    AppSettingProps settings;
    settings.autoRun = true;
    container.set(appSettingProvider, settings);
    // Invalidates the attempt from inside the start leg. The receipt still says the configuration
    // was applied, but the lease is stale by then, so the fact has to be skipped and not applied.
    legs.during = [this] { coordinator.invalidate(QStringLiteral("test"), QStringLiteral("overtaken")); };
    fact = initStatus();
    EXPECT_EQ(fact.disposition, StartupConfigDisposition::skipped);
    EXPECT_EQ(fact.detail, QStringLiteral("startup-attempt-superseded-after-update-status"));

    // That push went through, so a later run owes the core nothing.
    legs.during = {};
    // The superseded run had already cleared needInitStatus, so this one stops at the latch. The
    // start count staying at 1 shows that no second push was made.
    fact = initStatus();
    EXPECT_EQ(fact.detail, QStringLiteral("need-init-status-latched"));
    EXPECT_EQ(legs.starts, 1);
}

// Adds a running core process to the fixture, in place of scripted answers: the controller
// launches the program named in the environment and talks to it over the socket.
class StandInStartupTest : public AppControllerTest
{
protected:
    void SetUp() override
    {
        // Goes into the environment before the base SetUp builds the launcher, so the objects made
        // there already find it.
        qputenv(kCorePathEnvironmentVariable, bw::test::coreProgram().toUtf8());
        // The environment outlives a single test. A delay left behind by a test that stopped early
        // would otherwise reach the core started here.
        qunsetenv("BRINDLEWAVE_CORE_FAULTS");
        qunsetenv("BRINDLEWAVE_CORE_CAPS");
        AppControllerTest::SetUp();
        ASSERT_TRUE(bw::test::waitUntil([&] { return ipc->link().isListening(); }));
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The listener closes when SetUp returns, which
        // releases that port for the core to use.
        probe.listen(QHostAddress::LocalHost, 0);
        ClashConfig core;
        core.mixedPort = probe.serverPort();
        container.set(patchClashConfigProvider, core);
    }
    void TearDown() override
    {
        // The base class takes the controller and the launcher down first; the program path is
        // withdrawn only once they are gone.
        AppControllerTest::TearDown();
        qunsetenv(kCorePathEnvironmentVariable);
    }
};

TEST_F(StandInStartupTest, ReadyOnTheFirstAttemptWithCapsForThisConnection)
{
    // A selected profile without files: the run ends ready, its push not made.
    container.set(currentProfileIdProvider, std::optional<qint64>(5));
    EXPECT_EQ(container.read(groupsLoadStatusProvider), GroupsLoadStatus::loading);

    // True although no configuration reached the core: being ready is about the core, and the
    // missing push is reported separately through groupsLoadStatusProvider below.
    EXPECT_TRUE(runTask(controller->bindStartupRunnerAndMarkInit(), 30000));
    EXPECT_TRUE(coordinator.isReady());
    EXPECT_TRUE(logged("[startup-coord] ready on attempt 1 in "));
    EXPECT_TRUE(container.read(initProvider));

    const std::optional<CoreConnectionToken> token = client->connectionToken();
    ASSERT_TRUE(token);
    ASSERT_TRUE(handoffStore().coreCapabilities());
    // Capabilities are stored with the serial of the connection they were read on. With a serial
    // of 1, for example, the ready slot may be used for generation 1 and is refused for 2, so a
    // reconnect cannot go on using the earlier core's answers.
    EXPECT_EQ(handoffStore().coreCapabilities()->connectionGeneration, qint64(token->serial));
    EXPECT_TRUE(handoffStore().canUseReadySlot(qint64(token->serial)));
    EXPECT_FALSE(handoffStore().canUseReadySlot(qint64(token->serial) + 1));
    EXPECT_TRUE(coreValidator().connectionGeneration() == qint64(token->serial)) << "storage asks this core";

    EXPECT_EQ(container.read(groupsLoadStatusProvider), GroupsLoadStatus::configNotPushed);
    EXPECT_TRUE(QFile::exists(QDir(home).filePath(QStringLiteral("GEOSITE.dat"))));

    // Ready and connected: nothing to do.
    EXPECT_TRUE(runTask(controller->restartStartup(QStringLiteral("fresh"))));
    EXPECT_TRUE(logged("[restartStartup] already fresh"));
}

TEST_F(StandInStartupTest, TwoRestartsInOneEpochRunTheRunnerOnce)
{
    bool a = false;
    bool b = false;
    // A QCoro task starts running when it is called, so the first restart is already under way
    // when the second is asked for; awaiting the first before calling the second would leave
    // nothing to join. The lambda is a named local because its coroutine uses the captures after
    // suspending.
    auto both = [&]() -> QCoro::Task<> {
        auto first = controller->restartStartup(QStringLiteral("sign-in"));
        auto second = controller->restartStartup(QStringLiteral("fetch"));
        a = co_await first;
        b = co_await second;
    };
    runTask(both(), 30000);
    EXPECT_TRUE(a);
    EXPECT_TRUE(b);
    // Both callers get true from one run: one kick-off, one request that joined it and one
    // connection to the core.
    EXPECT_EQ(count("[restartStartup] kick off"), 1);
    EXPECT_EQ(count("[restartStartup] coalescing to in-flight future"), 1);
    EXPECT_EQ(count("[connect-core] enter"), 1);
}

// A connect's start as the controller sees it: a signed-in session, and a
// core restart that only counts that it was asked for.
struct CountingRestarts final : ControllerNeighbours
{
    AuthState authState() const override { return AuthState::authenticated; }
    std::optional<BlockReason> accountUnavailableReason() const override { return std::nullopt; }
    // The answer is notReady, the same value a connect gives when nothing is applied. The tests
    // therefore need the counter to tell a replaced core from one left alone.
    QCoro::Task<std::optional<StartResult>> restartCoreAction(bool) override
    {
        ++restarts;
        co_return StartResult::notReady;
    }
    int restarts = 0;
};

class StandInConnectTest : public StandInStartupTest
{
protected:
    // A connect once the app is initialised, as the connect button makes it.
    StartResult connect() { return runTask(controller->updateStatus(true), 30000); }

    CountingRestarts neighbours;
    // Declared after neighbours, so it is undone before they are destroyed. As a member it is also
    // in place before SetUp creates the controller.
    const ScopedOverride<ControllerNeighbours *> useNeighbours{installedControllerNeighbours(), &neighbours};
};

TEST_F(StandInConnectTest, AConnectReplacesALinkedCoreWhoseStartNeverCompleted)
{
    // Linked, never initialised: what a start whose initialisation went
    // unanswered leaves behind.
    ASSERT_EQ(runTask(connectCore(*launcher, container, true), 30000), priv::ConnectCoreResult::connected);
    ASSERT_TRUE(client->isCoreLinked());
    EXPECT_FALSE(client->isCoreInitialised());
    EXPECT_EQ(connect(), StartResult::notReady);
    EXPECT_EQ(neighbours.restarts, 1);
    EXPECT_TRUE(logged("[start-gate] the linked core never completed its start"));

    // Once this core is initialised, a connect uses it as it stands.
    runTask(controller->initCore([] { return true; }), 30000);
    EXPECT_TRUE(client->isCoreInitialised());
    // The result equals the one above for a different reason, so the unchanged restart count on
    // the next line is what proves the core was kept.
    EXPECT_EQ(connect(), StartResult::notReady) << "not initialised as an app: nothing is applied";
    EXPECT_EQ(neighbours.restarts, 1);

    // A core that went leaves the link connected, not linked.
    const std::optional<qint64> pid = launcher->corePid();
    ASSERT_TRUE(pid);
    ::kill(pid_t(*pid), SIGKILL);
    // The kill gives the core no chance to say goodbye, and the loss is noticed only as the loop
    // turns, so the test waits for it before connecting again.
    ASSERT_TRUE(bw::test::waitUntil([&] { return !client->isCoreLinked(); }));
    EXPECT_FALSE(client->isCoreInitialised());
    EXPECT_EQ(connect(), StartResult::notReady);
    EXPECT_EQ(neighbours.restarts, 2);
}

TEST_F(StandInConnectTest, AConnectDuringAStartUpAttemptWaitsForItInsteadOfReplacingItsCore)
{
    // The attempt's core is linked for a while before it is initialised.
    qputenv("BRINDLEWAVE_CORE_FAULTS", "late-reply=initClash:1500");
    QCoro::Task<bool> starting = controller->bindStartupRunner();
    ASSERT_TRUE(bw::test::waitUntil([&] { return client->isCoreLinked(); }));
    qunsetenv("BRINDLEWAVE_CORE_FAULTS");
    // Guards the premise: had the attempt already ended, the connect below would have nothing to
    // wait for.
    ASSERT_TRUE(coordinator.isConnecting());
    // The attempt is still held in starting and moves on in the same event loop while the connect
    // is run to its end.
    const StartResult connected = connect();
    EXPECT_TRUE(coordinator.isReady()) << "the connect goes on once the attempt has ended";
    const bool ready = runTask(std::move(starting), 30000);
    EXPECT_TRUE(ready);
    EXPECT_EQ(connected, StartResult::notReady);
    // No restart and a single connect-core entry together show that the connect went on with the
    // attempt's own core.
    EXPECT_EQ(neighbours.restarts, 0);
    EXPECT_TRUE(client->isCoreInitialised());
    EXPECT_EQ(count("[connect-core] enter"), 1);
    EXPECT_TRUE(logged("[startup-coord] ready on attempt 1 in "));
}

} // namespace
