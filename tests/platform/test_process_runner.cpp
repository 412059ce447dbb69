/*
 * Tests running child processes in two halves: the system runner starts real programs, mostly
 * through /bin/sh, while the fake runner answers from scripted replies and, for delays, a fake
 * clock. In both, a request goes to run() and a helper drives the returned task to its result,
 * which holds the exit code, the outputs and flags for the way it ended. Both report -2 for a
 * program that did not start and -1 for a time-out. Between the halves, one test checks that an
 * installed fake replaces the shared runner only for its scope.
 */
#include "platform/process_runner.h"
#include "platform/system_process_runner.h"
#include "support/fake_clock.h"
#include "support/fake_process_runner.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>


using namespace bw;

namespace {

// The script travels as a single argument to sh -c, so the shell does all the parsing. The default
// limit of five seconds keeps a stuck child from hanging the test run.
ProcessRequest shell(const QString &script, qint64 timeoutMs = 5000)
{
    ProcessRequest request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = {QStringLiteral("-c"), script};
    request.timeoutMs = timeoutMs;
    return request;
}

// A killed orphan may linger as a zombie until init reaps it; that counts as gone.
bool processAlive(qint64 pid)
{
    // The line reads like "123 (sleep) Z 1". The name may itself contain spaces or brackets, so
    // the search starts from the last bracket, here at index 10, and the state letter sits two
    // places on, at 12.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype afterName = line.lastIndexOf(')');
    // A line too short to hold a state counts as not alive.
    return afterName >= 0 && line.size() > afterName + 2 && line.at(afterName + 2) != 'Z';
}

} // namespace

TEST(SystemProcessRunner, CapturesExitCodeAndBothOutputs)
{
    SystemProcessRunner runner;
    struct Row
    {
        const char *name;
        ProcessRequest request;
        int exitCode;
        QByteArray out;
        QByteArray err;
    };
    ProcessRequest withInput = shell(QStringLiteral("tr a-z A-Z"));
    // tr reads until its input ends, so this row would run into its limit if the runner wrote the
    // text but left the pipe open.
    withInput.standardInput = "hello\n";
    ProcessRequest withEnv = shell(QStringLiteral("printf '%s' \"$BW_PROBE\""));
    withEnv.environment.insert(QStringLiteral("BW_PROBE"), QStringLiteral("x y"));
    ProcessRequest inDir = shell(QStringLiteral("pwd"));
    // The root directory has the same path everywhere and is no symlink, so pwd has one possible
    // answer.
    inDir.workingDirectory = QDir::rootPath();
    // Built without the shell helper on purpose of the check: a shell in between would run id and
    // treat b as a second command, while echo must print both arguments unchanged.
    ProcessRequest literalArgs;
    literalArgs.program = QStringLiteral("/bin/echo");
    literalArgs.arguments = {QStringLiteral("$(id)"), QStringLiteral("a;b")};

    const Row rows[] = {
        {"success with output", shell(QStringLiteral("echo out; echo err >&2")), 0, "out\n", "err\n"},
        {"a failing exit code", shell(QStringLiteral("echo nope >&2; exit 3")), 3, "", "nope\n"},
        {"standard input is fed and closed", withInput, 0, "HELLO\n", ""},
        {"no input means end of input", shell(QStringLiteral("cat; echo done")), 0, "done\n", ""},
        {"environment additions reach the child", withEnv, 0, "x y", ""},
        {"working directory", inDir, 0, "/\n", ""},
        {"arguments pass without a shell", literalArgs, 0, "$(id) a;b\n", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const ProcessResult result = test::runTask(runner.run(row.request));
        EXPECT_EQ(result.exitCode, row.exitCode);
        EXPECT_EQ(result.standardOutput, row.out);
        EXPECT_EQ(result.standardError, row.err);
        // An exit code of 3 is still an ordinary end, so none of the three flags may be set for
        // any row.
        EXPECT_FALSE(result.timedOut);
        EXPECT_FALSE(result.failedToStart);
        EXPECT_FALSE(result.crashed);
    }
}

TEST(SystemProcessRunner, ReportsStartFailuresAndCrashes)
{
    SystemProcessRunner runner;
    ProcessRequest missing;
    missing.program = QStringLiteral("/nonexistent/brindlewave-no-such-tool");
    const ProcessResult notStarted = test::runTask(runner.run(missing));
    EXPECT_TRUE(notStarted.failedToStart);
    EXPECT_EQ(notStarted.exitCode, -2);
    EXPECT_FALSE(notStarted.errorText.isEmpty());

    // $$ is the shell's own pid, so the started process itself dies from the signal. If only a
    // child of the shell died, the shell would normally report that as an ordinary exit code, 139
    // for this signal.
    const ProcessResult crashed = test::runTask(runner.run(shell(QStringLiteral("kill -SEGV $$"))));
    EXPECT_TRUE(crashed.crashed);
    EXPECT_EQ(crashed.exitCode, -1);
    EXPECT_FALSE(crashed.timedOut);
}

// The child ignores TERM (and so does the sleep it starts), so only the KILL
// after the grace ends it; the whole group goes, nothing is left behind.
TEST(SystemProcessRunner, AChildIgnoringTermIsKilledAtItsLimit)
{
    SystemProcessRunner runner;
    test::TempAppRoot root;
    const QString pidFile = root.path() + QStringLiteral("/grandchild.pid");
    QElapsedTimer real;
    real.start();
    // $! is the pid of the background sleep, saved to a file so the test can look for that process
    // later. The wait keeps the shell running until it is killed.
    const ProcessResult result = test::runTask(runner.run(shell(
        QStringLiteral("trap '' TERM; echo started; sleep 30 & echo $! > '%1'; wait").arg(pidFile), 300)));
    const qint64 elapsed = real.elapsed();
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitCode, -1);
    // The runner ended the child itself, so the result counts as a time-out and not as a crash,
    // and what was printed before the kill is kept.
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.standardOutput, "started\n");
    // The lower bound is the limit of 300 ms plus the grace, less 50 ms of tolerance, which shows
    // the grace was granted. The upper bound shows that nobody waited for the 30-second sleep.
    EXPECT_GE(elapsed, 300 + kProcessKillGraceMs - 50);
    EXPECT_LT(elapsed, 3000);

    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 grandchild = file.readAll().trimmed().toLongLong();
    ASSERT_GT(grandchild, 0);
    // Polled because the process may vanish slightly after the result arrives. If only the shell
    // were killed, the sleep would outlast these two seconds by far.
    EXPECT_TRUE(test::waitUntil([&] { return !processAlive(grandchild); }, 2000));
}

TEST(SystemProcessRunner, AChildHonouringTermEndsWithoutTheGrace)
{
    SystemProcessRunner runner;
    QElapsedTimer real;
    real.start();
    const ProcessResult result = test::runTask(runner.run(shell(QStringLiteral("sleep 30"), 200)));
    EXPECT_TRUE(result.timedOut);
    // Finishing before limit plus grace shows that the runner returns as soon as the child is gone
    // and does not sit out the grace.
    EXPECT_LT(real.elapsed(), 200 + kProcessKillGraceMs);
}

TEST(SystemProcessRunner, StartDetachedReturnsThePid)
{
    SystemProcessRunner runner;
    const auto pid = runner.startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")});
    ASSERT_TRUE(pid.has_value());
    EXPECT_GT(*pid, 0);
    // A failed start gives an empty optional, not a pid of zero or below.
    EXPECT_EQ(runner.startDetached(QStringLiteral("/nonexistent/brindlewave-no-such-tool"), {}), std::nullopt);
}

TEST(ProcessRunnerSeam, InstalledRunnerIsUsedUntilReset)
{
    // Compared by address below, so the very same runner must come back once the fake leaves its
    // scope.
    ProcessRunner &real = processRunner();
    {
        test::ScopedFakeProcessRunner fake;
        EXPECT_EQ(&processRunner(), &*fake);
    }
    EXPECT_EQ(&processRunner(), &real);
}

TEST(FakeProcessRunner, AnswersFromTheScriptAndRecordsCalls)
{
    test::FakeProcessRunner runner;
    const QString tool = QStringLiteral("/usr/sbin/networksetup");
    runner.on(tool, {QStringLiteral("-listallnetworkservices")}, test::FakeProcessReply::ok("Wi-Fi\n"));
    // Two replies for the same program and arguments form a queue: the first call gets exit code
    // 4, the second gets the text, and later calls repeat that last reply.
    runner.on(tool, {QStringLiteral("-getwebproxy"), QStringLiteral("Wi-Fi")}, test::FakeProcessReply::fail(4));
    runner.on(tool, {QStringLiteral("-getwebproxy"), QStringLiteral("Wi-Fi")}, test::FakeProcessReply::ok("Enabled: No\n"));
    // Answers calls to this program whose arguments match no scripted entry, such as -other below.
    runner.onProgram(tool, test::FakeProcessReply::ok("fallback"));
    // Computes a reply from the request, here echoing the input. For nullopt nothing else matches
    // osascript, so that call ends as a failed start with -2.
    runner.setHandler([](const ProcessRequest &request) -> std::optional<test::FakeProcessReply> {
        if (request.program == QStringLiteral("scutil"))
            return test::FakeProcessReply::ok(request.standardInput);
        return std::nullopt;
    });

    auto run = [&](QString program, QStringList args, QByteArray input = {}) {
        ProcessRequest request;
        request.program = std::move(program);
        request.arguments = std::move(args);
        request.standardInput = std::move(input);
        // An unusual value, so the check on the recorded call shows that the limit was passed on
        // unchanged.
        request.timeoutMs = 1234;
        return test::runTask(runner.run(request));
    };
    EXPECT_EQ(run(tool, {"-listallnetworkservices"}).standardOutput, "Wi-Fi\n");
    EXPECT_EQ(run(tool, {"-getwebproxy", "Wi-Fi"}).exitCode, 4);
    EXPECT_EQ(run(tool, {"-getwebproxy", "Wi-Fi"}).standardOutput, "Enabled: No\n");
    EXPECT_EQ(run(tool, {"-getwebproxy", "Wi-Fi"}).standardOutput, "Enabled: No\n") << "the last reply stays";
    EXPECT_EQ(run(tool, {"-other"}).standardOutput, "fallback");
    EXPECT_EQ(run("scutil", {}, "show State:/Network\n").standardOutput, "show State:/Network\n");
    const ProcessResult unknown = run("osascript", {"-e", "x"});
    EXPECT_TRUE(unknown.failedToStart);
    EXPECT_EQ(unknown.exitCode, -2);

    // Unanswered calls are recorded as well. The seven are five to the tool (one listing, three
    // proxy queries, one -other), then scutil at index 5 and osascript last.
    ASSERT_EQ(runner.calls().size(), 7);
    EXPECT_EQ(runner.calls().first().timeoutMs, 1234);
    EXPECT_EQ(runner.calls().at(5).standardInput, "show State:/Network\n");
    EXPECT_EQ(runner.callsTo("osascript"), QList<QStringList>({{"-e", "x"}}));
    EXPECT_EQ(runner.callsTo(tool).size(), 5);
}

TEST(FakeProcessRunner, HangsAndDelaysFollowTheFakeClock)
{
    test::ScopedFakeClock clock;
    test::FakeProcessRunner runner;
    test::FakeProcessReply slow = test::FakeProcessReply::ok("late");
    slow.delayMs = 2000;
    runner.onProgram("hung", test::FakeProcessReply::hangs());
    runner.onProgram("slow", slow);

    struct Row
    {
        const char *name;
        const char *program;
        qint64 limitMs;
        bool timedOut;
        qint64 takesMs;
    };
    // The shorter of delay and limit decides. The slow reply needs 2000 ms, so a limit of 5000
    // lets it finish at 2000, while a limit of 1500 cuts it off at 1500.
    const Row rows[] = {
        {"a hang times out at the limit", "hung", 12'000, true, 12'000},
        {"a delay within the limit completes", "slow", 5000, false, 2000},
        {"a delay past the limit times out", "slow", 1500, true, 1500},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ProcessRequest request;
        request.program = QString::fromUtf8(row.program);
        request.timeoutMs = row.limitMs;
        const qint64 start = clock->monotonicMs();
        QElapsedTimer real;
        real.start();
        // Moves the fake clock forward while the task waits, so twelve seconds of fake time pass
        // in less than one real second.
        const ProcessResult result = test::runTaskWithFakeClock(*clock, runner.run(request));
        EXPECT_EQ(result.timedOut, row.timedOut);
        EXPECT_EQ(result.exitCode, row.timedOut ? -1 : 0);
        EXPECT_EQ(clock->monotonicMs() - start, row.takesMs);
        EXPECT_LT(real.elapsed(), 1000);
    }

    // With no limit of its own, a hang lasts until the caller gives up.
    ProcessRequest unbounded;
    unbounded.program = QStringLiteral("hung");
    // Zero means no limit, so the runner never ends this call. The empty optional comes from
    // withTimeout, which gives up after 60 fake seconds.
    unbounded.timeoutMs = 0;
    EXPECT_EQ(test::runTaskWithFakeClock(*clock, withTimeout(runner.run(unbounded), 60'000)), std::nullopt);
}

TEST(FakeProcessRunner, DetachedStartsAreRecordedAndCanFail)
{
    test::FakeProcessRunner runner;
    runner.onProgram("broken-core", test::FakeProcessReply::notFound());
    const auto first = runner.startDetached("core", {"-d", "/tmp/x"});
    const auto second = runner.startDetached("core", {});
    ASSERT_TRUE(first && second);
    // The fake hands out a different pid for each start, so callers can tell two processes apart.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(runner.startDetached("broken-core", {}), std::nullopt);
    // The failed start is recorded too, which makes three calls.
    ASSERT_EQ(runner.calls().size(), 3);
    EXPECT_TRUE(runner.calls().at(0).detached);
    EXPECT_EQ(runner.calls().at(0).arguments, QStringList({"-d", "/tmp/x"}));
}
