// The attempt loop on virtual time, with a runner that answers as scripted.

#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_launch.h"
#include "core/core_socket_path.h"
#include "core/core_startup_coordinator.h"
#include "core/startup_neighbours.h"
#include "models/records/app_log.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace bw;
using bw::test::FakeClock;
using bw::test::runTaskWithFakeClock;

// Keeps the reason of each reported failure in order and drops the other two arguments, so a test
// can tell a failure reported once from one reported twice or not at all.
struct RecordingNeighbours final : StartupNeighbours
{
    void markStartupFailed(StartupFailureReason reason, std::optional<QString>, bool) override
    {
        failures.append(reason);
    }
    QList<StartupFailureReason> failures;
};

// One scripted step per attempt: how long the runner takes and what it answers.
struct Step
{
    qint64 ms = 0;
    bool ok = true;
    // Fails the attempt at once because its core went (its link closed).
    bool coreWent = false;
};

// Members are built in the order they stand: the clock and the neighbours come first, then their
// overrides, then coord. Destruction runs the other way, so coord is gone before either override
// is undone.
class StartupCoordinatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sink is global and captures this fixture, so TearDown has to clear it before the
        // fixture dies.
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        coord.bindRunner([this]() { return scripted(); });
        QObject::connect(&coord, &CoreStartupCoordinator::stateChanged, [this] { states.append(coord.state()); });
    }
    void TearDown() override { setAppLogListSink({}); }

    // Plays one attempt. The step is picked before the sleep, so an attempt that answers late,
    // while a newer one is running, still answers by its own step. Attempts past the end of the
    // script get the default Step, which is ok after 0 ms.
    QCoro::Task<StartupRunResult> scripted()
    {
        const int n = calls++;
        const Step step = n < script.size() ? script[n] : Step{};
        leases.append(coord.newLease());
        co_await clock.sleep(step.ms);
        // Counted after the sleep, so it also covers answers that come once the loop has given up
        // on them, while calls counts the starts.
        ++finished;
        // Leaves by exception instead of an answer; the loop has to turn it into a failed attempt
        // and not let it out of run().
        if (step.coreWent)
            throw StartupStepTimeout("_initCore: init() returned false (the core's link has closed)", 5000, true);
        co_return StartupRunResult{step.ok, std::nullopt};
    }

    bool logged(const QString &part) const
    {
        for (const QString &l : logs)
            if (l.contains(part))
                return true;
        return false;
    }

    // Reads the attempt numbers out of the recorded state changes. A loop that began again shows
    // as a second 1 and not as the next number.
    QList<int> attemptsStarted() const
    {
        QList<int> out;
        for (const StartupState &s : states)
            if (s.kind == StartupStateKind::Connecting)
                out.append(s.attempt);
        return out;
    }

    FakeClock clock;
    ScopedOverride<Clock *> useClock{installedClock(), &clock};
    RecordingNeighbours neighbours;
    ScopedOverride<StartupNeighbours *> useNeighbours{installedStartupNeighbours(), &neighbours};
    CoreStartupCoordinator coord;
    QList<Step> script;
    QList<StartupAttemptLease> leases;
    QList<StartupState> states;
    QStringList logs;
    int calls = 0;
    int finished = 0;
};

TEST_F(StartupCoordinatorTest, SlowTwiceThenReadyOnTheThirdAttempt)
{
    // An attempt has 10000 ms, so the first two steps are late by 2000 and 5000 ms. Their ok must
    // not make the coordinator ready; the third answers within its limit.
    script = {{12000, true}, {15000, true}, {100, true}};
    EXPECT_TRUE(runTaskWithFakeClock(clock, coord.run()));
    EXPECT_TRUE(coord.isReady());
    EXPECT_EQ(attemptsStarted(), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(logged("[startup-coord] auto-recovered on attempt 3 (2 prior timeout(s); user saw no error)"));
    // Three attempts ran but two were given up, and the token stands at 2.
    EXPECT_EQ(coord.token(), 2);
    EXPECT_TRUE(neighbours.failures.isEmpty());
    // Ready answers at once without another attempt.
    EXPECT_TRUE(runTaskWithFakeClock(clock, coord.run()));
    EXPECT_EQ(calls, 3);
}

TEST_F(StartupCoordinatorTest, FourTimeoutsFailOnceWithoutAPauseAfterTheLast)
{
    // Every shutdown of the core counts in its launcher's generation.
    bw::test::TempAppRoot root;
    const auto path = makeCoreSocketPath(root.path(), root.path());
    ASSERT_TRUE(path.hasValue());
    CoreInvokeHealth health;
    CoreIpcClient ipc(path.value(), &health);
    CoreLauncher launcher(ipc);
    CoreClient client(ipc);
    client.setLauncher(&launcher);
    // coord is not handed this client. It reaches the launcher through the installed one, which is
    // what lets the generation below count its shutdowns.
    const ScopedOverride useClient(CoreClient::installed(), &client);

    // Each attempt answers ok, but only after its 10 s are gone.
    script = {{10500, true}, {10500, true}, {10500, true}, {10500, true}};
    const qint64 started = clock.monotonicMs();
    bool ok = true;
    // A coroutine lambda keeps its captures in the lambda object, not in the task. body therefore
    // has to be a named local that outlives the run; calling a temporary here would leave the
    // references dangling.
    auto body = [&]() -> QCoro::Task<> {
        ok = co_await coord.run();
        // Measured before the extra sleep below: four limits of 10000 ms and the three pauses
        // between them. A pause after the last attempt would add one more kPauseMs.
        EXPECT_EQ(clock.monotonicMs() - started, 4 * 10000 + 3 * CoreStartupCoordinator::kPauseMs);
        // The late answers come in and change nothing.
        co_await clock.sleep(2000);
    };
    runTaskWithFakeClock(clock, body());
    EXPECT_FALSE(ok);
    // The last answer is due 500 ms after the loop ended, so all four are in only because the body
    // slept on.
    EXPECT_EQ(finished, 4);
    ASSERT_TRUE(coord.isFailed());
    EXPECT_EQ(coord.state().reason, StartupFailureReason::startupIpcTimeout);
    EXPECT_EQ(neighbours.failures, (QList<StartupFailureReason>{StartupFailureReason::startupIpcTimeout}));
    // No attempt keeps a current lease, not even the last one, which has no successor to replace
    // it.
    for (const StartupAttemptLease &lease : leases)
        EXPECT_FALSE(lease.isCurrent());
    EXPECT_TRUE(logged("[startup-coord] all 4 attempts exhausted"));
    // The core of every timed-out attempt is given up on and ended, the
    // last one's too.
    EXPECT_EQ(launcher.launchGeneration(), 4);
    // Failed answers at once; recovery owns it from here.
    EXPECT_FALSE(runTaskWithFakeClock(clock, coord.run()));
    EXPECT_EQ(calls, 4);
}

// The reason reported is that of the last attempt alone. In the second row three cores went, but
// the fourth attempt ran 10500 ms against its limit of 10000, so the failure is a timeout.
TEST_F(StartupCoordinatorTest, AttemptsWhoseCoreWentAreRetriedAndFailAsTheCoreFailingWhenTheLastOneDid)
{
    struct Row
    {
        const char *name;
        QList<Step> script;
        StartupFailureReason reason;
    };
    const QList<Row> rows = {
        {"every core went", {{100, true, true}, {100, true, true}, {100, true, true}, {100, true, true}},
         StartupFailureReason::coreDisconnected},
        {"the last one was slow", {{100, true, true}, {100, true, true}, {100, true, true}, {10500, true}},
         StartupFailureReason::startupIpcTimeout},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a new coordinator, as one that has failed answers at once without calling
        // its runner.
        CoreStartupCoordinator loop;
        loop.bindRunner([this]() { return scripted(); });
        // scripted() uses calls as the index into script, so both are set anew for each row. The
        // failures are cleared for the same reason: the check below expects this row's one entry.
        calls = 0;
        script = row.script;
        neighbours.failures.clear();
        EXPECT_FALSE(runTaskWithFakeClock(clock, loop.run()));
        EXPECT_EQ(calls, 4) << "a core that went is retried with a new one";
        ASSERT_TRUE(loop.isFailed());
        EXPECT_EQ(loop.state().reason, row.reason);
        EXPECT_EQ(neighbours.failures, QList<StartupFailureReason>{row.reason});
    }
}

// An answer of false within the limit is final: the loop stops at attempt 1 of 4, unlike after a
// timeout or a core that went.
TEST_F(StartupCoordinatorTest, RunnerFalseFailsDisconnectedWithoutRetry)
{
    script = {{50, false}};
    EXPECT_FALSE(runTaskWithFakeClock(clock, coord.run()));
    EXPECT_EQ(coord.state().kind, StartupStateKind::Failed);
    EXPECT_EQ(coord.state().reason, StartupFailureReason::coreDisconnected);
    EXPECT_EQ(calls, 1);
    // The runner reports that failure itself; the loop does not again.
    EXPECT_TRUE(neighbours.failures.isEmpty());
}

TEST_F(StartupCoordinatorTest, InvalidateMidAttemptEndsThatLoopAndTheNextRunStartsAtOne)
{
    script = {{60000, true}, {20, true}};
    bool first = true;
    bool second = false;
    auto body = [&]() -> QCoro::Task<> {
        // The task starts running when it is made, so the first attempt is already waiting when
        // the sleep begins. Awaiting it here would leave no moment to invalidate it.
        auto running = coord.run();
        co_await clock.sleep(4000);
        // Comes at 4000 ms, well inside the first attempt's limit, so it is this call and not a
        // timeout that ends the loop. The state is Idle at once, before the old loop has returned.
        coord.invalidateForAuthBoundary(QStringLiteral("sign-out"));
        EXPECT_EQ(coord.state().kind, StartupStateKind::Idle);
        first = co_await running;
        // Takes the script's second step, as calls is already 1, and is ready after 20 ms.
        second = co_await coord.run();
    };
    runTaskWithFakeClock(clock, body());
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    // Either message will do, as the test does not fix the point at which the old loop finds that
    // it is no longer the current one.
    EXPECT_TRUE(logged("leaked loop") || logged("tryUpdateState IGNORED"));
    EXPECT_EQ(attemptsStarted(), (QList<int>{1, 1}));
    EXPECT_TRUE(coord.isReady());
    EXPECT_TRUE(neighbours.failures.isEmpty());
}

// Both tasks are made before either is awaited, so the second run() comes while the first still
// waits its 500 ms. Both get true from a single call of the runner.
TEST_F(StartupCoordinatorTest, ConcurrentRunsShareOneLoop)
{
    script = {{500, true}};
    int oks = 0;
    auto body = [&]() -> QCoro::Task<> {
        auto a = coord.run();
        auto b = coord.run();
        oks += co_await a ? 1 : 0;
        oks += co_await b ? 1 : 0;
    };
    runTaskWithFakeClock(clock, body());
    EXPECT_EQ(oks, 2);
    EXPECT_EQ(calls, 1);
}

TEST_F(StartupCoordinatorTest, UnboundRunnerFailsAndReports)
{
    // No runner is bound, so there is none to report the failure. The loop does it itself, unlike
    // in the case of a runner that answers false.
    CoreStartupCoordinator bare;
    EXPECT_FALSE(runTaskWithFakeClock(clock, bare.run()));
    EXPECT_TRUE(bare.isFailed());
    EXPECT_EQ(neighbours.failures.size(), 1);
    EXPECT_TRUE(logged("[startup-coord] runner not bound"));
}

TEST_F(StartupCoordinatorTest, RecoveryAndApplyWritesHonourEpochAndFact)
{
    // Taken before the invalidation, so it names an epoch that has passed by the time recovery
    // uses it. Such a write leaves the state Idle and is logged as not applied.
    const qint64 stale = coord.epoch();
    coord.invalidate(QStringLiteral("test"), QStringLiteral("x"));
    coord.markReadyByRecovery(stale);
    EXPECT_EQ(coord.state().kind, StartupStateKind::Idle);
    EXPECT_TRUE(logged("applied=false"));

    coord.markReadyByRecovery(coord.epoch());
    ASSERT_TRUE(coord.isReady());
    // Recovery made it ready without an attempt, so there is no time to show.
    EXPECT_EQ(coord.state().elapsedMs, 0);

    // Only an applied fact is kept, and the first one stays: notPushed leaves the state without a
    // fact, and "second" does not replace "first".
    coord.promoteStartupFact({StartupConfigDisposition::notPushed, QStringLiteral("r"), 0});
    EXPECT_FALSE(coord.state().fact);
    coord.promoteStartupFact({StartupConfigDisposition::applied, QStringLiteral("first"), 0});
    ASSERT_TRUE(coord.state().fact);
    coord.promoteStartupFact({StartupConfigDisposition::applied, QStringLiteral("second"), 0});
    EXPECT_EQ(coord.state().fact->detail, QStringLiteral("first"));
}

} // namespace
