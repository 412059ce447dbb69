// The staged exit: its order, its deadlines and the owner-marker rule on a
// fake clock, and the core's end against the real stand-in core.

#include "controller/app_controller_init.h"
#include "controller/staged_exit.h"
#include "core/app_directories.h"
#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_launch.h"
#include "core/core_link.h"
#include "core/core_socket_path.h"
#include "models/records/app_log.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "support/core_test_peer.h"
#include "support/fake_clock.h"
#include "support/fake_process_runner.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "system_proxy/proxy_inspector.h"
#include "system_proxy/proxy_owner.h"
#include "support/build_paths.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {

using namespace bw;
using bw::test::FakeClock;
using bw::test::runTask;
using bw::test::waitUntil;

// A step that never ends.
QCoro::Task<void> hangs(OneShot<bool> never)
{
    // The fixture holds this one-shot and no test completes it, so a step that waits here can be
    // left behind only by a deadline of the exit.
    co_await never;
}

// Lets a test see whether its own exitApp call has returned: the flag is set only after the
// awaited exit ended. Both arguments are references, so they have to outlive the coroutine.
QCoro::Task<void> exitAndMark(StagedExit &exit, bool &done)
{
    co_await exit.exitApp();
    done = true;
}

// The recorded steps and the chosen log lines go into one list, events, so a single comparison
// checks the order of both together. Time moves only when a test advances the fake clock.
class StagedExitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Keeps lines that contain "[exit]" or end in " exit" and prefixes them with "log:" to set
        // them apart from step names. The sink is process-wide and captures this, which is why
        // TearDown has to take it out again.
        setAppLogListSink([this](const Log &l) {
            if (l.payload.contains(QLatin1String("[exit]")) || l.payload.endsWith(QLatin1String(" exit")))
                events.append(QStringLiteral("log:") + l.payload);
        });
    }
    void TearDown() override { setAppLogListSink({}); }

    // Chooses which steps misbehave. With all flags false each step is present and ends at once.
    struct Faults
    {
        bool clearHangs = false;
        bool dnsHangs = false;
        bool coreHangs = false;
        bool coreFails = false;
        bool trayHangs = false;
        bool noTray = false;
    };

    // Builds a full set of steps that only record their names, with the chosen faults put in. The
    // lambdas capture the fixture, so a StagedExit made from them must not outlive it.
    ExitSteps steps(const Faults &f)
    {
        auto note = [this](const char *name) { return [this, name] { events.append(QString::fromLatin1(name)); }; };
        auto task = [this](const char *name, bool hang) {
            return [this, name, hang]() -> QCoro::Task<void> {
                // The name is recorded before the hang, so a step that hangs still shows up as
                // started.
                events.append(QString::fromLatin1(name));
                if (hang)
                    co_await hangs(never);
            };
        };
        ExitSteps s;
        s.disableRecovery = note("disableRecovery");
        s.showWindow = note("showWindow");
        s.pushExitOverlay = note("overlay");
        s.clearSystemProxy = task("clearSystemProxy", f.clearHangs);
        s.restoreDns = task("restoreDns", f.dnsHangs);
        if (f.coreFails) {
            s.destroyCore = [this]() -> QCoro::Task<void> {
                events.append(QStringLiteral("destroyCore"));
                throw std::runtime_error("no current core link");
                // Not reached, but it makes the lambda a coroutine. The exception is then stored
                // in the task and comes out where the task is awaited, instead of at the call.
                co_return;
            };
        } else {
            s.destroyCore = task("destroyCore", f.coreHangs);
        }
        s.clearOwnerMarker = note("clearOwnerMarker");
        // With noTray the member stays an empty function, which is the form of a missing step that
        // the exit has to skip.
        if (!f.noTray)
            s.destroyTray = task("destroyTray", f.trayHangs);
        s.closeLogSink = note("closeLogSink");
        s.clearRunAliveMarker = task("clearRunAliveMarker", false);
        s.clearRunAliveMarkerNow = note("clearRunAliveMarkerNow");
        s.endProcess = [this] {
            // The time counts from the fixture's start, not from the exit request. An exit
            // requested at once and ended right after the overlay pause records "end@80".
            events.append(QStringLiteral("end@%1").arg(clock.monotonicMs() - start));
            ++ends;
        };
        return s;
    }

    // The order of these members matters: the override and start both use clock, and as members
    // are destroyed in reverse, the override is lifted while the clock still exists.
    FakeClock clock;
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    const qint64 start = clock.monotonicMs();
    OneShot<bool> never;
    QStringList events;
    int ends = 0;
};

TEST_F(StagedExitTest, TwoRequestsRunTheSequenceOnceInItsOrder)
{
    StagedExit exit(steps({}));
    bool firstDone = false, secondDone = false;
    auto first = exitAndMark(exit, firstDone);
    // This request arrives while the first run is still in its overlay pause. It has to join that
    // run; a second sequence would put the three opening steps into events twice.
    auto second = exitAndMark(exit, secondDone);
    // Nothing blocking runs before the overlay's pause.
    EXPECT_EQ(events, (QStringList{"disableRecovery", "showWindow", "overlay"}));
    // No step hangs here, so this one advance carries the run from the pause through to
    // endProcess, with no further time passing: hence "end@80".
    clock.advance(StagedExit::kOverlayPauseMs);
    EXPECT_TRUE(firstDone);
    EXPECT_TRUE(secondDone);
    EXPECT_EQ(events, (QStringList{"disableRecovery", "showWindow", "overlay", "clearSystemProxy", "restoreDns",
                                   "destroyCore", "clearOwnerMarker", "destroyTray", "log:[APP] exit", "closeLogSink",
                                   "clearRunAliveMarker", "end@80"}));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(exit.networkRestoredInTime(), true);
    // A third request after the end waits for the same finished run.
    runTask(exit.exitApp());
    EXPECT_EQ(ends, 1);
    // The hard limit never fires once the sequence ended in time.
    clock.advance(StagedExit::kHardExitMs);
    EXPECT_EQ(ends, 1);
}

TEST_F(StagedExitTest, DeadlinesKeepTheOrderAndTheMarkerStaysWhenTheNetworkOverran)
{
    struct Case
    {
        const char *name;
        Faults faults;
        QStringList lines; // the [exit] lines in order
        // Expected to be true only where both network steps ended in time. A failing core does not
        // matter for it, as the third case shows.
        bool markerCleared;
        // Milliseconds from this case's exit request to the end of the process.
        qint64 endAt;
        bool hardExit;
    };
    const QString stage1 = QStringLiteral("log:[APP] [exit] stage1 (network restore) deadline: TimeoutException after 4000 ms");
    const QString stage2 = QStringLiteral("log:[APP] [exit] stage2 (core kill) deadline: TimeoutException after 6000 ms");
    const QString destroyError = QStringLiteral("log:[APP] [exit] core destroy error: no current core link");
    const QString exitLine = QStringLiteral("log:[APP] exit");
    const QString hard = QStringLiteral("log:[APP] [exit] hard-exit fallback fired");
    // The times add up from the 80 ms pause and the stage deadlines: 80 + 4000 + 6000 = 10080 when
    // both stages overrun, 80 + 4000 = 4080 when only the network does. A core that fails costs no
    // time. In the last case the stages are over at 10080, the tray then hangs, and the hard limit
    // ends the run at 12000 before the normal exit line is logged.
    const std::vector<Case> cases = {
        {"clear and core hang", {.clearHangs = true, .coreHangs = true}, {stage1, stage2, exitLine}, false, 10080,
         false},
        {"only the DNS restore hangs", {.dnsHangs = true}, {stage1, exitLine}, false, 4080, false},
        {"no core was ever started", {.coreFails = true}, {destroyError, exitLine}, true, 80, false},
        {"everything hangs, the tray too", {.clearHangs = true, .coreHangs = true, .trayHangs = true},
         {stage1, stage2, hard}, false, 12000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the fixture, so the list and the counter start afresh while the clock
        // runs on. The second case begins at 10080, for example, and is expected to record
        // end@14160.
        events.clear();
        ends = 0;
        const qint64 begin = clock.monotonicMs();
        StagedExit exit(steps(c.faults));
        auto running = exit.exitApp();
        // Jumps from one pending timer to the next until endProcess ran. It also stops when no
        // timer is left, so an exit that got stuck fails the check below instead of looping
        // forever.
        while (ends == 0 && clock.advanceToNext()) {
        }
        ASSERT_EQ(ends, 1);
        QStringList lines;
        for (const QString &e : std::as_const(events))
            if (e.startsWith(QLatin1String("log:")))
                lines.append(e);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(events.contains(QStringLiteral("clearOwnerMarker")), c.markerCleared);
        // The immediate variant of clearing the run-alive marker belongs to the hard exit alone; a
        // normal end uses the awaited step.
        EXPECT_EQ(events.contains(QStringLiteral("clearRunAliveMarkerNow")), c.hardExit);
        EXPECT_EQ(events.last(), QStringLiteral("end@%1").arg(begin - start + c.endAt));
        // The core is always asked to go, whatever stage 1 did.
        EXPECT_TRUE(events.contains(QStringLiteral("destroyCore")));
    }
}

// Four steps are left empty. The pause is kept even without an overlay, so the end still falls at
// 80, and the owner marker is still cleared because the rest of the network stage ended in time.
TEST_F(StagedExitTest, StepsThatAreMissingAreSkipped)
{
    ExitSteps s = steps({.noTray = true});
    s.showWindow = {};
    s.pushExitOverlay = {};
    s.clearSystemProxy = {};
    StagedExit exit(std::move(s));
    auto running = exit.exitApp();
    clock.advance(StagedExit::kOverlayPauseMs);
    EXPECT_EQ(events, (QStringList{"disableRecovery", "restoreDns", "destroyCore", "clearOwnerMarker",
                                   "log:[APP] exit", "closeLogSink", "clearRunAliveMarker", "end@80"}));
}

// The core's end against the real stand-in core.
class DestroyCoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv(kCorePathEnvironmentVariable, bw::test::coreProgram().toUtf8());
        makeLink();
    }
    // A fresh link: the destruction removes the socket file of the old one.
    void makeLink()
    {
        // Client and launcher were both built on a reference to the ipc client, so that one is
        // destroyed last.
        launcher.reset();
        client.reset();
        ipc.reset();
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        // The core connects to this socket, so the link has to be listening before a test starts
        // one.
        ASSERT_TRUE(waitUntil([&] { return ipc->link().isListening(); }));
        client = std::make_unique<CoreClient>(*ipc);
        launcher = std::make_unique<CoreLauncher>(*ipc);
        client->setLauncher(launcher.get());
    }
    void TearDown() override
    {
        launcher.reset();
        client.reset();
        ipc.reset();
        // Environment variables belong to the whole process and would otherwise reach the tests
        // that run after this one.
        qunsetenv(kCorePathEnvironmentVariable);
        qunsetenv("BRINDLEWAVE_CORE_FAULTS");
    }

    // Signal 0 delivers nothing and only asks whether the process exists. A process that has ended
    // but has not been reaped still counts as existing, so callers poll this instead of asking
    // once.
    static bool processGone(qint64 pid) { return ::kill(pid_t(pid), 0) != 0; }

    bw::test::TempAppRoot root;
    CoreInvokeHealth health;
    ProviderContainer container;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<CoreLauncher> launcher;
};

TEST_F(DestroyCoreTest, AHealthyAndAHungCoreAreBothGoneAfterwards)
{
    for (const bool hung : {false, true}) {
        SCOPED_TRACE(hung);
        // Set before connectCore, because a process gets its environment when it starts; the
        // healthy round has to remove the variable again.
        if (hung)
            qputenv("BRINDLEWAVE_CORE_FAULTS", "linger");
        else
            qunsetenv("BRINDLEWAVE_CORE_FAULTS");
        makeLink();
        ASSERT_EQ(runTask(connectCore(*launcher, container, true)), priv::ConnectCoreResult::connected);
        // The socket path and the pid are read while the core is up, as the checks after the
        // destruction still need them.
        const QString socketFile = ipc->link().socketPath();
        const std::optional<qint64> pid = launcher->corePid();
        ASSERT_TRUE(pid.has_value());
        QList<Log> logs;
        setAppLogListSink([&logs](const Log &l) { logs.append(l); });
        // A short orderly part: the hung core is killed as the part ends.
        runTask(destroyCore(*client, *launcher, 300));
        // The sink refers to the local list, so it has to be gone before logs goes out of scope.
        setAppLogListSink({});
        EXPECT_TRUE(waitUntil([&] { return processGone(*pid); }));
        EXPECT_FALSE(launcher->hasLingeringCore());
        EXPECT_FALSE(QFileInfo::exists(socketFile));
        const bool killed = std::any_of(logs.begin(), logs.end(), [](const Log &l) {
            return l.payload.contains(QStringLiteral("still running after its shutdown — SIGKILL"));
        });
        // The kill line must appear for the hung core and must be absent for the healthy one,
        // which shows that the healthy core went by itself within the 300 ms.
        EXPECT_EQ(killed, hung);
    }
}

TEST_F(DestroyCoreTest, WithoutACoreItFailsAtOnce)
{
    // No core was started on this link, so the task ends with an exception, which caughtFailureOf
    // turns into a value to check. The coreFails fault above imitates this case.
    const bw::test::Caught caught = runTask(bw::test::caughtFailureOf(destroyCore(*client, *launcher)));
    EXPECT_TRUE(caught.error);
}

// The app's own exit: the runtime's steps over a runner whose networksetup
// hangs and a core peer that never answers, on the exit's own seam.
class RuntimeExitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv(kCorePathEnvironmentVariable, bw::test::coreProgram().toUtf8());
        AppDirectories::resetForTesting();
        // The owner marker is there from the start, so each test can tell from its presence
        // afterwards whether the exit kept or cleared it.
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kProxyOwnerMarkerKey), QStringLiteral("ours")));
        // Sends the clear step through clearAllSystemProxies, whose networksetup calls land in the
        // fake runner. The reply set there decides whether the network stage ends in time.
        shell.clearSystemProxy = []() -> QCoro::Task<void> { (void)co_await clearAllSystemProxies(); };
        setAppLogListSink([this](const Log &l) {
            if (l.payload.contains(QLatin1String("[exit]")) || l.payload == QLatin1String("[APP] exit"))
                lines.append(l.payload);
        });
    }
    void TearDown() override
    {
        // The runtime goes first, while the sink, the directories and the environment it was built
        // with are still in place.
        runtime.reset();
        setAppLogListSink({});
        AppDirectories::resetForTesting();
        qunsetenv(kCorePathEnvironmentVariable);
    }

    bw::test::TempAppRoot root;
    bw::test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    bw::test::ScopedFakeProcessRunner runner;
    ExitShellSteps shell;
    const ScopedOverride<ExitShellSteps *> useShell{installedExitShellSteps(), &shell};
    ProviderContainer container;
    std::unique_ptr<AppControllerRuntime> runtime;
    QStringList lines;
    int quits = 0;
};

TEST_F(RuntimeExitTest, AHangingClearStillEndsInTimeAndKeepsTheOwnerMarker)
{
    runner->onProgram(QString::fromLatin1(kNetworksetupPath), bw::test::FakeProcessReply::hangs());
    AppControllerInitHooks hooks;
    // Counts the request to quit instead of ending the test process.
    hooks.quit = [this] { ++quits; };
    runtime = std::make_unique<AppControllerRuntime>(container, std::move(hooks));
    const QString marker = runAliveMarkerPath();
    ASSERT_FALSE(marker.isEmpty());
    // The file is created up front, so its absence at the end proves that the exit removed it.
    ASSERT_TRUE(ensurePrivateFile(marker, true));
    bw::test::CoreTestPeer peer;
    peer.setSilent(true);
    ASSERT_TRUE(peer.connectTo(runtime->client().ipc().link().socketPath()));
    ASSERT_TRUE(waitUntil([&] { return runtime->client().isCoreConnected(); }));

    // The core link keeps the real clock; the exit runs on the fake one.
    FakeClock clock;
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    const qint64 start = clock.monotonicMs();
    // The first request is started and left pending while the second is driven to its end. One
    // quit for both shows that they shared a run.
    auto first = runtime->exitApp();
    bw::test::runTaskWithFakeClock(clock, runtime->exitApp());
    EXPECT_EQ(quits, 1);
    // Only an upper bound: it shows that the sequence ended by itself and not through the hard
    // limit.
    EXPECT_LT(clock.monotonicMs() - start, StagedExit::kHardExitMs);
    // The count is left open because other exit lines may stand between the network deadline,
    // which comes first, and the final line.
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("[APP] [exit] stage1 (network restore) deadline: ")));
    EXPECT_EQ(lines.last(), QStringLiteral("[APP] exit"));
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QLatin1String("core destroy error")));
    EXPECT_TRUE(peer.waitForDisconnected());
    // The network may still point at us: the next start settles it.
    EXPECT_TRUE(prefs.contains(QString::fromLatin1(kProxyOwnerMarkerKey)));
    EXPECT_FALSE(QFile::exists(marker));
    // No DNS command ran: nothing was ever saved.
    for (const QStringList &args : runner->callsTo(QString::fromLatin1(kNetworksetupPath)))
        EXPECT_NE(args.value(0), QStringLiteral("-setdnsservers"));
}

TEST_F(RuntimeExitTest, WithoutACoreTheExitGoesOnAndClearsTheMarkerAfterATimelyRestore)
{
    // The networksetup calls succeed at once, so the network stage ends in time and the owner
    // marker may go, although the core step fails.
    runner->onProgram(QString::fromLatin1(kNetworksetupPath), bw::test::FakeProcessReply::ok());
    AppControllerInitHooks hooks;
    hooks.quit = [this] { ++quits; };
    runtime = std::make_unique<AppControllerRuntime>(container, std::move(hooks));
    FakeClock clock;
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    bw::test::runTaskWithFakeClock(clock, runtime->exitApp());
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("[APP] [exit] core destroy error: no current core link"),
                                  QStringLiteral("[APP] exit")}));
    EXPECT_FALSE(prefs.contains(QString::fromLatin1(kProxyOwnerMarkerKey)));
}

} // namespace
