// The tools page's sign-out and quit entries in a real (offscreen) window:
// what each dialog says, that only the confirming button acts, and that the
// sign-out covers the window until the teardown is over.

#include "sign_out_seams.h"
#include "account/auth_service.h"
#include "account/logout_teardown.h"
#include "account/tools_account_actions.h"
#include "account/tools_account_qml.h"
#include "api/session_fence.h"
#include "api/session_tokens.h"
#include "platform/credential_store.h"
#include "platform/one_shot.h"
#include "platform/preferences.h"
#include "support/fake_app_controller.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

namespace bw {
namespace {

// Drives the tools section by object name through a loaded QML window. The window tests go through
// the fixture's helpers: one taps an entry and waits for its dialog, the other presses a button
// and waits for the dialog to go. Effects are then read outside the window, from the fence's
// generation, the auth state or the calls the fake controller recorded. The sign-out halts at a
// step the test releases itself, so the overlay can be looked at midway. The last test skips the
// window and hands the sign-out a page object of its own.
const char *const kSection = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 480; height: 360; visible: true
        ToolsAccountSection { objectName: "section"; anchors.centerIn: parent }
    }
)";

class ToolsAccountQmlTest : public SignOutSeamsTest
{
protected:
    // The type has to be registered before the load, because the QML text names it and is resolved
    // at that moment.
    void SetUp() override
    {
        registerToolsAccountQmlType();
        signIn();
        ASSERT_TRUE(qml.load(QString::fromLatin1(kSection)));
    }

    // A missing item yields an empty string, so a comparison with the expected text fails instead
    // of dereferencing null.
    QString dialogText(const char *name) const
    {
        QQuickItem *item = qml.item(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QString();
    }
    bool overlayShown() const { return qml.shown(QStringLiteral("toolsBlockingSpinner")); }
    // Taps an entry and waits for its dialog.
    void open(const char *entry)
    {
        ASSERT_TRUE(qml.click(QString::fromLatin1(entry)));
        // The accept button stands for the whole dialog: both entries are awaited by the same
        // name.
        ASSERT_TRUE(test::waitUntil([&] { return qml.shown(QStringLiteral("toolsConfirmAccept")); }));
        qml.frame();
    }
    void answer(const char *button)
    {
        ASSERT_TRUE(qml.click(QString::fromLatin1(button)));
        // Waiting for the button to vanish keeps a following open() from taking the old dialog for
        // the new one.
        ASSERT_TRUE(test::waitUntil([&] { return !qml.shown(QStringLiteral("toolsConfirmAccept")); }));
    }

    test::FakeAppController controller;
    // Declared after the controller, so the window is destroyed first.
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

TEST_F(ToolsAccountQmlTest, SignOutAsksThenCoversTheWindowUntilTheTeardownEnds)
{
    // Read after the sign-in in SetUp, so the checks below work on the difference and not on a
    // fixed number.
    const qint64 before = fence.authGeneration();
    open("toolsSignOutEntry");
    EXPECT_EQ(dialogText("dialogTitle"), QStringLiteral("退出登录"));
    EXPECT_EQ(dialogText("toolsConfirmText"), QStringLiteral("确定要退出当前账户吗？"));
    EXPECT_EQ(dialogText("toolsConfirmCancel"), QStringLiteral("取消"));
    EXPECT_EQ(dialogText("toolsConfirmAccept"), QStringLiteral("确认退出"));
    answer("toolsConfirmCancel");
    EXPECT_EQ(fence.authGeneration(), before) << "cancelling signs nobody out";
    EXPECT_FALSE(overlayShown());

    open("toolsSignOutEntry");
    answer("toolsConfirmAccept");
    ASSERT_TRUE(test::waitUntil([&] { return steps.reached; }));
    // The generation has already moved while the step is still held: sessions are cut off before
    // the teardown ends.
    EXPECT_EQ(fence.authGeneration(), before + 1);
    ASSERT_TRUE(test::waitUntil([&] { return overlayShown(); }));
    qml.frame();
    qml.saveShot(QStringLiteral("tools-sign-out-overlay.png"));
    // A tap while it runs reaches no entry.
    QTest::mouseClick(qml.window.get(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(qml.shown(QStringLiteral("toolsConfirmAccept")));

    // Completing the held step lets the teardown finish; until then the overlay would stay and the
    // next wait would time out.
    steps.release.complete(true);
    ASSERT_TRUE(test::waitUntil([&] { return !overlayShown(); }));
    EXPECT_EQ(auth.authState().value(), AuthState::unauthenticated);
    EXPECT_TRUE(qml.item(QStringLiteral("toolsSignOutEntry"))->isEnabled());
}

TEST_F(ToolsAccountQmlTest, QuitExitsOnlyOnTheConfirmingButton)
{
    open("toolsQuitEntry");
    EXPECT_EQ(dialogText("dialogTitle"), QStringLiteral("关闭软件"));
    EXPECT_EQ(dialogText("toolsConfirmText"), QStringLiteral("确定要完全关闭软件吗？将断开当前连接并退出程序。"));
    qml.saveShot(QStringLiteral("tools-quit-dialog.png"));
    answer("toolsConfirmCancel");
    EXPECT_TRUE(controller.calls.isEmpty());
    open("toolsQuitEntry");
    answer("toolsConfirmAccept");
    // The exit may come after the dialog has closed, so it is awaited rather than read at once.
    ASSERT_TRUE(test::waitUntil([&] { return !controller.calls.isEmpty(); }));
    // Comparing the whole list also catches a second exit or an unexpected call.
    EXPECT_EQ(controller.calls, QStringList{QStringLiteral("exitApp")});
}

// A page that went away while its dialog was open signs nobody out.
class GonePage final : public ToolsPageSurface
{
public:
    // Agrees at once, which leaves isShown() as the page's only sign that the sign-out must stop.
    QCoro::Task<bool> confirm(ToolsConfirmDialog) override { co_return true; }
    bool isShown() const override { return false; }
    void showBlockingOverlay() override { ++overlays; }
    void removeBlockingOverlay() override {}
    int overlays = 0;
};

TEST_F(ToolsAccountQmlTest, AConfirmationThatArrivesAfterThePageWentSignsNobodyOut)
{
    GonePage page;
    const qint64 before = fence.authGeneration();
    test::runTask(runToolsSignOut(page));
    EXPECT_EQ(fence.authGeneration(), before);
    EXPECT_EQ(page.overlays, 0);
}

} // namespace
} // namespace bw
