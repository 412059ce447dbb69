// The core launch against the real stand-in core program.

#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_launch.h"
#include "core/core_link.h"
#include "core/core_socket_path.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "platform/state/provider_container.h"
#include "platform/with_timeout.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;
using bw::test::waitUntil;

// Starts a real child process through the launcher and follows it until it connects back to the
// client's listening socket. SetUp goes in order of need: the program's path in the environment,
// the log sink, the listening client, then the launcher built on it. A connect attempt writes its
// progress to the status provider, and a subscription gathers the values, so a test can tell an
// outcome that was written from one that was withheld. Faults of the core are chosen through an
// environment variable, which must be set before the start it is meant for.
class CoreLaunchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv(kCorePathEnvironmentVariable, bw::test::coreProgram().toUtf8());
        // A value left in the environment would make the first start misbehave.
        qunsetenv("BRINDLEWAVE_CORE_FAULTS");
        setAppLogListSink([this](const Log &l) { logs.append(l); });
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        client = std::make_unique<CoreIpcClient>(path.value(), &health);
        ASSERT_TRUE(waitUntil([&] { return client->link().isListening(); }));
        launcher = std::make_unique<CoreLauncher>(*client);
        statusWatch = container.listen(coreStatusProvider,
                                       [this](const CoreStatus &, const CoreStatus &next) { statuses.append(next); });
    }

    void TearDown() override
    {
        // The launcher goes before the client it was built on. The sink is removed after both, so
        // what they log while closing still has a place to go.
        launcher.reset();
        client.reset();
        setAppLogListSink({});
        qunsetenv(kCorePathEnvironmentVariable);
        qunsetenv("BRINDLEWAVE_CORE_FAULTS");
    }

    bool logged(const QString &prefix, LogLevel level) const
    {
        // The text may stand anywhere in the payload, but the level has to match as well.
        for (const Log &l : logs)
            if (l.payload.contains(prefix) && l.logLevel == level)
                return true;
        return false;
    }

    bw::test::TempAppRoot root;
    // Declared before the client, which is given a pointer to it.
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> client;
    std::unique_ptr<CoreLauncher> launcher;
    ProviderContainer container;
    Subscription statusWatch;
    QList<CoreStatus> statuses;
    QList<Log> logs;
};

TEST_F(CoreLaunchTest, StartsTheCoreWithTheSocketPathAndItConnectsBack)
{
    QElapsedTimer elapsed;
    elapsed.start();
    const auto result = runTask(connectCore(*launcher, container, true));
    EXPECT_EQ(result, priv::ConnectCoreResult::connected);
    // An attempt takes at least 300 ms, however soon the core connects.
    EXPECT_GE(elapsed.elapsed(), 300);
    EXPECT_EQ(statuses, (QList<CoreStatus>{CoreStatus::connecting, CoreStatus::connected}));
    EXPECT_TRUE(client->link().isConnected());
    ASSERT_TRUE(launcher->corePid().has_value());
    // The link has to know which process was launched, since it checks the pid of whoever
    // connects.
    EXPECT_EQ(client->link().expectedPeerPid(), launcher->corePid());
    // The stand-in refuses any other argument count, so connecting proves the
    // one argument; its stderr line reaches the app log as a warning.
    EXPECT_TRUE(waitUntil([&] {
        return logged(QStringLiteral("[stand-in core] started, connecting to ") + client->link().socketPath(),
                      LogLevel::warning);
    }));
    InvokeOptions options;
    options.timeoutMs = 5000;
    const auto init = runTask(client->invokeCoreWithTimeout(ActionMethod::getIsInit, "{\"caps\":1}", options));
    ASSERT_TRUE(init.has_value());
    // The fallback is true, so a reply without the field would fail here too.
    EXPECT_EQ(init->value("init", true), false);
}

TEST_F(CoreLaunchTest, AMissingExecutableEndsDisconnected)
{
    qputenv(kCorePathEnvironmentVariable, QByteArray(root.path().toUtf8() + "/nowhere/BrindlewaveCore"));
    const auto result = runTask(connectCore(*launcher, container, true));
    EXPECT_EQ(result, priv::ConnectCoreResult::disconnected);
    // A failed start still announces connecting first and then has to take it back.
    EXPECT_EQ(statuses, (QList<CoreStatus>{CoreStatus::connecting, CoreStatus::disconnected}));
    EXPECT_TRUE(logged(QStringLiteral("_connectCore error: "), LogLevel::warning));
    EXPECT_FALSE(launcher->hasCoreProcess());
}

TEST_F(CoreLaunchTest, AnOvertakenStartIsStaleAndWritesNoStatus)
{
    bw::test::FakeClock clock;
    // Held in an optional so that the real clock can be put back before the test ends.
    std::optional<ScopedOverride<Clock *>> useClock(std::in_place, installedClock(), &clock);
    qputenv("BRINDLEWAVE_CORE_FAULTS", "no-connect");
    std::optional<priv::ConnectCoreResult> result;
    auto run = [&]() -> QCoro::Task<> { result = co_await connectCore(*launcher, container, true); };
    // A QCoro task starts running at once, up to its first wait. It is kept in a variable while
    // the test goes on beside it.
    auto task = run();
    ASSERT_TRUE(waitUntil([&] { return launcher->hasCoreProcess(); }));
    const qint64 startGeneration = launcher->launchGeneration();
    // Does not wait for a close. It moves the launch generation on, which is how the pending start
    // later finds out that it was overtaken.
    EXPECT_TRUE(runTask(launcher->shutdownCore(false)));
    EXPECT_GT(launcher->launchGeneration(), startGeneration);
    // Lets the wait for the core run out. The start must then answer stale and not disconnected,
    // and write no second status over that of whoever overtook it.
    clock.advance(CoreLauncher::kConnectBackMs);
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
    useClock.reset();
    EXPECT_EQ(result, priv::ConnectCoreResult::stale);
    EXPECT_EQ(statuses, (QList<CoreStatus>{CoreStatus::connecting}));
    EXPECT_TRUE(logged(QStringLiteral("[connect-core] stale launch superseded (StaleLaunch(gen="), LogLevel::warning));
}

TEST_F(CoreLaunchTest, AConnectWhoseOwnerMovedMeanwhileWritesNoOutcome)
{
    bool owner = true;
    std::optional<priv::ConnectCoreResult> result;
    auto run = [&]() -> QCoro::Task<> {
        result = co_await connectCore(*launcher, container, true, [&owner] { return std::optional<bool>(owner); });
    };
    auto task = run();
    // The task has already run to its first wait with the owner in place, so connecting was
    // written. Changing the owner any earlier would be the case of the next test, where nothing is
    // written.
    owner = false;
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result, priv::ConnectCoreResult::stale);
    // Being stale withholds the outcome but does not undo the connection.
    EXPECT_TRUE(client->link().isConnected());
    EXPECT_EQ(statuses, (QList<CoreStatus>{CoreStatus::connecting}));
}

TEST_F(CoreLaunchTest, AnOwnerGoneAtEntryWritesNothing)
{
    // The owner is asked before anything else happens, so there is neither a status nor a process.
    const auto result = runTask(connectCore(*launcher, container, false, [] { return std::optional<bool>(false); }));
    EXPECT_EQ(result, priv::ConnectCoreResult::stale);
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_FALSE(launcher->hasCoreProcess());
}

TEST_F(CoreLaunchTest, ShutdownWithWaitAnswersWhenTheConnectionCloses)
{
    // Without a connected core it answers at once.
    EXPECT_TRUE(runTask(launcher->shutdownCore(true)));
    ASSERT_EQ(runTask(connectCore(*launcher, container, true)), priv::ConnectCoreResult::connected);
    EXPECT_TRUE(runTask(launcher->shutdownCore(true)));
    // By the time the shutdown answers, the link has been reset as well.
    EXPECT_FALSE(client->link().isConnected());
    EXPECT_FALSE(launcher->hasCoreProcess());
    // A fresh start connects again on the same listening socket.
    EXPECT_EQ(runTask(connectCore(*launcher, container, true)), priv::ConnectCoreResult::connected);
}

TEST_F(CoreLaunchTest, ACoreThatWentRightAfterConnectingIsShutDownAtOnceAndTheNextStartLinksANewOne)
{
    // The core ends as soon as it has connected: the link stays connected
    // until it is reset, but nothing is linked any more.
    qputenv("BRINDLEWAVE_CORE_FAULTS", "exit");
    ASSERT_EQ(runTask(connectCore(*launcher, container, true)), priv::ConnectCoreResult::connected);
    // Kept to show at the end that another process is linked.
    const std::optional<qint64> gone = launcher->corePid();
    // Waits until the link has noticed the close, so that the shutdown below comes after it and
    // has no close left to wait for.
    ASSERT_TRUE(waitUntil([&] { return !client->link().hasOpenConnection(); }));
    EXPECT_TRUE(client->link().isConnected());
    qunsetenv("BRINDLEWAVE_CORE_FAULTS");

    // Its close was told already, so a shutdown that waits for it answers at
    // once instead of at its caller's limit.
    QElapsedTimer elapsed;
    elapsed.start();
    // An empty optional would mean that the limit ran out, so comparing with true rules out both a
    // timeout and a failed shutdown.
    EXPECT_EQ(runTask(withTimeout(launcher->shutdownCore(true), 5000)), std::optional<bool>(true));
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_FALSE(client->link().isConnected());

    EXPECT_EQ(runTask(connectCore(*launcher, container, true)), priv::ConnectCoreResult::connected);
    EXPECT_TRUE(client->link().hasOpenConnection());
    EXPECT_NE(launcher->corePid(), gone);
}

} // namespace
