// The forced popup, the message centre and the dashboard banner in a real
// (offscreen) window over a coordinator fed by the test: every way of
// closing the popup, its texts and action links, forced messages in turn,
// the centre's order and marks, the banner and its badge, and a pull during
// the cool-down.
//
// With BW_SCREENSHOT_DIR set, pictures of the centre, a detail page and the
// banner are saved there (the popup's is taken on the whole road).

#include "models/state/global_state.h"
#include "platform/preferences.h"
#include "platform/tool_locator.h"
#include "support/app_message_coordinator.h"
#include "support/app_message_popup.h"
#include "support/fake_clock.h"
#include "support/fake_process_runner.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

namespace bw {
namespace {

using test::waitUntil;

// Runs the message popup, the message centre and the dashboard banner in one window that is loaded
// from this QML text. A test hands a list to the fixture's serve(), which makes the real
// coordinator fetch it, and the QML follows the coordinator installed for the app. Popups take a
// longer road: the gate asks the global state for a dialog, the overlay in the window shows it,
// and its result comes back through the gate's callback. The tests then click real items and
// compare the screen, the stored ids and the links opened. The `refreshes` counter goes up with
// every refreshed signal, whether or not a request was sent.
const char *const kWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 720; height: 560; visible: true
        function openCentre() { stack.push(centre); return true }
        function back() { stack.pop(); return true }
        property int refreshes: 0
        Connections {
            target: MessageCentre
            function onRefreshed() { refreshes = refreshes + 1 }
        }
        StackView {
            id: stack
            objectName: "stack"
            anchors.fill: parent
            initialItem: Item {
                Column {
                    x: 16; y: 16; width: 420
                    UnreadMessageBanner { width: parent.width }
                }
            }
        }
        Component { id: centre; NotificationsPage {} }
        NoticeOverlay { anchors.fill: parent }
    }
)";

class MessageScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The navigator and the dialog counter are in place before the window loads, so a dialog
        // asked for early would be counted too.
        globalState().setNavigator(&navigator);
        connect();
        // Handles only the program that opens links and returns no reply for others.
        runner->setHandler([this](const ProcessRequest &request) -> std::optional<test::FakeProcessReply> {
            if (request.program != toolPath(Tool::Open))
                return std::nullopt;
            opened.append(request.arguments.value(0));
            // Notes whether the popup was still up and not yet settled when the link was opened.
            // By the time a test can look, that moment has passed. shown() is asked first, so
            // item() is not used for a popup that is absent.
            openedWhilePopupShown.append(qml.shown(QStringLiteral("appMessagePopup")) &&
                                         !qml.item(QStringLiteral("appMessagePopup"))->property("settled").toBool());
            return test::FakeProcessReply{};
        });
        ASSERT_TRUE(qml.load(QString::fromLatin1(kWindow)));
    }
    void TearDown() override
    {
        // The gate goes while the window, the coordinator and the lists its callback writes to
        // still exist. The global state outlives the fixture, so it must also let go of the
        // navigator.
        gate.reset();
        globalState().setNavigator(nullptr);
    }

    void connect()
    {
        // The navigator is the connection's context object, so the connection ends with the
        // fixture although the global state lives on. The count goes up when a dialog is asked
        // for, shown or not.
        QObject::connect(&globalState(), &GlobalState::appDialogRequested, &navigator, [this] {
            ++dialogsAsked;
            // Never a second dialog over one on screen.
            if (qml.shown(QStringLiteral("appMessagePopup")))
                ++dialogsOverAnother;
        });
    }

    // The gate over the app's dialog host, noting what each dialog closed with.
    std::unique_ptr<AppMessagePopupGate> makeGate()
    {
        return std::make_unique<AppMessagePopupGate>(
            coordinator, [this](const QVariantMap &properties, std::function<void(std::optional<QVariant>)> done) {
                globalState().showAppDialog(QString::fromLatin1(kAppMessagePopupDialog), properties,
                                            [this, done](std::optional<QVariant> result) {
                                                results.append(result ? result->toString() : QStringLiteral("<none>"));
                                                // The gate learns only through this call that its
                                                // dialog has closed.
                                                done(result);
                                            });
            });
    }

    // Replaces the served list and pulls it at once, starting the coordinator if it is stopped.
    // Inside a cool-down the pull sends nothing, and the old list stays.
    void serve(QList<AppMessage> list)
    {
        served = std::move(list);
        if (!coordinator.isStarted())
            coordinator.startAppMessages();
        test::runTask(coordinator.refreshNow());
    }
    void popUp()
    {
        gate->showIfPending();
        // Waits for the acknowledge button, not just the dialog, and then draws a frame so that
        // clicks find the items in place.
        ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("appMessagePopupAck")); }));
        qml.frame();
    }
    // The dialog is off the screen and the gate knows it.
    bool popupGone()
    {
        // Three things have to agree: the item is hidden, the gate is free for another message,
        // and the global state counts no open modal dialog. They need not change in the same turn
        // of the event loop.
        return waitUntil([&] {
            return !qml.shown(QStringLiteral("appMessagePopup")) && !gate->popupOpen() &&
                   globalState().openModalDialogCount() == 0;
        });
    }
    // The page has slid in: a tap lands where the user sees it.
    bool pageInPlace(const char *name)
    {
        // A pushed page is visible while it still slides in. Only when its left edge is at scene x
        // 0 do clicks land where they are aimed.
        return waitUntil([&] {
            QQuickItem *page = qml.item(QString::fromLatin1(name));
            return page && page->isVisible() && page->mapToScene(QPointF(0, 0)).x() == 0;
        });
    }
    // "<missing>" keeps an absent item apart from one whose text is empty when a check fails.
    QString text(const char *name) const
    {
        QQuickItem *i = qml.item(QString::fromLatin1(name));
        return i ? i->property("text").toString() : QStringLiteral("<missing>");
    }
    // A key that was not written reads as an empty list.
    QStringList stored(const char *key) const
    {
        return prefs.getStringList(QString::fromLatin1(key)).value_or(QStringList());
    }

    QObject navigator;
    test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::ScopedFakeClock fake;
    test::ScopedFakeProcessRunner runner;
    // The list and the two counters are used by the fetch function, so they are declared before
    // the coordinator that holds it.
    QList<AppMessage> served;
    int fetches = 0;
    int failNextFetches = 0;
    AppMessageCoordinator coordinator{AppMessageCoordinator::Fetch([this]() -> QCoro::Task<ApiEnvelope<QList<AppMessage>>> {
        ++fetches;
        ApiEnvelope<QList<AppMessage>> reply;
        // Each failure uses up one of the count. With 1, the next fetch gets code 2001 and the one
        // after it gets the list.
        if (failNextFetches > 0) {
            --failNextFetches;
            reply.code = 2001;
            reply.message = QStringLiteral("维护中");
            co_return reply;
        }
        reply.code = 0;
        reply.data = served;
        co_return reply;
    })};
    ScopedOverride<AppMessageCoordinator *> useCoordinator{installedAppMessageCoordinator(), &coordinator};
    // Built after the coordinator it refers to. Its callbacks write to `results`, declared further
    // down, but they run only once a dialog closes, when the whole fixture exists.
    std::unique_ptr<AppMessagePopupGate> gate = makeGate();
    int dialogsAsked = 0;
    int dialogsOverAnother = 0;
    QStringList results;
    QStringList opened;
    QList<bool> openedWhilePopupShown;
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

// The content carries a <b> tag on purpose, so that tests can tell plain text from rendered
// markup. An empty url gives a message without a link.
AppMessage forced(qint64 id, QString title = QStringLiteral("线路维护通知"), QString url = QString())
{
    AppMessage m;
    m.id = id;
    m.title = std::move(title);
    m.content = QStringLiteral("<b>部分线路</b>将于周六凌晨维护。");
    m.level = QStringLiteral("maintenance");
    m.isForcePopup = true;
    m.actionUrl = std::move(url);
    return m;
}

// Runs the same test body once for each way of closing the popup. The parameter names the way.
class PopupClosing : public MessageScreensTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(PopupClosing, LeavesNoDialogStartsNoOtherAndTheMessageNeverComesBack)
{
    const QString path = QString::fromLatin1(GetParam());
    serve({forced(7, QStringLiteral("维护"), QStringLiteral("https://brindlewave.test/notice"))});
    popUp();
    EXPECT_EQ(text("appMessagePopupContent"), u"<b>部分线路</b>将于周六凌晨维护。");
    // Both checks are needed: the text property holds the raw string in any format, and only the
    // format says that <b> is drawn as typed.
    EXPECT_EQ(qml.item(QStringLiteral("appMessagePopupContent"))->property("textFormat").toInt(),
              int(Qt::PlainText));

    if (path == u"escape") {
        QTest::keyClick(qml.window.get(), Qt::Key_Escape);
    } else if (path == u"outside") {
        // The window is 720 by 560, so this point lies in its bottom left corner, outside the
        // dialog.
        QTest::mouseClick(qml.window.get(), Qt::LeftButton, {}, QPoint(6, 550));
    } else {
        // Any value other than "close" or "ack" falls through to the action button, which here
        // means "action".
        const QString name = path == u"close" ? QStringLiteral("appMessagePopupClose")
                             : path == u"ack" ? QStringLiteral("appMessagePopupAck")
                                              : QStringLiteral("appMessagePopupAction");
        ASSERT_TRUE(qml.click(name));
    }
    ASSERT_TRUE(popupGone());
    // However it was closed, the message is stored as both shown and read.
    EXPECT_EQ(stored(kAppMessagesPopupShownIdsKey), QStringList{"7"});
    EXPECT_EQ(stored(kAppMessagesReadIdsKey), QStringList{"7"});
    // Exactly one result means the dialog did not report its closing twice, for example once for
    // the button and once for the dismissal.
    ASSERT_EQ(results.size(), 1);
    if (path == u"action") {
        EXPECT_EQ(results.first(), u"action");
        ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
        EXPECT_EQ(opened.first(), u"https://brindlewave.test/notice");
        // The entry was noted by the runner's handler at the moment the link opened.
        EXPECT_FALSE(openedWhilePopupShown.first()) << "the dialog closes before the browser opens";
    } else {
        EXPECT_TRUE(opened.isEmpty());
    }

    // Later publishes find nothing pending; a restart over the same store
    // neither.
    coordinator.markMessageRead(7);
    test::runTask(coordinator.refreshNow());
    gate->showIfPending();
    QCoreApplication::processEvents();
    EXPECT_FALSE(qml.shown(QStringLiteral("appMessagePopup")));
    // Still the one request from the start, so neither the publishes nor the direct call asked for
    // another dialog.
    EXPECT_EQ(dialogsAsked, 1);
    // A new coordinator on the same preferences plays the restarted app. It still gets message 7
    // from the server, so only the stored marks can keep it from being pending.
    AppMessageCoordinator restarted{AppMessageCoordinator::Fetch([this]() -> QCoro::Task<ApiEnvelope<QList<AppMessage>>> {
        co_return ApiEnvelope<QList<AppMessage>>{0, QString(), served, std::nullopt};
    })};
    restarted.startAppMessages();
    test::runTask(restarted.refreshNow());
    EXPECT_FALSE(restarted.pendingForcePopup());
}

INSTANTIATE_TEST_SUITE_P(EveryPath, PopupClosing, ::testing::Values("escape", "close", "ack", "outside", "action"));

TEST_F(MessageScreensTest, ThePopupsDefaultTitleAndLabelAndWhichLinksGetAButton)
{
    // The empty title and the unset action label make the popup use its own defaults.
    AppMessage bare = forced(1, QString(), QStringLiteral("https://brindlewave.test/a"));
    serve({bare});
    popUp();
    EXPECT_EQ(text("appMessagePopupTitle"), u"系统通知");
    ASSERT_TRUE(qml.shown(QStringLiteral("appMessagePopupAction")));
    EXPECT_EQ(text("appMessagePopupAction"), u"立即查看");
    ASSERT_TRUE(qml.click(QStringLiteral("appMessagePopupAck")));
    ASSERT_TRUE(popupGone());

    // A mail address, an ftp address and one without a scheme get no button. The last row shows
    // that the scheme is matched whatever its letter case.
    const std::pair<const char *, bool> links[] = {
        {"mailto:help@brindlewave.test", false},
        {"ftp://brindlewave.test/file", false},
        {"brindlewave.test/page", false},
        {"HTTPS://brindlewave.test/b", true},
    };
    qint64 id = 10;
    for (const auto &[url, button] : links) {
        SCOPED_TRACE(url);
        // Ids run from 11 to 14. Each must be new, because a message that was already shown would
        // not pop up again.
        AppMessage m = forced(++id, QStringLiteral("t"), QString::fromLatin1(url));
        m.actionLabel = QStringLiteral("去看看");
        serve({m});
        popUp();
        EXPECT_EQ(qml.shown(QStringLiteral("appMessagePopupAction")), button);
        if (button)
            EXPECT_EQ(text("appMessagePopupAction"), u"去看看");
        ASSERT_TRUE(qml.click(QStringLiteral("appMessagePopupAck")));
        ASSERT_TRUE(popupGone());
    }
    // One dialog followed another five times, and none was asked for while another was still
    // showing.
    EXPECT_EQ(dialogsOverAnother, 0);

    // The first tap after the dialog went lands on the page beneath.
    serve({{.id = 99, .title = QStringLiteral("未读")}});
    // The click below must reach the banner, so an invisible layer left behind by the closed
    // dialog would make this test fail.
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("unreadMessageBannerOpen")); }));
    qml.frame();
    ASSERT_TRUE(qml.click(QStringLiteral("unreadMessageBannerOpen")));
    EXPECT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("notificationsPage")); }));
}

TEST_F(MessageScreensTest, ForcedMessagesShowInTurnAndNeitherExpiredOnesNorAnyAfterSignOut)
{
    const qint64 now = fake->nowMs() / 1000;
    AppMessage soon = forced(3, QStringLiteral("即将过期"));
    // Served with five seconds left, so the fetch keeps it at the head of the list. The six
    // seconds that follow let it expire before the gate looks.
    soon.expireAt = now + 5;
    serve({soon, forced(1, QStringLiteral("第一条")), forced(2, QStringLiteral("第二条"))});
    fake->advance(6000);
    popUp();
    EXPECT_EQ(text("appMessagePopupTitle"), u"第一条");
    // A publish while it is open (a read mark) opens nothing more.
    coordinator.markMessageRead(2);
    // The popup for message 1 is open, so the gate must ignore this call although message 2 is
    // pending.
    gate->showIfPending();
    ASSERT_TRUE(qml.click(QStringLiteral("appMessagePopupAck")));
    // The test does not call the gate again: closing the first popup brings up the second. Message
    // 2 was marked read above and still appears, since only the shown mark keeps a popup away.
    ASSERT_TRUE(waitUntil([&] {
        return qml.shown(QStringLiteral("appMessagePopupAck")) && text("appMessagePopupTitle") == u"第二条";
    }));
    qml.frame();
    ASSERT_TRUE(qml.click(QStringLiteral("appMessagePopupClose")));
    ASSERT_TRUE(popupGone());
    EXPECT_EQ(dialogsAsked, 2);
    EXPECT_EQ(dialogsOverAnother, 0);
    // Message 3 expired unseen, so its id is not among the shown ones.
    EXPECT_EQ(stored(kAppMessagesPopupShownIdsKey), (QStringList{"1", "2"}));

    // Signed out: a pending forced message stays unshown.
    serve({forced(1), forced(2), forced(4, QStringLiteral("第四条"))});
    // Message 4 is new and would pop up, but stopping empties the list before the gate looks. The
    // dialog count therefore stays at 2.
    coordinator.stop();
    gate->showIfPending();
    QCoreApplication::processEvents();
    EXPECT_FALSE(qml.shown(QStringLiteral("appMessagePopup")));
    EXPECT_EQ(dialogsAsked, 2);
}

TEST_F(MessageScreensTest, TheCentreListsPinnedFirstAndItsMarksRedrawTheRows)
{
    const qint64 now = fake->nowMs() / 1000;
    AppMessage a{.id = 100, .title = QStringLiteral("置顶旧"), .content = QStringLiteral("a"), .level = QStringLiteral("security"),
                 .isPinned = true, .createdAt = now - 100};
    AppMessage b{.id = 200, .title = QStringLiteral("置顶新"), .content = QStringLiteral("b"), .isPinned = true,
                 .createdAt = now - 50};
    AppMessage c{.id = 300, .title = QStringLiteral("最新"), .content = QStringLiteral("c"), .level = QStringLiteral("promo"),
                 .actionUrl = QStringLiteral("https://brindlewave.test/shop"), .createdAt = now - 10};
    // Served as 100, 300, 200, an order that fits neither the expected one nor its reverse, so the
    // centre has to sort for itself.
    serve({a, c, b});
    qml.call("openCentre");
    ASSERT_TRUE(pageInPlace("notificationsPage"));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("messageTile_300")); }));
    qml.frame();
    const auto top = [&](qint64 id) {
        return qml.item(QStringLiteral("messageTile_%1").arg(id))->mapToScene(QPointF(0, 0)).y();
    };
    // Pinned messages come first, the newer of them on top: 200, made 50 seconds ago, then 100.
    // Message 300 is the newest but not pinned, so it comes last.
    EXPECT_LT(top(200), top(100));
    EXPECT_LT(top(100), top(300));
    ASSERT_TRUE(qml.shown(QStringLiteral("markAllReadButton")));
    qml.saveShot(QStringLiteral("message-centre.png"));

    // A visited detail page marks its message read; back in the list the row's
    // dot is gone.
    ASSERT_TRUE(qml.click(QStringLiteral("messageTile_300")));
    // Opening the page is enough to mark the message read. No button is pressed for it.
    ASSERT_TRUE(pageInPlace("messageDetailPage"));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("messageDetailAction")); }));
    EXPECT_EQ(text("messageDetailTitle"), u"最新");
    EXPECT_EQ(qml.item(QStringLiteral("messageDetailContent"))->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_TRUE(coordinator.isRead(300));
    qml.frame();
    qml.saveShot(QStringLiteral("message-detail.png"));
    qml.call("back");
    // The detail page has to be gone and the list back in place before the rows are looked at.
    ASSERT_TRUE(waitUntil([&] { return !qml.shown(QStringLiteral("messageDetailPage")); }));
    ASSERT_TRUE(pageInPlace("notificationsPage"));
    // Looks the tile up anew on each call, since a mark may rebuild the rows. The search stays
    // inside that tile because the dots share one object name. A tile that is absent counts as
    // having no dot.
    const auto dotShown = [&](qint64 id) {
        QQuickItem *tile = qml.item(QStringLiteral("messageTile_%1").arg(id));
        QQuickItem *dot = tile ? test::findNamed(tile, QStringLiteral("messageTileDot")) : nullptr;
        return dot && dot->isVisible();
    };
    EXPECT_FALSE(dotShown(300));
    // Message 100 was not visited, so its dot remains. It also shows that the rows are really
    // there.
    EXPECT_TRUE(dotShown(100));

    ASSERT_TRUE(qml.click(QStringLiteral("markAllReadButton")));
    // With nothing left unread the button hides, and this is the sign that the marks have reached
    // the page.
    ASSERT_TRUE(waitUntil([&] { return !qml.shown(QStringLiteral("markAllReadButton")); }));
    EXPECT_FALSE(dotShown(100));
    EXPECT_FALSE(dotShown(200));

    // Signed out, the centre shows its empty state.
    coordinator.stop();
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("messageListEmptyText")); }));
    EXPECT_EQ(text("messageListEmptyText"), u"暂无新消息");
    EXPECT_EQ(text("messageListEmptyHint"), u"下拉刷新");
}

TEST_F(MessageScreensTest, TheBannerFollowsTheServersOrderAndItsBadgeStopsAtNine)
{
    const qint64 now = fake->nowMs() / 1000;
    // Message 5 is older but is served first, and the banner keeps that order where the centre
    // would sort by time.
    serve({{.id = 5, .title = QStringLiteral("先到的"), .createdAt = now - 500},
           {.id = 6, .title = QString(), .createdAt = now - 5}});
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("unreadMessageBanner")); }));
    EXPECT_EQ(text("unreadMessageBannerTitle"), u"先到的");
    EXPECT_EQ(text("messageBellBadgeText"), u"2");
    qml.frame();
    qml.saveShot(QStringLiteral("message-banner.png"));
    ASSERT_TRUE(qml.click(QStringLiteral("unreadMessageBannerMarkRead")));
    // Message 6 has no title, so the banner falls back on its default one. Its arrival also shows
    // that marking read moves on to the next unread message.
    ASSERT_TRUE(waitUntil([&] { return text("unreadMessageBannerTitle") == u"系统通知"; }));
    EXPECT_TRUE(coordinator.isRead(5));
    EXPECT_FALSE(coordinator.isRead(6));
    EXPECT_EQ(text("messageBellBadgeText"), u"1");
    qml.frame();
    ASSERT_TRUE(qml.click(QStringLiteral("unreadMessageBannerMarkRead")));
    ASSERT_TRUE(waitUntil([&] { return !qml.shown(QStringLiteral("unreadMessageBanner")); }));
    QQuickItem *banner = qml.item(QStringLiteral("systemNotificationBanner"));
    ASSERT_NE(banner, nullptr);
    // With nothing unread the banner takes no room on the dashboard.
    EXPECT_EQ(banner->height(), 0);

    // Nine is the last count shown as a number. The ids are 9000 to 9008 and then 10000 to 10009,
    // so they do not overlap and none was read before.
    for (const auto &row : {std::pair{9, "9"}, std::pair{10, "9+"}}) {
        const QString badge = QString::fromLatin1(row.second);
        QList<AppMessage> many;
        for (int i = 0; i < row.first; ++i)
            many.append({.id = 1000 * row.first + i, .title = QStringLiteral("m")});
        serve(many);
        // The badge follows the publish after a moment, so the test waits for the text and names
        // the row if it does not come.
        ASSERT_TRUE(waitUntil([&] { return text("messageBellBadgeText") == badge; })) << row.first;
    }

    // The banner leads to the centre.
    qml.frame();
    ASSERT_TRUE(qml.click(QStringLiteral("unreadMessageBannerOpen")));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("notificationsPage")); }));
}

TEST_F(MessageScreensTest, APullDuringTheCoolDownEndsWithoutARequest)
{
    // The one failed fetch starts the cool-down and leaves the list empty.
    failNextFetches = 1;
    serve({});
    ASSERT_EQ(fetches, 1);
    qml.call("openCentre");
    ASSERT_TRUE(pageInPlace("notificationsPage"));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("messageListEmpty")); }));
    qml.frame();
    // The user drags the empty page down and lets go.
    QQuickItem *empty = qml.item(QStringLiteral("messageListEmpty"));
    // The drag starts in the middle of the page, 60 below the top of the empty state.
    const QPoint from = empty->mapToScene(QPointF(empty->width() / 2, 60)).toPoint();
    QTest::mousePress(qml.window.get(), Qt::LeftButton, {}, from);
    // Twelve moves of 20 each make a drag of 240, with 16 ms between them. One single jump would
    // not look like a finger pulling the page.
    for (int step = 1; step <= 12; ++step)
        QTest::mouseMove(qml.window.get(), from + QPoint(0, step * 20), 16);
    QTest::mouseRelease(qml.window.get(), Qt::LeftButton, {}, from + QPoint(0, 240), 16);
    // The page is told that its refresh is over even though the cool-down stopped the request.
    // Otherwise the pull would have no end to show.
    ASSERT_TRUE(waitUntil([&] { return qml.get("refreshes").toInt() == 1; }));
    EXPECT_EQ(fetches, 1);
    // Once the cool-down is over the same pull asks again.
    fake->advance(kMessageFetchCoolDownMs);
    // The same drag from the same point, so only the clock differs between the two pulls.
    QTest::mousePress(qml.window.get(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 12; ++step)
        QTest::mouseMove(qml.window.get(), from + QPoint(0, step * 20), 16);
    QTest::mouseRelease(qml.window.get(), Qt::LeftButton, {}, from + QPoint(0, 240), 16);
    ASSERT_TRUE(waitUntil([&] { return qml.get("refreshes").toInt() == 2; }));
    // The first fetch failed, the first pull sent nothing, and this pull made the second fetch.
    EXPECT_EQ(fetches, 2);
}

} // namespace
} // namespace bw
