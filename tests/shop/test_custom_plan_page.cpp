// The custom plan page and its checkout against the stand-in: the debounced
// seat quote, the notices a quote gets, the checks before anything is paid,
// and each way to pay through the confirm sheet.

#include "shop_stand_in_fixture.h"

#include "platform/clock.h"
#include "shop/custom_plan_page.h"
#include "shop/custom_plan_purchase.h"
#include "shop/custom_plan_purchase_store.h"
#include "shop/payment_controls.h"
#include "shop/purchase_intent_service.h"
#include "shop/shop_decode.h"

#include "service_client.h"

#include <QSignalSpy>

namespace bw {
namespace {

using test::runTask;
using test::waitUntil;

const QString kQuote = QStringLiteral("/client-api/v1/shop/custom-plan/quote");
const QString kPurchase = QStringLiteral("/client-api/v1/shop/custom-plan/purchase");
const QString kCustomOrder = QStringLiteral("/client-api/v1/shop/custom-plan/prepare-order");
const QString kPendingIntent = QStringLiteral("/client-api/v1/shop/pending-intent");
const QString kCustomSplit = QStringLiteral("/client-api/v1/shop/custom-plan/prepare-split");

// Stands in for the page's surroundings: notices and dialogs are recorded in order instead of
// drawn, and a dialog is answered at once.
struct PageContext final : ShopFlowContext
{
    QStringList notices;
    QList<ShopDialogContent> dialogs;
    // Runs inside showDialog, before the purchase run goes on, so it can also change the world
    // while the dialog is up, such as moving the clock. Left unset, a dialog ends with an empty
    // string, which is neither "yes" nor "no".
    std::function<QString(const ShopDialogContent &)> answer;

    bool mounted() const override { return true; }
    void showNotice(const QString &text, qint64) override { notices.append(text); }
    void hideNotice() override {}
    QCoro::Task<QString> showDialog(ShopDialogContent content) override
    {
        dialogs.append(content);
        co_return answer ? answer(content) : QString();
    }
    void showPlanSyncDialog(qint64, qint64) override {}
    void closePlanSyncDialog() override {}
    QStringList titles() const
    {
        QStringList out;
        for (const ShopDialogContent &d : dialogs)
            out.append(d.title);
        return out;
    }
};

class CustomPlanPageTest : public test::ShopStandInTest
{
protected:
    // The order matters: the account gets its balance before the catalogue is loaded, as the
    // catalogue carries that balance into the app. Both loads need the sign-in done by the base
    // SetUp.
    void SetUp() override
    {
        test::ShopStandInTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so the failure has to be
        // asked for here before going on.
        if (HasFatalFailure())
            return;
        AccountRefresh::instance().resetAccountRefresh();
        PurchaseIntentService::instance().resetPurchaseIntentState();
        setAccount({{"balance_fen", 1000000}});
        const auto config = runTask(EnterpriseSeatService::instance().fetchCustomPlanConfig());
        ASSERT_TRUE(config.has_value());
        customConfig = *config;
        // The catalogue's balance is what the sheet is shown.
        ASSERT_TRUE(runTask(ShopData::instance().loadCatalog(true)).has_value());
    }

    // Changes the account at the service only; what the app has already loaded stays as it was
    // until it asks again. An ASSERT failing in here ends this helper, not the calling test.
    void setAccount(Json fields)
    {
        fields["email"] = test::kDemoEmail.toStdString();
        const auto reply = test::ServiceClient::plain(service->controlPort(), QStringLiteral("POST"),
                                                      QStringLiteral("/accounts"), QByteArray::fromStdString(fields.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }

    // The reference returned lasts until the next open() or the end of the test, since the fixture
    // owns the page. Hooks the caller has set are kept; only empty ones get the recording
    // defaults.
    CustomPlanPageModel &open(std::optional<qint64> shopId = std::nullopt, CustomPlanPageHooks hooks = {})
    {
        if (!hooks.waitForPayment)
            hooks.waitForPayment = [this](QString, QString, Fen, QString plan)
                -> QCoro::Task<std::optional<OrderStatus>> {
                waited.append(plan);
                // Read when the hook runs, not when the page is opened, so a test can change the
                // outcome between two purchases on one page. An empty value means the waiting page
                // was left without a result.
                co_return paymentEnd;
            };
        if (!hooks.openSplitOrder)
            hooks.openSplitOrder = [this](qint64 id) -> QCoro::Task<> {
                splitPages.append(id);
                co_return;
            };
        page = std::make_unique<CustomPlanPageModel>(customConfig, shopId, context, hooks);
        QObject::connect(page.get(), &CustomPlanPageModel::confirmSheetRequested,
                         [this](CustomPlanConfirmModel *sheet) {
                             // Counted even when onSheet is unset, but then nobody confirms or
                             // dismisses the sheet.
                             ++sheets;
                             if (onSheet)
                                 onSheet(*sheet);
                         });
        QObject::connect(page.get(), &CustomPlanPageModel::closeRequested, [this] { ++closes; });
        // Started only after the signals are connected, so nothing it emits is missed.
        page->start();
        return *page;
    }
    // Needs an open page. The wait relies on moveSlider putting the view to loading at once;
    // otherwise it would end on the quote of the previous seat count.
    void quote(int seats)
    {
        page->moveSlider(seats);
        advance(kQuoteDebounceMs);
        ASSERT_TRUE(waitUntil([&] { return page->quoteView() != QLatin1String("loading"); }));
        ASSERT_EQ(page->quoteView(), QStringLiteral("valid")) << page->quoteError().toStdString();
        // A valid quote alone would not show that the page took the seat count asked for.
        ASSERT_EQ(page->seats(), seats);
    }
    void buy()
    {
        // Checked first because a press on a disabled button starts nothing: the page would never
        // be busy and the wait below would pass at once.
        ASSERT_TRUE(page->buyEnabled());
        page->pressBuy();
        ASSERT_TRUE(waitUntil([&] { return !page->busy(); }));
    }
    // The sheet is confirmed with the method given.
    void confirmWith(const QString &method)
    {
        // Takes the method by value, as the callback outlives this call. It stays in place for
        // later purchases until onSheet is set again.
        onSheet = [method](CustomPlanConfirmModel &sheet) {
            sheet.chooseMethod(method);
            sheet.confirm();
        };
    }

    CustomPlanConfig customConfig;
    std::shared_ptr<PageContext> context = std::make_shared<PageContext>();
    std::unique_ptr<CustomPlanPageModel> page;
    std::function<void(CustomPlanConfirmModel &)> onSheet;
    int sheets = 0;
    int closes = 0;
    QStringList waited;
    std::optional<OrderStatus> paymentEnd;
    QList<qint64> splitPages;
};

TEST_F(CustomPlanPageTest, ADragQuotesOnlyWhereItStopsAndALateAnswerIsIgnored)
{
    // The answer for 5 is held back until the test lets it go.
    bool releaseFive = false;
    CustomPlanPageHooks hooks;
    hooks.quoteSeats = [&releaseFive](qint64 seats) -> QCoro::Task<ShopCallResult> {
        ShopCallResult r = co_await EnterpriseSeatService::instance().quoteSeats(seats);
        // The service has already answered by now; only the delivery to the page is held. The
        // sleep is on the fake clock, so setting the flag has no effect until the clock moves.
        while (seats == 5 && !releaseFive)
            co_await clock().sleep(10);
        co_return r;
    };
    CustomPlanPageModel &p = open(std::nullopt, hooks);
    ASSERT_TRUE(waitUntil([&] { return p.quoteView() == QLatin1String("valid"); }));
    EXPECT_EQ(p.seats(), 2);
    // Opening the page has already asked for the starting 2 seats, so later counts are taken from
    // here.
    const int before = requests(kQuote);

    for (int seats : {5, 8, 12}) {
        p.moveSlider(seats);
        EXPECT_EQ(p.seatLabel(), QStringLiteral("%1 人").arg(seats));
        EXPECT_EQ(p.quoteView(), QStringLiteral("loading"));
        advance(100);
    }
    advance(kQuoteDebounceMs);
    ASSERT_TRUE(waitUntil([&] { return p.quoteView() == QLatin1String("valid"); }));
    // One request for three moves holds only while the debounce is longer than the 100 ms between
    // them.
    EXPECT_EQ(requests(kQuote), before + 1);
    EXPECT_EQ(Json::parse(sent(kQuote).last().at("body").get<std::string>()).at("seats"), 12);

    // 5 asked and held, then 12 asked and answered; 5's answer lands last.
    p.moveSlider(5);
    advance(kQuoteDebounceMs);
    // Waits until 5 has really been asked; moving on earlier would just restart the debounce and
    // leave no late answer to test.
    ASSERT_TRUE(waitUntil([&] { return requests(kQuote) == before + 2; }));
    p.moveSlider(12);
    advance(kQuoteDebounceMs);
    ASSERT_TRUE(waitUntil([&] { return p.quoteView() == QLatin1String("valid"); }));
    releaseFive = true;
    // Lets the held call wake from its 10 ms sleep, see the flag and hand over the answer for 5.
    advance(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(p.seats(), 12);
    // The quote is checked besides the seat count, since a late answer could replace the quote
    // while the count still reads 12.
    EXPECT_TRUE(p.validQuote().has_value() && p.validQuote()->seats == 12);
}

// The quote view is "valid" here although buying is not allowed: a quote that arrived and a quote
// that may be bought are separate states.
TEST_F(CustomPlanPageTest, AnUnknownChangeRuleIsNeverPurchasable)
{
    Json data = {{"shop_id", 1008}, {"seats", 8}, {"price_fen", 21600}, {"name", "定制套餐 8 席"},
                 {"transition_type", "merge_later"}, {"transition_token", "qt_x"}, {"quote_expire_in", 600},
                 {"payment_options", {{"balance", true}, {"direct", true}, {"split", false}}}};
    // Has no "times", so the same answer also serves the retry further down.
    script({{"path", kQuote.toStdString()}, {"action", "code"}, {"code", 0}, {"data", data}});
    CustomPlanPageModel &p = open(1008);
    ASSERT_TRUE(waitUntil([&] { return p.quoteView() == QLatin1String("valid"); }));
    EXPECT_EQ(p.title(), QStringLiteral("企业套餐购买"));
    EXPECT_EQ(p.notice().value("colour").toString(), QStringLiteral("red"));
    EXPECT_EQ(p.notice().value("text").toString(),
              QStringLiteral("当前版本无法确认该订单的变更规则，为保障您的权益已暂停购买。请更新 App 或前往官网购买。"));
    EXPECT_FALSE(p.buyEnabled());
    // Pressed although disabled, to show that the model itself refuses and does not depend on the
    // button.
    p.pressBuy();
    EXPECT_FALSE(p.busy());
    EXPECT_EQ(sheets, 0);
    // Fixed mode asks by the shop id, also on a retry.
    p.refetchQuote();
    ASSERT_TRUE(waitUntil([&] { return requests(kQuote) == 2; }));
    // Compares the whole body, so a seat count sent along with the shop id would fail too.
    for (const Json &request : sent(kQuote))
        EXPECT_EQ(Json::parse(request.at("body").get<std::string>()), (Json{{"shop_id", 1008}}));
}

TEST_F(CustomPlanPageTest, ASmallerTeamIsBlockedAndALargerOneIsConfirmedBeforeTheSheet)
{
    // The team has 10 seats, so 5 is a reduction and gets the red notice, while 12 is an increase
    // and gets amber with a question before the sheet.
    setAccount({{"plan_type", "ES"}, {"seats", 10}});
    CustomPlanPageModel &p = open();
    ASSERT_TRUE(waitUntil([&] { return p.quoteView() != QLatin1String("loading"); }));
    quote(5);
    EXPECT_EQ(p.notice().value("colour").toString(), QStringLiteral("red"));
    EXPECT_FALSE(p.buyEnabled());

    quote(12);
    EXPECT_EQ(p.notice().value("colour").toString(), QStringLiteral("amber"));
    context->answer = [](const ShopDialogContent &) { return QStringLiteral("no"); };
    buy();
    EXPECT_EQ(context->titles(), QStringList{QStringLiteral("变更套餐人数确认")});
    EXPECT_EQ(sheets, 0) << "declined: no sheet";

    context->answer = [](const ShopDialogContent &) { return QStringLiteral("yes"); };
    // Dismissing ends the run without a purchase; a sheet left open would keep the page busy.
    onSheet = [](CustomPlanConfirmModel &sheet) { sheet.dismiss(); };
    buy();
    EXPECT_EQ(sheets, 1);
}

TEST_F(CustomPlanPageTest, AQuoteThatExpiresDuringTheTeamSizeDialogEndsTheRun)
{
    // With 10 seats held, quoting 12 brings up the team size dialog that this case needs.
    setAccount({{"plan_type", "ES"}, {"seats", 10}});
    CustomPlanPageModel &p = open();
    ASSERT_TRUE(waitUntil([&] { return p.quoteView() != QLatin1String("loading"); }));
    quote(12);
    context->answer = [this](const ShopDialogContent &) {
        // Ten minutes pass between the question and its "yes". The quote was good when buy was
        // pressed, so only a check after the dialog can stop the run.
        fakeClock.advance(600 * 1000);
        return QStringLiteral("yes");
    };
    buy();
    EXPECT_EQ(context->notices.last(), QStringLiteral("报价已过期，请重新获取"));
    EXPECT_EQ(sheets, 0);
    EXPECT_EQ(p.buyLabel(), QStringLiteral("报价已过期，重新获取"));
}

TEST_F(CustomPlanPageTest, ABalancePurchaseEndsInTheResultAndClosesThePage)
{
    CustomPlanPageModel &p = open();
    ASSERT_TRUE(waitUntil([&] { return p.quoteView() != QLatin1String("loading"); }));
    quote(8);
    confirmWith(kWayBalance);
    buy();
    EXPECT_EQ(requests(kPurchase), 1);
    ASSERT_FALSE(context->dialogs.isEmpty());
    EXPECT_EQ(context->dialogs.last().title, QStringLiteral("购买成功"));
    EXPECT_EQ(closes, 1);
}

TEST_F(CustomPlanPageTest, ADirectPaymentFinishesWhenPaidAndLeavingTheWaitingPageEndsSilently)
{
    CustomPlanPageModel &p = open();
    ASSERT_TRUE(waitUntil([&] { return p.quoteView() != QLatin1String("loading"); }));
    quote(8);
    confirmWith(kWayAlipay);
    buy();
    EXPECT_EQ(requests(kCustomOrder), 1);
    // paymentEnd is still empty, so this first run reaches the waiting page and leaves it: one
    // order, no dialog, and the page stays open.
    EXPECT_EQ(waited.size(), 1);
    EXPECT_TRUE(context->dialogs.isEmpty());
    EXPECT_EQ(closes, 0);
    const QStringList quiet = {QStringLiteral("正在创建订单...")};
    // The whole list is compared, so an extra notice about a failed or cancelled payment would
    // show up.
    EXPECT_EQ(context->notices, quiet);

    // Same page and same sheet callback as before; only the payment's end differs.
    paymentEnd = OrderStatus{QStringLiteral("fulfilled"), {}};
    buy();
    ASSERT_FALSE(context->dialogs.isEmpty());
    EXPECT_EQ(context->dialogs.last().title, QStringLiteral("购买成功"));
    EXPECT_EQ(closes, 1);
}

TEST_F(CustomPlanPageTest, AnAmountAboveTheLimitIsPaidInChunks)
{
    setAccount({{"balance_fen", 0}});
    CustomPlanPageModel &p = open();
    ASSERT_TRUE(waitUntil([&] { return p.quoteView() != QLatin1String("loading"); }));
    quote(50);
    onSheet = [](CustomPlanConfirmModel &sheet) {
        // No method is chosen by the test: the sheet has to open on split by itself.
        EXPECT_EQ(sheet.way(), PaymentWay::split);
        sheet.confirm();
    };
    context->answer = [](const ShopDialogContent &d) {
        // Agrees to this one dialog by its title; another one would get an empty answer.
        return d.title == QStringLiteral("套餐金额超过单笔上限") ? QStringLiteral("yes") : QString();
    };
    buy();
    EXPECT_EQ(context->titles(), QStringList{QStringLiteral("套餐金额超过单笔上限")});
    ASSERT_EQ(splitPages.size(), 1);
    EXPECT_GT(splitPages.first(), 0);
}

TEST_F(CustomPlanPageTest, ARunningSplitOffersItsPageOnlyWithAnIntent)
{
    setAccount({{"balance_fen", 0}});
    CustomPlanPageModel &p = open();
    ASSERT_TRUE(waitUntil([&] { return p.quoteView() != QLatin1String("loading"); }));
    quote(50);
    onSheet = [](CustomPlanConfirmModel &sheet) { sheet.confirm(); };
    context->answer = [](const ShopDialogContent &d) {
        return d.title == QStringLiteral("套餐金额超过单笔上限") ? QStringLiteral("yes") : QString();
    };
    // With intent id 0 there is no order to open, so the first button must not offer it; with 9 it
    // must. "times" 1 gives each round its own scripted reply.
    for (int intentId : {0, 9}) {
        SCOPED_TRACE(intentId);
        script({{"path", kCustomSplit.toStdString()}, {"action", "code"}, {"code", 1010}, {"times", 1},
                {"data", {{"next_action", "continue_or_contact_support"}, {"intent_id", intentId}}}});
        // The titles are compared as a full list, so those of the round before have to go.
        context->dialogs.clear();
        buy();
        ASSERT_EQ(context->titles(),
                  (QStringList{QStringLiteral("套餐金额超过单笔上限"), QStringLiteral("有进行中的分笔订单")}));
        EXPECT_EQ(context->dialogs.last().buttons.first().label == QStringLiteral("查看分笔订单"), intentId > 0);
    }
}

TEST_F(CustomPlanPageTest, NothingIsPaidWhileAnEarlierOutcomeOrTheSplitStateIsUnknown)
{
    CustomPlanPageModel &p = open();
    ASSERT_TRUE(waitUntil([&] { return p.quoteView() != QLatin1String("loading"); }));
    quote(8);

    // The intent probe fails: no sheet.
    script({{"path", kPendingIntent.toStdString()}, {"action", "drop"}, {"times", 1}});
    buy();
    EXPECT_EQ(context->notices.last(), QStringLiteral("暂时无法确认您是否有进行中的分笔订单，请检查网络后重试"));
    EXPECT_EQ(sheets, 0);

    // A balance purchase whose answer was lost leaves its marker.
    script({{"path", kPurchase.toStdString()}, {"action", "drop"}, {"times", 1}});
    confirmWith(kWayBalance);
    buy();
    // The marker is what makes the page hold back the next purchase below.
    ASSERT_EQ(PendingPurchaseStore::loadOwnPurchaseMarker(neighbours.cachedUserId()).lookup, MarkerLookup::found);

    // The recovery runs on this page first; while it cannot settle, nothing is bought.
    script({{"path", "/client-api/v1/shop/custom-plan/purchase-status/*"}, {"action", "drop"}});
    // The lost purchase went through a sheet of its own, so the count is compared with this value
    // and not with zero.
    const int sheetsBefore = sheets;
    quote(9);
    ASSERT_TRUE(page->buyEnabled());
    // Pressed directly instead of through buy(), whose wait does not move the clock and would not
    // get past the pauses between status requests.
    page->pressBuy();
    // The recovery's status asks wait on the clock between their tries.
    ASSERT_TRUE(waitUntil([&] {
        fakeClock.advance(100);
        return !page->busy();
    }));
    EXPECT_EQ(context->notices.last(), QStringLiteral("您有一笔尚未确认结果的购买，请先完成确认后再发起新的购买"));
    EXPECT_EQ(sheets, sheetsBefore);
    // The dropped purchase is in the log as well, so 1 means that no second one was sent.
    EXPECT_EQ(requests(kPurchase), 1);
}

} // namespace
} // namespace bw
