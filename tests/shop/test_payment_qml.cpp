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
#include "shop/split_order_page.h"
#include "support/fake_clock.h"
#include "support/qml_window.h"

#include "models/state/global_state.h"
#include "support/build_paths.h"

namespace bw {
namespace {

using test::waitUntil;

// Loads one host window per test, pushes clicks, property writes and feed or model changes into
// it, and reads text, visibility and height back from items found by object name. The fixture
// registers the QML types and sets the navigator before the window loads, and takes the window
// down before the navigator is cleared. Bindings and delegates settle through the event loop, so a
// change is normally awaited with waitUntil before its result is read. Dialogs asked for through
// AppShopFlowContext are looked up and pressed in this same window.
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
        property var splitModel: null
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
        PaymentIntentBanners { objectName: "hostBanners"; x: 16; y: 420; width: root.width - 32; visible: anyShown }
        SplitOrderPage {
            anchors.fill: parent
            visible: !!root.splitModel
            model: root.splitModel
        }
        NoticeOverlay { anchors.fill: parent }
    }
)";

// Intents the test sets.
struct HeldIntents final : PaymentIntentFeed
{
    // Setting these fields notifies nobody. A test assigns them first and then emits changed(), so
    // that a listener reading the getters finds the new values.
    std::optional<SplitIntent> pending;
    std::optional<SplitIntent> blocked;
    std::optional<SplitIntent> pendingIntent() const override { return pending; }
    std::optional<SplitIntent> blockedIntent() const override { return blocked; }
};

// One intent, half paid, whose next chunk opens a page the test records.
struct CannedSplitServices final : SplitOrderServices
{
    // Both the status read and the next chunk answer with this same value, so paying a chunk moves
    // no amounts unless the test edits it.
    SplitIntent intent;
    QStringList opened;
    int cancels = 0;
    QCoro::Task<std::optional<SplitIntent>> fetchIntentStatus(qint64) override { co_return intent; }
    QCoro::Task<NextChunk> nextChunk(qint64) override
    {
        // Success with an empty message; the address is what openInBrowser can later record in
        // opened.
        co_return NextChunk{true, QString(), QStringLiteral("https://brindlewave.test/pay/BW1"), intent};
    }
    QCoro::Task<IntentCancel> cancelIntent(qint64) override
    {
        // Counted so that a test can tell one confirmed cancel from a repeated one.
        ++cancels;
        co_return IntentCancel{true, QString()};
    }
    QCoro::Task<bool> openInBrowser(QString url) override
    {
        opened.append(url);
        co_return true;
    }
    bool copyToClipboard(const QString &) override { return true; }
    QCoro::Task<> openAccountPage() override { co_return; }
    bool accountHoldsSeatPlan() override { return false; }
};

class PaymentQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The page source imports these types by name, so both registrations have to come before
        // the load below.
        registerMessageHostQmlType();
        registerPaymentQmlTypes();
        globalState().setNavigator(&navigator);
        ASSERT_TRUE(w.load(QString::fromLatin1(kWindow)));
    }
    void TearDown() override
    {
        // The window goes while the navigator is still set; left to the member destructors, it
        // would outlive the navigator's reset on the next line.
        w.window.reset();
        globalState().setNavigator(nullptr);
    }
    // The item must exist, because the lookup result is dereferenced directly. Wait for it with
    // shown() or item() when it may not have been created yet.
    QString text(const char *name) const { return w.item(QString::fromLatin1(name))->property("text").toString(); }
    QString way() const { return w.window->property("way").toString(); }

    QObject navigator;
    HeldIntents intents;
    // Declared after intents and before w: members are destroyed in reverse order, so the override
    // ends while the feed it points to is still alive.
    ScopedOverride<PaymentIntentFeed *> useIntents{installedPaymentIntentFeed(), &intents};
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(PaymentQmlTest, TheControlsOfferTheWaysAndFollowTheChoice)
{
    // Amounts are held in fen and shown in yuan: 1500 / 100 gives ¥15.00, and the balance of 5000
    // gives ¥50.00.
    EXPECT_EQ(text("paymentControlsAmount"), QStringLiteral("¥15.00"));
    EXPECT_EQ(text("paymentMethodSubtitle_balance"), QStringLiteral("¥50.00"));
    EXPECT_EQ(text("paymentMethodRadio_alipay"), QStringLiteral("radio_button_checked"));
    w.frame();
    w.saveShot(QStringLiteral("payment-controls.png"));

    ASSERT_TRUE(w.click(QStringLiteral("paymentMethod_wxpay")));
    // The choice makes a round trip: the click raises wayChosen, the host writes it to its own
    // property, and selectedWay brings it back to the radios. Hence one wait for the property and
    // another for the icon.
    ASSERT_TRUE(waitUntil([&] { return way() == QLatin1String("wxpay"); }));
    EXPECT_TRUE(waitUntil([&] { return text("paymentMethodRadio_wxpay") == QLatin1String("radio_button_checked"); }));
    EXPECT_EQ(text("paymentMethodRadio_alipay"), QStringLiteral("radio_button_unchecked"));

    // Without balance sales the balance tile is gone, and a chosen balance shows nothing selected.
    w.window->setProperty("way", QStringLiteral("balance"));
    w.window->setProperty("balanceEnabled", false);
    // A removed tile is seen as a null lookup, not as a hidden item.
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
    // The optional keeps "not answered yet" apart from an answer that is an empty string.
    std::optional<QString> answer;
    // The lambda outlives its coroutine: the frame reads its captures after
    // the first suspension.
    auto ask = [&]() -> QCoro::Task<> { answer = co_await context.showDialog(resumePurchaseDialog(9000)); };
    // The coroutine stops at the open dialog and control returns here, so the test can press the
    // button. Waiting for the task at this point would leave nobody to press it.
    auto asking = ask();
    ASSERT_TRUE(waitUntil([&] { return w.shown(QStringLiteral("paymentDialogButton_1")); }));
    w.frame();
    EXPECT_TRUE(text("paymentDialogText").contains(QStringLiteral("¥90.00")));
    EXPECT_EQ(w.item(QStringLiteral("paymentDialogButton_1"))->property("text").toString(), QStringLiteral("重新提交"));
    w.saveShot(QStringLiteral("payment-dialog-resume.png"));
    ASSERT_TRUE(w.click(QStringLiteral("paymentDialogButton_1")));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    // The button with index 1 yields "yes", the value a purchase flow gets back from showDialog.
    EXPECT_EQ(*answer, QStringLiteral("yes"));
}

TEST_F(PaymentQmlTest, ThePlanSyncDialogCountsDownUntilItsCallerClosesIt)
{
    test::FakeClock fake;
    // The fake clock is declared before the override that points to it and so outlives it.
    ScopedOverride<Clock *> useClock(installedClock(), &fake);
    AppShopFlowContext context;
    context.showPlanSyncDialog(fake.monotonicMs(), kPlanSyncBudgetMs);
    ASSERT_TRUE(waitUntil([&] { return w.shown(QStringLiteral("paymentPlanSyncRemaining")); }));
    EXPECT_EQ(text("paymentPlanSyncRemaining"), QStringLiteral("约 60 秒"));
    EXPECT_TRUE(w.item(QStringLiteral("paymentPlanSyncProgress"))->property("indeterminate").toBool());
    // No real half minute passes. The label counts from the start time given to the dialog: 60 s
    // of budget less 30000 ms leaves 30 s, and the progress bar now has a definite value.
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
    // The feed holds its own copy, so later edits to the local intent count only after it is
    // assigned again.
    intents.pending = intent;
    emit intents.changed();
    ASSERT_TRUE(waitUntil([&] { return w.shown(QStringLiteral("intentProgressBanner")); }));
    EXPECT_TRUE(waitUntil([&] { return slot->height() > 0; }));
    EXPECT_EQ(text("intentProgressBannerTitle"), QStringLiteral("有进行中的分笔订单"));
    EXPECT_EQ(text("intentProgressBannerButton"), QStringLiteral("查看"));

    // The amounts stay consistent: 99900 paid + 28900 remaining = 128800. A part payment is what
    // switches the banner from viewing the order to paying on and announces the locked balance.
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

TEST_F(PaymentQmlTest, TheSplitOrderPageShowsTheIntentAndPaysTheNextChunk)
{
    CannedSplitServices services;
    services.intent.intentId = 12;
    services.intent.shopName = QStringLiteral("年付尊享");
    services.intent.targetAmount = 128800;
    services.intent.remainingAmount = 128800;
    services.intent.chunkCount = 2;
    services.intent.expiresAt = 1767000000;
    SplitOrderPageModel model(12, std::make_shared<AppShopFlowContext>(), services);
    // One status read before the page is attached gives the model an intent to show.
    test::runTask(model.pollIntentStatusOnce(false));
    w.window->setProperty("splitModel", QVariant::fromValue<QObject *>(&model));
    ASSERT_TRUE(waitUntil([&] { return w.shown(QStringLiteral("splitOrderPayNext")); }));
    EXPECT_EQ(text("splitOrderPlanName"), QStringLiteral("年付尊享"));
    EXPECT_EQ(text("splitOrderTarget"), QStringLiteral("¥1288.00"));
    EXPECT_EQ(text("splitOrderNumberLine"), QStringLiteral("订单号 #12  ·  24小时内未付款将自动取消"));
    // The first of the two chunks is 99900 fen, which would leave 128800 - 99900 = 28900 for the
    // second.
    EXPECT_EQ(text("splitOrderPayNext"), QStringLiteral("生成并支付下一笔 ¥999.00"));
    EXPECT_TRUE(w.shown(QStringLiteral("splitOrderCancel")));
    w.frame();
    w.saveShot(QStringLiteral("split-order-page.png"));

    ASSERT_TRUE(w.click(QStringLiteral("splitOrderPayNext")));
    // The browser is opened before the model has necessarily finished, so the test also waits for
    // busy() to clear before it presses cancel.
    ASSERT_TRUE(waitUntil([&] { return services.opened.size() == 1 && !model.busy(); }));

    bool closed = false;
    QObject::connect(&model, &SplitOrderPageModel::closeRequested, [&] { closed = true; });
    ASSERT_TRUE(w.click(QStringLiteral("splitOrderCancel")));
    // Cancelling asks first: the press on the page opens a dialog, and its button 1 is what leads
    // to the cancel request and closeRequested.
    ASSERT_TRUE(waitUntil([&] { return w.shown(QStringLiteral("paymentDialogButton_1")); }));
    EXPECT_EQ(w.item(QStringLiteral("paymentDialogButton_1"))->property("text").toString(), QStringLiteral("取消订单"));
    ASSERT_TRUE(w.click(QStringLiteral("paymentDialogButton_1")));
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(services.cancels, 1);
    // The model is a local and dies with this body, while the window lives until TearDown, so the
    // page must let go of it here.
    w.window->setProperty("splitModel", QVariant::fromValue<QObject *>(nullptr));
}

} // namespace
} // namespace bw
