// The root view in a real (offscreen) window: the wrapper chain in its fixed
// order around the navigator, and Ctrl+W as a close request.

#include "account/account_pages_qml.h"
#include "controls/page_text.h"
#include "models/state/global_state.h"
#include "pages/home/home_view_model.h"
#include "shell/app_shell_host.h"
#include "shell/start_gate.h"
#include "shell/app_shell_qml.h"
#include "shell/message_host_qml.h"
#include "shop/shop_qml.h"
#include "support/fake_app_controller.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

namespace bw {
namespace {

const char *const kRootViewWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 900; height: 640; visible: true
        Main { anchors.fill: parent }
    }
)";

void registerRootViewTypes()
{
    registerMessageHostQmlType();
    registerAppShellQmlType();
    registerAccountPagesQmlTypes();
    registerHomeQmlTypes();
    // The welcome page draws the shop's plan card and line note.
    registerShopQmlTypes();
}

// The types are registered before the window and the gate are made.
struct RootViewTypes
{
    RootViewTypes() { registerRootViewTypes(); }
};

// The root view's window over a start gate of the case's own.
class RootViewOnGate : public ::testing::Test, private RootViewTypes
{
protected:
    test::FakeAppController controller;
    StartGate gate;
    const ScopedOverride<StartGate *> useGate{installedStartGate(), &gate};
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST(RootView, WrapsTheNavigatorInTheChainInOrderAndClosesOnCtrlW)
{
    registerRootViewTypes();
    test::FakeAppController controller;
    test::QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(w.load(QString::fromLatin1(kRootViewWindow)));

    QQuickItem *navigator = w.item(QStringLiteral("navigator"));
    ASSERT_NE(navigator, nullptr);
    EXPECT_EQ(globalState().navigator(), navigator) << "the navigator is the root context";

    QStringList chain;
    for (QQuickItem *i = navigator->parentItem(); i != nullptr; i = i->parentItem())
        if (!i->objectName().isEmpty())
            chain.prepend(i->objectName());
    const QStringList expected = {"outerWrapper",     "noticeLayer",      "layoutReporter",      "windowEventsWrapper",
                                  "trayWrapper",      "shortcutWrapper",  "systemProxyWrapper",  "appStateWrapper",
                                  "coreStateWrapper", "connectivityWrapper", "windowFrame"};
    const qsizetype root = chain.indexOf(QStringLiteral("rootPage"));
    ASSERT_GE(root, 0);
    EXPECT_EQ(chain.mid(chain.indexOf(QStringLiteral("outerWrapper"))), expected);
    EXPECT_LT(root, chain.indexOf(QStringLiteral("outerWrapper"))) << "the chain lives inside the root page";
    EXPECT_NE(w.item(QStringLiteral("startScreen")), nullptr) << "the start screen is the home page";
    EXPECT_NE(w.item(QStringLiteral("noticeOverlay")), nullptr);

    w.frame();
    QTest::keyClick(w.window.get(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([&] { return controller.calls.contains(QStringLiteral("handleWindowClose")); }));
    w.saveShot(QStringLiteral("root-view.png"));
    globalState().setNavigator(nullptr);
}

TEST_F(RootViewOnGate, TheNavigatorFollowsTheStartGatePhase)
{
    ASSERT_TRUE(w.load(QString::fromLatin1(kRootViewWindow)));
    EXPECT_TRUE(w.shown(QStringLiteral("startScreen")));

    gate.update([](StartGateState &s) { s.phase = priv::Screen::login; });
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("loginPage")); }));
    QQuickItem *navigator = w.item(QStringLiteral("navigator"));
    ASSERT_TRUE(test::waitUntil([&] { return !navigator->property("busy").toBool(); }));
    w.frame();
    ASSERT_TRUE(w.click(QStringLiteral("openRegisterButton")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("registerPage")); }));

    // A phase change closes the pages pushed over the login page.
    gate.update([](StartGateState &s) {
        s.phase = priv::Screen::error;
        s.errorMessage = QStringLiteral("无法连接服务器，请检查网络后重试");
    });
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("startGateErrorView")); }));
    EXPECT_TRUE(test::waitUntil([&] { return w.item(QStringLiteral("registerPage")) == nullptr; }));
    QQuickItem *message = w.item(QStringLiteral("errorMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->property("text").toString(), QStringLiteral("无法连接服务器，请检查网络后重试"));

    // Home waits for its model; until then the start screen stands.
    gate.update([](StartGateState &s) { s.phase = priv::Screen::home; });
    EXPECT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("splashScreen")); }));
    globalState().setNavigator(nullptr);
}

TEST_F(RootViewOnGate, TheSignInPageComesAloneWhateverSheetsAndDialogsWereOpen)
{
    registerPageTextQmlTypes();
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 800; height: 640; visible: true
            Main { id: main; anchors.fill: parent }
            Component { id: sheetPage; Rectangle { objectName: "accountSheetStandIn"; property string sheetKind; property var sheet } }
            Component { id: dialog; CommonDialog { title: "t"; message: "m" } }
            property var shownDialog: null
            readonly property bool dialogShown: shownDialog !== null && shownDialog.visible
            function openBoth() {
                Sheets.showExtendPage(sheetPage, main, {}, null)
                shownDialog = dialog.createObject(Overlay.overlay)
                shownDialog.open()
            }
        }
    )")));
    gate.update([](StartGateState &s) {
        s.phase = priv::Screen::error;
        s.errorMessage = QStringLiteral("x");
    });
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("startGateErrorView")); }));
    w.call("openBoth");
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("accountSheetStandIn")); }));
    ASSERT_TRUE(test::waitUntil([&] { return w.get("dialogShown").toBool(); }));

    QQuickItem *navigator = w.item(QStringLiteral("navigator"));
    ASSERT_TRUE(test::waitUntil([&] { return !navigator->property("busy").toBool(); }));
    gate.update([](StartGateState &s) { s.phase = priv::Screen::login; });
    // At once, with no slide: the screen it replaces is not drawn beside it.
    EXPECT_FALSE(navigator->property("busy").toBool());
    EXPECT_FALSE(w.shown(QStringLiteral("startGateErrorView")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("loginPage")); }));
    EXPECT_TRUE(test::waitUntil([&] {
        return !w.shown(QStringLiteral("accountSheetStandIn")) && !w.get("dialogShown").toBool();
    }));
    globalState().setNavigator(nullptr);
}

// A link on the first start's command line asks its question while the start
// screen stands; the sign-in page that follows keeps it, and the answer
// reaches the asker. A sign-out later still takes every dialog.
TEST_F(RootViewOnGate, AQuestionAskedOnTheStartScreenOutlivesTheFirstSignInPage)
{
    ASSERT_TRUE(w.load(QString::fromLatin1(kRootViewWindow)));
    ASSERT_TRUE(w.shown(QStringLiteral("startScreen")));

    std::optional<std::optional<bool>> answer;
    globalState().showMessage(QStringLiteral("import?"), [&answer](std::optional<bool> a) { answer = a; });
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("confirmButton")); }));

    gate.update([](StartGateState &s) { s.phase = priv::Screen::login; });
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("loginPage")); }));
    QQuickItem *navigator = w.item(QStringLiteral("navigator"));
    ASSERT_TRUE(test::waitUntil([&] { return !navigator->property("busy").toBool(); }));
    w.frame();
    EXPECT_FALSE(answer.has_value()) << "the question was answered for the user";
    ASSERT_TRUE(w.shown(QStringLiteral("confirmButton")));
    ASSERT_TRUE(w.click(QStringLiteral("confirmButton")));
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, std::optional<std::optional<bool>>(true));

    // Once past the start screen, the way to the sign-in page closes what is open.
    gate.update([](StartGateState &s) {
        s.phase = priv::Screen::error;
        s.errorMessage = QStringLiteral("x");
    });
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("startGateErrorView")); }));
    ASSERT_TRUE(test::waitUntil([&] { return !navigator->property("busy").toBool(); }));
    answer.reset();
    globalState().showMessage(QStringLiteral("later"), [&answer](std::optional<bool> a) { answer = a; });
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("confirmButton")); }));
    gate.update([](StartGateState &s) { s.phase = priv::Screen::login; });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->has_value()) << "closed as dismissed";
    globalState().setNavigator(nullptr);
}

} // namespace
} // namespace bw
