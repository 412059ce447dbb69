// The payment controls and the shop's dialogs in a real (offscreen) window:
// the controls on a host page of their own, as a purchase sheet embeds them,
// and the dialogs opened the way the purchase flows open them.
//
// With BW_SCREENSHOT_DIR set, pictures of the controls and the dialogs are saved there.

#include "platform/clock.h"
#include "shell/message_host_qml.h"
#include "shop/custom_plan_purchase.h"
#include "shop/payment_controls.h"
#include "shop/payment_intent_banners.h"
#include "shop/payment_qml.h"
#include "shop/purchase_flow_app_context.h"
#include "support/fake_clock.h"
#include "support/qml_window.h"

#include "models/state/global_state.h"

namespace bw {
namespace {

using test::waitUntil;

const char *const kWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        id: root
        width: 420; height: 720; visible: true
        property string way: "alipay"
        property bool balanceEnabled: true
        property bool optionsMissing: false
        Rectangle { anchors.fill: parent; color: AppColors.background }
        PaymentControls {
            objectName: "hostControls"
            x: 16; y: 16; width: root.width - 32
            plan: ({name: "月付基础", price: 1500})
            amountFen: 1500
            balanceFen: 5000
            balanceEnabled: root.balanceEnabled
            optionsMissing: root.optionsMissing
            selectedWay: root.way
            onWayChosen: way => root.way = way
        }
        ShopDashboardComponents { objectName: "hostBanners"; x: 16; y: 420; width: root.width - 32 }
        NoticeOverlay { anchors.fill: parent }
    }
)";

// Intents the test sets.
struct HeldIntents final : PaymentIntentFeed
{
    std::optional<SplitIntent> pending;
    std::optional<SplitIntent> blocked;
    std::optional<SplitIntent> pendingIntent() const override { return pending; }
    std::optional<SplitIntent> blockedIntent() const override { return blocked; }
};

class PaymentQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerMessageHostQmlType();
        registerPaymentQmlTypes();
        globalState().setNavigator(&navigator);
        ASSERT_TRUE(w.load(QString::fromLatin1(kWindow)));
    }
    void TearDown() override
    {
        w.window.reset();
        globalState().setNavigator(nullptr);
    }
    QString text(const char *name) const { return w.item(QString::fromLatin1(name))->property("text").toString(); }
    QString way() const { return w.window->property("way").toString(); }

    QObject navigator;
    HeldIntents intents;
    ScopedOverride<PaymentIntentFeed *> useIntents{installedPaymentIntentFeed(), &intents};
    test::QmlWindow w{QStringLiteral(BW_QML_MODULE_DIR "/Brindlewave")};
};

TEST_F(PaymentQmlTest, TheControlsOfferTheWaysAndFollowTheChoice)
{
    EXPECT_EQ(text("paymentControlsAmount"), QStringLiteral("¥15.00"));
    EXPECT_EQ(text("paymentMethodSubtitle_balance"), QStringLiteral("¥50.00"));
    EXPECT_EQ(text("paymentMethodRadio_alipay"), QStringLiteral("radio_button_checked"));
    w.frame();
    w.saveShot(QStringLiteral("payment-controls.png"));

    ASSERT_TRUE(w.click(QStringLiteral("paymentMethod_wxpay")));
    ASSERT_TRUE(waitUntil([&] { return way() == QLatin1String("wxpay"); }));
    EXPECT_TRUE(waitUntil([&] { return text("paymentMethodRadio_wxpay") == QLatin1String("radio_button_checked"); }));
    EXPECT_EQ(text("paymentMethodRadio_alipay"), QStringLiteral("radio_button_unchecked"));

    // Without balance sales the balance tile is gone, and a chosen balance shows nothing selected.
    w.window->setProperty("way", QStringLiteral("balance"));
    w.window->setProperty("balanceEnabled", false);
    ASSERT_TRUE(waitUntil([&] { return !w.item(QStringLiteral("paymentMethod_balance")); }));
    EXPECT_EQ(text("paymentMethodRadio_alipay"), QStringLiteral("radio_button_unchecked"));
    EXPECT_EQ(text("paymentMethodRadio_wxpay"), QStringLiteral("radio_button_unchecked"));

    w.window->setProperty("optionsMissing", true);
    ASSERT_TRUE(waitUntil([&] { return !w.item(QStringLiteral("paymentMethod_alipay")); }));
    EXPECT_TRUE(w.shown(QStringLiteral("paymentMethodsUnavailable")));
}

TEST_F(PaymentQmlTest, TheShopDialogAnswersThePressedButton)
{
    AppShopFlowContext context;
    std::optional<QString> answer;
    auto asking = [&]() -> QCoro::Task<> { answer = co_await context.showDialog(resumePurchaseDialog(9000)); }();
    ASSERT_TRUE(waitUntil([&] { return w.shown(QStringLiteral("paymentDialogButton_1")); }));
    w.frame();
    EXPECT_TRUE(text("paymentDialogText").contains(QStringLiteral("¥90.00")));
    EXPECT_EQ(w.item(QStringLiteral("paymentDialogButton_1"))->property("text").toString(), QStringLiteral("重新提交"));
    w.saveShot(QStringLiteral("payment-dialog-resume.png"));
    ASSERT_TRUE(w.click(QStringLiteral("paymentDialogButton_1")));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, QStringLiteral("yes"));
}

TEST_F(PaymentQmlTest, ThePlanSyncDialogCountsDownUntilItsCallerClosesIt)
{
    test::FakeClock fake;
    ScopedOverride<Clock *> useClock(installedClock(), &fake);
    AppShopFlowContext context;
    context.showPlanSyncDialog(fake.monotonicMs(), kPlanSyncBudgetMs);
    ASSERT_TRUE(waitUntil([&] { return w.shown(QStringLiteral("paymentPlanSyncRemaining")); }));
    EXPECT_EQ(text("paymentPlanSyncRemaining"), QStringLiteral("约 60 秒"));
    EXPECT_TRUE(w.item(QStringLiteral("paymentPlanSyncProgress"))->property("indeterminate").toBool());
    fake.advance(30000);
    ASSERT_TRUE(waitUntil([&] { return text("paymentPlanSyncRemaining") == QStringLiteral("约 30 秒"); }));
    EXPECT_FALSE(w.item(QStringLiteral("paymentPlanSyncProgress"))->property("indeterminate").toBool());
    w.frame();
    w.saveShot(QStringLiteral("payment-plan-sync.png"));
    context.closePlanSyncDialog();
    EXPECT_TRUE(waitUntil([&] { return !w.item(QStringLiteral("paymentPlanSyncRemaining")); }));
}

TEST_F(PaymentQmlTest, TheIntentBannersTakeNoRoomUntilThereIsAnIntent)
{
    QQuickItem *slot = w.item(QStringLiteral("hostBanners"));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->height(), 0);
    EXPECT_FALSE(w.shown(QStringLiteral("intentProgressBanner")));

    SplitIntent intent;
    intent.intentId = 3;
    intent.shopName = QStringLiteral("年付尊享");
    intent.targetAmount = 128800;
    intent.remainingAmount = 128800;
    intent.chunkCount = 2;
    intents.pending = intent;
    emit intents.changed();
    ASSERT_TRUE(waitUntil([&] { return w.shown(QStringLiteral("intentProgressBanner")); }));
    EXPECT_TRUE(waitUntil([&] { return slot->height() > 0; }));
    EXPECT_EQ(text("intentProgressBannerTitle"), QStringLiteral("有进行中的分笔订单"));
    EXPECT_EQ(text("intentProgressBannerButton"), QStringLiteral("查看"));

    intent.paidAmount = 99900;
    intent.remainingAmount = 28900;
    intents.pending = intent;
    intents.blocked = std::nullopt;
    emit intents.changed();
    ASSERT_TRUE(waitUntil([&] { return text("intentProgressBannerButton") == QStringLiteral("继续支付"); }));
    EXPECT_EQ(text("intentProgressBannerTitle"), QStringLiteral("订单未付清，余额已锁定"));
    w.frame();
    w.saveShot(QStringLiteral("payment-intent-banner.png"));

    intents.pending.reset();
    emit intents.changed();
    EXPECT_TRUE(waitUntil([&] { return slot->height() == 0; }));
}

} // namespace
} // namespace bw
