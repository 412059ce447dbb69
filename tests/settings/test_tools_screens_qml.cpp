// The LAN device page, its banner and status bar over a running quota
// enforcer fed clients by hand, and the upload's result dialog, in an
// offscreen window driven by objectName.
//
// With BW_SCREENSHOT_DIR set, the screens are also saved there as pictures.

#include "account/account_pages_qml.h"
#include "account/auth_service.h"
#include "account/lan_quota_enforcer.h"
#include "settings/tool_pages_qml.h"
#include "models/state/global_state.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/recording_clipboard.h"
#include "support/build_paths.h"

namespace bw {
namespace {

// Runs the LAN screens from input to picture: see() puts a client list into the feed, the running
// enforcer weighs it against the signed-in user's device limit, and the QML views show the
// outcome. Clicks travel the other way, from a view to the enforcer, whose pins and state the
// tests read directly. The clock, preferences, feed and enforcer are installed as overrides, so
// ages and kept devices depend on the test alone. signIn() and see() may come before or after
// open(), since the views follow later changes.
constexpr auto kA = "192.168.1.10";
constexpr auto kB = "192.168.1.20";
constexpr auto kC = "192.168.1.30";

class ToolsScreensQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registration has to come before any view is loaded, as the QML engine must know the
        // types it is asked to create.
        registerAccountPagesQmlTypes();
        registerToolPagesQmlTypes();
        globalState().setNavigator(&navigator);
        QObject::connect(&globalState(), &GlobalState::noticeRequested, &navigator,
                         [this](const QString &, const QString &text) { notices.append(text); });
        // The service is shared by the whole process, so a user left by another test is removed
        // before the enforcer starts.
        AuthService::instance().setCurrentUser(std::nullopt);
        enforcer.start();
    }
    void TearDown() override
    {
        // The window goes first, so that no live view has to follow the enforcer stopping and the
        // user signing out.
        w.window.reset();
        enforcer.stop();
        AuthService::instance().setCurrentUser(std::nullopt);
        globalState().setNavigator(nullptr);
    }

    // The user's devices elsewhere use up part of the limit. With limit 3 and one other device, 3
    // - 1 = 2 may be used here. A limit of 0 is shown as a plan without a limit.
    void signIn(qint64 limit, qint64 otherDevices)
    {
        UserInfo u;
        u.id = 9;
        u.deviceLimit = limit;
        u.deviceCount = otherDevices;
        AuthService::instance().setCurrentUser(u);
    }
    // Clients appear one second apart in list order, starting an hour ago. The third was first
    // seen 3600000 - 2000 ms ago, 59 minutes and 58 seconds, which the tile shows as 59 minutes.
    // Its traffic is 300000 + 2000000 = 2300000 bytes, about 2.19 when divided by 1024 twice,
    // hence 2.2MB.
    void see(const QStringList &ips)
    {
        LanClientList list;
        for (qsizetype i = 0; i < ips.size(); ++i)
            list.append(LanClient{ips[i], QDateTime::fromMSecsSinceEpoch(clock.nowMs() - 3600000 + i * 1000),
                                  QDateTime::fromMSecsSinceEpoch(clock.nowMs()), 300000, 2000000});
        // The list replaces the previous one as a whole; clients left out are no longer in the
        // feed.
        feed.lanClients().set(list);
    }
    // The view inside a navigator, as the dashboard and the pages sit.
    void open(const QString &view)
    {
        // The view's text takes the place of %1 inside the Column, so several items can be passed,
        // one per line. The root exposes the stack's depth: 1 at the start, 2 once a page has been
        // pushed.
        ASSERT_TRUE(w.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: 420; height: 760; visible: true
                property alias depth: stack.depth
                StackView {
                    id: stack
                    anchors.fill: parent
                    initialItem: Item {
                        Column {
                            width: parent.width
                            %1
                        }
                    }
                }
            }
        )")
                                  .arg(view)));
    }
    QString text(const QString &name) const
    {
        QQuickItem *i = w.item(name);
        // A missing item gives a text with its name, so a comparison fails with a readable message
        // instead of crashing on null.
        return i ? i->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    // Every tile has children with the same object names, so the search has to start from the
    // tile. Null means that the tile or the child is not there.
    QQuickItem *in(const QString &tile, const QString &name) const
    {
        QQuickItem *t = w.item(tile);
        return t ? test::findNamed(t, name) : nullptr;
    }
    bool clickIn(const QString &tile, const QString &name)
    {
        // Returns false for a missing or hidden item only. A disabled one is still clicked and
        // gives true, which the test of a full quota relies on.
        QQuickItem *i = in(tile, name);
        if (!i || !i->isVisible())
            return false;
        // The layout must be settled before the centre is computed, or the click could land where
        // the item used to be.
        w.settleLayout();
        const QPointF centre = i->mapToScene(QPointF(i->width() / 2, i->height() / 2));
        QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, centre.toPoint());
        return true;
    }

    // Each override follows the object it installs and so ends before that object is destroyed.
    // The enforcer is built once the clock, preferences and feed are in place, and the window
    // comes last so that it is destroyed first.
    QObject navigator;
    QStringList notices;
    test::FakeClock clock;
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    LanClientSource feed;
    const ScopedOverride<LanClientSource *> useFeed{installedLanClientSource(), &feed};
    LanQuotaEnforcer enforcer;
    const ScopedOverride<LanQuotaEnforcer *> useEnforcer{installedLanQuotaEnforcer(), &enforcer};
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(ToolsScreensQmlTest, ThePageShowsTheEmptyStateThenOneKeepableTilePerDevice)
{
    signIn(0, 1);
    open(QStringLiteral("LanDevicesPage { width: 420; height: 760 }"));
    EXPECT_EQ(text(QStringLiteral("lanQuotaHeadline")), QStringLiteral("当前套餐未设置设备上限"));
    EXPECT_TRUE(w.shown(QStringLiteral("lanDevicesEmptyState")));
    EXPECT_TRUE(w.shown(QStringLiteral("lanAddressCard")));
    w.saveShot(QStringLiteral("lan-devices-empty.png"));

    // Limit 3 with one other device: two may be kept here.
    signIn(3, 1);
    see({kA, kB, kC});
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("lanDeviceTile_192.168.1.30")); }));
    EXPECT_FALSE(w.shown(QStringLiteral("lanDevicesEmptyState")));
    // The 4 is the one device elsewhere plus the three clients seen here.
    EXPECT_EQ(text(QStringLiteral("lanQuotaHeadline")), QStringLiteral("套餐 3 台 / 当前 4 台"));
    const QString c = QStringLiteral("lanDeviceTile_192.168.1.30");
    EXPECT_EQ(in(c, QStringLiteral("lanDeviceSubtitle"))->property("text").toString(),
              QStringLiteral("状态：已阻断 · 首次出现 59 分钟前 · 流量 2.2MB"));

    // Each keep lands before the next click, as a user sees the switch move.
    const auto pinned = [&] { return enforcer.pinnedClients().value().ips; };
    // C is kept first although it is the blocked one, which shows that a device can be kept from
    // the blocked state too.
    ASSERT_TRUE(clickIn(c, QStringLiteral("lanDeviceKeep")));
    ASSERT_TRUE(test::waitUntil([&] { return pinned() == QSet<QString>{kC}; })) << pinned().values().join(' ').toStdString();
    ASSERT_TRUE(clickIn(QStringLiteral("lanDeviceTile_192.168.1.10"), QStringLiteral("lanDeviceKeep")));
    ASSERT_TRUE(test::waitUntil([&] { return pinned() == QSet<QString>{kA, kC}; }))
        << pinned().values().join(' ').toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return in(c, QStringLiteral("lanDeviceKeep"))->property("checked").toBool(); }));
    const QString b = QStringLiteral("lanDeviceTile_192.168.1.20");
    // A and C fill both places, 3 - 1 = 2, so the switch of the third device is disabled.
    EXPECT_TRUE(test::waitUntil([&] { return !in(b, QStringLiteral("lanDeviceKeep"))->isEnabled(); }))
        << "no room left for B";
    (void)clickIn(b, QStringLiteral("lanDeviceKeep"));
    // The click on the disabled switch must leave the pins as they were.
    EXPECT_EQ(enforcer.pinnedClients().value().ips, (QSet<QString>{kA, kC}));
    EXPECT_TRUE(in(c, QStringLiteral("lanDeviceKeep"))->isEnabled()) << "a kept device can be released";
    w.saveShot(QStringLiteral("lan-devices.png"));
}

TEST_F(ToolsScreensQmlTest, TheBannerShortensWhenAcknowledgedAndItsButtonsOpenThePage)
{
    signIn(3, 1);
    see({kA, kB, kC});
    open(QStringLiteral("LanOverLimitBanner { width: 420 }\nLanStatusBar { width: 420 }"));
    // Three clients for two places leave one blocked.
    EXPECT_EQ(text(QStringLiteral("lanOverLimitTitle")), QStringLiteral("LAN 设备超额，已阻断 1 台"));
    EXPECT_TRUE(w.shown(QStringLiteral("lanOverLimitDetail")));
    EXPECT_TRUE(w.shown(QStringLiteral("lanOverLimitManageDevices")));
    EXPECT_FALSE(w.shown(QStringLiteral("lanOverLimitManage")));
    EXPECT_EQ(text(QStringLiteral("lanStatusBarText")), QStringLiteral("4 / 3 设备 · 已阻断 1"));
    w.saveShot(QStringLiteral("lan-banner-full.png"));

    ASSERT_TRUE(w.click(QStringLiteral("lanOverLimitAcknowledge")));
    // The enforcer's state has changed by the time the click returns, while the view may need a
    // moment more, hence the wait that follows.
    EXPECT_TRUE(enforcer.state().value().acknowledged);
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("lanOverLimitManage")); }));
    // Once acknowledged, the banner drops its detail and offers the short manage button in place
    // of the long one.
    EXPECT_FALSE(w.shown(QStringLiteral("lanOverLimitDetail")));
    w.saveShot(QStringLiteral("lan-banner-short.png"));

    ASSERT_TRUE(w.click(QStringLiteral("lanOverLimitManage")));
    ASSERT_TRUE(test::waitUntil([&] { return w.get("depth").toInt() == 2; }));
    EXPECT_TRUE(w.shown(QStringLiteral("lanDevicesPage")));
}

TEST_F(ToolsScreensQmlTest, TheStatusBarTakesNoRoomWithoutDevicesAndOpensThePage)
{
    signIn(0, 0);
    open(QStringLiteral("LanStatusBar { width: 420 }"));
    QQuickItem *bar = w.item(QStringLiteral("lanStatusBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    // The height is checked as well because a hidden QML item can keep its size, and a layout that
    // reads the height would leave a gap.
    EXPECT_EQ(bar->height(), 0);

    see({kA, kB});
    ASSERT_TRUE(test::waitUntil([&] { return bar->isVisible(); }));
    // Without a limit the bar gives a plain count, not the "4 / 3" form used when there is one.
    EXPECT_EQ(text(QStringLiteral("lanStatusBarText")), QStringLiteral("LAN 设备 2 台"));
    ASSERT_TRUE(w.click(QStringLiteral("lanStatusBarBox")));
    ASSERT_TRUE(test::waitUntil([&] { return w.get("depth").toInt() == 2; }));
}

TEST_F(ToolsScreensQmlTest, CopyingTheLogNumberKeepsItsDialogOpen)
{
    test::RecordingClipboard board;
    const ScopedOverride<Clipboard *> useBoard(installedClipboard(), &board);
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 420; height: 760; visible: true
            property var answer: "none"
            function openIt() { dialog.open(); return true }
            LogNumberDialog {
                id: dialog
                logNumber: "LOG-20260101-42"
                onAnswered: result => answer = result
            }
        }
    )")));
    // The dialog is not open after loading. The answer property starts as "none" and changes only
    // when the dialog emits its answer, so it also tells whether one was given.
    w.call("openIt");
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("logNumberCopy")); }));
    EXPECT_EQ(text(QStringLiteral("logNumberText")),
              QStringLiteral("日志编号：LOG-20260101-42\n\n请将此编号告知客服以便排查。点击下方\"复制编号\"自动复制到剪贴板。"));
    w.saveShot(QStringLiteral("log-number-dialog.png"));

    ASSERT_TRUE(w.click(QStringLiteral("logNumberCopy")));
    EXPECT_EQ(board.texts, QStringList{QStringLiteral("LOG-20260101-42")});
    EXPECT_EQ(notices, QStringList{QStringLiteral("编号已复制，请粘贴给客服")});
    // Runs the event loop for 200 ms, so that a close started by the copy would have time to show.
    QTest::qWait(200);
    EXPECT_TRUE(w.shown(QStringLiteral("logNumberCopy"))) << "copying keeps it open";
    EXPECT_EQ(w.get("answer").toString(), QStringLiteral("none"));

    // The other button does close the dialog.
    ASSERT_TRUE(w.click(QStringLiteral("logNumberDone")));
    ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("logNumberCopy")); }));
}

} // namespace
} // namespace bw
