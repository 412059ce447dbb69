// The pages' feedback seam: the default guarded run logs a failure in its
// fixed shape and tells the user the right text, and installed fakes take
// every call until they go.

#include "core/core_recovery_view.h"
#include "models/state/page_feedback.h"
#include "models/records/app_log.h"
#include "models/records/vault_outcomes.h"
#include "models/state/global_state.h"
#include "support/fake_page_neighbours.h"
#include "support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace bw {
namespace {

// Collects log lines for as long as it lives and removes its sink on destruction, because the sink
// captures the object. The tests push successes and failures through the page feedback and look at
// what comes out: the returned value, the signals of the global state and the logged lines. A
// second test installs fakes for feedback and core recovery in an inner block, then checks that
// the defaults return once the block ends.
struct LoggedLines
{
    LoggedLines() { setAppLogListSink([this](const Log &l) { lines.append(l); }); }
    ~LoggedLines() { setAppLogListSink({}); }
    QList<Log> lines;
};

TEST(PageFeedback, TheDefaultGuardedRunLogsAndTellsTheUserOfAFailure)
{
    // A bare QObject is enough to stand for the navigator here.
    QObject navigator;
    globalState().setNavigator(&navigator);
    QSignalSpy notices(&globalState(), &GlobalState::noticeRequested);
    QSignalSpy dialogs(&globalState(), &GlobalState::messageRequested);
    LoggedLines log;

    const auto ok = test::runTask(
        pageFeedback().safeRun([]() -> QCoro::Task<QVariant> { co_return QVariant(7); }, QStringLiteral("Apply"), true));
    // A task that succeeds hands its value through and tells the user nothing, so the notice count
    // starts the next step at 0.
    EXPECT_EQ(ok, std::optional<QVariant>(7));
    EXPECT_EQ(notices.count(), 0);

    const auto busy = test::runTask(pageFeedback().safeRun(
        []() -> QCoro::Task<QVariant> {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine.
            // Without it the throw would happen in the plain call, before there is a task that
            // could carry the error.
            throw ManagedTempWriteTimeout(QStringLiteral("/tmp/x"), Duration{});
            co_return QVariant();
        },
        QStringLiteral("Apply"), true));
    // The error does not escape the guarded run; an empty optional stands for the failure.
    EXPECT_EQ(busy, std::nullopt);
    ASSERT_EQ(notices.count(), 1);
    // This error has a fixed text for the user, asking them to retry later, in place of its own
    // message. The text is the second argument of the signal.
    EXPECT_EQ(notices.at(0).at(1).toString(), QStringLiteral("线路配置暂时无法准备，请稍后重试"));
    ASSERT_FALSE(log.lines.isEmpty());
    EXPECT_EQ(log.lines.first().logLevel, LogLevel::warning);
    // The line opens with the title of the step and closes with the mark for a missing stack
    // trace. What lies between is the error and is not pinned here.
    EXPECT_TRUE(log.lines.first().payload.startsWith(QStringLiteral("[APP] Apply ===> ")));
    EXPECT_TRUE(log.lines.first().payload.endsWith(QStringLiteral(", (no stack trace)")));

    // Not silent: a dialog titled with the step's title carries the error's own text.
    test::runTask(pageFeedback().safeRun(
        []() -> QCoro::Task<QVariant> {
            throw std::runtime_error("core refused");
            co_return QVariant();
        },
        QStringLiteral("Update"), false));
    // Only this failure opened a dialog, since the earlier one ran silently and used a notice.
    ASSERT_EQ(dialogs.count(), 1);
    EXPECT_EQ(dialogs.at(0).at(1).toString(), QStringLiteral("Update"));
    EXPECT_EQ(dialogs.at(0).at(2).toString(), QStringLiteral("core refused"));
    // The global state outlives this test while the navigator is a local, so the pointer must be
    // cleared before it goes.
    globalState().setNavigator(nullptr);
}

TEST(PageFeedback, InstalledFakesTakeTheCallsUntilTheyGo)
{
    {
        test::FakePageFeedback feedback;
        test::FakeCoreRecovery recovery;
        std::optional<bool> answer;
        pageFeedback().showMessage(QStringLiteral("Delete?"), QString(), true, [&](std::optional<bool> a) { answer = a; });
        pageFeedback().pushMessage(&feedback.dummyContext, QStringLiteral("saved"));
        // The fake answers the question at once through the callback, so the answer is there
        // without running an event loop.
        EXPECT_EQ(answer, true);
        EXPECT_EQ(feedback.messages, QStringList{"Delete?"});
        EXPECT_EQ(feedback.notices, QStringList{"saved"});

        recovery.set(CoreRecoveryUiSnapshot{CoreRecoveryUiState::failed, StartupFailureReason::startupIpcTimeout});
        EXPECT_EQ(coreRecoveryView().snapshot().state, CoreRecoveryUiState::failed);
        // The error set here is what the fake's next retry returns, and the argument of that call
        // is recorded.
        recovery.retryError = QStringLiteral("still down");
        EXPECT_EQ(test::runTask(coreRecoveryView().userManualRetry(true)), QStringLiteral("still down"));
        EXPECT_EQ(recovery.retries, QList<bool>{true});
    }
    EXPECT_EQ(coreRecoveryView().snapshot(), CoreRecoveryUiSnapshot{}) << "the idle default is back";
    // Without a recovery owner a manual retry does nothing and reports no error.
    EXPECT_EQ(test::runTask(coreRecoveryView().userManualRetry(false)), std::nullopt);
}

} // namespace
} // namespace bw
