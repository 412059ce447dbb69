// The shop tab, its sheets and an advice dialog in a real (offscreen) window
// over the stand-in service with the demo account, driven through objectNames.
//
// With BW_SCREENSHOT_DIR set, pictures of each go there.

#include "shop_stand_in_fixture.h"

#include "account/user_info.h"
#include "controls/page_text.h"
#include "platform/state/provider_container.h"
#include "shop/purchase_advice_dialog.h"
#include "shop/purchase_intent_service.h"
#include "shop/shop_page_model.h"
#include "shop/shop_purchase_entry.h"
#include "shop/shop_qml.h"
#include "support/ball/support_ball.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "platform/preferences.h"
#include "support/build_paths.h"

#include <QQmlContext>
#include <QQuickItem>

namespace bw {
namespace {

using test::waitUntil;

// Runs the shop page inside a real QML window and checks it from the outside. The fixture fills
// the shared catalog, exposes a ShopPageModel as shopModel and loads a ShopPage on it. Tests find
// items by objectName, send mouse events and wait until the model, the item tree or a callback
// shows the effect. A card's buy ends in the recording entry, which notes the plan id and starts
// no flow, while sheets and dialogs are opened on the model directly and hand their result to the
// test. The catalog must be loaded before the window, and the window must go before the model it
// is bound to.
struct QmlRecordingEntry final : ShopPurchaseEntry
{
    void startPlanPurchase(ShopPageModel &, const Plan &plan) override { bought.append(plan.id); }
    QList<qint64> bought;
};

class ShopQmlTest : public test::ShopStandInTest
{
protected:
    void SetUp() override
    {
        test::ShopStandInTest::SetUp();
        // An ASSERT in the base SetUp returns from that function alone, so its failure has to be
        // looked up here or the rest would run without a service.
        if (HasFatalFailure())
            return;
        // The intent service is one instance shared by the whole process, so it is reset before
        // and after each test to keep an intent from leaking between them.
        PurchaseIntentService::instance().resetPurchaseIntentState();
        registerShopQmlTypes();
        registerPageTextQmlTypes();
        (void)test::runTask(ShopData::instance().loadCatalog(true));
        // Waits until no catalog request is running, so no late reply changes the plans while a
        // test measures positions.
        ASSERT_TRUE(waitUntil([] { return ShopData::instance().legsInFlight() == 0; }));
        model = std::make_unique<ShopPageModel>(container);
        // Set before the load, because shopModel is looked up as soon as the page's bindings are
        // first evaluated. The engine does not take ownership; the fixture's unique_ptr keeps it.
        qml.engine->rootContext()->setContextProperty(QStringLiteral("shopModel"), model.get());
        ASSERT_TRUE(qml.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: 420; height: 1000; visible: true
                PageNavigator {
                    anchors.fill: parent
                    initialItem: ShopPage { model: shopModel }
                }
            }
        )")));
        qml.frame();
    }
    void TearDown() override
    {
        // The window goes first: its items are bound to the model, and with the model gone first
        // those bindings would evaluate against null.
        qml.window.reset();
        model.reset();
        PurchaseIntentService::instance().resetPurchaseIntentState();
        test::ShopStandInTest::TearDown();
    }
    QString text(const QString &name) const
    {
        QQuickItem *i = qml.item(name);
        // A missing item reads as an empty string, so a comparison fails with a message instead of
        // crashing. It also means an empty result does not prove that the item exists.
        return i ? i->property("text").toString() : QString();
    }
    static Plan planOf(qint64 id)
    {
        // Reads the catalog SetUp loaded. An unknown id yields a default Plan, not a failure, so
        // callers must pass an id the demo catalog has.
        for (const PlanCategory &c : ShopData::instance().state().value().catalog->categories)
            for (const Plan &p : c.plans)
                if (p.id == id)
                    return p;
        return {};
    }

    ProviderContainer container;
    test::PageNeighbours pageNeighbours;
    // Each override is declared after the object it points at, so on destruction the override ends
    // before its target does.
    ScopedOverride<ShopNeighbours *> usePageNeighbours{installedShopNeighbours(), &pageNeighbours};
    QmlRecordingEntry entry;
    ScopedOverride<ShopPurchaseEntry *> useEntry{installedShopPurchaseEntry(), &entry};
    std::unique_ptr<ShopPageModel> model;
    // Declared last and therefore destroyed first, while the model and the overrides its page
    // relies on still stand.
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

TEST_F(ShopQmlTest, TheTabShowsTheSummaryTheTabsAndBuysFromACard)
{
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("shopContent")); }));
    EXPECT_TRUE(qml.shown(QStringLiteral("shopSummaryCard")));
    EXPECT_FALSE(text(QStringLiteral("shopSummaryHeadline")).isEmpty());
    EXPECT_TRUE(qml.shown(QStringLiteral("shopLevelNotes")));
    EXPECT_EQ(text(QStringLiteral("shopTabButton1")), QStringLiteral("企业流量"));
    qml.saveShot(QStringLiteral("shop-page.png"));

    ASSERT_TRUE(qml.click(QStringLiteral("shopTabButton1")));
    ASSERT_TRUE(waitUntil([&] { return model->currentTab() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("shopTab1")); }));
    QQuickItem *tab = qml.item(QStringLiteral("shopTab1"));
    // Searched under the tab, not the whole window, so a buy button on another tab's card cannot
    // match.
    QQuickItem *buy = test::findNamed(tab, QStringLiteral("planBuyButton"));
    ASSERT_NE(buy, nullptr);
    // The click below uses a scene point computed once; a layout change after that would make it
    // miss the button.
    qml.settleLayout();
    const QPointF at = buy->mapToScene(QPointF(buy->width() / 2, buy->height() / 2));
    QTest::mouseClick(qml.window.get(), Qt::LeftButton, {}, at.toPoint());
    ASSERT_TRUE(waitUntil([&] { return !entry.bought.isEmpty(); }));
    // Comparing the whole list also catches a click that buys twice, which would read {11, 11}.
    EXPECT_EQ(entry.bought, QList<qint64>{11});
}

// A sideways drag over a tab's plans moves one tab; the last tab stays put,
// and the tab bar follows each move.
TEST_F(ShopQmlTest, ASidewaysSwipeMovesBetweenTheTabs)
{
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("shopTab0")); }));
    // Negative dx drags to the left, towards the next tab. The tab is looked up anew for each
    // swipe because the current one changes between calls.
    const auto swipe = [&](int dx) {
        qml.settleLayout();
        QQuickItem *tab = qml.item(QStringLiteral("shopTab") + QString::number(model->currentTab()));
        const QPoint from = tab->mapToScene(QPointF(tab->width() / 2, 40)).toPoint();
        QTest::mousePress(qml.window.get(), Qt::LeftButton, {}, from);
        // Moves in ten steps, as a hand would: -200 gives -20, -40 and so on to -200, and the
        // release repeats the last point.
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(qml.window.get(), from + QPoint(dx * step / 10, 0));
        QTest::mouseRelease(qml.window.get(), Qt::LeftButton, {}, from + QPoint(dx, 0));
    };
    // The bar keeps an index of its own beside the model's, so both are checked: one could move
    // without the other.
    const auto tabBarIndex = [&] { return qml.item(QStringLiteral("shopTabBar"))->property("currentIndex").toInt(); };

    swipe(-200);
    ASSERT_TRUE(waitUntil([&] { return model->currentTab() == 1 && tabBarIndex() == 1; }));
    swipe(200);
    ASSERT_TRUE(waitUntil([&] { return model->currentTab() == 0 && tabBarIndex() == 0; }));
    // Too short a drag is no swipe.
    swipe(-30);
    // Nothing is expected to change, so there is no condition to wait for; a frame is run and the
    // tab is then checked.
    qml.frame();
    EXPECT_EQ(model->currentTab(), 0);
    swipe(-200);
    ASSERT_TRUE(waitUntil([&] { return model->currentTab() == 1; }));
    swipe(-200);
    ASSERT_TRUE(waitUntil([&] { return model->currentTab() == 2 && tabBarIndex() == 2; }));
    swipe(-200);
    qml.frame();
    EXPECT_EQ(model->currentTab(), 2);
    EXPECT_TRUE(qml.shown(QStringLiteral("shopTab2")));
}

// Every button shown under `from` (tabs, a plan's buy button, a notice's
// close), as the window has them.
QList<QRectF> shownButtons(QQuickItem *from)
{
    QList<QRectF> out;
    // isVisible gives the effective state, so everything below a hidden item is hidden as well and
    // the walk can stop. Opacity and clipping are not considered.
    if (!from->isVisible())
        return out;
    // Matched by class name because the class is declared in Qt's private headers. Derived
    // controls such as Button and TabButton match too.
    if (from->inherits("QQuickAbstractButton"))
        out.append(from->mapRectToScene(QRectF(0, 0, from->width(), from->height())));
    for (QQuickItem *child : from->childItems())
        out += shownButtons(child);
    return out;
}

// The shop page in a window of `size` with the support ball over it.
QString shopWithBall(QSize size)
{
    // The ball comes after the navigator, so it is painted above the page and is offered the mouse
    // first. Its model starts as null and is set by the test once the layout can be measured.
    return QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: %1; height: %2; visible: true
            property QtObject ball: null
            PageNavigator {
                anchors.fill: parent
                initialItem: ShopPage { model: shopModel }
            }
            SupportFloatingBall { anchors.fill: parent; model: ball }
        }
    )")
        .arg(size.width())
        .arg(size.height());
}

// The support ball dragged sideways over a tab's plans moves the ball and
// nothing beneath it: the tab stays, and the ball ends snapped to a side,
// out of its dragged look, clear of every button, at both window sizes.
TEST_F(ShopQmlTest, TheSupportBallsDragOverThePlansSwipesNoTabAndEndsClear)
{
    for (const QSize size : {QSize(800, 720), QSize(560, 620)}) {
        SCOPED_TRACE(size.width());
        // Fresh preferences for each size, so the place saved by one drag does not become the
        // start of the next.
        test::MemoryPreferences prefs;
        const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
        ASSERT_TRUE(qml.load(shopWithBall(size)));
        ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("shopTab0")); }));
        qml.settleLayout();
        QQuickItem *tab = qml.item(QStringLiteral("shopTab0"));
        QQuickItem *card = test::findNamed(tab, QStringLiteral("planCard"));
        ASSERT_NE(card, nullptr);
        const QRectF cardRect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        // Put by the first plan's top right corner, where the card leaves room.
        const double top = cardRect.top() + 8;
        // The place is stored as two fractions, x 1.0 being the right side. With a card top at 192
        // in the 720 high window, top is 200 and y is 200 / 660, about 0.303.
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kSupportBallPositionKey),
                                    formatSupportBallPosition({1.0, top / (size.height() - 60)})));
        SupportBallModel ball(nullptr);
        qml.window->setProperty("ball", QVariant::fromValue<QObject *>(&ball));
        QQuickItem *button = qml.item(QStringLiteral("supportBallButton"));
        ASSERT_NE(button, nullptr);
        // Measured on each call since the ball moves. Mapping to the scene includes the item's
        // scale, so the dragged look changes this rectangle.
        const auto ballRect = [&] { return button->mapRectToScene(QRectF(0, 0, button->width(), button->height())); };
        // The walk covers the ball's own items too, so this can only hold while the ball is not
        // itself an abstract button.
        const auto clear = [&] {
            for (const QRectF &b : shownButtons(qml.window->contentItem()))
                if (b.intersects(ballRect()))
                    return false;
            return true;
        };
        ASSERT_TRUE(waitUntil([&] { return clear(); }));
        qml.frame();
        const QRectF tabRect = tab->mapRectToScene(QRectF(0, 0, tab->width(), tab->height()));
        // A precondition: if the ball lay outside the tab, the drag could not swipe it and the
        // check on the current tab would prove nothing.
        ASSERT_TRUE(tabRect.contains(ballRect().center())) << "the press would not reach the tabs' swipe";

        const QPoint from = ballRect().center().toPoint();
        QTest::mousePress(qml.window.get(), Qt::LeftButton, {}, from);
        // Twelve twentieths of the width: 480 of 800 or 336 of 560. Starting at the right side,
        // the ball ends in the left half, so the nearer side is x 0.0.
        for (int step = 1; step <= 12; ++step)
            QTest::mouseMove(qml.window.get(), from + QPoint(-size.width() * step / 20, 0));
        QTest::mouseRelease(qml.window.get(), Qt::LeftButton, {}, from + QPoint(-size.width() * 12 / 20, 0));
        // Checked without waiting, so the release itself has to end the drag.
        EXPECT_FALSE(ball.dragging()) << "left in its dragged look";
        EXPECT_EQ(ball.ballPosition().x(), 0.0) << "not snapped to the nearer side";
        EXPECT_TRUE(waitUntil([&] { return clear(); }));
        // Back out of the dragged look: its scale eases back over a few frames.
        EXPECT_TRUE(waitUntil([&] { return button->scale() == 1.0; })) << button->scale();
        qml.frame();
        EXPECT_EQ(model->currentTab(), 0) << "the drag swiped the tabs";
        EXPECT_EQ(qml.item(QStringLiteral("shopTabBar"))->property("currentIndex").toInt(), 0);
        qml.saveShot(QStringLiteral("shop-support-ball-%1.png").arg(size.width()));
        // The window must go before the ball model and the preferences, which are locals of this
        // round and end right after it.
        qml.window.reset();
    }
}

// Wherever the support ball was stored, on either side, it comes to rest
// clear of the shop's texts (the page's title, a plan's title and price) as
// well as of its buttons, at the narrow width as at the wide one.
TEST_F(ShopQmlTest, TheSupportBallRestsClearOfTheShopsTextsAndButtonsAtEveryWidth)
{
    for (const int width : {560, 800}) {
        SCOPED_TRACE(width);
        test::MemoryPreferences prefs;
        const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
        ASSERT_TRUE(qml.load(shopWithBall(QSize(width, 720))));
        ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("shopTab0")) && qml.shown(QStringLiteral("planCard")); }));
        qml.settleLayout();
        QQuickItem *floating = qml.item(QStringLiteral("supportFloatingBall"));
        QQuickItem *button = qml.item(QStringLiteral("supportBallButton"));
        const auto ballRect = [&] { return button->mapRectToScene(QRectF(0, 0, button->width(), button->height())); };
        const auto clear = [&] {
            for (const QList<QRectF> &covered :
                 {shownButtons(qml.window->contentItem()), test::shownTexts(qml.window->contentItem(), floating)})
                for (const QRectF &r : covered)
                    if (r.intersects(ballRect()))
                        return false;
            return true;
        };
        // Stored places as x,y fractions: the left side at top, middle and bottom, then the right
        // side at top, 0.78 and bottom.
        for (const char *place : {"0.0000,0.0000", "0.0000,0.5000", "0.0000,1.0000", "1.0000,0.0000", "1.0000,0.7800",
                                  "1.0000,1.0000"}) {
            SCOPED_TRACE(place);
            ASSERT_TRUE(prefs.setString(QString::fromLatin1(kSupportBallPositionKey), QString::fromLatin1(place)));
            SupportBallModel ball(nullptr);
            qml.window->setProperty("ball", QVariant::fromValue<QObject *>(&ball));
            EXPECT_TRUE(waitUntil([&] { return clear(); }));
            if (QByteArray(place) == "0.0000,0.0000")
                qml.saveShot(QStringLiteral("shop-support-ball-clear-%1.png").arg(width));
            // The window stays for the next place while this ball model ends with the round, so
            // the property is cleared first.
            qml.window->setProperty("ball", QVariant());
        }
        qml.window.reset();
    }
}

TEST_F(ShopQmlTest, TheConfirmationSheetHandsBackTheChosenWay)
{
    std::optional<std::pair<QString, Fen>> confirmed;
    model->openPurchaseConfirm(planOf(2), [&](QString way, QString, Fen amount) { confirmed = {way, amount}; });
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("purchaseConfirmPage")); }));
    // Opens the coupon field but leaves it empty, which is why the confirmed amount is the plan's
    // full price.
    ASSERT_TRUE(qml.click(QStringLiteral("confirmCouponToggle")));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("confirmCouponField")); }));
    qml.saveShot(QStringLiteral("shop-confirm-sheet.png"));
    ASSERT_TRUE(qml.click(QStringLiteral("paymentMethod_wxpay")));
    // Waits for the label so that the chosen way has reached the button before it is clicked.
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("confirmPayButton")).startsWith(QStringLiteral("确认支付")); }));
    ASSERT_TRUE(qml.click(QStringLiteral("confirmPayButton")));
    ASSERT_TRUE(waitUntil([&] { return confirmed.has_value(); }));
    EXPECT_EQ(confirmed->first, QStringLiteral("wxpay"));
    EXPECT_EQ(confirmed->second, planOf(2).price);
    EXPECT_TRUE(waitUntil([&] { return !qml.shown(QStringLiteral("purchaseConfirmPage")); }));
}

TEST_F(ShopQmlTest, TheUpgradeSheetConfirmsWithAlipayUntouched)
{
    UpgradePlan target;
    // Amounts are in fen: 99900 is shown as ¥999.00. shouldStrikethrough stays unset, and the
    // original 128800 is higher than the amount to pay, so the struck price is shown.
    target.name = QStringLiteral("年付尊享");
    target.upgradeAmount = 99900;
    target.originalPrice = 128800;
    target.durationLabel = QStringLiteral("12个月");
    target.hot = true;
    std::optional<QString> way;
    model->openUpgradeConfirm(target, [&](QString w, QString) { way = w; });
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("planUpgradePage")); }));
    EXPECT_EQ(text(QStringLiteral("upgradeConfirmButton")), QStringLiteral("确认升级 ¥999.00 · 12个月"));
    EXPECT_TRUE(qml.shown(QStringLiteral("upgradeStrike")));
    qml.saveShot(QStringLiteral("shop-upgrade-sheet.png"));
    ASSERT_TRUE(qml.click(QStringLiteral("upgradeConfirmButton")));
    ASSERT_TRUE(waitUntil([&] { return way.has_value(); }));
    // No payment method was clicked, so this is the sheet's own preselection.
    EXPECT_EQ(*way, QStringLiteral("alipay"));
}

TEST_F(ShopQmlTest, AnAdviceDialogClosesOnlyByItsButtons)
{
    TrafficWarning warning{true, 80.5, 50, 9};
    // Two layers: the outer one is set once the dialog's task has finished, the inner one is empty
    // if it finished without a decision.
    std::optional<std::optional<PlanAdviceDecision>> decision;
    // The coroutine uses the lambda's captures after it suspends, so the lambda is a named local
    // that outlives the task instead of a temporary.
    const auto show = [&]() -> QCoro::Task<> { decision = co_await model->showTrafficWarning(warning, planOf(1)); };
    auto showing = show();
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("adviceCancelButton")); }));
    EXPECT_EQ(text(QStringLiteral("adviceUsage")), QStringLiteral("80.5 GB"));
    qml.saveShot(QStringLiteral("shop-traffic-advice.png"));
    // The window's corner, outside the dialog.
    QTest::mouseClick(qml.window.get(), Qt::LeftButton, {}, QPoint(5, 5));
    qml.frame();
    EXPECT_TRUE(qml.shown(QStringLiteral("adviceCancelButton"))) << "a tap outside does nothing";
    ASSERT_TRUE(qml.click(QStringLiteral("adviceCancelButton")));
    ASSERT_TRUE(waitUntil([&] { return decision.has_value(); }));
    ASSERT_TRUE(*decision);
    EXPECT_EQ((*decision)->action, PlanAdviceAction::cancel);
}

} // namespace
} // namespace bw
