// The enterprise pages in a real (offscreen) window over the stand-in with
// the demo account, driven through objectNames: the enterprise tab's teaser,
// the seat increase sheet and the custom plan page with its confirm sheet.
//
// With BW_SCREENSHOT_DIR set, pictures of each go there.

#include "shop_stand_in_fixture.h"

#include "controls/page_text.h"
#include "platform/state/provider_container.h"
#include "shop/custom_plan_page.h"
#include "shop/payment_controls.h"
#include "shop/purchase_intent_service.h"
#include "shop/seat_upgrade.h"
#include "shop/shop_page_model.h"
#include "shop/shop_purchase_entry.h"
#include "shop/shop_qml.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

#include <QQmlContext>
#include <QQuickItem>

namespace bw {
namespace {

using test::waitUntil;

// Loads the shop pages into a window, works them by object name and checks the texts and calls
// that come out. The fixture loads the catalogue and builds the shop model; show() then hands the
// models to QML as raw context pointers and loads the page. Recorders take the place of outer
// parts: the purchase entry notes the seat minimum it is opened with, and the flow context keeps
// notice texts. Since QML holds plain pointers, a model has to exist before show(), and the window
// has to go before the models.
struct RecordingEntry final : ShopPurchaseEntry
{
    void openCustomPlanPurchase(ShopPageModel &, const CustomPlanConfig &config, std::optional<qint64> shopId) override
    {
        opened.append(config.seatMin);
        EXPECT_FALSE(shopId.has_value());
    }
    QList<qint64> opened;
};

// Answers for the page around a purchase flow: it counts as mounted, its dialogs return an empty
// string at once so that a flow awaiting one is not held up, and notices are kept as text.
struct NoticeContext final : ShopFlowContext
{
    QStringList notices;
    bool mounted() const override { return true; }
    void showNotice(const QString &text, qint64) override { notices.append(text); }
    void hideNotice() override {}
    QCoro::Task<QString> showDialog(ShopDialogContent) override { co_return QString(); }
    void showPlanSyncDialog(qint64, qint64) override {}
    void closePlanSyncDialog() override {}
};

ShopCallResult ok(Json data)
{
    ShopCallResult r;
    r.code = 0;
    r.data = std::move(data);
    return r;
}

class EnterpriseQmlTest : public test::ShopStandInTest
{
protected:
    void SetUp() override
    {
        test::ShopStandInTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it is looked for
        // here before the shop data is used.
        if (HasFatalFailure())
            return;
        PurchaseIntentService::instance().resetPurchaseIntentState();
        registerShopQmlTypes();
        registerPageTextQmlTypes();
        (void)test::runTask(ShopData::instance().loadCatalog(true));
        ASSERT_TRUE(waitUntil([] { return ShopData::instance().legsInFlight() == 0; }));
        model = std::make_unique<ShopPageModel>(container);
    }
    void TearDown() override
    {
        // The window goes first because its bindings point at page and model. Resetting an empty
        // pointer does nothing, so tests that made no page pass through here too.
        qml.window.reset();
        page.reset();
        model.reset();
        PurchaseIntentService::instance().resetPurchaseIntentState();
        test::ShopStandInTest::TearDown();
    }
    void show(const char *body, int height = 1000)
    {
        // The pointers are taken as they are at this moment, so a test whose body uses planModel
        // has to set page before calling show(); in the other tests planModel is null.
        qml.engine->rootContext()->setContextProperty(QStringLiteral("shopModel"), model.get());
        qml.engine->rootContext()->setContextProperty(QStringLiteral("planModel"), page.get());
        // The first arg puts the body in place of %1, and the second fills the lowest marker left,
        // %2, with the height. A body with a marker of its own would upset that order.
        ASSERT_TRUE(qml.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: 420; height: %2; visible: true
                PageNavigator {
                    anchors.fill: parent
                    initialItem: %1
                }
            }
        )").arg(QString::fromUtf8(body)).arg(height)));
        qml.frame();
    }
    QString text(const QString &name) const
    {
        QQuickItem *i = qml.item(name);
        return i ? i->property("text").toString() : QString();
    }

    ProviderContainer container;
    test::PageNeighbours pageNeighbours;
    // Each override is declared after the object it points at, and members are destroyed in
    // reverse, so the override goes first.
    ScopedOverride<ShopNeighbours *> usePageNeighbours{installedShopNeighbours(), &pageNeighbours};
    RecordingEntry entry;
    ScopedOverride<ShopPurchaseEntry *> useEntry{installedShopPurchaseEntry(), &entry};
    std::unique_ptr<ShopPageModel> model;
    std::unique_ptr<CustomPlanPageModel> page;
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

TEST_F(EnterpriseQmlTest, TheEnterpriseTabsTeaserShowsTheRangeAndOpensTheCustomPlan)
{
    show("ShopPage { model: shopModel }");
    ASSERT_TRUE(waitUntil([&] { return model->showCustomEntry(); }));
    model->setCurrentTab(2);
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("shopTab2")); }));
    // Each tab has its own place for the teaser; the enterprise tab's shows.
    QQuickItem *tab = qml.item(QStringLiteral("shopTab2"));
    // Searches below this tab instead of the whole window, where the same names could match
    // another tab's teaser. The wait below tests for null before asking about visibility.
    const auto in = [tab](const char *name) { return test::findNamed(tab, QString::fromLatin1(name)); };
    ASSERT_TRUE(waitUntil([&] { return in("shopCustomTeaser") && in("shopCustomTeaser")->isVisible(); }));
    EXPECT_EQ(in("enterpriseTeaserTitle")->property("text").toString(),
              QStringLiteral("自定义企业套餐 团队人数自选(2-50人) 按人数实时报价"));
    EXPECT_EQ(in("enterpriseTeaserPrice")->property("text").toString(), QStringLiteral("¥60.00/月"));
    EXPECT_FALSE(in("enterpriseManageMembers")->isVisible());
    qml.saveShot(QStringLiteral("shop-enterprise-tab.png"));
    QQuickItem *button = in("enterpriseCustomizeButton");
    // The click point is worked out from the button's position, so the layout has to settle first;
    // an outdated position could send the click beside the button.
    qml.settleLayout();
    const QPointF at = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(qml.window.get(), Qt::LeftButton, {}, at.toPoint());
    ASSERT_TRUE(waitUntil([&] { return !entry.opened.isEmpty(); }));
}

TEST_F(EnterpriseQmlTest, TheSeatSheetShowsItsRowsAndClosesAfterTheIncrease)
{
    show("ShopPage { model: shopModel }");
    // The amounts fit together: ¥264.00 less the ¥144.00 credit leaves ¥120.00, which is 12000
    // fen, for going from 10 seats to 11.
    SeatUpgradePreview preview{10, 11, QStringLiteral("¥264.00/月"), 12000, QStringLiteral("¥120.00"),
                               QStringLiteral("¥144.00"), 180, 11, 50, PaymentOptions{true, true, false}};
    auto context = std::make_shared<NoticeContext>();
    QList<qint64> bought;
    SeatUpgradeHooks hooks;
    hooks.purchase = [&bought](qint64 seats, Fen, QString) -> QCoro::Task<ShopCallResult> {
        bought.append(seats);
        co_return ok(Json::object());
    };
    hooks.waitForPlanSync = []() -> QCoro::Task<bool> { co_return true; };
    SeatUpgradeModel sheet(preview, 100000, context, hooks);
    emit model->seatUpgradeRequested(&sheet);
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("seatUpgradePage")); }));
    EXPECT_TRUE(text(QStringLiteral("seatCurrentLine")).startsWith(QStringLiteral("当前 10 人")));
    EXPECT_EQ(text(QStringLiteral("seatCredit")), QStringLiteral("−¥144.00"));
    EXPECT_EQ(text(QStringLiteral("seatConfirmButton")), QStringLiteral("确认支付 ¥120.00"));
    // The sheet opens on 11, the lowest count it offers here, so there is nothing to step down to,
    // and the purchase below is for 11 without any press on plus.
    EXPECT_FALSE(qml.item(QStringLiteral("seatMinusButton"))->isEnabled());
    qml.saveShot(QStringLiteral("shop-seat-upgrade.png"));
    ASSERT_TRUE(qml.click(QStringLiteral("seatConfirmButton")));
    ASSERT_TRUE(waitUntil([&] { return sheet.result().has_value(); }));
    EXPECT_EQ(bought, QList<qint64>{11});
    EXPECT_EQ(context->notices, QStringList{QStringLiteral("套餐人数已增加并生效")});
    // The wait also matters for lifetime: sheet is a local that is destroyed when the test
    // returns, before TearDown closes the window.
    EXPECT_TRUE(waitUntil([&] { return !qml.shown(QStringLiteral("seatUpgradePage")); }));
}

TEST_F(EnterpriseQmlTest, TheCustomPlanPageQuotesTheSeatsAndOpensTheConfirmSheet)
{
    CustomPlanPageHooks hooks;
    std::optional<QString> waitedFor;
    hooks.waitForPayment = [&waitedFor](QString, QString, Fen, QString plan) -> QCoro::Task<std::optional<OrderStatus>> {
        // The optional tells a call with an empty plan name from no call at all. Returning nullopt
        // ends the wait without an order status.
        waitedFor = plan;
        co_return std::nullopt;
    };
    const CustomPlanConfig config = ShopData::instance().state().value().customPlanConfig.value_or(CustomPlanConfig{});
    ASSERT_GT(config.seatMin, 0);
    page = std::make_unique<CustomPlanPageModel>(config, std::nullopt, std::make_shared<NoticeContext>(), hooks);
    show("CustomPlanPurchasePage { model: planModel }", 1300);
    page->start();
    ASSERT_TRUE(waitUntil([&] { return page->quoteView() == QLatin1String("valid"); }));
    EXPECT_EQ(text(QStringLiteral("customSeatLabel")), QStringLiteral("2 人"));
    EXPECT_EQ(text(QStringLiteral("customReferencePrice")), QStringLiteral("参考价 ¥60.00/月"));
    EXPECT_EQ(text(QStringLiteral("customQuotePrice")), QStringLiteral("¥60.00"));
    EXPECT_TRUE(text(QStringLiteral("customQuoteDetails")).startsWith(QStringLiteral("每账户 ")));
    EXPECT_FALSE(qml.shown(QStringLiteral("customTransitionNotice")));
    EXPECT_TRUE(qml.shown(QStringLiteral("customBenefitsCard")));
    qml.saveShot(QStringLiteral("shop-custom-plan-page.png"));

    ASSERT_TRUE(qml.click(QStringLiteral("customBuyButton")));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("customPlanConfirmSheet")); }));
    EXPECT_EQ(text(QStringLiteral("customConfirmButton")), QStringLiteral("确认支付 ¥60.00"));
    ASSERT_TRUE(qml.click(QStringLiteral("paymentMethod_alipay")));
    qml.saveShot(QStringLiteral("shop-custom-plan-confirm.png"));
    ASSERT_TRUE(qml.click(QStringLiteral("customConfirmButton")));
    ASSERT_TRUE(waitUntil([&] { return waitedFor.has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return !page->busy(); }));
    // One request in total shows that opening the sheet and choosing a method prepared no order
    // besides the one from the confirm click.
    EXPECT_EQ(requests(QStringLiteral("/client-api/v1/shop/custom-plan/prepare-order")), 1);
}

} // namespace
} // namespace bw
