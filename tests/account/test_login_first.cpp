// The login-first attempt and the start gate's phases on the fake clock.

#include "account/login_first.h"
#include "models/records/app_log.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::FakeClock;
using bw::test::waitUntil;

// A start-up and a fetch the test controls: the fetch answers when the test
// completes it.
class ScriptedHooks final : public LoginFirstHooks
{
public:
    StartupStateKind coordinator = StartupStateKind::Ready;
    bool restartAnswer = true;
    int fetches = 0;
    QStringList restarts;
    // Copies share one completion: the coroutine awaits its own copy and the test completes this
    // member. Once completed it stays answered, so a test that wants another attempt to wait must
    // first assign a new one.
    OneShot<SubscriptionFetchResult> fetched;

    std::optional<StartupFailureReason> failure;

    StartupStateKind coordinatorState() override { return coordinator; }
    std::optional<StartupFailureReason> coordinatorFailure() override { return failure; }
    QCoro::Task<bool> restartStartup(QString reason) override
    {
        restarts.append(reason);
        co_return restartAnswer;
    }
    QCoro::Task<SubscriptionFetchResult> fetchSubscriptionCoalesced() override
    {
        // Counted before the wait, so a fetch that is still unanswered is already included.
        ++fetches;
        const OneShot<SubscriptionFetchResult> answer = fetched;
        co_return co_await answer;
    }
};

// Members are destroyed in reverse order, so the clock, the hooks and their override all outlive
// the orchestrator that runs on them.
class LoginFirstTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLogListSink([this](const Log &l) { logs.append(l); });
        orchestrator.state().listen([this](const LoginFirstState &s) { phases.append(s.phase); });
    }
    // The sink captures the fixture, so it must be taken out before the fixture and its log list
    // are gone.
    void TearDown() override { setAppLogListSink({}); }

    // Lets the attempt end after ms of fake time, then waits for its body.
    void finishAfter(qint64 ms)
    {
        // Taken before the answer is given, because the orchestrator need not still offer the
        // signal once the attempt has ended.
        const std::optional<SettleSignal> running = orchestrator.runningAttempt();
        // The clock moves while the fetch is still open, so the timers due within ms fire first.
        // Completing the fetch before this would end every attempt without its waiting phases.
        fakeClock->advance(ms);
        hooks.fetched.complete(SubscriptionFetchResult{});
        // A failed ASSERT here returns from this helper only; the calling test goes on.
        if (running)
            ASSERT_TRUE(waitUntil([&] { return running->isSettled(); }));
    }

    bool logged(const QString &part) const
    {
        return std::any_of(logs.begin(), logs.end(), [&](const Log &l) { return l.payload.contains(part); });
    }

    test::ScopedFakeClock fakeClock;
    ScriptedHooks hooks;
    ScopedOverride<LoginFirstHooks *> useHooks{installedLoginFirstHooks(), &hooks};
    LoginFirstOrchestrator orchestrator;
    QList<LoginFirstPhase> phases;
    QList<Log> logs;
};

// The three durations lie on either side of the two deadlines: 5000 ms ends before both, 20000 ms
// passes only the one for preparing, and 100000 ms passes the hard cap as well.
TEST_F(LoginFirstTest, ThePhasesFollowHowLongTheAttemptTakes)
{
    using P = LoginFirstPhase;
    struct Row
    {
        qint64 takesMs;
        QList<P> phases;
    };
    const QList<Row> rows = {
        {5000, {P::attempting, P::finished}},
        {20000, {P::attempting, P::preparing, P::finished}},
        {100000, {P::attempting, P::preparing, P::hardCapWaiting, P::finished}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.takesMs);
        phases.clear();
        // Without a new answer the second row would find the first row's completed one and finish
        // before the clock moved.
        hooks.fetched = {};
        orchestrator.startLoginFirstAttempt();
        finishAfter(row.takesMs);
        // An outcome without a message is a success; failures carry the text to show.
        ASSERT_TRUE(orchestrator.state().value().outcome);
        EXPECT_FALSE(orchestrator.state().value().outcome->message);
        // No timer of the settled attempt is left to move the state.
        fakeClock->advance(kLoginFirstHardCapMs);
        // Compared after the extra advance, so a timer left over from the attempt would show up as
        // one more phase.
        EXPECT_EQ(phases, row.phases);
    }
    // One orchestrator serves all three rows and its numbering goes on, so the last row is attempt
    // 3.
    EXPECT_TRUE(logged(QStringLiteral("[login-first] start attempt 3")));
}

TEST_F(LoginFirstTest, ASecondStartWhileOneRunsDoesNothing)
{
    orchestrator.startLoginFirstAttempt();
    orchestrator.startLoginFirstAttempt();
    // Still 1: the ignored start does not use up a number, which is why the start after the finish
    // gets 2.
    EXPECT_EQ(orchestrator.currentAttempt(), 1);
    finishAfter(10);
    EXPECT_EQ(hooks.fetches, 1);
    hooks.fetched = {};
    orchestrator.startLoginFirstAttempt();
    EXPECT_EQ(orchestrator.currentAttempt(), 2);
    finishAfter(10);
}

TEST_F(LoginFirstTest, AResetLeavesTheRunningAttemptAnOrphan)
{
    orchestrator.startLoginFirstAttempt();
    // Fetched before the reset, which makes the orchestrator forget the attempt; this handle is
    // then the test's way to wait for the body.
    const std::optional<SettleSignal> running = orchestrator.runningAttempt();
    orchestrator.reset();
    EXPECT_EQ(orchestrator.state().value().phase, LoginFirstPhase::idle);
    // Long enough to pass both deadlines, so a timer that survived the reset would move the phase
    // away from idle.
    fakeClock->advance(100000);
    hooks.fetched.complete(SubscriptionFetchResult{});
    ASSERT_TRUE(waitUntil([&] { return running->isSettled(); }));
    EXPECT_EQ(orchestrator.state().value().phase, LoginFirstPhase::idle);
    // The body still runs to its successful end (outcome=true), but it finds that it is no longer
    // the current attempt and leaves the state alone.
    EXPECT_TRUE(logged(QStringLiteral("[login-first] attempt 1 orphaned (current=none); silent exit outcome=true")));
}

TEST_F(LoginFirstTest, AManualRetryRestartsOnlyWhenTheStartUpIsReady)
{
    orchestrator.startLoginFirstAttempt();
    const std::optional<SettleSignal> first = orchestrator.runningAttempt();
    // The start-up is Ready, so the retry replaces attempt 1 although that one is still waiting
    // for its fetch.
    orchestrator.manualRetry();
    EXPECT_EQ(orchestrator.currentAttempt(), 2);
    EXPECT_TRUE(logged(QStringLiteral("[login-first] manual retry: restarting attempt (previous=1)")));
    // Both attempts wait on the same answer, as it was not replaced between them, so this one
    // completion releases both. The helper waits only for attempt 2, hence the separate wait for
    // the first.
    finishAfter(10);
    ASSERT_TRUE(waitUntil([&] { return first->isSettled(); }));

    // The app's own start-up failed: no new attempt, a finished failure.
    hooks.coordinator = StartupStateKind::Failed;
    hooks.fetched = {};
    // Earlier attempts have already fetched, so the check below compares with this count and not
    // with zero.
    const int fetches = hooks.fetches;
    orchestrator.startLoginFirstAttempt();
    orchestrator.manualRetry();
    // Read without any waiting: the retry must have set the finished state by the time it returns.
    const LoginFirstState state = orchestrator.state().value();
    EXPECT_EQ(state.phase, LoginFirstPhase::finished);
    ASSERT_TRUE(state.outcome && state.outcome->message);
    EXPECT_EQ(*state.outcome->message, QStringLiteral("应用启动异常,请关闭并重新打开应用"));
    EXPECT_EQ(state.outcome->code, -1);
    EXPECT_EQ(state.outcome->observation, ApplyObservation::notApplied);
    EXPECT_FALSE(orchestrator.currentAttempt());
    EXPECT_FALSE(orchestrator.runningAttempt());
    EXPECT_EQ(hooks.fetches, fetches) << "no fetch is sent for a start-up that cannot recover";
    fakeClock->advance(kLoginFirstHardCapMs + 1000);
    EXPECT_EQ(orchestrator.state().value().phase, LoginFirstPhase::finished) << "the timers were cancelled";
}

// A Failed start-up ends at once with no restart. Connecting and Idle each ask for one restart,
// with their own reason, and fail when it answers false. The failure reason picks the text:
// coreDisconnected gives the core message in either case, the other rows give the slow one.
TEST_F(LoginFirstTest, AStartUpThatFailedOrCannotRecoverSendsNoFetch)
{
    const QString slow = QStringLiteral("应用启动较慢,建议关闭并重新打开应用");
    // A start-up whose core went is told as the core failing, as the log does.
    const QString coreFailed = QStringLiteral("核心服务没能启动。常见原因是安全软件(杀毒 / 安全卫士)拦截了核心程序 —— "
                                              "点「查看解决办法」按步骤把本应用设为信任;也可以重启应用重试。");
    struct Row
    {
        StartupStateKind coordinator;
        std::optional<StartupFailureReason> failure;
        bool restartAnswer;
        QStringList restarts;
        QString text;
    };
    const QList<Row> rows = {
        {StartupStateKind::Failed, StartupFailureReason::startupIpcTimeout, true, {}, slow},
        {StartupStateKind::Failed, StartupFailureReason::coreDisconnected, true, {}, coreFailed},
        {StartupStateKind::Connecting, std::nullopt, false, {QStringLiteral("login-first-inprogress-wait")}, slow},
        {StartupStateKind::Connecting, StartupFailureReason::coreDisconnected, false,
         {QStringLiteral("login-first-inprogress-wait")}, coreFailed},
        {StartupStateKind::Idle, std::nullopt, false, {QStringLiteral("login-first-idle-recover")}, slow},
    };
    for (const Row &row : rows) {
        // Several rows share a text, so the state's number is added to tell them apart.
        SCOPED_TRACE(row.text.toStdString() + " " + std::to_string(static_cast<int>(row.coordinator)));
        hooks.coordinator = row.coordinator;
        hooks.failure = row.failure;
        hooks.restartAnswer = row.restartAnswer;
        hooks.restarts.clear();
        orchestrator.startLoginFirstAttempt();
        const std::optional<SettleSignal> running = orchestrator.runningAttempt();
        // The attempt may already be over when the start returns; then there is nothing to wait
        // for and the state is checked directly.
        if (running)
            ASSERT_TRUE(waitUntil([&] { return running->isSettled(); }));
        const LoginFirstState state = orchestrator.state().value();
        ASSERT_EQ(state.phase, LoginFirstPhase::finished);
        EXPECT_EQ(state.outcome, loginFirstFriendlyFailure(row.text));
        EXPECT_EQ(hooks.restarts, row.restarts);
    }
    // The counter is not cleared between rows, so this covers all five.
    EXPECT_EQ(hooks.fetches, 0);
    // A restart that brings the core up goes on to the fetch.
    hooks.coordinator = StartupStateKind::Idle;
    hooks.failure.reset();
    hooks.restartAnswer = true;
    // The answer has not been completed in this test so far, so it needs no replacing before this
    // attempt.
    orchestrator.startLoginFirstAttempt();
    finishAfter(10);
    EXPECT_EQ(hooks.fetches, 1);
}

} // namespace
