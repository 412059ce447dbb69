// The floating support ball's model (place, badge, bubble, drag, tap) with a
// scripted chat host, its view in a real window, and the settings row that
// puts the chat away or switches it back on.

#include "account/auth_service.h"
#include "controls/donut_chart.h"
#include "models/state/app_state_providers.h"
#include "pages/connections/history_pages_qml.h"
#include "pages/home/app_root_model.h"
#include "pages/home/home_view_model.h"
#include "platform/preferences.h"
#include "stats/traffic_source_qml.h"
#include "support/fake_app_controller.h"
#include "support/fake_update_badge.h"
#include "support/ball/support_ball.h"
#include "support/ball/support_ball_setting.h"
#include "support/chat/chat_host.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/webview_fuse.h"
#include "support/build_paths.h"

#include <QQmlContext>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace bw {
namespace {

class ScriptedHost final : public SupportBallHost
{
public:
    int unreadCount() const override { return unread; }
    bool panelVisible() const override { return panel; }
    void setBallContext(QObject *context) override { ballContext = context; }
    void openSupportChat(QObject *context) override { opened.append(context); }
    void closePanel(bool animate) override { closes.append(animate); }
    int unread = 0;
    bool panel = false;
    QObject *ballContext = nullptr;
    QList<QObject *> opened;
    QList<bool> closes;
};

class SupportBallTest : public ::testing::Test
{
protected:
    std::optional<QString> stored() const { return prefs.getString(QString::fromLatin1(kSupportBallPositionKey)); }

    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ScriptedHost host;
};

TEST_F(SupportBallTest, TheBadgeCountsToNinetyNine)
{
    const std::pair<int, const char *> cases[] = {{0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {250, "99+"}};
    for (const auto &[unread, text] : cases)
        EXPECT_EQ(supportBallBadgeText(unread), QString::fromLatin1(text)) << unread;
}

TEST_F(SupportBallTest, AStoredPlaceIsReadOnlyWhenItIsTwoNumbers)
{
    const std::pair<const char *, QPointF> cases[] = {
        {"0.2,abc", {1.0, 0.78}}, {"0.5", {1.0, 0.78}},  {"1.7,-3", {1.0, 0.0}},
        {"0.25,0.5", {0.25, 0.5}}, {"nan,0.5", {1.0, 0.78}}, {"0.1,0.2,0.3", {1.0, 0.78}},
    };
    for (const auto &[text, place] : cases) {
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kSupportBallPositionKey), QString::fromLatin1(text)));
        EXPECT_EQ(SupportBallModel(&host).ballPosition(), place) << text;
    }
    EXPECT_EQ(formatSupportBallPosition({1.0, 0.78}), QStringLiteral("1.0000,0.7800"));
}

TEST_F(SupportBallTest, ADragSnapsToTheNearerSideAndIsStoredAtOnce)
{
    // The free width is 1000: the ball's left edge is the fraction in thousandths.
    for (const auto &[dx, text] : {std::pair{-510.0, "0.0000,0.7800"}, std::pair{-500.0, "1.0000,0.7800"}}) {
        ASSERT_TRUE(prefs.remove(QString::fromLatin1(kSupportBallPositionKey)));
        SupportBallModel ball(&host);
        ball.setWindowWidth(1060);
        ball.setWindowHeight(1060);
        ball.dragStarted();
        EXPECT_TRUE(ball.dragging());
        ball.dragMoved(dx, 0);
        ball.dragEnded();
        EXPECT_FALSE(ball.dragging());
        EXPECT_EQ(stored(), QString::fromLatin1(text)) << dx;
    }
}

TEST_F(SupportBallTest, TheBubbleShowsRepliesOnlyWhileThePanelIsHidden)
{
    SupportBallModel ball(&host);
    host.panel = true;
    ball.onLastMessageChanged(QStringLiteral("您好"));
    EXPECT_EQ(ball.replyNotice(), QString());

    host.panel = false;
    ball.onLastMessageChanged(QStringLiteral("   "));
    EXPECT_EQ(ball.replyNotice(), QStringLiteral("客服回复了您,点击查看"));
    ball.onLastMessageChanged(QStringLiteral("  已为您处理 \n"));
    EXPECT_EQ(ball.replyNotice(), QStringLiteral("已为您处理"));
    ball.onUnreadCountChanged(2);
    EXPECT_EQ(ball.replyNotice(), QStringLiteral("已为您处理"));
    ball.onUnreadCountChanged(0);
    EXPECT_EQ(ball.replyNotice(), QString());
    ball.onLastMessageChanged(QStringLiteral("再见"));
    ball.onPanelVisibleChanged(true);
    EXPECT_EQ(ball.replyNotice(), QString());
}

TEST_F(SupportBallTest, ATapOpensTheChatOrClosesThePanelAndClearsTheBubble)
{
    SupportBallModel ball(&host);
    QObject item;
    ball.built(&item);
    EXPECT_EQ(host.ballContext, &item);
    ball.onLastMessageChanged(QStringLiteral("hi"));
    ball.tap();
    EXPECT_EQ(ball.replyNotice(), QString());
    EXPECT_EQ(host.opened, QList<QObject *>{&item});
    host.panel = true;
    ball.tap();
    EXPECT_EQ(host.closes, QList<bool>{true});
    EXPECT_EQ(host.opened.size(), 1);
}

TEST_F(SupportBallTest, OnAWindow800WideTheBallAndItsBubbleSitAtTheRightEdge)
{
    host.unread = 3;
    SupportBallModel ball(&host);
    ball.onLastMessageChanged(QStringLiteral("您的订单已处理完成，请查收"));
    test::QmlWindow w{bw::test::qmlModuleDir()};
    w.engine->rootContext()->setContextProperty(QStringLiteral("ballModel"), &ball);
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 800; height: 600; visible: true
            Rectangle { anchors.fill: parent; color: "#f4f4f4" }
            SupportFloatingBall { model: ballModel }
        }
    )")));
    w.frame();
    QQuickItem *button = w.item(QStringLiteral("supportBallButton"));
    QQuickItem *bubble = w.item(QStringLiteral("supportBallBubble"));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(ball.ballLeft(), 740);
    EXPECT_EQ(button->x(), 740);
    EXPECT_EQ(button->y(), supportBallEdge(0.78, 600));
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_EQ(bubble->x() + bubble->width(), 732);
    EXPECT_EQ(bubble->y(), button->y());
    EXPECT_LE(bubble->width(), 240);
    EXPECT_EQ(w.item(QStringLiteral("supportBallBadgeText"))->property("text").toString(), QStringLiteral("3"));
    EXPECT_EQ(host.ballContext, button);
    w.saveShot(QStringLiteral("support-ball.png"));

    ASSERT_TRUE(w.click(QStringLiteral("supportBallBubble")));
    ASSERT_TRUE(test::waitUntil([&] { return host.opened.size() == 1; }));
    EXPECT_FALSE(bubble->isVisible());
}

TEST_F(SupportBallTest, TheHostsBallEntryFollowsItsCountAndReplies)
{
    ChatHostDeps deps;
    deps.signedInUser = [] { return std::optional<UserInfo>(); };
    CrispRealtimeWebviewHost chat(deps);
    test::QmlWindow w{bw::test::qmlModuleDir()};
    w.engine->rootContext()->setContextProperty(QStringLiteral("chatHost"), &chat);
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 800; height: 600; visible: true
            SupportBall { host: chatHost }
        }
    )")));
    const auto text = [&](const char *name) {
        QQuickItem *i = w.item(QString::fromLatin1(name));
        return i != nullptr ? i->property("text").toString() : QString();
    };
    EXPECT_FALSE(w.shown(QStringLiteral("supportBallBadge")));
    chat.handleBridgeEvent(QStringLiteral("unread"), 120);
    chat.handleBridgeEvent(QStringLiteral("message_received"), QStringLiteral("  稍等，正在为您查询  "));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("supportBallBubble")); }));
    EXPECT_EQ(text("supportBallBadgeText"), QStringLiteral("99+"));
    EXPECT_EQ(text("supportBallBubbleText"), QStringLiteral("稍等，正在为您查询"));
    chat.handleBridgeEvent(QStringLiteral("unread"), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("supportBallBubble")); }));
    EXPECT_FALSE(w.shown(QStringLiteral("supportBallBadge")));
}

// The ball over the real home page with its navigation: wherever it snaps,
// every destination of the rail (or of the bar in the mobile view) takes
// its click, and the page's title bar and floating button's corner stay
// clear.
class SupportBallOverHomeTest : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        registerHomeQmlTypes();
        registerHistoryPagesQmlTypes();
        registerControlItemTypes();
        registerTrafficSourceQmlTypes();
        c.set(profilesProvider, QList<Profile>{Profile{}});
        root = std::make_unique<AppRootModel>(c);
        home = std::make_unique<HomeViewModel>(c);
        w.engine->rootContext()->setContextProperty(QStringLiteral("rootModel"), root.get());
        w.engine->rootContext()->setContextProperty(QStringLiteral("homeModel"), home.get());
    }
    QRectF sceneRect(QQuickItem *i) const { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); }
    void load(int width)
    {
        ASSERT_TRUE(w.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: %1; height: 720; visible: true
                property QtObject ball: null
                // Where the window's full pages stand, as the root view has it.
                Component.onCompleted: PageArea.base = Qt.rect(0, 0, width, height)
                // Where a navigator slides the home page in from.
                Item {
                    objectName: "slide"
                    width: parent.width
                    height: parent.height
                    AppRootBuilder {
                        anchors.fill: parent
                        root: rootModel
                        HomePage {
                            anchors.fill: parent
                            home: homeModel
                            pageBuilder: function(label) { return plainPage }
                        }
                    }
                }
                Component {
                    id: plainPage
                    HomePlaceholderPage { label: "" }
                }
                SupportFloatingBall { anchors.fill: parent; model: ball }
            }
        )")
                                   .arg(width)));
        ASSERT_TRUE(test::waitUntil([&] { return w.item(QStringLiteral("homePageView")) != nullptr; }));
    }

    test::FakeAppController controller;
    test::FakeUpdateBadge badge;
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ProviderContainer c;
    std::unique_ptr<AppRootModel> root;
    std::unique_ptr<HomeViewModel> home;
    ScriptedHost host;
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_P(SupportBallOverHomeTest, EveryNavigationEntryTakesItsClickWhereverTheBallSits)
{
    const int width = GetParam();
    load(width);
    const bool mobile = width <= 600;
    const QString prefix = mobile ? QStringLiteral("barItem_") : QStringLiteral("railItem_");
    QQuickItem *navigation = w.item(mobile ? QStringLiteral("navigationBar") : QStringLiteral("navigationRail"));
    ASSERT_TRUE(test::waitUntil([&] { return navigation->isVisible() && w.item(QStringLiteral("homePageView")) != nullptr; }));
    const QVariantList items = home->property("items").toList();
    ASSERT_GE(items.size(), 4);

    // The far corners: the page's title bar and its floating button's
    // corner stay clear.
    for (const char *place : {"0.0000,0.0000", "0.0000,1.0000", "1.0000,0.0000", "1.0000,1.0000"}) {
        SCOPED_TRACE(place);
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kSupportBallPositionKey), QString::fromLatin1(place)));
        SupportBallModel ball(&host);
        w.window->setProperty("ball", QVariant::fromValue<QObject *>(&ball));
        const QRectF area = sceneRect(w.item(QStringLiteral("homePageView")));
        ASSERT_TRUE(test::waitUntil([&] { return ball.pageArea() == area; }));
        w.frame();
        const QRectF onScreen = sceneRect(w.item(QStringLiteral("supportBallButton")));
        EXPECT_FALSE(onScreen.intersects(sceneRect(navigation)));
        EXPECT_GE(onScreen.top(), area.top() + 56) << "over the page's title bar";
        EXPECT_LE(onScreen.bottom(), area.bottom() - 72) << "over the page's floating button";
        EXPECT_TRUE(area.contains(onScreen));
        w.window->setProperty("ball", QVariant());
    }

    // The ball dragged onto each entry in turn, then let go: it snaps to the
    // nearer side, and the entry still takes its click.
    ASSERT_TRUE(prefs.remove(QString::fromLatin1(kSupportBallPositionKey)));
    SupportBallModel ball(&host);
    w.window->setProperty("ball", QVariant::fromValue<QObject *>(&ball));
    QQuickItem *area = w.item(QStringLiteral("homePageView"));
    ASSERT_TRUE(test::waitUntil([&] { return ball.pageArea() == sceneRect(area); }));
    QQuickItem *button = w.item(QStringLiteral("supportBallButton"));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString label = items[i].toMap().value(QStringLiteral("label")).toString();
        SCOPED_TRACE(label.toStdString());
        QQuickItem *entry = w.item(prefix + label);
        ASSERT_NE(entry, nullptr);
        const QPointF target = sceneRect(entry).center() - sceneRect(button).center();
        ball.dragStarted();
        ball.dragMoved(target.x(), target.y());
        ball.dragEnded();
        w.frame();
        EXPECT_FALSE(sceneRect(button).intersects(sceneRect(navigation)));
        ASSERT_TRUE(w.click(prefix + label));
        ASSERT_TRUE(test::waitUntil([&] { return home->currentIndex() == i; }));
        EXPECT_TRUE(host.opened.isEmpty()) << "a click meant for the navigation opened the chat";
    }
    w.saveShot(QStringLiteral("support-ball-by-navigation-%1.png").arg(width));
    w.window->setProperty("ball", QVariant());
}

// The page area moves in the window without a change of its own, and a page
// pushed over the whole home hides it: the ball's room follows.
TEST_F(SupportBallOverHomeTest, TheBallsRoomFollowsTheHomePageWhereverItStands)
{
    load(800);
    SupportBallModel ball(&host);
    w.window->setProperty("ball", QVariant::fromValue<QObject *>(&ball));
    QQuickItem *area = w.item(QStringLiteral("homePageView"));
    ASSERT_TRUE(test::waitUntil([&] { return ball.pageArea() == sceneRect(area); }));
    // The home page moves as a whole, its page area unchanged within it: the
    // ball follows it there and back.
    QQuickItem *slide = w.item(QStringLiteral("slide"));
    for (const qreal x : {300.0, 0.0}) {
        slide->setX(x);
        ASSERT_TRUE(test::waitUntil([&] {
            w.window->update();
            return ball.pageArea() == sceneRect(area) && sceneRect(area).left() >= x;
        })) << x;
    }
    // A page pushed over the whole home hides it: the ball keeps to where
    // full pages stand until the home shows again.
    slide->setVisible(false);
    ASSERT_TRUE(test::waitUntil([&] { return ball.pageArea() == QRectF(0, 0, 800, 720); }));
    slide->setVisible(true);
    ASSERT_TRUE(test::waitUntil([&] { return ball.pageArea() == sceneRect(area); }));
    w.window->setProperty("ball", QVariant());
}

// The window's first size (the rail) and the mobile view (the bar).
INSTANTIATE_TEST_SUITE_P(WindowWidths, SupportBallOverHomeTest, ::testing::Values(800, 560));

class RecordingSettingHooks final : public SupportBallSettingHooks
{
public:
    QCoro::Task<> disposeSupportChat() override
    {
        ++disposals;
        co_return;
    }
    void showNotice(const QString &text, qint64 durationMs) override { notices.append({text, durationMs}); }
    int disposals = 0;
    QList<std::pair<QString, qint64>> notices;
};

TEST(SupportBallSettingTest, TheRowSwitchesTheChatBackOnThenPutsItAwayEvenSignedOut)
{
    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    // The fuse burnt on an earlier run.
    ASSERT_TRUE(prefs.setBool(kFuseDisabledKey, true));
    RecordingSettingHooks hooks;
    const ScopedOverride<SupportBallSettingHooks *> useHooks{installedSupportBallSettingHooks(), &hooks};
    AuthService::instance().setCurrentUser(std::nullopt);

    test::QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 640; height: 200; visible: true
            SupportBallSettingItem { width: parent.width }
        }
    )")));
    QQuickItem *row = w.item(QStringLiteral("supportBallSettingItem"));
    ASSERT_NE(row, nullptr);
    const auto action = [&] { return w.item(QStringLiteral("supportBallSettingAction"))->property("text").toString(); };
    ASSERT_TRUE(test::waitUntil([&] { return action() == QStringLiteral("重新开启"); }));
    EXPECT_EQ(row->property("subtitleText").toString(), QStringLiteral("已因稳定性自动关闭(此设备上内嵌客服疑似不稳定)"));
    w.saveShot(QStringLiteral("support-ball-setting-off.png"));

    ASSERT_TRUE(w.click(QStringLiteral("supportBallSettingAction")));
    ASSERT_TRUE(test::waitUntil([&] { return action() == QStringLiteral("立即收起"); }));
    EXPECT_FALSE(webviewFuse().disabled());
    EXPECT_EQ(prefs.getBool(kFuseDisabledKey), false);
    EXPECT_EQ(row->property("subtitleText").toString(),
              QStringLiteral("客服回复时悬浮球提醒;收起后可随时从「在线客服」重新打开"));
    ASSERT_EQ(hooks.notices.size(), 1);
    EXPECT_EQ(hooks.notices[0], std::pair(QStringLiteral("已重新开启,打开「在线客服」即可使用"), qint64(4000)));
    EXPECT_EQ(hooks.disposals, 0);
    w.saveShot(QStringLiteral("support-ball-setting-on.png"));

    ASSERT_TRUE(w.click(QStringLiteral("supportBallSettingAction")));
    ASSERT_TRUE(test::waitUntil([&] { return hooks.notices.size() == 2; }));
    EXPECT_EQ(hooks.disposals, 1) << "nobody signed in: the chat is still put away";
    EXPECT_EQ(hooks.notices[1], std::pair(QStringLiteral("已收起;需要时可从「在线客服」重新打开"), qint64(4000)));
    EXPECT_TRUE(w.shown(QStringLiteral("supportBallSettingAction")));
}

} // namespace
} // namespace bw
