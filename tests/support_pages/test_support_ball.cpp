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
#include "support/ball/support_ball_clearance.h"
#include "support/ball/support_ball_setting.h"
#include "support/chat/chat_host.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/virtual_display.h"
#include "support/webview_fuse.h"
#include "support/build_paths.h"

#include <QQmlContext>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace bw {
namespace {

// Checks the support ball from its arithmetic up to its behaviour over the home page. The model
// turns a stored fraction into a place for the window's size, moves that place aside for controls
// and texts, and stores a new one when a drag ends. Unread counts, replies and panel changes reach
// it through callbacks, and a tap goes out to the host. The host here only records, so tests set
// its count and panel flag by hand. The window tests hand over a model and then mostly wait,
// because the ball's surroundings are read from items already laid out.
class ScriptedHost final : public SupportBallHost
{
public:
    int unreadCount() const override { return unread; }
    bool panelVisible() const override { return panel; }
    void setBallContext(QObject *context) override { ballContext = context; }
    void openSupportChat(QObject *context) override { opened.append(context); }
    // Records the request but leaves the panel flag alone, so a test that needs the panel hidden
    // afterwards has to change the flag itself.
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
    // Empty when nothing was ever stored, which is also the state after a test removes the key.
    std::optional<QString> stored() const { return prefs.getString(QString::fromLatin1(kSupportBallPositionKey)); }

    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ScriptedHost host;
};

// 99 is the last number written out; from 100 on the text stays at "99+", and 0 gives an empty
// text.
TEST_F(SupportBallTest, TheBadgeCountsToNinetyNine)
{
    const std::pair<int, const char *> cases[] = {{0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {250, "99+"}};
    for (const auto &[unread, text] : cases)
        EXPECT_EQ(supportBallBadgeText(unread), QString::fromLatin1(text)) << unread;
}

// Text that is not exactly two finite numbers falls back to the default place (1.0, 0.78) as a
// whole: "0.2,abc" does not keep its valid 0.2. Two numbers out of range are clamped instead, so
// "1.7,-3" becomes (1.0, 0.0).
TEST_F(SupportBallTest, AStoredPlaceIsReadOnlyWhenItIsTwoNumbers)
{
    const std::pair<const char *, QPointF> cases[] = {
        {"0.2,abc", {1.0, 0.78}}, {"0.5", {1.0, 0.78}},  {"1.7,-3", {1.0, 0.0}},
        {"0.25,0.5", {0.25, 0.5}}, {"nan,0.5", {1.0, 0.78}}, {"0.1,0.2,0.3", {1.0, 0.78}},
    };
    for (const auto &[text, place] : cases) {
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kSupportBallPositionKey), QString::fromLatin1(text)));
        // A new model for each case, because the stored text is read when a model starts.
        EXPECT_EQ(SupportBallModel(&host).ballPosition(), place) << text;
    }
    // Four decimals and no space: the form in which the drag tests expect to find the place
    // stored.
    EXPECT_EQ(formatSupportBallPosition({1.0, 0.78}), QStringLiteral("1.0000,0.7800"));
}

TEST_F(SupportBallTest, ADragSnapsToTheNearerSideAndIsStoredAtOnce)
{
    // The free width is 1000: the ball's left edge is the fraction in thousandths.
    for (const auto &[dx, text] : {std::pair{-510.0, "0.0000,0.7800"}, std::pair{-500.0, "1.0000,0.7800"}}) {
        // Without a stored place the ball starts at the right edge, so both drags set out from a
        // left edge of 1000.
        ASSERT_TRUE(prefs.remove(QString::fromLatin1(kSupportBallPositionKey)));
        SupportBallModel ball(&host);
        ball.setWindowWidth(1060);
        ball.setWindowHeight(1060);
        ball.dragStarted();
        EXPECT_TRUE(ball.dragging());
        // A move of -510 leaves the left edge at 490, under half of the free width, and the ball
        // goes left. A move of -500 leaves it at exactly 500, and the tie goes to the right.
        ball.dragMoved(dx, 0);
        ball.dragEnded();
        EXPECT_FALSE(ball.dragging());
        // Read straight after the drag with no event loop in between, so the write cannot be a
        // delayed one.
        EXPECT_EQ(stored(), QString::fromLatin1(text)) << dx;
    }
}

// On a window 800 x 720 the right column's left edge is 740, the left's 4,
// and the default place's top 0.78 * 660 = 514.8; the ball with its margin
// takes 54 down from its top.
TEST(SupportBallRestingPlaceTest, TheBallRestsAtTheNearestPlaceClearOfWhatItMustNotCover)
{
    // These two cover their whole column from top to bottom, which leaves no clear height on that
    // side.
    const QRectF rightColumn(700, 0, 100, 720);
    const QRectF leftColumn(0, 0, 60, 720);
    struct Case
    {
        const char *name;
        QPointF position;
        // Controls weigh more than content: the ball may end up over a text to keep off a control,
        // but not the other way round.
        QList<QRectF> controls;
        QList<QRectF> content;
        // The expected left and top edge in pixels, whereas the position above is a pair of
        // fractions.
        QPointF rest;
    };
    // A gap of 2 is kept, and the shorter way wins. For the control from 500 to 540, the ball
    // could go up to 500 - 54 = 446, 68.8 away, or down to 540 + 2 = 542, 27.2 away, so it rests
    // at 542. Touching the margin is still clear: 514.8 + 54 = 568.8. In the last case both gaps
    // are 40 high and leave 16 of the needed 56 covered; the text in the right gap decides for the
    // left, at 505 + 2 = 507.
    const Case cases[] = {
        {"nothing in the way", {1, 0.78}, {}, {}, {740, 514.8}},
        {"a control beside the column", {1, 0.78}, {{600, 480, 136, 100}}, {}, {740, 514.8}},
        {"a control there: the nearer side of it", {1, 0.78}, {{700, 500, 100, 40}}, {}, {740, 542}},
        {"two away is clear", {1, 0.78}, {{700, 568.8, 100, 40}}, {}, {740, 514.8}},
        {"at the window's top", {0, 0}, {{0, 0, 100, 40}}, {}, {4, 42}},
        {"the column taken: the other side", {1, 0.78}, {rightColumn}, {}, {4, 514.8}},
        {"both taken: where it was put", {1, 0.78}, {rightColumn, leftColumn}, {}, {740, 514.8}},
        // With its room, the ball takes 56; the gap is 55.
        {"both taken but for a sliver: where it covers least", {1, 0.78},
         {{700, 0, 100, 300}, {700, 355, 100, 365}, leftColumn}, {}, {740, 302}},
        {"a text there: past it on the same side", {1, 0.78}, {}, {{700, 480, 100, 100}}, {740, 582}},
        {"texts all down its side: the nearest clear place across", {1, 0.78}, {}, {rightColumn, {0, 500, 60, 100}},
         {4, 446}},
        {"texts down its side, controls down the other: over the texts", {1, 0.78}, {leftColumn}, {rightColumn},
         {740, 514.8}},
        {"texts down both sides: over them where it was put", {1, 0.78}, {}, {rightColumn, leftColumn}, {740, 514.8}},
        {"between controls on both sides: over the text there", {1, 0.78},
         {{700, 0, 100, 490}, {700, 560, 100, 160}, leftColumn}, {{700, 490, 100, 70}}, {740, 506}},
        {"over controls on both sides: where it covers the least of them, then of the texts", {1, 0.78},
         {{700, 0, 100, 500}, {700, 540, 100, 180}, {0, 0, 60, 505}, {0, 545, 60, 175}},
         {{700, 500, 100, 40}}, {4, 507}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF rest = supportBallRestingPlace({800, 720}, c.position, {c.controls, c.content});
        // Compared with a tolerance because places such as 0.78 * 660 have no exact binary value.
        EXPECT_NEAR(rest.x(), c.rest.x(), 1e-9);
        EXPECT_NEAR(rest.y(), c.rest.y(), 1e-9);
    }
}

// What the ball reads of a window: a text of every kind that shows one (a
// read-only field or text edit shows it as a label does) as content, a field
// one types in as a control, and nothing of what is hidden, empty or clipped
// away; a clipped text only as far as it shows.
TEST(SupportBallKeepClearTest, EveryShownTextIsContentAndEveryFieldOneTypesInAControl)
{
    // The window holds one item of every sort the reader must tell apart. The two text fields
    // differ only in readOnly, which alone decides whether a field is content or a control.
    test::QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        Window {
            width: 400; height: 400; visible: true
            Label { objectName: "label"; x: 10; y: 10; text: "a label" }
            TextEdit { objectName: "edit"; x: 10; y: 60; readOnly: true; text: "a read-only text edit" }
            TextField { objectName: "shown"; x: 10; y: 110; width: 200; readOnly: true; text: "a read-only field" }
            TextField { objectName: "field"; x: 10; y: 170; width: 200; text: "a field one types in" }
            Label { x: 10; y: 230; text: "" }
            Label { x: 10; y: 260; visible: false; text: "hidden" }
            Item {
                objectName: "window"; x: 250; y: 10; width: 40; height: 30; clip: true
                Label { x: 0; y: 0; text: "a text wider than its clipping parent" }
                Label { x: 0; y: 100; text: "clipped away" }
            }
        }
    )")));
    // The labels get their size from their text, so a frame is drawn before anything is measured.
    w.frame();
    const SupportBallKeepClear found = supportBallKeepClearIn(w.window->contentItem(), nullptr);
    const auto sceneRect = [&](const char *name) {
        QQuickItem *i = w.item(QString::fromLatin1(name));
        return i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
    };
    // Counts rectangles lying inside the named item instead of asking for equal ones, since what
    // is reported may be smaller than the item. Empty rectangles are left out so that they cannot
    // be counted as a match.
    const auto within = [&](const QList<QRectF> &rects, const char *name) {
        return std::count_if(rects.begin(), rects.end(),
                             [&](const QRectF &r) { return !r.isEmpty() && sceneRect(name).contains(r); });
    };
    // "window" is the clipping parent, 40 x 30. Its long label is wider than that, so it is found
    // within the parent only if its rectangle was cut down to the part that shows.
    for (const char *text : {"label", "edit", "shown", "window"})
        EXPECT_EQ(within(found.content, text), 1) << text;
    EXPECT_EQ(within(found.controls, "field"), 1);
    // Nothing else: the text one types in is the field itself.
    EXPECT_EQ(found.controls.size(), 1);
    // The label, the read-only edit, the read-only field and the cut label make four. The empty,
    // the hidden and the fully clipped labels add nothing.
    EXPECT_EQ(found.content.size(), 4);
}

// A drag let go over a control rests beside it and stores that place; the
// next drag starts from there.
TEST_F(SupportBallTest, ADragLetGoOverAControlStoresWhereTheBallRests)
{
    SupportBallModel ball(&host);
    ball.setWindowWidth(800);
    ball.setWindowHeight(720);
    // The first list holds controls, the second content. This one lies across the right column
    // from y 300 to 360.
    ball.setKeepClear({{QRectF(700, 300, 100, 60)}, {}});
    ball.dragStarted();
    // Moves by the difference to the present top, so the ball is at 310 whatever place it started
    // from.
    ball.dragMoved(0, 310 - ball.ballTop());
    EXPECT_DOUBLE_EQ(ball.ballTop(), 310) << "under the pointer while dragged";
    ball.dragEnded();
    EXPECT_DOUBLE_EQ(ball.ballLeft(), 740);
    // From 310, the place below at 360 + 2 = 362 is 52 away and the one above at 300 - 54 = 246 is
    // 64 away, so the ball goes down.
    EXPECT_DOUBLE_EQ(ball.ballTop(), 362);
    // The free height is 720 - 60 = 660, and 362 / 660 = 0.54848, rounded to four decimals.
    EXPECT_EQ(stored(), QStringLiteral("1.0000,0.5485"));
    ball.dragStarted();
    // Starts from the resting place, not from 310 where the pointer let go. The stored text would
    // give 0.5485 * 660 = 362.01, so the model goes on with its unrounded value.
    EXPECT_DOUBLE_EQ(ball.ballTop(), 362);
    ball.dragEnded();
}

TEST_F(SupportBallTest, TheBubbleShowsRepliesOnlyWhileThePanelIsHidden)
{
    SupportBallModel ball(&host);
    // With the panel open the user sees the reply there, so no bubble is raised for it.
    host.panel = true;
    ball.onLastMessageChanged(QStringLiteral("您好"));
    EXPECT_EQ(ball.replyNotice(), QString());

    host.panel = false;
    // A reply of nothing but blanks, with no text to show, still raises the bubble, with a general
    // sentence in place of the message.
    ball.onLastMessageChanged(QStringLiteral("   "));
    EXPECT_EQ(ball.replyNotice(), QStringLiteral("客服回复了您,点击查看"));
    ball.onLastMessageChanged(QStringLiteral("  已为您处理 \n"));
    EXPECT_EQ(ball.replyNotice(), QStringLiteral("已为您处理"));
    // A count above zero leaves the bubble as it is; only the 0 further down, meaning that all is
    // read, takes it away.
    ball.onUnreadCountChanged(2);
    EXPECT_EQ(ball.replyNotice(), QStringLiteral("已为您处理"));
    ball.onUnreadCountChanged(0);
    EXPECT_EQ(ball.replyNotice(), QString());
    ball.onLastMessageChanged(QStringLiteral("再见"));
    // The panel's own change clears the bubble, even though the host's flag still says hidden: the
    // model goes by the value it is passed.
    ball.onPanelVisibleChanged(true);
    EXPECT_EQ(ball.replyNotice(), QString());
}

TEST_F(SupportBallTest, ATapOpensTheChatOrClosesThePanelAndClearsTheBubble)
{
    SupportBallModel ball(&host);
    QObject item;
    // Hands the ball's item to the host; the same item must come back as the context when a tap
    // opens the chat.
    ball.built(&item);
    EXPECT_EQ(host.ballContext, &item);
    ball.onLastMessageChanged(QStringLiteral("hi"));
    ball.tap();
    EXPECT_EQ(ball.replyNotice(), QString());
    EXPECT_EQ(host.opened, QList<QObject *>{&item});
    // The scripted host does not open its panel by itself, so the flag is set here to make the
    // next tap a closing one.
    host.panel = true;
    ball.tap();
    // The single true is the animate argument: a tap closes the panel with its animation.
    EXPECT_EQ(host.closes, QList<bool>{true});
    EXPECT_EQ(host.opened.size(), 1);
}

TEST_F(SupportBallTest, OnAWindow800WideTheBallAndItsBubbleSitAtTheRightEdge)
{
    // Set before the model is made and never announced through onUnreadCountChanged, so the 3 in
    // the badge has to come from asking the host.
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
    // 800 - 60 = 740, the right end of the free width at the default fraction of 1.0.
    EXPECT_EQ(ball.ballLeft(), 740);
    EXPECT_EQ(button->x(), 740);
    EXPECT_EQ(button->y(), supportBallEdge(0.78, 600));
    EXPECT_TRUE(bubble->isVisible());
    // The bubble ends 8 to the left of the ball: 740 - 8 = 732. Its right edge is checked, as its
    // width depends on the text and the font.
    EXPECT_EQ(bubble->x() + bubble->width(), 732);
    EXPECT_EQ(bubble->y(), button->y());
    EXPECT_LE(bubble->width(), 240);
    EXPECT_EQ(w.item(QStringLiteral("supportBallBadgeText"))->property("text").toString(), QStringLiteral("3"));
    // The test never calls built() itself; the view does so with its own button once it is loaded.
    EXPECT_EQ(host.ballContext, button);
    w.saveShot(QStringLiteral("support-ball.png"));

    // A click on the bubble acts like a tap on the ball: it opens the chat and clears the notice,
    // which hides the bubble.
    ASSERT_TRUE(w.click(QStringLiteral("supportBallBubble")));
    ASSERT_TRUE(test::waitUntil([&] { return host.opened.size() == 1; }));
    EXPECT_FALSE(bubble->isVisible());
}

// A drag the window takes away (a popup's grab, the window losing the mouse)
// still ends: snapped to the nearer side, out of its dragged look, stored.
TEST_F(SupportBallTest, ADragTakenAwayStillEndsSnapped)
{
    SupportBallModel ball(&host);
    test::QmlWindow w{bw::test::qmlModuleDir()};
    w.engine->rootContext()->setContextProperty(QStringLiteral("ballModel"), &ball);
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 800; height: 600; visible: true
            SupportFloatingBall { model: ballModel }
        }
    )")));
    w.frame();
    QQuickItem *button = w.item(QStringLiteral("supportBallButton"));
    // The centre of the ball, which is 52 across.
    const QPoint from = button->mapToScene(QPointF(26, 26)).toPoint();
    QTest::mousePress(w.window.get(), Qt::LeftButton, {}, from);
    // Six moves of 60 bring the left edge from 740 to about 380, still beyond the middle of the
    // free width at 370, so the snap must go back to the right.
    for (int step = 1; step <= 6; ++step)
        QTest::mouseMove(w.window.get(), from + QPoint(-60 * step, 0));
    ASSERT_TRUE(ball.dragging());
    // Takes the mouse away with the button still down, so no release event can be what ends the
    // drag.
    w.item(QStringLiteral("supportBallArea"))->ungrabMouse();
    EXPECT_FALSE(ball.dragging());
    EXPECT_EQ(stored(), QStringLiteral("1.0000,0.7800"));
    // The scale is waited for, unlike the dragging flag, because the view may take some frames to
    // return to its normal size.
    ASSERT_TRUE(test::waitUntil([&] { return button->scale() == 1.0; }));
    // Balances the press above, so no button stays down for the tests that follow.
    QTest::mouseRelease(w.window.get(), Qt::LeftButton, {}, from + QPoint(-360, 0));
}

// Uses the real chat host instead of the scripted one and feeds it bridge events, to cover the way
// from an event through the host to the badge and the bubble.
TEST_F(SupportBallTest, TheHostsBallEntryFollowsItsCountAndReplies)
{
    ChatHostDeps deps;
    // Nobody is signed in, and the ball has to follow the host's events all the same.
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
    // The number arrives as 120 and the message with blanks around it; the cap at 99+ and the
    // trimming happen on the way to the view.
    chat.handleBridgeEvent(QStringLiteral("unread"), 120);
    chat.handleBridgeEvent(QStringLiteral("message_received"), QStringLiteral("  稍等，正在为您查询  "));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("supportBallBubble")); }));
    EXPECT_EQ(text("supportBallBadgeText"), QStringLiteral("99+"));
    EXPECT_EQ(text("supportBallBubbleText"), QStringLiteral("稍等，正在为您查询"));
    // One event clears both: a count of 0 removes the badge and also the bubble of the reply that
    // came before.
    chat.handleBridgeEvent(QStringLiteral("unread"), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("supportBallBubble")); }));
    EXPECT_FALSE(w.shown(QStringLiteral("supportBallBadge")));
}

// The ball over the real home page and its navigation, beside a page of
// buttons: wherever it was stored or let go, it comes to rest clear of every
// navigation entry and every button of the page, which all still take their
// clicks.
class SupportBallOverHomeTest : public ::testing::TestWithParam<int>
{
protected:
    // The types have to be registered and both models set on the context before load(), since the
    // QML names them.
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
        // The page builder returns the same component for every entry, so any page opened has the
        // same twelve buttons. The "late" rectangle is empty at first, which keeps its button
        // hidden until a test gives it a size.
        ASSERT_TRUE(w.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                id: win
                width: %1; height: 720; visible: true
                property QtObject ball: null
                property int clicked: -1
                // A button that comes and goes where the ball rests.
                property rect late: Qt.rect(0, 0, 0, 0)
                AppRootBuilder {
                    anchors.fill: parent
                    root: rootModel
                    HomePage {
                        anchors.fill: parent
                        home: homeModel
                        pageBuilder: function(label) { return buttonsPage }
                    }
                }
                // Three rows of buttons across the page's top; the rest is free.
                Component {
                    id: buttonsPage
                    Pane {
                        property string label
                        background: null
                        padding: 16
                        Flow {
                            width: parent.width
                            spacing: 8
                            Repeater {
                                model: 12
                                Button {
                                    objectName: "pageButton" + index
                                    width: 120
                                    text: "Button " + index
                                    onClicked: win.clicked = index
                                }
                            }
                        }
                    }
                }
                Button {
                    objectName: "lateButton"
                    visible: late.width > 0
                    x: late.x; y: late.y; width: late.width; height: late.height
                }
                SupportFloatingBall { anchors.fill: parent; model: ball }
            }
        )")
                                   .arg(width)));
        ASSERT_TRUE(test::waitUntil([&] { return w.item(QStringLiteral("homePageView")) != nullptr; }));
        // The same limit decides which navigation to look for: 560 gives the bar with "barItem_"
        // names, 800 the rail with "railItem_" names.
        mobile = width <= 600;
        prefix = mobile ? QStringLiteral("barItem_") : QStringLiteral("railItem_");
        // Loading is over only when the navigation is visible and button 11, the last of the
        // twelve, exists on the page shown. Before that, controls() would return null entries.
        ASSERT_TRUE(test::waitUntil([&] {
            QQuickItem *n = w.item(mobile ? QStringLiteral("navigationBar") : QStringLiteral("navigationRail"));
            return n != nullptr && n->isVisible() && pageButton(11) != nullptr;
        }));
    }
    // A button of the page shown: pages kept alive off screen have theirs too.
    QQuickItem *pageButton(int i) const
    {
        // Goes through the slot of the current entry, because a search of the whole window for
        // "pageButton0" could find the button of another page.
        const QVariantList items = home->property("items").toList();
        const QString label = items.value(home->currentIndex()).toMap().value(QStringLiteral("label")).toString();
        QQuickItem *slot = w.item(QStringLiteral("pageSlot_") + label);
        return slot ? test::findNamed(slot, QStringLiteral("pageButton") + QString::number(i)) : nullptr;
    }
    // Entries can be null while a page is still being built; clear() takes a null as "not clear
    // yet", so a wait simply goes on.
    QList<QQuickItem *> controls() const
    {
        QList<QQuickItem *> all;
        for (const QVariant &entry : home->property("items").toList())
            all.append(w.item(prefix + entry.toMap().value(QStringLiteral("label")).toString()));
        for (int i = 0; i < 12; ++i)
            all.append(pageButton(i));
        return all;
    }
    // The ball is shown and lies on none of the page's or the navigation's controls.
    bool clear() const
    {
        QQuickItem *button = w.item(QStringLiteral("supportBallButton"));
        // A ball whose centre is outside the window would cover nothing and pass for clear, so
        // that is ruled out first.
        if (button == nullptr || !w.window->contentItem()->contains(sceneRect(button).center()))
            return false;
        const QRectF ball = sceneRect(button);
        for (QQuickItem *c : controls())
            if (c == nullptr || ball.intersects(sceneRect(c)))
                return false;
        return true;
    }
    void drag(QPointF to)
    {
        QQuickItem *button = w.item(QStringLiteral("supportBallButton"));
        const QPoint from = sceneRect(button).center().toPoint();
        QTest::mousePress(w.window.get(), Qt::LeftButton, {}, from);
        // Eight moves, the last exactly on the target, so the view sees a drag under way and not a
        // press and release in one spot, which would be a tap.
        for (int step = 1; step <= 8; ++step)
            QTest::mouseMove(w.window.get(), from + (to.toPoint() - from) * step / 8);
        QTest::mouseRelease(w.window.get(), Qt::LeftButton, {}, to.toPoint());
    }

    test::FakeAppController controller;
    test::FakeUpdateBadge badge;
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ProviderContainer c;
    std::unique_ptr<AppRootModel> root;
    std::unique_ptr<HomeViewModel> home;
    ScriptedHost host;
    // Declared after the models and the host, so the window and its bindings are destroyed before
    // them.
    test::QmlWindow w{bw::test::qmlModuleDir()};
    bool mobile = false;
    QString prefix;
};

TEST_P(SupportBallOverHomeTest, TheBallRestsClearOfEveryControlAndEveryEntryTakesItsClick)
{
    load(GetParam());
    // Stored in the far corners: over the first buttons, the navigation.
    for (const char *place : {"0.0000,0.0000", "0.0000,1.0000", "1.0000,0.0000", "1.0000,1.0000"}) {
        SCOPED_TRACE(place);
        // Stored before the model is made, since that is when it is read.
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kSupportBallPositionKey), QString::fromLatin1(place)));
        SupportBallModel ball(&host);
        // Wrapped as a plain QObject pointer, the type that the window's "ball" property holds.
        w.window->setProperty("ball", QVariant::fromValue<QObject *>(&ball));
        EXPECT_TRUE(test::waitUntil([&] { return clear(); }));
        // Takes the ball off the window before this pass's model goes out of scope; the window is
        // used again in the next pass.
        w.window->setProperty("ball", QVariant());
    }

    // Let go on each entry in turn and on the first button: it rests clear,
    // and what it was let go on takes its click.
    ASSERT_TRUE(prefs.remove(QString::fromLatin1(kSupportBallPositionKey)));
    SupportBallModel ball(&host);
    w.window->setProperty("ball", QVariant::fromValue<QObject *>(&ball));
    ASSERT_TRUE(test::waitUntil([&] { return clear(); }));
    const QVariantList items = home->property("items").toList();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString entry = prefix + items[i].toMap().value(QStringLiteral("label")).toString();
        SCOPED_TRACE(entry.toStdString());
        // Lets go right on the entry. It can take the click below only if the ball has moved off
        // it, as a ball still there would take it as a tap.
        drag(sceneRect(w.item(entry)).center());
        EXPECT_FALSE(ball.dragging());
        // The page the last click opened may still be coming in (it is built
        // after the tap's frame and slides in the mobile view); the ball reads
        // the window again once that has been drawn.
        EXPECT_TRUE(test::waitUntil([&] { return clear(); }));
        ASSERT_TRUE(w.click(entry));
        ASSERT_TRUE(test::waitUntil([&] { return home->currentIndex() == i; }));
    }
    // The mobile view slides the page in.
    ASSERT_TRUE(test::waitUntil([&] {
        return pageButton(0) != nullptr && !w.item(QStringLiteral("homePageView"))->property("animating").toBool();
    }));
    // The button's place is read next and used for both the drag and the click, so the layout must
    // have come to rest first.
    w.settleLayout();
    const QPointF first = sceneRect(pageButton(0)).center();
    drag(first);
    // Checked without waiting: nothing on the page is changing any more, so the ball must be clear
    // as soon as the drag ends.
    EXPECT_TRUE(clear());
    // Clicks the very point where the ball was let go. "clicked" starts at -1, so a 0 means that
    // the first button itself got the click.
    QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, first.toPoint());
    EXPECT_EQ(w.get("clicked").toInt(), 0);
    EXPECT_TRUE(host.opened.isEmpty()) << "a click meant for a control opened the chat";
    w.saveShot(QStringLiteral("support-ball-clear-%1.png").arg(GetParam()));
    w.window->setProperty("ball", QVariant());
}

// What comes to stand where the ball rests moves it to the nearest clear
// place; once it goes, the ball is back where it was stored.
TEST_P(SupportBallOverHomeTest, AControlThatComesWhereTheBallRestsMovesIt)
{
    load(GetParam());
    SupportBallModel ball(&host);
    w.window->setProperty("ball", QVariant::fromValue<QObject *>(&ball));
    QQuickItem *button = w.item(QStringLiteral("supportBallButton"));
    ASSERT_TRUE(test::waitUntil([&] { return clear(); }));
    const QRectF stored = sceneRect(button);
    // Ten larger than the ball on every side, so the button covers the resting place completely.
    w.window->setProperty("late", stored.adjusted(-10, -10, 10, 10));
    QQuickItem *late = w.item(QStringLiteral("lateButton"));
    // The late button is not in the list that clear() goes through, so the overlap with it is
    // tested separately.
    ASSERT_TRUE(test::waitUntil([&] { return !sceneRect(button).intersects(sceneRect(late)) && clear(); }));
    // Giving way changes only where the ball is drawn. The position stays at the default, and that
    // is what lets the ball return later.
    EXPECT_EQ(ball.ballPosition(), QPointF(1.0, 0.78)) << "a move of its own is not stored";
    // An empty rectangle has no width, which hides the late button again.
    w.window->setProperty("late", QRectF());
    // Exactly the rectangle from before, not just some clear place.
    ASSERT_TRUE(test::waitUntil([&] { return sceneRect(button) == stored; }));
}

// Idle with the ball costs what idle without it costs: once it rests, a window
// where nothing changes draws nothing, and the ball still moves when a
// control comes where it rests. On a desktop's display, whose threaded render
// loop draws a frame of every window whenever an animation starts (a QML
// Timer is one).
TEST_P(SupportBallOverHomeTest, AnIdleWindowWithTheBallShownDrawsNothing)
{
    // Elsewhere the test is handed to a helper that expects it to pass on a virtual display, and
    // nothing below runs here.
    if (!test::onVirtualDisplay())
        return test::expectPassesOnVirtualDisplay();
    load(GetParam());
    SupportBallModel ball(&host);
    w.window->setProperty("ball", QVariant::fromValue<QObject *>(&ball));
    QQuickItem *button = w.item(QStringLiteral("supportBallButton"));
    ASSERT_TRUE(test::waitUntil([&] { return clear(); }));
    // No frame leads to the next one.
    EXPECT_TRUE(w.stillFor(3000, 20000)) << "the window kept drawing";

    // The second half guards against stillness bought by no longer looking: after the quiet spell
    // the ball must still notice a control that arrives and move off it.
    const QRectF rest = sceneRect(button);
    w.window->setProperty("late", rest.adjusted(-10, -10, 10, 10));
    QQuickItem *late = w.item(QStringLiteral("lateButton"));
    EXPECT_TRUE(test::waitUntil([&] { return !sceneRect(button).intersects(sceneRect(late)) && clear(); }));
    w.window->setProperty("ball", QVariant());
}

// The window's first size (the rail) and the mobile view (the bar).
INSTANTIATE_TEST_SUITE_P(WindowWidths, SupportBallOverHomeTest, ::testing::Values(800, 560));

class RecordingSettingHooks final : public SupportBallSettingHooks
{
public:
    // Finishes without suspending, so the row's action goes on at once and the test only needs the
    // count.
    QCoro::Task<> disposeSupportChat() override
    {
        ++disposals;
        co_return;
    }
    // Keeps the duration with the text, as the test checks both.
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
    // The current user belongs to a process-wide service, so it is cleared here instead of relying
    // on what an earlier test left.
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
    // With the key stored as true before the window loads, the row must come up offering to switch
    // the chat back on.
    ASSERT_TRUE(test::waitUntil([&] { return action() == QStringLiteral("重新开启"); }));
    EXPECT_EQ(row->property("subtitleText").toString(), QStringLiteral("已因稳定性自动关闭(此设备上内嵌客服疑似不稳定)"));
    w.saveShot(QStringLiteral("support-ball-setting-off.png"));

    ASSERT_TRUE(w.click(QStringLiteral("supportBallSettingAction")));
    ASSERT_TRUE(test::waitUntil([&] { return action() == QStringLiteral("立即收起"); }));
    // Both are checked: the fuse in memory, which counts for this run, and the stored value, which
    // counts for the next.
    EXPECT_FALSE(webviewFuse().disabled());
    EXPECT_EQ(prefs.getBool(kFuseDisabledKey), false);
    EXPECT_EQ(row->property("subtitleText").toString(),
              QStringLiteral("客服回复时悬浮球提醒;收起后可随时从「在线客服」重新打开"));
    ASSERT_EQ(hooks.notices.size(), 1);
    EXPECT_EQ(hooks.notices[0], std::pair(QStringLiteral("已重新开启,打开「在线客服」即可使用"), qint64(4000)));
    // Switching back on must not put the chat away as well; the single disposal expected below
    // belongs to the second click.
    EXPECT_EQ(hooks.disposals, 0);
    w.saveShot(QStringLiteral("support-ball-setting-on.png"));

    ASSERT_TRUE(w.click(QStringLiteral("supportBallSettingAction")));
    // Waits for the notice, by which time the disposal must have been counted too.
    ASSERT_TRUE(test::waitUntil([&] { return hooks.notices.size() == 2; }));
    EXPECT_EQ(hooks.disposals, 1) << "nobody signed in: the chat is still put away";
    EXPECT_EQ(hooks.notices[1], std::pair(QStringLiteral("已收起;需要时可从「在线客服」重新打开"), qint64(4000)));
    // Putting the chat away leaves the row and its button in place.
    EXPECT_TRUE(w.shown(QStringLiteral("supportBallSettingAction")));
}

} // namespace
} // namespace bw
