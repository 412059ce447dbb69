// The recovery dialog and the proxies cards drawn in a real (offscreen)
// window over their state objects: what each form shows and what a click
// does.

#include "support/qml_window.h"
#include "core/core_recovery_manager.h"
#include "core/core_recovery_view.h"
#include "core/recovery_controller.h"
#include "core/recovery_diagnosis.h"
#include "pages/recovery/core_recovery_dialog_state.h"
#include "pages/recovery/recovery_cards.h"
#include "pages/recovery/recovery_dialog_actions.h"
#include "pages/recovery/recovery_dialog_opener.h"
#include "models/state/global_state.h"
#include "shell/message_host_qml.h"
#include "shop/shop_qml.h"
#include "platform/state/provider_container.h"
#include "support/fake_clock.h"
#include "support/build_paths.h"

#include <QQmlContext>

#include <gtest/gtest.h>

namespace bw {
namespace {

// Drives small QML scenes over recovery state objects that share one manager and one container,
// clicking items by name and checking both what is drawn and the C++ state. This controller takes
// the place of the installed one: it reports itself attached and running and only counts restarts,
// so a test can tell a retry that got through from one that was held back. The scene is loaded
// before the recovery state changes, and what is drawn is read after a frame or a wait.
class CountingController final : public RecoveryController
{
public:
    bool isAttached() const override { return true; }
    bool desiredRunning() const override { return true; }
    void setDesiredRunning(bool, const QString &) override {}
    QCoro::Task<std::optional<bool>> restartCoreAction(bool, bool) override
    {
        // A QCoro task starts running when called, so the count rises during the call, before the
        // caller awaits the answer.
        ++restarts;
        co_return false;
    }
    QCoro::Task<void> shutdownCore(bool) override { co_return; }
    int restarts = 0;
};

class RecoveryQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The dialog draws its steps with the shop's recovery buttons.
        registerShopQmlTypes();
        setCoreRecoveryView(&manager);
    }
    // Runs before the fixture's members are destroyed, so the registered view never points at a
    // dead manager.
    void TearDown() override { setCoreRecoveryView(nullptr); }

    // Wraps one QML object in a visible window and returns whether it loaded. The context
    // properties are set first, so bindings in the body find dialogModel and errorCardModel on
    // their first evaluation.
    bool load(const QString &body)
    {
        w.engine->rootContext()->setContextProperty(QStringLiteral("dialogModel"), &dialog);
        w.engine->rootContext()->setContextProperty(QStringLiteral("errorCardModel"), &errorCard);
        return w.load(QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Layouts\nimport "
                                     "Brindlewave\nApplicationWindow { width: 480; height: 720; visible: true\n") +
                      body + QStringLiteral("\n}"));
    }
    // A missing item gives an empty string, so comparing with a non-empty text also proves that
    // the item exists.
    QString text(const QString &name) const
    {
        QQuickItem *i = w.item(name);
        return i != nullptr ? i->property("text").toString() : QString();
    }
    // A missing item counts as disabled, so a false result needs a separate check that the item is
    // there.
    bool enabled(const QString &name) const
    {
        QQuickItem *i = w.item(name);
        return i != nullptr && i->isEnabled();
    }

    // Order matters from here down: members are built in this order and destroyed in reverse, so
    // each override goes before the object it points at.
    test::FakeClock clock;
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    ProviderContainer container;
    CountingController controller;
    const ScopedOverride<RecoveryController *> useController{installedRecoveryController(), &controller};
    RecoveryDialogActions actions;
    CoreRecoveryManager manager{container};
    RecoveryDiagnosis diagnosis{manager, container};
    CoreRecoveryDialogState dialog{manager, diagnosis, container};
    CoreConnectionErrorCardState errorCard;
    // Declared last so that the window and its bindings go first, while the state objects they
    // read are still alive.
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(RecoveryQmlTest, TheDialogShowsEachFormAndItsButtonsRun)
{
    ASSERT_TRUE(load(QStringLiteral("CoreRecoveryDialog { dialogState: dialogModel }")));
    manager.scheduleAutoRecovery();
    dialog.showCoreRecoveryDialog();
    EXPECT_TRUE(manager.recoverySurfaced());
    w.frame();
    EXPECT_TRUE(w.shown(QStringLiteral("recoveryProgress")));
    EXPECT_EQ(text(QStringLiteral("recoveryTitle")), QStringLiteral("正在重新尝试连接…"));
    EXPECT_TRUE(w.shown(QStringLiteral("recoveryButton_取消恢复")));
    // Asserted rather than expected, because the next line dereferences the item.
    ASSERT_TRUE(w.shown(QStringLiteral("recoveryButton_立即手动重试")));
    EXPECT_TRUE(w.item(QStringLiteral("recoveryButton_立即手动重试"))->property("highlighted").toBool());

    ASSERT_TRUE(w.click(QStringLiteral("recoveryButton_立即手动重试")));
    // The click only has to start the retry, so the test waits for the count instead of reading it
    // at once.
    ASSERT_TRUE(test::waitUntil([&] { return controller.restarts == 1; }));
    EXPECT_FALSE(dialog.isOpen()) << "the retry closes the dialog first";
    w.frame();
    EXPECT_FALSE(w.shown(QStringLiteral("coreRecoveryDialog")));

    // The missing-core advice, with its steps and its primary action.
    manager.markStartupFailed(StartupFailureReason::coreDisconnected, missingCoreAdvice(), false);
    // The retry closed the dialog, so it has to be opened again to show the new failure.
    dialog.open();
    w.frame();
    EXPECT_EQ(text(QStringLiteral("recoveryTitle")), QStringLiteral("找不到核心程序"));
    // Item names count from 0 and the step texts from 1, so item 2 is the third step.
    EXPECT_EQ(text(QStringLiteral("recoveryAdviceStep_2")), QStringLiteral("3. 若文件确实丢失，请重新安装应用"));
    ASSERT_TRUE(w.shown(QStringLiteral("recoveryButton_联系客服")));
    EXPECT_TRUE(w.item(QStringLiteral("recoveryButton_联系客服"))->property("highlighted").toBool());
    EXPECT_TRUE(w.shown(QStringLiteral("recoveryButton_打开安装目录")));
    ASSERT_TRUE(w.click(QStringLiteral("recoveryButton_关闭")));
    EXPECT_FALSE(dialog.isOpen());
}

// Traces one press in fake time: pressed at 0 ms, pressed again at 2000 ms without effect, ready
// again at 3000 ms.
TEST_F(RecoveryQmlTest, RestartCorePressedTwiceWithinThreeSecondsRetriesOnce)
{
    ASSERT_TRUE(load(QStringLiteral("CoreConnectionErrorCard { cardState: errorCardModel }")));
    ASSERT_EQ(text(QStringLiteral("coreConnectionErrorRetryButton")), QStringLiteral("重启核心"));
    ASSERT_TRUE(w.click(QStringLiteral("coreConnectionErrorRetryButton")));
    ASSERT_TRUE(test::waitUntil([&] { return controller.restarts == 1; }));
    w.frame();
    EXPECT_EQ(text(QStringLiteral("coreConnectionErrorRetryButton")), QStringLiteral("正在尝试…"));
    EXPECT_FALSE(enabled(QStringLiteral("coreConnectionErrorRetryButton")));
    clock.advance(2000);
    // The result is ignored on purpose: the button is disabled, and what matters is the restart
    // count below.
    w.click(QStringLiteral("coreConnectionErrorRetryButton"));
    w.frame();
    EXPECT_EQ(controller.restarts, 1);
    // 2000 + 1000 reaches the three-second mark exactly, and the label and the enabled state come
    // back together.
    clock.advance(1000);
    w.frame();
    EXPECT_EQ(text(QStringLiteral("coreConnectionErrorRetryButton")), QStringLiteral("重启核心"));
    EXPECT_TRUE(enabled(QStringLiteral("coreConnectionErrorRetryButton")));
}

// The scene holds only the overlay, so the dialog can appear only through the installed opener,
// not through the fixture's own dialog state.
TEST_F(RecoveryQmlTest, TheAppsOpenerShowsTheDialogAboveThePageUntilItCloses)
{
    registerMessageHostQmlType();
    ASSERT_TRUE(load(QStringLiteral("NoticeOverlay { anchors.fill: parent }")));
    QObject navigator;
    globalState().setNavigator(&navigator);
    RecoveryDialogOpener opener(manager, container);
    const ScopedOverride<DialogOpenerHooks *> useOpener(installedDialogOpenerHooks(), &opener);
    manager.scheduleAutoRecovery();

    bool closed = false;
    // The flag goes in as an argument: a coroutine lambda's captures die with
    // the lambda at the end of this statement, its arguments live in the frame.
    auto showing = [](bool &done) -> QCoro::Task<void> {
        co_await showCoreRecoveryDialog(nullptr);
        // Reached only once the awaited call has finished, so a false flag means the dialog is
        // still being shown.
        done = true;
    }(closed);
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("recoveryTitle")); }));
    EXPECT_TRUE(manager.recoverySurfaced()) << "opening counts as the user seeing the recovery";
    EXPECT_EQ(text(QStringLiteral("recoveryTitle")), QStringLiteral("正在重新尝试连接…"));
    EXPECT_FALSE(closed);
    ASSERT_TRUE(w.click(QStringLiteral("recoveryButton_取消恢复")));
    // Both conditions are needed: the awaiting caller has resumed, and the popup has left the
    // screen.
    EXPECT_TRUE(test::waitUntil([&] { return closed && !w.shown(QStringLiteral("coreRecoveryDialogPopup")); }));
    EXPECT_EQ(manager.snapshot().state, CoreRecoveryUiState::idle);
    // The navigator is local to this test, so the global state must let go of it before it is
    // destroyed.
    globalState().setNavigator(nullptr);
}

} // namespace
} // namespace bw
