// The recovery dialog's state and the proxies cards on the fake clock: the
// copy and buttons of each form, when the dialog closes by itself, the
// hard-cap switch with its one clipboard copy, when the diagnosis runs, and
// the cards' 3 s busy window.

#include "core/core_recovery_manager.h"
#include "core/core_recovery_view.h"
#include "core/recovery_controller.h"
#include "core/recovery_diagnosis.h"
#include "models/state/app_state_providers.h"
#include "pages/recovery/core_recovery_dialog_state.h"
#include "pages/recovery/recovery_cards.h"
#include "pages/recovery/recovery_dialog_actions.h"
#include "platform/state/provider_container.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/teardown_check.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::FakeClock;

// Restarts that fail at once, unless told to succeed.
class FailingController final : public RecoveryController
{
public:
    // The container is needed because a restart that succeeds also has to change the core's
    // status.
    explicit FailingController(ProviderContainer &container) : m_container(container) {}
    bool isAttached() const override { return true; }
    bool desiredRunning() const override { return true; }
    void setDesiredRunning(bool, const QString &) override {}
    QCoro::Task<std::optional<bool>> restartCoreAction(bool, bool) override
    {
        ++restarts;
        // The status is set before the result is returned, so by the time the caller goes on, the
        // provider already agrees with the answer.
        if (succeed)
            m_container.set(coreStatusProvider, CoreStatus::connected);
        co_return succeed;
    }
    QCoro::Task<void> shutdownCore(bool) override { co_return; }
    bool succeed = false;
    int restarts = 0;

private:
    ProviderContainer &m_container;
};

// Notes what the dialog and the cards ask for instead of doing it. Two flags make the fix or the
// folder opening throw, which lets a test follow the failure up to the notice the user sees.
class RecordingActions final : public RecoveryDialogActions
{
public:
    void copyToClipboard(const QString &text) override { clipboard << text; }
    void showNotice(const QString &text, qint64) override { notices << text; }
    QCoro::Task<std::optional<ConfigApplyReceipt>> applyProfileForced() override
    {
        ++applies;
        co_return std::nullopt;
    }
    QCoro::Task<void> openInstallDirectory() override
    {
        // Counted before the throw, so the count includes failed tries.
        ++folderOpens;
        if (folderFails)
            throw std::runtime_error("the opener did not start");
        // Without a co_return this body would not be a coroutine and would have no task to hand
        // back.
        co_return;
    }
    QCoro::Task<RecoveryFixOutcome> applyProxyConflictFix() override
    {
        if (fixThrows)
            throw std::runtime_error("networksetup vanished");
        co_return RecoveryFixOutcome::notNeeded;
    }
    QStringList clipboard;
    QStringList notices;
    int applies = 0;
    bool fixThrows = false;
    bool folderFails = false;
    int folderOpens = 0;
};

// Builds a check with a fixed answer, where an empty cause means that nothing was found. The
// counter is optional; it is kept as a pointer and has to outlive the check.
DiagnosisCheck finding(std::optional<DiagnosisCause> cause, int *runs = nullptr)
{
    // The coroutine reads its captures through the lambda object, so the stored check must stay
    // alive until a run has ended.
    return [cause, runs]() -> QCoro::Task<DiagnosisProblem> {
        if (runs != nullptr)
            ++*runs;
        co_return DiagnosisProblem{cause, QStringLiteral("scripted")};
    };
}

// Joins the real manager, diagnosis and dialog to a fake clock, controller and actions. The
// members are public because the rows of the first test reach them through a reference to this
// base class, which protected access would refuse from a derived test class.
class RecoveryDialogTest : public ::testing::Test
{
public:
    // Adds n failures to the manager's streak, provided the controller is left failing. The streak
    // carries over between calls: two calls with 1 count as two failures in a row.
    void failManualRetries(int n)
    {
        for (int i = 0; i < n; ++i) {
            // Steps over the cooldown before each retry, so that a retry is not turned away for
            // coming too soon after the last one.
            clock.advance(CoreRecoveryManager::kManualCooldownMs);
            bw::test::runTaskWithFakeClock(clock, manager.runUserManualRetry());
        }
    }
    // Runs what is already queued in the event loop; the fake clock does not move.
    void settle() { QCoreApplication::processEvents(); }

    // The order of the members matters. The clock and the overrides stand before the objects that
    // use them, and since destruction runs backwards, the dialog goes before the diagnosis, the
    // manager and the container it refers to.
    FakeClock clock;
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    ProviderContainer container;
    FailingController controller{container};
    const ScopedOverride<RecoveryController *> useController{installedRecoveryController(), &controller};
    RecordingActions actions;
    const ScopedOverride<RecoveryDialogActions *> useActions{installedRecoveryDialogActions(), &actions};
    CoreRecoveryManager manager{container};
    RecoveryDiagnosis diagnosis{manager, container};
    CoreRecoveryDialogState dialog{manager, diagnosis, container};
    int portRuns = 0;
    int proxyRuns = 0;

    void SetUp() override
    {
        resetEmptyCardPressForTesting();
        // By default neither check finds anything, and both count their runs. Setting them here
        // also keeps the tests from depending on the proxy settings and ports of the machine.
        diagnosis.setSystemProxyCheck(finding(std::nullopt, &proxyRuns));
        diagnosis.setPortCheck(finding(std::nullopt, &portRuns));
        setCoreRecoveryView(&manager);
    }
    // The view points to this fixture's manager, so it is taken back before the manager is
    // destroyed.
    void TearDown() override { setCoreRecoveryView(nullptr); }
};

TEST_F(RecoveryDialogTest, EachFormShowsItsCopyAndButtons)
{
    struct Row
    {
        std::function<void(RecoveryDialogTest &)> setUp;
        const char *title;
        QStringList buttons;
        const char *primary;
    };
    // The row with the missing core has to stay last: the check of the advice after the loop reads
    // the state that row leaves behind.
    const Row rows[] = {
        {[](RecoveryDialogTest &t) { t.manager.scheduleAutoRecovery(); }, "正在重新尝试连接…",
         {"取消恢复", "立即手动重试"}, "立即手动重试"},
        {[](RecoveryDialogTest &t) { t.manager.markStartupFailed(StartupFailureReason::coreDisconnected, {}, false); },
         "连接遇到问题", {"关闭", "关闭并重新打开本软件", "联系客服", "再次尝试"}, "再次尝试"},
        {[](RecoveryDialogTest &t) { t.manager.markStartupFailed(StartupFailureReason::startupIpcTimeout); },
         "连接迟迟没有完成", {"关闭", "关闭并重新打开本软件", "联系客服", "再次尝试"}, "再次尝试"},
        {[](RecoveryDialogTest &t) { t.failManualRetries(1); }, "连接异常断开",
         {"关闭", "关闭并重新打开本软件", "联系客服", "再次尝试"}, "再次尝试"},
        {[](RecoveryDialogTest &t) { t.failManualRetries(4); }, "连接反复异常",
         {"关闭", "继续重试", "联系客服", "立即重启应用"}, "立即重启应用"},
        {[](RecoveryDialogTest &t) {
             t.manager.markStartupFailed(StartupFailureReason::startupIpcTimeout);
             // 901 s is one second past the limit of 900 s, enough to change the timeout form of
             // the third row into the hard-cap form.
             t.clock.advance(901'000);
         },
         "连接持续无响应", {"关闭", "继续重试", "联系客服", "立即重启应用"}, "立即重启应用"},
        {[](RecoveryDialogTest &t) {
             // The second row has the same reason but empty advice; the advice is what brings up
             // this other title and set of buttons.
             t.manager.markStartupFailed(StartupFailureReason::coreDisconnected, missingCoreAdvice(), false);
         },
         "找不到核心程序", {"打开安装目录", "联系客服", "关闭并重新打开本软件", "关闭"}, "联系客服"},
    };
    for (const Row &row : rows) {
        // All rows share one manager, so each starts from idle; otherwise failures from an earlier
        // row would add to the streak. The clock is not turned back.
        manager.reset();
        row.setUp(*this);
        EXPECT_EQ(dialog.title(), QString::fromUtf8(row.title));
        // The comparison includes the order of the buttons. The primary one is not always last: in
        // the row with the missing core it is the second of four.
        EXPECT_EQ(dialog.buttons(), row.buttons) << row.title;
        EXPECT_EQ(dialog.primaryButton(), QString::fromUtf8(row.primary)) << row.title;
    }
    EXPECT_EQ(dialog.adviceSteps().first(), QStringLiteral("1. 检查安全软件的隔离区，把核心程序恢复并加入白名单"));
    // No row above leads to this title, so the copy is asked for directly.
    EXPECT_EQ(recoveryPhaseCopy(true, false, StartupFailureReason::coreDisconnected).title,
              QStringLiteral("连接持续失败"));
}

TEST_F(RecoveryDialogTest, ClosesOnSuccessOnCancelAndOnAReturnToIdle)
{
    // A success.
    manager.scheduleAutoRecovery();
    dialog.open();
    // Changed after the recovery was scheduled but before the clock moves, so the restart that is
    // still due succeeds.
    controller.succeed = true;
    ASSERT_TRUE(bw::test::waitUntil([&] {
        // Each pass jumps to the next timer, so the test need not know how long the waits of the
        // recovery are.
        clock.advanceToNext();
        return !dialog.isOpen();
    }));

    // A cancel from outside while recovering.
    controller.succeed = false;
    manager.scheduleAutoRecovery();
    dialog.open();
    bw::test::runTaskWithFakeClock(clock, manager.cancelRecovery());
    EXPECT_FALSE(dialog.isOpen());

    // Back to idle from failed.
    manager.markStartupFailed(StartupFailureReason::startupIpcTimeout);
    dialog.open();
    manager.reset();
    EXPECT_FALSE(dialog.isOpen());

    // The close button.
    manager.markStartupFailed(StartupFailureReason::startupIpcTimeout);
    dialog.open();
    // A press names its button by the text shown, the same string that buttons() lists.
    dialog.press(QStringLiteral("关闭"));
    EXPECT_FALSE(dialog.isOpen());
}

TEST_F(RecoveryDialogTest, ClosingOrDisposingTheDialogLeavesNoTimerAndHearsNothingMore)
{
    const std::vector<bw::test::TeardownProbe> probes{bw::test::pendingTimersOf(clock)};
    for (const bool disposing : {false, true}) {
        // A manual retry starts the episode the hard-cap timer measures.
        manager.markStartupFailed(StartupFailureReason::startupIpcTimeout);
        failManualRetries(1);
        // Declared outside the check because the closed dialog is used again after it; on the
        // disposing pass it ends up null.
        std::unique_ptr<CoreRecoveryDialogState> shown;
        // The outer function opens the dialog and returns the function that ends it. The probe
        // then shows whether the fake clock still holds a timer that this dialog started.
        EXPECT_TRUE(bw::test::leavesNothingBehind(probes, [&] {
            shown = std::make_unique<CoreRecoveryDialogState>(manager, diagnosis, container);
            shown->open();
            return [&] {
                if (disposing)
                    shown.reset();
                else
                    shown->close();
            };
        })) << disposing;
        if (shown) {
            QSignalSpy rebuilt(shown.get(), &CoreRecoveryDialogState::rebuilt);
            // Going back to idle closes an open dialog, as the test before shows, so it is a
            // change that a dialog still listening would react to.
            manager.reset();
            EXPECT_EQ(rebuilt.count(), 0) << "a closed dialog no longer follows the manager";
        }
    }
}

TEST_F(RecoveryDialogTest, TheHardCapFormAppearsByItselfAndCopiesTheDiagnosticsOnce)
{
    manager.markStartupFailed(StartupFailureReason::startupIpcTimeout);
    dialog.open();
    EXPECT_EQ(dialog.primaryButton(), QStringLiteral("再次尝试"));
    EXPECT_TRUE(actions.clipboard.isEmpty());

    // Exactly 900 s still shows the ordinary form: the limit has to be passed, not just reached.
    clock.advance(900'000);
    EXPECT_EQ(dialog.primaryButton(), QStringLiteral("再次尝试")) << "900 s is not over";
    // No press and no new failure comes in between, so the change of form comes from the passing
    // time alone.
    clock.advance(1000);
    EXPECT_EQ(dialog.primaryButton(), QStringLiteral("立即重启应用"));
    // Stops the test on an empty list, since the next line reads its first entry.
    ASSERT_EQ(actions.clipboard.size(), 1);
    EXPECT_TRUE(actions.clipboard.first().startsWith(QStringLiteral("客户端诊断信息（请发送给客服）")));

    // Opening again within the same episode shows the hard-cap form a second time, but must not
    // overwrite the user's clipboard again.
    dialog.close();
    dialog.open();
    EXPECT_EQ(actions.clipboard.size(), 1) << "once per episode";
}

TEST_F(RecoveryDialogTest, TheDiagnosisStartsFromAStreakOfTwoAndShowsOnlyAProxyCause)
{
    // Both checks would find something, so a diagnosis that starts too early could not go
    // unnoticed.
    diagnosis.setSystemProxyCheck(finding(DiagnosisCause::systemProxyCoexisting, &proxyRuns));
    diagnosis.setPortCheck(finding(DiagnosisCause::port7890Occupied, &portRuns));
    failManualRetries(1);
    dialog.open();
    // Gives a diagnosis the chance to run before the count is read; without this a 0 would prove
    // little.
    settle();
    EXPECT_EQ(proxyRuns, 0) << "one failed retry is not enough";
    dialog.close();

    // The manager was not reset, so this second failure brings the streak to two.
    failManualRetries(1);
    dialog.open();
    ASSERT_TRUE(bw::test::waitUntil([&] { return dialog.diagnosis().has_value(); }));
    EXPECT_EQ(proxyRuns, 1);
    EXPECT_TRUE(dialog.diagnosisNotice().startsWith(QStringLiteral("系统代理当前不是由我们写入的")));
    // A proxy written by other software gets a notice only; the undo is offered for a leftover
    // entry of our own, as the next test shows.
    EXPECT_FALSE(dialog.offersUndoTakeover());
    dialog.close();

    // The occupied port alone shows no notice.
    diagnosis.invalidateDiagnosis();
    diagnosis.setSystemProxyCheck(finding(std::nullopt, &proxyRuns));
    dialog.open();
    ASSERT_TRUE(bw::test::waitUntil([&] { return proxyRuns == 2; }));
    // The check counts itself when it starts, so the rest of the diagnosis still needs a turn
    // before the notice is read.
    settle();
    EXPECT_EQ(dialog.diagnosisNotice(), QString());
}

TEST_F(RecoveryDialogTest, AFixThatThrowsIsReportedAsFailedAndDropsTheCard)
{
    diagnosis.setSystemProxyCheck(finding(DiagnosisCause::systemProxyResidual, &proxyRuns));
    actions.fixThrows = true;
    // Two failures are the least that makes the dialog run its diagnosis.
    failManualRetries(2);
    dialog.open();
    ASSERT_TRUE(bw::test::waitUntil([&] { return dialog.offersUndoTakeover(); }));
    dialog.press(QStringLiteral("撤销代理占用"));
    // The press only starts the fix; the notice shows that its exception has been dealt with.
    ASSERT_TRUE(bw::test::waitUntil([&] { return !actions.notices.isEmpty(); }));
    EXPECT_FALSE(dialog.fixing());
    ASSERT_EQ(actions.notices.size(), 1);
    EXPECT_TRUE(actions.notices.front().startsWith(QStringLiteral("系统代理仍未关闭。"))) << actions.notices.front().toStdString();
    EXPECT_FALSE(dialog.diagnosis().has_value()) << "the card that offered the fix goes";
    EXPECT_FALSE(dialog.offersUndoTakeover());
    dialog.close();
}

TEST_F(RecoveryDialogTest, TheInstallFolderSaysSoWhenItCannotBeOpened)
{
    manager.markStartupFailed(StartupFailureReason::coreDisconnected, missingCoreAdvice(), false);
    dialog.open();
    dialog.press(QStringLiteral("打开安装目录"));
    // The opening runs as a task, so it gets a turn before the test looks for a notice that should
    // not be there.
    settle();
    EXPECT_EQ(actions.folderOpens, 1);
    EXPECT_TRUE(actions.notices.isEmpty());

    actions.folderFails = true;
    dialog.press(QStringLiteral("打开安装目录"));
    ASSERT_TRUE(bw::test::waitUntil([&] { return !actions.notices.isEmpty(); }));
    EXPECT_EQ(actions.notices, QStringList{QStringLiteral("无法打开安装目录")});
    dialog.close();
}

TEST_F(RecoveryDialogTest, TheCardsAreBusyForThreeSecondsAfterAPress)
{
    CoreConnectionErrorCardState card;
    EXPECT_EQ(card.buttonText(), QStringLiteral("重启核心"));
    card.retryEmptyProxies();
    settle();
    EXPECT_EQ(card.buttonText(), QStringLiteral("正在尝试…"));
    clock.advance(2999);
    // At 2999 ms the window is still open by one millisecond.
    card.retryEmptyProxies();
    settle();
    EXPECT_EQ(controller.restarts, 1) << "the second press within 3 s starts nothing";
    int rebuilds = 0;
    // Connected only now, so the count leaves out the changes made by the presses themselves.
    QObject::connect(&card, &CoreConnectionErrorCardState::rebuilt, [&] { ++rebuilds; });
    // Reaches 3000 ms after the first press. The window ends here, so the ignored second press did
    // not make it longer.
    clock.advance(1);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(card.buttonText(), QStringLiteral("重启核心"));

    ProxiesEmptyCardState first;
    first.reload();
    settle();
    EXPECT_EQ(actions.applies, 1);
    clock.advance(1000);
    // Made one second after the press on the other card, so it starts out busy with two seconds to
    // go.
    ProxiesEmptyCardState second;
    EXPECT_TRUE(second.busy()) << "the last press is shared";
    second.reload();
    settle();
    EXPECT_EQ(actions.applies, 1);
    // 1000 + 2000 ms is the full window, counted from the first card's press and not from the
    // second card's creation.
    clock.advance(2000);
    EXPECT_FALSE(second.busy());
    EXPECT_EQ(second.buttonText(), QStringLiteral("重新获取线路"));
    // A card made 3 s or more after the press waits for nothing.
    const int timers = clock.pendingTimers();
    ProxiesEmptyCardState late;
    EXPECT_FALSE(late.busy());
    // The number of timers is unchanged, so a card that starts out free sets none.
    EXPECT_EQ(clock.pendingTimers(), timers);
}

} // namespace
