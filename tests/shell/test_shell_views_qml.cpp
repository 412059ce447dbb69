// The small shell views in a real (offscreen) window: the failure page's
// blocks, the version chip, the title strip over a window adapter, the
// safe-exit screen, the LAN banner slot and the account-unavailable dialog.

#include "models/state/global_state.h"
#include "shell/account_blocked_dialog.h"
#include "shell/app_shell_qml.h"
#include "shell/message_host_qml.h"
#include "shell/safe_exit_overlay.h"
#include "shell/shell_views.h"
#include "shell/window_controller.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

namespace bw {
namespace {

// The window the title bar and the version chip act on.
class FakeWindowOps final : public MainWindowOps
{
public:
    // The window calls these tests never check do nothing; bounds() gives an empty rectangle.
    void show() override {}
    void hide() override {}
    void focus() override {}
    void restore() override {}
    void minimize() override {}
    bool isMinimized() const override { return false; }
    void setSkipTaskbar(bool) override {}
    QRectF bounds() const override { return {}; }
    // maximize() and unmaximize() only flip the flag that isMaximized() reports, so a toggle made
    // through the controller shows in the fake and can be read back by it. One double click leaves
    // the flag true, a second one false.
    void maximize() override { maximized = true; }
    void unmaximize() override { maximized = false; }
    bool isMaximized() const override { return maximized; }
    bool isAlwaysOnTop() const override { return onTop; }
    void startDragging() override { ++drags; }
    void setClipboardText(const QString &text) override { clipboard = text; }

    bool maximized = false;
    // No method here changes this flag; a test sets it directly, before the controller is built.
    bool onTop = false;
    // A count and not a flag, so a test can tell one drag from none and from a drag reported
    // twice.
    int drags = 0;
    QString clipboard;
};

// Holds the blocked list a test wants the banner slot to see. It starts empty, which is the state
// without a banner.
class FakeLanQuota final : public LanQuotaView
{
public:
    QStringList blockedDevices() const override { return blocked; }
    // The list is replaced before changed() goes out, so a receiver that calls blockedDevices()
    // from the signal reads the new list. An empty list is a normal value and takes the banner
    // away again.
    void publish(QStringList next)
    {
        blocked = std::move(next);
        emit changed();
    }
    QStringList blocked;
};

class ShellViewsQml : public ::testing::Test
{
protected:
    // Runs before each test body, so the shell's QML types are registered by the time load()
    // compiles markup that names them.
    void SetUp() override { registerAppShellQmlType(); }

    // The body is pasted inside the ApplicationWindow. It can therefore hold items as well as
    // property declarations, and those properties belong to the window itself, where w.get() reads
    // them. Further imports cannot go into the body, since it starts after the opening brace.
    bool load(const QString &body)
    {
        return w.load(QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Brindlewave\n"
                                     "ApplicationWindow { width: 480; height: 640; visible: true\n") +
                      body + QStringLiteral("\n}"));
    }
    // A name that is not found comes back as a readable marker, such as "<missing section>", so
    // the comparison fails with the name in its output and no null item is touched.
    QString text(const QString &name) const
    {
        QQuickItem *i = w.item(name);
        return i ? i->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    // Gives the middle of the item in scene coordinates, rounded to whole pixels, which is what
    // the QTest mouse calls take. The item must already be loaded.
    QPoint centreOf(const QString &name) const
    {
        QQuickItem *i = w.item(name);
        return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
    }

    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(ShellViewsQml, FailureBlocksShowTheirMarkersDetailsAndActions)
{
    // The list items cover the marker's cases: a number without "numbered", "numbered" without a
    // number, and both together. The menu's ids (1 and 4) differ from the positions of its entries
    // (0 and 1), so mixing up the two would show.
    ASSERT_TRUE(load(QStringLiteral(R"(
        property var chosen: null
        Column {
            width: parent.width
            FailureSectionTitle { objectName: "section"; text: "可能的原因" }
            FailureListItem { objectName: "plain"; width: parent.width; text: "a cause"; number: 4 }
            FailureListItem { objectName: "noNumber"; width: parent.width; text: "a step"; numbered: true }
            FailureListItem { objectName: "third"; width: parent.width; text: "a step"; numbered: true; number: 3 }
            FailureTechDetails { width: parent.width; stepName: "openDatabase"; kindName: "permission"
                                 diagnosticText: "EACCES /data" }
            MoreActionsMenu { objectName: "more"; actions: [{label: "联系客服", id: 1}, {label: "退出", id: 4}]
                              onSelected: (action) => chosen = action }
        }
    )")));
    // Every row has a marker of the same name, so the search starts at the row and not at the
    // window. A missing row yields a null string, which matches none of the expected markers.
    const auto marker = [&](const char *item) {
        QQuickItem *row = w.item(QString::fromLatin1(item));
        return row ? test::findNamed(row, QStringLiteral("failureListMarker"))->property("text").toString()
                   : QString();
    };
    // The number 4 is ignored because the item is not marked as numbered, so it gets a bullet.
    EXPECT_EQ(marker("plain"), QStringLiteral("•"));
    // A numbered item that is given no number counts as 0; it does not fall back to the bullet.
    EXPECT_EQ(marker("noNumber"), QStringLiteral("0."));
    EXPECT_EQ(marker("third"), QStringLiteral("3."));
    EXPECT_EQ(w.item(QStringLiteral("section"))->property("font").value<QFont>().weight(), QFont::DemiBold);
    EXPECT_EQ(text(QStringLiteral("failureTechStageLine")), QStringLiteral("阶段: openDatabase  |  分类: permission"));
    EXPECT_EQ(text(QStringLiteral("failureTechDiagnostic")), QStringLiteral("EACCES /data"));

    ASSERT_TRUE(w.click(QStringLiteral("more")));
    // Entries are named by their position, so moreActionsEntry_1 is the second action, the one
    // with id 4. The menu opens after the click, hence the wait before anything in it is measured.
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("moreActionsEntry_1")); }));
    EXPECT_EQ(text(QStringLiteral("moreActionsEntry_0")), QStringLiteral("联系客服"));
    EXPECT_EQ(w.item(QStringLiteral("moreActionsEntry_1"))->height(), 48);
    w.frame();
    ASSERT_TRUE(w.click(QStringLiteral("moreActionsEntry_1")));
    // The property starts as null, and a QVariant can be valid and still hold null, so both are
    // checked before the map is read.
    ASSERT_TRUE(test::waitUntil([&] { return w.get("chosen").isValid() && !w.get("chosen").isNull(); }));
    // onSelected hands over the whole action object, not its index: the entry at position 1 has to
    // give id 4.
    EXPECT_EQ(w.get("chosen").toMap().value(QStringLiteral("id")).toInt(), 4);
    w.saveShot(QStringLiteral("failure-blocks.png"));
}

TEST_F(ShellViewsQml, VersionChipShowsTheBuildOnlyWhenThereIsOneAndCopiesItsText)
{
    // The three locals are destroyed in reverse order: the override ends first, then the
    // controller goes, then the ops it refers to. Keep this order when adding to the setup.
    FakeWindowOps ops;
    WindowController controller(ops);
    const ScopedOverride useWindow(installedWindowController(), &controller);
    // An empty QObject is enough as the navigator here. It is a local of this test, so the global
    // state has to let go of it before the test returns.
    QObject navigator;
    globalState().setNavigator(&navigator);
    QStringList notices;
    QList<int> durations;
    // Only the notice's text and its duration in milliseconds are kept. The lambda has no context
    // object and captures locals by reference, so the connection must be cut by hand before they
    // go out of scope.
    auto watch = QObject::connect(&globalState(), &GlobalState::noticeRequested,
                                  [&](const QString &, const QString &t, const QString &, int ms) {
                                      notices << t;
                                      durations << ms;
                                  });
    ASSERT_TRUE(load(QStringLiteral(R"(
        Column {
            VersionChip { objectName: "noBuild"; version: "1.2.3"; buildNumber: "" }
            VersionChip { objectName: "withBuild"; version: " 1.2.3 "; buildNumber: "45" }
            VersionChip { objectName: "unknown"; version: ""; buildNumber: "45" }
        }
    )")));
    EXPECT_EQ(w.item(QStringLiteral("noBuild"))->property("text").toString(), QStringLiteral("v1.2.3"));
    // The spaces around the version are trimmed before the "v" and the build are added: " 1.2.3 "
    // and "45" become "v1.2.3 (b45)".
    EXPECT_EQ(w.item(QStringLiteral("withBuild"))->property("text").toString(), QStringLiteral("v1.2.3 (b45)"));
    // Without a version the chip disappears even though a build number is set, and its implicit
    // width of 0 leaves no gap in a layout.
    EXPECT_FALSE(w.shown(QStringLiteral("unknown")));
    EXPECT_EQ(w.item(QStringLiteral("unknown"))->implicitWidth(), 0);
    w.saveShot(QStringLiteral("version-chip.png"));

    ASSERT_TRUE(w.click(QStringLiteral("withBuild")));
    // The clipboard gets exactly the text the chip shows, build included, and the notice repeats
    // it for 2000 ms.
    EXPECT_EQ(ops.clipboard, QStringLiteral("v1.2.3 (b45)"));
    EXPECT_EQ(notices, QStringList{QStringLiteral("已复制版本号 v1.2.3 (b45)")});
    EXPECT_EQ(durations, QList<int>{2000});
    QObject::disconnect(watch);
    // Clears the pointer to the local navigator, which would otherwise dangle for the tests that
    // follow.
    globalState().setNavigator(nullptr);
}

TEST_F(ShellViewsQml, TitleBarDoubleClickTogglesTheWindowAndADragMovesIt)
{
    FakeWindowOps ops;
    WindowController controller(ops);
    const ScopedOverride useWindow(installedWindowController(), &controller);
    ASSERT_TRUE(load(QStringLiteral("WindowTitleBar { width: parent.width }")));
    EXPECT_EQ(text(QStringLiteral("windowTitleText")), QStringLiteral("Brindlewave"));
    EXPECT_EQ(w.item(QStringLiteral("windowTitleBar"))->height(), 28);
    w.saveShot(QStringLiteral("title-bar.png"));

    const QPoint at = centreOf(QStringLiteral("windowTitleBar"));
    QTest::mouseDClick(w.window.get(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(ops.maximized);
    // The bar's own property has to follow the window as well, not only the fake behind the
    // controller.
    EXPECT_TRUE(w.item(QStringLiteral("windowTitleBar"))->property("maximized").toBool());
    QTest::mouseDClick(w.window.get(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(ops.maximized) << "a maximised window is restored";
    EXPECT_FALSE(w.item(QStringLiteral("windowTitleBar"))->property("maximized").toBool());
    // Two double clicks are four presses without any movement; none of them may start a window
    // move.
    EXPECT_EQ(ops.drags, 0) << "clicks are no drag";

    // The pointer has to move while the button is down for this to be a drag, so the order is
    // press, move by 12 and 4 pixels, release. The whole gesture calls startDragging() once.
    QTest::mousePress(w.window.get(), Qt::LeftButton, {}, at, 300);
    QTest::mouseMove(w.window.get(), at + QPoint(12, 4));
    QTest::mouseRelease(w.window.get(), Qt::LeftButton, {}, at + QPoint(12, 4));
    EXPECT_EQ(ops.drags, 1);
}

TEST_F(ShellViewsQml, TitleBarReadsTheWindowStateAtStart)
{
    FakeWindowOps ops;
    // Both flags are set before the controller and the bar exist, and nothing changes them later.
    // The bar can only get them by reading the state when it is created, not from a change signal.
    ops.maximized = true;
    ops.onTop = true;
    WindowController controller(ops);
    const ScopedOverride useWindow(installedWindowController(), &controller);
    ASSERT_TRUE(load(QStringLiteral("WindowTitleBar { width: parent.width }")));
    EXPECT_TRUE(w.item(QStringLiteral("windowTitleBar"))->property("maximized").toBool());
    EXPECT_TRUE(w.item(QStringLiteral("windowTitleBar"))->property("alwaysOnTop").toBool());
}

TEST_F(ShellViewsQml, SafeExitScreenCannotBeLeft)
{
    // The screen is pushed over an empty first page, because a StackView with a single page would
    // ignore pop() and prove nothing. Both ways out add to the same counter: a back key that
    // reaches the stack, and the screen's own pageLeft signal.
    ASSERT_TRUE(load(QStringLiteral(R"(
        property int pops: 0
        StackView {
            id: stack
            anchors.fill: parent
            initialItem: Item {}
            focus: true
            Keys.onBackPressed: { pops++; stack.pop() }
            Component.onCompleted: stack.push(exitScreen)
        }
        Component { id: exitScreen; SafeExitScreen { onPageLeft: pops++ } }
    )")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("safeExitTitle")); }));
    EXPECT_EQ(text(QStringLiteral("safeExitTitle")), QStringLiteral("正在安全退出"));
    EXPECT_EQ(text(QStringLiteral("safeExitDetail")), QStringLiteral("正在恢复网络设置并关闭后台服务，请稍候…"));
    // With the focus on the screen, the back key arrives there first. If the screen did not accept
    // it, the key would travel up to the StackView, whose handler counts and pops.
    w.item(QStringLiteral("safeExitScreen"))->forceActiveFocus();
    QTest::keyClick(w.window.get(), Qt::Key_Back);
    // The second way to leave, asking the screen directly. Pending events are run afterwards so
    // that a delayed reaction would still be counted.
    QMetaObject::invokeMethod(w.item(QStringLiteral("safeExitScreen")), "requestBack");
    QCoreApplication::processEvents();
    EXPECT_EQ(w.get("pops").toInt(), 0);
    EXPECT_TRUE(w.shown(QStringLiteral("safeExitScreen")));
    w.saveShot(QStringLiteral("safe-exit.png"));
}

TEST_F(ShellViewsQml, TheExitOverlayLiesOverADialogStillOpen)
{
    registerMessageHostQmlType();
    // The window exposes the theme colour as a property so that the spinner can be compared with
    // it from C++, without a fixed colour value in the test.
    ASSERT_TRUE(load(QStringLiteral("NoticeOverlay { anchors.fill: parent }\n"
                                    "readonly property color accent: AppColors.primary")));
    QObject navigator;
    globalState().setNavigator(&navigator);
    // The outer optional tells whether the callback ran at all, the inner one whether it carried a
    // value. A dialog dismissed without an answer would therefore be noticed too.
    std::optional<std::optional<QVariant>> answer;
    globalState().showAppDialog(QStringLiteral("AccountBlockedDialog"),
                                accountBlockedDialogProperties(buildAccountBlockedDialog(BlockReason::disabled)),
                                [&answer](std::optional<QVariant> a) { answer = a; });
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("accountBlockedButton_close")); }));
    w.frame();
    QQuickItem *later = w.item(QStringLiteral("accountBlockedButton_close"));
    // The position is taken while the dialog is on top and kept as a plain point, so the later
    // click needs nothing from the button.
    const QPoint onTheButton = later->mapToScene(QPointF(later->width() / 2, later->height() / 2)).toPoint();

    // The overlay comes second on purpose: it has to cover a dialog that was already open when the
    // exit began.
    pushSafeExitOverlay();
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("safeExitTitle")); }));
    w.frame();
    // A press where the dialog's button is reaches the overlay, not the dialog.
    QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, onTheButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(w.shown(QStringLiteral("safeExitScreen")));
    // The spinner is in the app's accent, not the style's default.
    QQuickItem *spinner = w.item(QStringLiteral("safeExitProgress"))->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->property("color").value<QColor>(), w.get("accent").value<QColor>());
    w.saveShot(QStringLiteral("safe-exit-overlay.png"));
    globalState().setNavigator(nullptr);
}

TEST_F(ShellViewsQml, LanBannerSlotFollowsTheBlockedDevices)
{
    FakeLanQuota quota;
    const ScopedOverride useQuota(installedLanQuotaView(), &quota);
    ASSERT_TRUE(load(QStringLiteral(R"(
        Column {
            width: parent.width
            LanOverLimitBannerSlot {
                objectName: "slot"
                width: parent.width
                banner: Rectangle { objectName: "banner"; property var blockedDevices: []; implicitHeight: 40 }
            }
            Item { objectName: "below"; width: 1; height: 1 }
        }
    )")));
    // With nobody blocked the slot is hidden, has no height and has not even created the banner,
    // so looking it up gives null.
    QQuickItem *slot = w.item(QStringLiteral("slot"));
    EXPECT_FALSE(slot->isVisible());
    EXPECT_EQ(slot->height(), 0);
    EXPECT_EQ(w.item(QStringLiteral("banner")), nullptr);

    quota.publish({QStringLiteral("192.168.1.20")});
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("banner")); }));
    // The banner's implicit height of 40 plus the gap of 8 makes 48.
    EXPECT_EQ(slot->height(), 48) << "the banner and 8 under it";
    EXPECT_EQ(w.item(QStringLiteral("banner"))->property("blockedDevices").toStringList(),
              QStringList{QStringLiteral("192.168.1.20")});
    // A Column places its children when the scene is polished, so a frame has to pass before the
    // position of the item below is read.
    w.frame();
    EXPECT_EQ(w.item(QStringLiteral("below"))->y(), 48);

    quota.publish({});
    // The same slot object folds back to height 0, so the space is given up along with the banner.
    ASSERT_TRUE(test::waitUntil([&] { return slot->height() == 0; }));
    EXPECT_FALSE(slot->isVisible());
}

TEST_F(ShellViewsQml, AccountBlockedDialogShowsEachReasonsOwnTexts)
{
    ASSERT_TRUE(load(QStringLiteral(R"(
        property var answer: null
        AccountBlockedDialog { objectName: "dialog"; onAnswered: (result) => answer = result }
    )")));
    QObject *dialog = nullptr;
    // A dialog is a QObject but not a QQuickItem, so it is looked up among the window's children
    // and not through w.item().
    for (QObject *child : w.window->findChildren<QObject *>(QStringLiteral("dialog")))
        dialog = child;
    ASSERT_NE(dialog, nullptr);
    // One dialog object serves all four reasons in turn, so each round must overwrite whatever the
    // round before left in it.
    for (const BlockReason reason :
         {BlockReason::trialExpired, BlockReason::planExpired, BlockReason::trafficExhausted, BlockReason::disabled}) {
        const AccountBlockedDialog built = buildAccountBlockedDialog(reason);
        SCOPED_TRACE(built.copy.title.toStdString());
        const QVariantMap props = accountBlockedDialogProperties(built);
        // The map's keys are the names of the dialog's QML properties.
        for (auto it = props.begin(); it != props.end(); ++it)
            dialog->setProperty(it.key().toUtf8().constData(), it.value());
        // The old answer is wiped first. Two neighbouring rounds both end with "openShop", so a
        // leftover value would pass for a new one.
        w.window->setProperty("answer", QVariant());
        QMetaObject::invokeMethod(dialog, "open");
        // "opened" turns true only when the dialog has finished opening, so the texts and the
        // click meet a settled dialog.
        ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }));
        EXPECT_EQ(text(QStringLiteral("dialogTitle")), built.copy.title);
        EXPECT_EQ(text(QStringLiteral("accountBlockedText")), built.copy.message);
        // The primary button is the second one. A disabled account offers close and
        // openAccountPage, the other reasons openAccountPage and openShop, so openAccountPage
        // changes its place with the reason.
        const QString second = reason == BlockReason::disabled ? QStringLiteral("openAccountPage")
                                                                : QStringLiteral("openShop");
        const QString first = reason == BlockReason::disabled ? QStringLiteral("close")
                                                               : QStringLiteral("openAccountPage");
        EXPECT_EQ(text(QStringLiteral("accountBlockedButton_") + first), built.buttons[0].label);
        EXPECT_EQ(text(QStringLiteral("accountBlockedButton_") + second), built.copy.primaryLabel);
        if (reason == BlockReason::trafficExhausted)
            w.saveShot(QStringLiteral("account-blocked-dialog.png"));
        ASSERT_TRUE(w.click(QStringLiteral("accountBlockedButton_") + second));
        // The dialog has to be gone before the next round, or its open() call would meet a dialog
        // still on screen.
        ASSERT_TRUE(test::waitUntil([&] { return !dialog->property("visible").toBool(); }));
        EXPECT_EQ(w.get("answer").toString(), second);
    }
}

} // namespace
} // namespace bw
