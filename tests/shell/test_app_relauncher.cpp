// The relauncher's shells run for real: /bin/sh, the open and osascript
// stand-ins, and a child process standing in for the copy that must end first.

#include "shell/app_relauncher.h"

#include "core/app_directories.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/tool_locator.h"

#include "../standins/test_macos_fixture.h"
#include "support/fake_process_runner.h"
#include "support/run_task.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <stdexcept>

using namespace bw;
using namespace bw::test;

namespace {

// A wait of 30 polls at 50 ms gives up after about 1.5 seconds, which keeps the real shell runs
// short but leaves room for a child that ends within half a second.
constexpr HandOverTiming kFast{.waitCount = 30, .waitSleepMs = 50, .openAttempts = 3, .retrySleepMs = 50};

class RelauncherTest : public MacosToolsTest
{
protected:
    void SetUp() override
    {
        MacosToolsTest::SetUp();
        // Both hooks are process-wide and capture this, so TearDown must clear them before the
        // fixture's members go away.
        setAppLogListSink([this](const Log &record) { logs.append(record.payload); });
        setExitProcessHook([this](int status) { exits.append(status); });
    }
    void TearDown() override
    {
        setExitProcessHook({});
        setAppLogListSink({});
        // A test that failed early may leave its 30-second sleep running. It is killed and waited
        // for here, so that it does not outlive its test.
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
        MacosToolsTest::TearDown();
    }

    qint64 startChild(const QString &seconds)
    {
        child.start(QStringLiteral("/bin/sleep"), {seconds});
        // EXPECT is used because ASSERT macros return without a value and cannot stand in a
        // function that returns one. A failed start therefore goes on and hands back the pid of a
        // process that is not running.
        EXPECT_TRUE(child.waitForStarted());
        return child.processId();
    }

    // The argument lists of the stand-in's calls to tool, in order.
    QList<QStringList> callsTo(const std::string &tool) const
    {
        QList<QStringList> calls;
        for (const Json &line : invocations()) {
            if (line["tool"] != tool)
                continue;
            QStringList argv;
            for (const Json &a : line["argv"])
                argv.append(QString::fromStdString(a.get<std::string>()));
            calls.append(argv);
        }
        return calls;
    }

    bool logged(const QString &part) const
    {
        return std::any_of(logs.cbegin(), logs.cend(), [&](const QString &l) { return l.contains(part); });
    }

    ProcessResult runScript(const QString &script) { return run(toolPath(Tool::Sh), {QStringLiteral("-c"), script}, 20000); }

    // The open stand-in opens only what exists.
    QString bundleAt(const QString &name) const
    {
        // Creating the inner directory creates the bundle directory around it. Both lie in the
        // fixture's temporary directory and go away with it.
        const QString path = dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path + QStringLiteral("/Contents/MacOS")));
        return path;
    }

    QProcess child;
    QStringList logs;
    QList<int> exits;
    QTemporaryDir dir;
};

TEST_F(RelauncherTest, HandOverWaitsForThePidThenOpensThePathAsOneArgument)
{
    // Quotes, a command substitution and a backtick must reach open as text.
    const QString bundle = bundleAt(QStringLiteral("It's $(touch pwned) `touch pwned2`.app"));
    // The child ends after 0.4 seconds, roughly eight polls of 50 ms, well inside the 30 that
    // kFast allows. The script therefore has to wait, but does not run out of tries.
    const qint64 pid = startChild(QStringLiteral("0.4"));
    const ProcessResult result = runScript(buildRestartToBundleScript(bundle, pid, kFast));
    ASSERT_EQ(result.exitCode, 0) << err(result);
    EXPECT_EQ(child.state(), QProcess::NotRunning);

    // One call with one argument is the whole expectation. Word splitting at the spaces, or an
    // expanded substitution, would change the list.
    EXPECT_EQ(callsTo("open"), QList<QStringList>{{bundle}});
    EXPECT_TRUE(callsTo("osascript").isEmpty());
    // An executed touch would create its file in the shell's working directory, so the relative
    // names are looked up first and the bundle's own directory afterwards.
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned2")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned"))));
}

TEST_F(RelauncherTest, HandOverGuidesTheUserWhenTheOldCopyOutlivesTheWaitOrOpenKeepsFailing)
{
    const QString bundle = bundleAt(QStringLiteral("Brindlewave.app"));
    const QList<QStringList> dialog{{QStringLiteral("-e"), handOverDialogScript()}};
    {
        SCOPED_TRACE("outlives the wait");
        // The child sleeps for 30 seconds against a wait of 3 polls at 50 ms, about 150 ms, so the
        // pid is still alive when the script gives up.
        const qint64 pid = startChild(QStringLiteral("30"));
        HandOverTiming shortWait = kFast;
        shortWait.waitCount = 3;
        ASSERT_EQ(runScript(buildRestartToBundleScript(bundle, pid, shortWait)).exitCode, 0);
        // The bundle is only revealed with -R. A plain open call would show up as a list holding
        // just the bundle and fail the comparison.
        EXPECT_EQ(callsTo("open"), (QList<QStringList>{{QStringLiteral("-R"), bundle}}));
        EXPECT_EQ(callsTo("osascript"), dialog);
        child.kill();
        child.waitForFinished();
    }
    // Both blocks compare complete call lists, so the calls of the first must be dropped before
    // the second begins.
    ASSERT_EQ(ctl({QStringLiteral("clear-log")}).exitCode, 0);
    {
        SCOPED_TRACE("open fails three times");
        set("/open/failFirst", 3);
        // The child has been reaped, and QProcess reports pid 0 when nothing is running, so the
        // script is given 100000, a number above the pids macOS hands out. It goes straight on to
        // opening the bundle.
        ASSERT_EQ(runScript(buildRestartToBundleScript(bundle, child.processId() + 100000, kFast)).exitCode, 0);
        // failFirst equals openAttempts, so all three tries are used up. The fourth call is the
        // reveal that comes with the dialog.
        EXPECT_EQ(callsTo("open"), (QList<QStringList>{{bundle}, {bundle}, {bundle}, {QStringLiteral("-R"), bundle}}));
        EXPECT_EQ(callsTo("osascript"), dialog);
    }
    // The message tells the user that the installed copy has been located, which matches the open
    // -R call expected in both blocks.
    EXPECT_TRUE(handOverDialogScript().startsWith(
        QStringLiteral("display dialog \"未能自动打开,已为您定位安装好的副本,双击图标即可打开。\" buttons {\"好\"}")));
}

TEST_F(RelauncherTest, RestartStartsTheNewCopyOnlyAfterThisProcessIsGone)
{
    const QString bundle = bundleAt(QStringLiteral("Brindlewave.app"));
    // The child plays the running app: its pid is what the hooks report, and the exit hook below
    // ends it.
    const qint64 pid = startChild(QStringLiteral("30"));
    bool openBeforeExit = true;
    RelauncherHooks hooks;
    hooks.timing = kFast;
    hooks.pid = [pid] { return pid; };
    // The bundle is found from the executable's path: from
    // ".../Brindlewave.app/Contents/MacOS/Brindlewave" the expected argument is
    // ".../Brindlewave.app".
    hooks.executablePath = [bundle] { return bundle + QStringLiteral("/Contents/MacOS/Brindlewave"); };
    // The references it captures stay valid because runTask finishes the task before the test's
    // locals are destroyed. The 400 ms pause spans about eight polls of the waiting shell.
    hooks.exitApp = [&]() -> QCoro::Task<void> {
        // The staged exit takes a while; the new copy must not start meanwhile.
        co_await bw::clock().sleep(400);
        // This is read just before the kill, so true would mean that open ran while the old pid
        // was still alive.
        openBeforeExit = !callsTo("open").isEmpty();
        child.kill();
    };
    AppRelauncher relauncher(hooks);
    runTask(relauncher.restartApp());

    EXPECT_FALSE(openBeforeExit);
    // The shell runs detached, so its open call may come after restartApp has returned and has to
    // be polled for.
    ASSERT_TRUE(waitUntil([&] { return !callsTo("open").isEmpty(); }));
    EXPECT_EQ(callsTo("open"), (QList<QStringList>{{QStringLiteral("-n"), bundle}}));
    EXPECT_TRUE(logged(QStringLiteral("[app-relauncher] desktop restart via Process.start(") + toolPath(Tool::Open) +
                       QStringLiteral(", [-n, ") + bundle + QStringLiteral("], detached)")));
    // The exit-process hook is the fallback for an exit that throws. This one returned normally,
    // so the hook must stay unused.
    EXPECT_TRUE(exits.isEmpty());
}

TEST_F(RelauncherTest, RestartWithoutBundleFailedStartAndThrowingExit)
{
    FakeProcessRunner runner;
    // The cast gives the override the base pointer type that the installed slot uses. From here to
    // the end of the test, starts are recorded instead of run.
    const ScopedOverride useRunner(installedProcessRunner(), static_cast<ProcessRunner *>(&runner));
    int exitCalls = 0;
    RelauncherHooks hooks;
    hooks.pid = [] { return qint64(4242); };
    hooks.executablePath = [] { return QStringLiteral("/opt/brindlewave/brindlewave"); };
    hooks.exitApp = [&]() -> QCoro::Task<void> {
        ++exitCalls;
        co_return;
    };
    {
        SCOPED_TRACE("no bundle: the executable itself, after the wait");
        AppRelauncher relauncher(hooks);
        runTask(relauncher.restartApp());
        ASSERT_EQ(runner.calls().size(), 1);
        const FakeProcessCall &call = runner.calls().first();
        EXPECT_TRUE(call.detached);
        EXPECT_EQ(call.program, toolPath(Tool::Sh));
        EXPECT_TRUE(call.arguments.value(1).contains(QStringLiteral("kill -0 4242")));
        // The path is single-quoted for the shell, and exec replaces the shell with the app, so no
        // shell stays behind as its parent.
        EXPECT_TRUE(call.arguments.value(1).endsWith(QStringLiteral("exec '/opt/brindlewave/brindlewave'\n")));
        EXPECT_TRUE(logged(QStringLiteral("[app-relauncher] macOS bundle path not resolvable from "
                                          "/opt/brindlewave/brindlewave; falling back to direct binary spawn")));
        EXPECT_EQ(exitCalls, 1);
    }
    {
        SCOPED_TRACE("the start fails: still exits");
        runner.onProgram(toolPath(Tool::Sh), FakeProcessReply::notFound());
        AppRelauncher relauncher(hooks);
        runTask(relauncher.restartApp());
        EXPECT_TRUE(logged(QStringLiteral(" (degrading to exit-only; user will manually reopen)")));
        // The count goes from 1 to 2: the app exits although no successor could be started.
        EXPECT_EQ(exitCalls, 2);
        // restartToBundle reports the failed start to its caller, where restartApp goes on to
        // exit.
        EXPECT_FALSE(relauncher.restartToBundle(QStringLiteral("/Applications/Brindlewave.app")));
        EXPECT_TRUE(logged(QStringLiteral("[app-relauncher] restart-to-bundle spawn failed → fail-open in place "
                                          "(NOT exiting): ")));
    }
    {
        SCOPED_TRACE("a throwing exit ends the process with 0");
        // The unreachable co_return keeps the lambda a coroutine. Without it the body would be an
        // ordinary function that throws at the call, not when the task is awaited.
        hooks.exitApp = []() -> QCoro::Task<void> {
            throw std::runtime_error("exit broke");
            co_return;
        };
        AppRelauncher relauncher(hooks);
        runTask(relauncher.restartApp());
        EXPECT_EQ(exits, QList<int>{0});
        runTask(relauncher.closeOnly());
        // closeOnly meets the same throwing exit and takes the same fallback, which adds the
        // second 0.
        EXPECT_EQ(exits, (QList<int>{0, 0}));
        EXPECT_TRUE(logged(QStringLiteral("[app-relauncher] close-only (no relaunch) requested")));
        EXPECT_TRUE(logged(QStringLiteral("[app-relauncher] closeOnly handleExit threw: ")));
    }
}

} // namespace
