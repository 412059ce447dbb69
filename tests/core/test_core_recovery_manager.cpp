// The recovery manager on the fake clock with a scripted restart: how failure
// reports become at most one run, what a run's end leaves behind, and the
// limits that stop it.

#include "core/core_executable.h"
#include "core/core_launch.h"
#include "core/core_recovery_manager.h"
#include "core/recovery_controller.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "platform/state/provider_container.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::FakeClock;

// A controller whose restart takes restartMs on the clock and then leaves the
// core connected (or not) and the start accepted (or not).
class ScriptedController final : public RecoveryController
{
public:
    explicit ScriptedController(ProviderContainer &container) : m_container(container) {}
    bool isAttached() const override { return attached; }
    bool desiredRunning() const override { return desired; }
    void setDesiredRunning(bool on, const QString &) override { desired = on; }
    bool isStart() const override { return running; }
    QCoro::Task<std::optional<bool>> restartCoreAction(bool, bool) override
    {
        // Counted before the wait, so a test can see `restarts == 1` while the restart is still in
        // flight.
        ++restarts;
        ++inFlight;
        // The wait goes through the installed clock, so under the fixture's fake clock even a
        // restart of 70 s passes without real waiting.
        co_await bw::clock().sleep(restartMs);
        // Lowered before the rethrow, so a restart that fails with an exception is no longer
        // reported as in flight.
        --inFlight;
        // A scripted exception leaves early: the hook does not run, and the core status and
        // `running` stay as they were.
        if (failWith)
            std::rethrow_exception(failWith);
        // The hook runs before the result is returned, so the manager's run is still executing.
        // Tests use this moment to report a crash, mark a failure or cancel in the middle of a
        // run.
        if (during)
            during();
        // The status is published before the result is returned, so it is already up to date when
        // the awaiting run resumes.
        m_container.set(coreStatusProvider, succeed ? CoreStatus::connected : CoreStatus::disconnected);
        running = succeed;
        co_return succeed;
    }
    QCoro::Task<void> stopProxy() override
    {
        ++stops;
        running = false;
        co_return;
    }
    QCoro::Task<void> shutdownCore(bool) override
    {
        ++shutdowns;
        co_return;
    }
    int restartCoreInFlight() const override { return inFlight; }

    // The defaults describe the good case: attached, meant to run, and a restart that succeeds
    // after one second. A test changes just the fields it needs, before it starts the run.
    bool attached = true;
    bool desired = true;
    bool running = true;
    bool succeed = true;
    qint64 restartMs = 1000;
    std::function<void()> during;
    std::exception_ptr failWith;
    int restarts = 0;
    int stops = 0;
    int shutdowns = 0;
    int inFlight = 0;

private:
    ProviderContainer &m_container;
};

class RecoveryManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sink captures the fixture, so TearDown has to replace it before `logs` is destroyed.
        // Lines logged while the members are being constructed come too early to be recorded.
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        QObject::connect(&manager, &CoreRecoveryManager::outcome, [this](RecoveryOutcome o) { outcomes.append(o); });
    }
    void TearDown() override { setAppLogListSink({}); }

    // Runs the loop and the fake clock until pred holds (or nothing is left).
    bool driveUntil(const std::function<bool()> &pred)
    {
        // Each pass handles queued events first and moves the clock only if the condition still
        // fails, so time does not jump past the state a test waits for. When the clock has nothing
        // to advance to, events get up to 5 ms more. The limit of 2000 passes ends a wait whose
        // condition never holds, and the return value tells the caller which case it was.
        for (int i = 0; i < 2000 && !pred(); ++i) {
            QCoreApplication::processEvents();
            if (!pred() && !clock.advanceToNext())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return pred();
    }
    void drive(QCoro::Task<void> task) { bw::test::runTaskWithFakeClock(clock, std::move(task)); }
    // Counts the lines that contain the part, not its occurrences, so a line that has it twice
    // adds one.
    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &l : logs)
            n += l.contains(part) ? 1 : 0;
        return n;
    }
    static CoreRecoveryUiSnapshot failed(StartupFailureReason reason) { return {CoreRecoveryUiState::failed, reason}; }

    // The declaration order matters. The clock and the controller must exist before the overrides
    // that publish their addresses, and the manager comes after both overrides. Destruction runs
    // in reverse, so the manager goes while the clock, container and controller are still alive.
    FakeClock clock;
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    ProviderContainer container;
    ScriptedController controller{container};
    const ScopedOverride<RecoveryController *> useController{installedRecoveryController(), &controller};
    CoreRecoveryManager manager{container};
    QStringList logs;
    QList<RecoveryOutcome> outcomes;
};

TEST_F(RecoveryManagerTest, TwoCrashReportsScheduleOneRetryThatSucceeds)
{
    manager.scheduleAutoRecovery();
    manager.scheduleAutoRecovery();
    EXPECT_EQ(manager.snapshot().state, CoreRecoveryUiState::recovering);
    EXPECT_EQ(count("[recovery] already scheduled, ignoring duplicate"), 1);

    // This stops one millisecond short of the delay, at 4999 of 5000 ms, where no restart may have
    // begun. The loop below then covers the last millisecond and the restart's own second.
    clock.advance(CoreRecoveryManager::kRetryDelayMs - 1);
    EXPECT_EQ(controller.restarts, 0) << "the retry waits 5 s";
    ASSERT_TRUE(driveUntil([&] { return !outcomes.isEmpty(); }));
    EXPECT_EQ(controller.restarts, 1);
    EXPECT_EQ(outcomes, QList{RecoveryOutcome::success});
    // Success puts back the default snapshot, gives back the automatic retry and ends the episode,
    // so a later crash starts with a full quota.
    EXPECT_EQ(manager.snapshot(), CoreRecoveryUiSnapshot{});
    EXPECT_EQ(manager.autoRetryAttempts(), 0);
    EXPECT_FALSE(manager.episodeStartedAtUs());
}

TEST_F(RecoveryManagerTest, ACrashDuringARunWithTheRetrySpentFailsAtOnceUntilTheRunDecides)
{
    manager.scheduleAutoRecovery(); // spends the automatic retry
    std::optional<CoreRecoveryUiSnapshot> duringRun;
    // The second crash report arrives from inside the run. The snapshot is copied on the spot
    // because the end of the run overwrites it.
    controller.during = [&] {
        manager.scheduleAutoRecovery();
        duringRun = manager.snapshot();
    };
    // Both conditions are needed: the restart count rises when the restart begins, long before the
    // run has settled its result.
    ASSERT_TRUE(driveUntil([&] { return controller.restarts == 1 && !manager.isExecuting(); }));
    EXPECT_EQ(duringRun, failed(StartupFailureReason::retryFailed));
    EXPECT_EQ(count("[recovery] auto-retry quota exhausted, jumping to failed"), 1);
    EXPECT_EQ(manager.snapshot(), CoreRecoveryUiSnapshot{}) << "the run's own result has the last word";
    EXPECT_EQ(outcomes, QList{RecoveryOutcome::success});
}

TEST_F(RecoveryManagerTest, ARunOverTheHardLimitFailsWithTimeoutAndALateConnectLeavesIt)
{
    // With the 60 s limit the restart takes 70 s, so the run gives up while the restart still has
    // 10 s to sleep.
    controller.restartMs = CoreRecoveryManager::kHardLimitMs + 10000;
    drive(manager.runUserManualRetry());
    EXPECT_EQ(manager.snapshot(), failed(StartupFailureReason::startupIpcTimeout));
    EXPECT_EQ(manager.manualFailureStreak(), 1);
    EXPECT_EQ(count("[recovery] restartCore exceeded 60s → marking failed/startupIpcTimeout"), 1);

    // The restart runs on and connects late.
    ASSERT_TRUE(driveUntil([&] { return controller.inFlight == 0; }));
    // The late connect may not turn the recorded timeout into a success. Neither the timeout nor
    // the connect emits an outcome, so the list stays empty.
    manager.onCoreConnected();
    EXPECT_EQ(manager.snapshot(), failed(StartupFailureReason::startupIpcTimeout));
    EXPECT_EQ(manager.autoRetryAttempts(), 0);
    EXPECT_TRUE(outcomes.isEmpty());
}

TEST_F(RecoveryManagerTest, NewCoresThatDieAtOnceAreRetriedUntilTheLimitOnTheClock)
{
    controller.restartMs = 200;
    // The restart throws instead of returning false. The run answers this exception by waiting and
    // trying again, so one manual retry can hold many restarts.
    controller.failWith = std::make_exception_ptr(CoreConnectTimeout("the core exited before it connected"));
    const qint64 startedMs = clock.monotonicMs();
    drive(manager.runUserManualRetry());
    const qint64 tookMs = clock.monotonicMs() - startedMs;
    EXPECT_EQ(manager.snapshot(), failed(StartupFailureReason::startupIpcTimeout));
    // These two bounds frame the end of the run: it may not pass 60 000 ms, yet it must go on
    // until another 5000 ms wait would. Any finish above 55 000 ms and up to 60 000 ms fits.
    EXPECT_GT(tookMs + CoreRecoveryManager::kRetryDelayMs, CoreRecoveryManager::kHardLimitMs)
        << "gave up after " << tookMs << " ms, with room for another attempt";
    EXPECT_LE(tookMs, CoreRecoveryManager::kHardLimitMs);
    // A cycle is 200 ms of restart plus 5000 ms of waiting. The twelfth attempt starts at 11 ×
    // 5200 = 57 200 ms and fails at 57 400. One more wait would end at 62 400, past the limit,
    // which is why there are twelve restarts but eleven retry lines.
    EXPECT_EQ(controller.restarts, 12) << "one attempt every 5.2 s";
    EXPECT_EQ(count("— retrying in 5s"), 11);
    EXPECT_EQ(count("[recovery] restartCore exceeded 60s → marking failed/startupIpcTimeout"), 1);
    // The streak counts runs, not restarts: twelve failed attempts inside one run add one.
    EXPECT_EQ(manager.manualFailureStreak(), 1);
}

TEST_F(RecoveryManagerTest, HardCapAtItsTwoLimits)
{
    controller.succeed = false;
    EXPECT_FALSE(manager.isHardCap());
    for (int i = 1; i <= CoreRecoveryManager::kHardCapStreak; ++i) {
        // A full cooldown passes before each retry, so none of the failures the loop counts on is
        // lost to the cooldown.
        clock.advance(CoreRecoveryManager::kManualCooldownMs);
        drive(manager.runUserManualRetry());
        // The streak limit is 4, so the cap must be off after failures 1 to 3 and on after the
        // fourth.
        EXPECT_EQ(manager.isHardCap(), i == CoreRecoveryManager::kHardCapStreak) << "after " << i << " failures";
    }
    EXPECT_TRUE(manager.surfaceHardCapOnce());
    EXPECT_FALSE(manager.surfaceHardCapOnce()) << "once per episode";
    EXPECT_EQ(count("[recovery] hard-cap surfaced (streak=4, episodeMin≈0)"), 1);

    // An episode without manual retries: over 900 s, not at it.
    manager.reset();
    manager.markStartupFailed(StartupFailureReason::startupIpcTimeout);
    // The dereference relies on the line above having opened an episode, since the start time is
    // empty outside one.
    const qint64 started = *manager.episodeStartedAtUs();
    struct Row
    {
        qint64 ageUs;
        bool hardCap;
    };
    for (const Row &row : {Row{899'999'999, false}, Row{900'000'000, false}, Row{900'001'000, true}}) {
        // Ages are in microseconds but the clock moves in whole milliseconds, so the division
        // rounds down. From the start, 899'999'999 µs becomes 899 999 ms. The next two rows add 1
        // ms each, giving exactly 900 s and then 1 ms more, where the cap first applies.
        clock.advance((started + row.ageUs - clock.nowUs()) / 1000);
        EXPECT_EQ(manager.isHardCap(), row.hardCap) << row.ageUs;
    }
}

TEST_F(RecoveryManagerTest, MarkStartupFailedDecidesBetweenRetryAndFailed)
{
    // A disconnect with the default arguments does not count as failed yet: it schedules a retry
    // and shows recovering.
    manager.markStartupFailed(StartupFailureReason::coreDisconnected);
    EXPECT_EQ(manager.snapshot().state, CoreRecoveryUiState::recovering);
    EXPECT_TRUE(manager.hasPendingRetry());
    EXPECT_EQ(count("scheduling 5s post-failed-startup retry"), 1);

    // Without a retry, a disconnect spends the automatic retry.
    manager.markStartupFailed(StartupFailureReason::coreDisconnected, missingCoreAdvice(), false);
    EXPECT_FALSE(manager.hasPendingRetry());
    EXPECT_EQ(manager.snapshot(), failed(StartupFailureReason::coreDisconnected));
    EXPECT_EQ(manager.autoRetryAttempts(), 1);
    manager.scheduleAutoRecovery();
    EXPECT_EQ(manager.snapshot(), failed(StartupFailureReason::retryFailed)) << "no second automatic retry";

    // While a run executes only the advice changes.
    controller.during = [&] { manager.markStartupFailed(StartupFailureReason::startupIpcTimeout); };
    controller.succeed = false;
    drive(manager.runUserManualRetry());
    EXPECT_EQ(count("advice updated) while _executing"), 1);
    // The reason reported during the run was startupIpcTimeout, but the snapshot shows
    // retryFailed: the state comes from the run's own result.
    EXPECT_EQ(manager.snapshot(), failed(StartupFailureReason::retryFailed));
    EXPECT_FALSE(manager.adviceOverride());
}

TEST_F(RecoveryManagerTest, AMissingCoreTurnsTheNextFailedRunIntoTheAdvice)
{
    // The variable names a path that does not exist, so the probe finds no core. It must be set
    // before the run, because the probe is used when the run fails.
    qputenv(kCorePathEnvironmentVariable, "/nonexistent/brindlewave/BrindlewaveCore");
    manager.setCoreFileProbe([] { return CoreRecoveryManager::probeBinaryMissing(); });
    controller.succeed = false;
    drive(manager.runUserManualRetry());
    // The environment belongs to the whole process. Clearing it before the first ASSERT keeps a
    // failure here from leaving the bad path to later tests.
    qunsetenv(kCorePathEnvironmentVariable);

    ASSERT_TRUE(manager.adviceOverride());
    const CoreRecoveryAdvice &advice = *manager.adviceOverride();
    // The expected title is user-facing Chinese text saying that the core program cannot be found.
    EXPECT_EQ(advice.title, QStringLiteral("找不到核心程序"));
    EXPECT_EQ(advice.kind, StartupErrorCategory::missingDependency);
    EXPECT_EQ(advice.actions.last(), RecoveryAdviceAction::contactSupport) << "the last action is the primary one";
    EXPECT_EQ(count("[recovery] retry-failure probe: binary missing → advice override applied"), 1);

    // A success clears it.
    controller.succeed = true;
    clock.advance(CoreRecoveryManager::kManualCooldownMs);
    drive(manager.runUserManualRetry());
    EXPECT_FALSE(manager.adviceOverride());
}

TEST_F(RecoveryManagerTest, NothingRunsAfterTheExitDisabledRecovery)
{
    manager.markStartupFailed(StartupFailureReason::coreDisconnected);
    ASSERT_TRUE(manager.hasPendingRetry());
    manager.disableRecoveryForExit();
    EXPECT_FALSE(manager.hasPendingRetry()) << "the scheduled retry is cancelled";
    // Three ways to start recovery are tried after the exit: a crash report, a post-startup retry
    // and a manual retry. Each is refused with its own log line, as the counts below check.
    manager.scheduleAutoRecovery();
    manager.schedulePostFailedStartupRetry();
    drive(manager.runUserManualRetry());
    // The condition never holds, so the loop runs through its passes and fires timers that are
    // still waiting. Only then does a restart count of zero show that nothing was left scheduled.
    driveUntil([] { return false; });
    EXPECT_EQ(controller.restarts, 0);
    EXPECT_FALSE(manager.hasPendingRetry());
    EXPECT_EQ(count("[recovery] app exiting, recovery disabled"), 1);
    EXPECT_EQ(count("[recovery] app exiting, refuse to schedule"), 1);
    EXPECT_EQ(count("[recovery] app exiting, refuse post-failed-startup schedule"), 1);
    EXPECT_EQ(count("[recovery] app exiting, abort execute"), 1);
}

TEST_F(RecoveryManagerTest, NetworkRecoveryRetriesOnceAndThrottles)
{
    controller.succeed = false;
    // Restarts take no time here, so the intervals measured against the throttle come from the
    // explicit advances below.
    controller.restartMs = 0;
    drive(manager.runUserManualRetry());
    ASSERT_EQ(manager.snapshot().state, CoreRecoveryUiState::failed);

    drive(manager.onNetworkRecovered());
    EXPECT_EQ(controller.restarts, 2);
    EXPECT_EQ(count("[recovery] network recovered → triggering retry"), 1);

    // This is 29 s after the first network retry, inside the 30 s throttle. The episode's single
    // network retry is already spent by now, yet the throttle line is logged, so the throttle is
    // checked before the quota.
    clock.advance(CoreRecoveryManager::kNetworkThrottleMs - 1000);
    drive(manager.onNetworkRecovered());
    EXPECT_EQ(controller.restarts, 2);
    EXPECT_EQ(count("[recovery] onNetworkRecovered suppressed by 30s throttle"), 1);

    // Now 31 s have passed and the throttle no longer applies, which lets the quota check be the
    // one that refuses.
    clock.advance(2000);
    drive(manager.onNetworkRecovered());
    EXPECT_EQ(controller.restarts, 2);
    EXPECT_EQ(count("[recovery] onNetworkRecovered suppressed: episode quota exhausted"), 1);
}

TEST_F(RecoveryManagerTest, CancelDuringARunEndsItCanceled)
{
    controller.during = [&] {
        // A QCoro task starts running when it is called, so the request is registered before the
        // hook returns, without awaiting it. Awaiting is not possible in this plain lambda.
        auto cancel = manager.cancelRecovery();
    };
    drive(manager.runUserManualRetry());
    EXPECT_EQ(count("[recovery] cancel requested during _executing"), 1);
    // The restart itself succeeded, as coreOk=true shows, but the cancel request wins: the proxy
    // is stopped once and the outcome is userCanceled instead of success.
    EXPECT_EQ(count("[recovery] finishing as canceled (post-restart (coreOk=true))"), 1);
    EXPECT_EQ(controller.stops, 1);
    EXPECT_EQ(manager.snapshot(), CoreRecoveryUiSnapshot{});
    EXPECT_EQ(outcomes, QList{RecoveryOutcome::userCanceled});
    // Canceling also withdraws the wish to run, which the controller would otherwise still report
    // as true.
    EXPECT_FALSE(controller.desired);
}

} // namespace
