// The shop page's purchase of a listed plan against the stand-in: the three
// ways of paying, the upgrade's changed price, and the guards against a
// second charge (a second tap while a flow runs, a balance charge whose
// reply did not say whether it charged), and prepared orders that cannot be
// followed.

#include "shop_stand_in_fixture.h"

#include "shop/purchase_flow.h"
#include "shop/shop_decode.h"

#include "service_client.h"

namespace bw {
namespace {

using test::runTask;
using test::waitUntil;

const QString kBalancePurchasePath = QStringLiteral("/client-api/v1/shop/purchase");
const QString kPrepareUpgradePath = QStringLiteral("/client-api/v1/shop/prepare-upgrade");

struct FlowRecordingContext final : ShopFlowContext
{
    QStringList notices;
    QList<ShopDialogContent> dialogs;
    // Consumed from the front, one per dialog. With {"yes"} the first dialog is accepted and a
    // second one gets the empty string, which the flow takes as declining.
    QStringList answers;
    int syncShown = 0;
    // The flow is never told that its page has gone, so no case here covers a page closed midway.
    bool mounted() const override { return true; }
    void showNotice(const QString &text, qint64) override { notices.append(text); }
    void hideNotice() override {}
    QCoro::Task<QString> showDialog(ShopDialogContent content) override
    {
        dialogs.append(content);
        co_return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    void showPlanSyncDialog(qint64, qint64) override { ++syncShown; }
    void closePlanSyncDialog() override {}
};

struct FakePage final : PurchaseFlowPage
{
    // Stays set between purchases; an empty value stands for a confirmation sheet closed without a
    // choice.
    std::optional<ConfirmedPurchase> confirm;
    std::optional<ConfirmedUpgrade> upgrade;
    // When present, the traffic check suspends on it until the test calls complete(), which holds
    // a flow open at a known point.
    std::optional<OneShot<bool>> trafficGate;
    bool trafficUnreadable = false;
    int trafficChecks = 0;
    int confirmsOpened = 0;
    int splitPrepared = 0;

    QCoro::Task<std::optional<PurchaseAdviceDecision>> adviseBeforePurchase(Plan) override
    {
        co_return PurchaseAdviceDecision{PurchaseAdvice::proceed, std::nullopt};
    }
    QCoro::Task<bool> trafficCheckAllows(Plan) override
    {
        ++trafficChecks;
        // Checked before the gate, so an unreadable reply wins when both are set. The exception
        // leaves through the task and is rethrown where the flow awaits it.
        if (trafficUnreadable)
            throw ShopDecodeError("\"show_warn\" is not a boolean");
        if (trafficGate)
            co_return co_await *trafficGate;
        co_return true;
    }
    QCoro::Task<std::optional<ConfirmedPurchase>> openPurchaseConfirm(Plan) override
    {
        ++confirmsOpened;
        co_return confirm;
    }
    QCoro::Task<std::optional<ConfirmedUpgrade>> openPlanUpgrade(Plan, UpgradePlan) override { co_return upgrade; }
    void openCustomPlanPurchase(CustomPlanConfig, qint64) override {}
    QCoro::Task<qint64> prepareSplitOrder(QString, QString, qint64) override
    {
        ++splitPrepared;
        // Zero is no usable intent id, so an accepted split ends as a failed creation after being
        // counted.
        co_return 0;
    }
    QCoro::Task<> openSplitOrderPage(qint64) override { co_return; }
    QCoro::Task<> refreshPendingIntent() override { co_return; }
};

// The waiting page, paid at once through the control API.
struct PayingNeighbours final : ShopNeighbours
{
    // Zero until SetUp copies the port of the running service.
    quint16 controlPort = 0;
    int waitingPages = 0;
    qint64 cachedUserId() override { return userIdOfRecord(SecureStorage::getUserInfo()); }
    QCoro::Task<bool> refreshAccountForPurchase() override
    {
        co_return (co_await AccountRefresh::instance().refresh(AccountRefreshReason::purchaseSuccess, true, true, true))
            .ok;
    }
    QCoro::Task<std::optional<OrderStatus>> openPaymentWaitingPage(QObject *, QString, QString tradeno, Fen,
                                                                    QString) override
    {
        ++waitingPages;
        const auto reply = test::ServiceClient::plain(controlPort, QStringLiteral("POST"),
                                                      QStringLiteral("/orders/") + tradeno + QStringLiteral("/pay"), {});
        // EXPECT and not ASSERT: the fatal form contains a plain return, which a coroutine may not
        // use.
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        // The status is read back from the service after the payment, so the flow sees what the
        // service recorded and not a made-up result.
        co_return co_await ShopService::instance().fetchOrderStatus(tradeno);
    }
};

class PurchaseFlowTest : public test::ShopStandInTest
{
protected:
    std::shared_ptr<FlowRecordingContext> context = std::make_shared<FlowRecordingContext>();
    FakePage page;
    PayingNeighbours paying;
    // Optional because the override can be installed only in SetUp and has to end in TearDown,
    // before the base fixture is taken down.
    std::optional<ScopedOverride<ShopNeighbours *>> usePaying;
    std::unique_ptr<PurchaseFlow> flow;

    void SetUp() override
    {
        test::ShopStandInTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function. Without this check
        // the lines below would go on to use a service that may not have started.
        if (HasFatalFailure())
            return;
        // The refresher is shared by the whole process, so state from an earlier case is dropped
        // before the flow can use it.
        AccountRefresh::instance().resetAccountRefresh();
        paying.controlPort = service->controlPort();
        usePaying.emplace(installedShopNeighbours(), &paying);
        flow = std::make_unique<PurchaseFlow>(context, page);
    }
    void TearDown() override
    {
        // Has to be asked before the reset below, which would wipe the evidence. It looks at plan
        // 1, the one the balance cases buy.
        EXPECT_FALSE(UnsettledCharges::instance().running(planChargeTarget(1))) << "a settlement outlived its case";
        UnsettledCharges::instance().resetForTesting();
        // The flow goes first, while the neighbours and the service it was built to work with are
        // still there.
        flow.reset();
        usePaying.reset();
        test::ShopStandInTest::TearDown();
    }

    // Finds a plan by id across the categories of the loaded catalog. An unknown id records a
    // failure but still returns a default Plan, so the calling test runs on with it.
    Plan plan(qint64 id)
    {
        const std::optional<ShopCatalog> catalog = runTask(ShopData::instance().loadCatalog(false));
        EXPECT_TRUE(catalog.has_value());
        for (const PlanCategory &c : catalog.value_or(ShopCatalog{}).categories)
            for (const Plan &p : c.plans)
                if (p.id == id)
                    return p;
        ADD_FAILURE() << "no plan " << id;
        return {};
    }
    // Confirms the sheet in advance with the given way, no coupon and the plan's own price, then
    // runs the flow to its end. It suits flows that finish without further action from the test;
    // the gated case starts the flow itself.
    PurchaseOutcome buy(const Plan &p, const QString &way)
    {
        page.confirm = ConfirmedPurchase{way, QString(), p.price};
        return runTask(flow->startPlanPurchase(p));
    }
    QString lastTitle() const { return context->dialogs.isEmpty() ? QString() : context->dialogs.last().title; }

    // Sets the demo account's balance through the control port, not through the client under test.
    void setBalance(qint64 fen)
    {
        const Json fields = {{"email", test::kDemoEmail.toStdString()}, {"balance_fen", fen}};
        const auto reply = test::ServiceClient::plain(service->controlPort(), QStringLiteral("POST"),
                                                      QStringLiteral("/accounts"), QByteArray::fromStdString(fields.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }
    qint64 balanceFen() const
    {
        const auto reply = test::ServiceClient::plain(service->controlPort(), QStringLiteral("GET"),
                                                      QStringLiteral("/accounts/") + test::kDemoEmail, {});
        // The service reports yuan as a decimal, so rounding is needed: 19.99 * 100 can come out
        // just below 1999, and truncation would lose a fen. A reply without a balance becomes
        // -0.01 and so -1, which matches no expected amount.
        return std::llround(Json::parse(reply.body.toStdString()).value("balance", -0.01) * 100);
    }
    // The idempotency keys the balance purchases went out with, in order.
    QStringList sentKeys() const
    {
        QStringList keys;
        // A request without a key still adds an empty string, so the list keeps one entry per
        // request sent.
        for (const Json &line : sent(kBalancePurchasePath))
            keys.append(QString::fromStdString(
                Json::parse(line.at("body").get<std::string>()).value("idempotency_key", std::string())));
        return keys;
    }
};

// Wraps the one-shot in a task, the form runTaskWhenQuiet takes. It is passed by value so that the
// coroutine frame keeps its own copy while suspended.
QCoro::Task<ChargeSettlement> settlementOf(OneShot<ChargeSettlement> open)
{
    co_return co_await open;
}

TEST_F(PurchaseFlowTest, ABalancePurchaseWaitsForThePlanAndSaysSo)
{
    const Plan basic = plan(1);
    EXPECT_EQ(buy(basic, kWayBalance), PurchaseOutcome::succeeded);
    // One sync dialog shows that the flow waited for the plan to arrive before it announced
    // success.
    EXPECT_EQ(context->syncShown, 1);
    EXPECT_EQ(lastTitle(), QStringLiteral("购买成功"));
    EXPECT_EQ(context->dialogs.last().text, basic.name + QStringLiteral(" 已生效！"));
    EXPECT_EQ(requests(kBalancePurchasePath), 1);
}

TEST_F(PurchaseFlowTest, AnOrderPaidOnThePaymentPageEndsInTheResultDialog)
{
    const Plan standard = plan(2);
    EXPECT_EQ(buy(standard, kWayAlipay), PurchaseOutcome::succeeded);
    EXPECT_EQ(lastTitle(), QStringLiteral("购买成功"));
    // The order was paid through the waiting page, so the balance endpoint must stay untouched.
    EXPECT_EQ(requests(kBalancePurchasePath), 0);
}

TEST_F(PurchaseFlowTest, AnAmountAboveTheLimitAsksBeforeSplitting)
{
    const Plan premium = plan(4);
    // No answer is queued, so the dialog returns an empty string and the flow stops without an
    // error.
    EXPECT_EQ(buy(premium, kWayAlipay), PurchaseOutcome::none);
    ASSERT_EQ(context->dialogs.size(), 1);
    EXPECT_EQ(lastTitle(), QStringLiteral("套餐金额超过单笔上限"));
    EXPECT_TRUE(context->dialogs.last().text.contains(QStringLiteral("系统将为您自动拆分为 2 笔支付")));
    EXPECT_EQ(page.splitPrepared, 0) << "declining creates no intent";

    context->answers = {QStringLiteral("yes")};
    // Accepting gets as far as prepareSplitOrder, whose 0 then turns the purchase into a failure
    // with its own notice.
    EXPECT_EQ(buy(premium, kWayAlipay), PurchaseOutcome::failed);
    EXPECT_EQ(page.splitPrepared, 1);
    EXPECT_EQ(context->notices.last(), QStringLiteral("创建分笔订单失败，请稍后重试或联系客服"));
}

// The service charged, but the client heard nothing or only a gateway: the
// plan is held on the page until the account shows the charge, which then
// ends as the purchase it was, charged once.
TEST_F(PurchaseFlowTest, AReplyThatDoesNotSayWhetherItChargedHoldsThePlanUntilTheChargeShows)
{
    const Plan basic = plan(1);
    const Json faults[] = {
        {{"action", "commit_drop"}},
        {{"action", "commit_gateway"}, {"http_status", 504}},
        {{"action", "commit_gateway"}, {"http_status", 502}},
        {{"action", "commit_gateway"}, {"http_status", 503}},
        {{"action", "commit_gateway"}, {"http_status", 522}},
    };
    for (Json fault : faults) {
        SCOPED_TRACE(fault.dump());
        // Every pass starts from 5000 again, so that the single charge of 1500 always leaves the
        // 3500 checked at the end.
        setBalance(5000);
        context->dialogs.clear();
        // The request count runs on across the passes, so each one compares against its own
        // starting value.
        const int sentBefore = requests(kBalancePurchasePath);
        fault["path"] = kBalancePurchasePath.toStdString();
        // The fault is spent on the first purchase request, so a further one would meet normal
        // service and show up in the count below.
        fault["times"] = 1;
        script(fault);

        EXPECT_EQ(buy(basic, kWayBalance), PurchaseOutcome::unknown);
        EXPECT_EQ(context->notices.last(), kBalanceOutcomeUnknownText);
        // Taken after the first purchase, which did open the sheet; the second attempt must not
        // raise it.
        const int confirms = page.confirmsOpened;
        EXPECT_EQ(buy(basic, kWayBalance), PurchaseOutcome::none);
        EXPECT_EQ(page.confirmsOpened, confirms) << "a held plan never reaches the confirmation sheet";
        EXPECT_EQ(context->notices.last(), kChargeHeldText);

        // The account is read again on the fake clock's time.
        const std::optional<OneShot<ChargeSettlement>> open = UnsettledCharges::instance().running(planChargeTarget(basic.id));
        ASSERT_TRUE(open);
        // Drives the fake clock while the account is reread, until the settlement reports its
        // result.
        EXPECT_EQ(test::runTaskWhenQuiet(fakeClock, settlementOf(*open)), ChargeSettlement::charged);
        // The success dialog follows the settlement separately, so it may not be there yet when
        // the task above returns.
        ASSERT_TRUE(waitUntil([&] { return lastTitle() == QStringLiteral("购买成功"); }))
            << context->notices.join(u'|').toStdString();
        EXPECT_FALSE(UnsettledCharges::instance().holds(planChargeTarget(basic.id)));
        EXPECT_EQ(requests(kBalancePurchasePath), sentBefore + 1) << "nothing is sent again by itself";
        EXPECT_EQ(balanceFen(), 3500);
        EXPECT_EQ(sentKeys().last().size(), 32);
    }
}

// The request never reached the service: once the window has shown the
// account unchanged the plan may be bought again, under the same key, so a
// charge that was only late is still made once.
TEST_F(PurchaseFlowTest, WhenNoChargeShowsTheSameRequestGoesOutAgainUnderItsKey)
{
    const Plan basic = plan(1);
    // Unlike the commit_ faults, this one loses the request before any charge is made, so the
    // balance remains 5000.
    script({{"path", kBalancePurchasePath.toStdString()}, {"action", "drop"}, {"times", 1}});
    const qint64 start = fakeClock.monotonicMs();
    EXPECT_EQ(buy(basic, kWayBalance), PurchaseOutcome::unknown);
    const std::optional<OneShot<ChargeSettlement>> open = UnsettledCharges::instance().running(planChargeTarget(basic.id));
    ASSERT_TRUE(open);
    EXPECT_EQ(test::runTaskWhenQuiet(fakeClock, settlementOf(*open)), ChargeSettlement::notCharged);
    // Finding no charge is conclusive only after the whole window; giving up sooner could release
    // the plan while a late charge is still on its way.
    EXPECT_GE(fakeClock.monotonicMs() - start, kChargeSettleWindowMs);
    EXPECT_EQ(context->notices.last(), kNoChargeSeenText);
    EXPECT_EQ(balanceFen(), 5000);

    EXPECT_EQ(buy(basic, kWayBalance), PurchaseOutcome::succeeded);
    const QStringList keys = sentKeys();
    ASSERT_EQ(keys.size(), 2);
    // Two sends under one key are one purchase to the service: 5000 - 1500 = 3500, not 2000.
    EXPECT_EQ(keys.at(0), keys.at(1));
    EXPECT_EQ(balanceFen(), 3500);

    EXPECT_EQ(buy(basic, kWayBalance), PurchaseOutcome::succeeded);
    // Reusing the answered key would make a new purchase look like a repeat of the finished one.
    EXPECT_NE(sentKeys().last(), keys.at(0)) << "a key that was answered is spent";
}

// A prepared order the page cannot follow, or whose amount does not read,
// ends in the failure notice and a log line; no waiting page polls for it.
TEST_F(PurchaseFlowTest, APreparedOrderThatCannotBeFollowedEndsInAClearError)
{
    const Plan standard = plan(2);
    // In order: a trade number that is not text, none at all, an amount far beyond what fen can
    // hold, and an amount given as text. The first two fail on the trade number, the others on the
    // amount.
    const Json replies[] = {
        {{"tradeno", 20260101}, {"checkout_path", "/pay/x"}, {"amount", 25}},
        {{"checkout_path", "/pay/x"}, {"amount", 25}},
        {{"tradeno", "BW1"}, {"checkout_path", "/pay/BW1"}, {"amount", 1e30}},
        {{"tradeno", "BW1"}, {"checkout_path", "/pay/BW1"}, {"amount", "NaN"}},
    };
    for (const Json &data : replies) {
        SCOPED_TRACE(data.dump());
        script({{"path", test::kPrepareOrderPath.toStdString()},
                {"action", "code"},
                {"code", 0},
                {"message", "ok"},
                {"data", data},
                {"times", 1}});
        EXPECT_EQ(buy(standard, kWayAlipay), PurchaseOutcome::failed);
        EXPECT_EQ(context->notices.last(), QStringLiteral("创建订单失败"));
        // The counter is not reset between replies, so zero here covers the earlier passes as
        // well.
        EXPECT_EQ(paying.waitingPages, 0);
    }
    EXPECT_TRUE(logged(QStringLiteral("[ShopService] prepareOrder: reply without a trade number; order not followed")));
    EXPECT_TRUE(logged(QStringLiteral("[ShopService] prepareOrder: reply unreadable: \"amount\"")));
}

TEST_F(PurchaseFlowTest, AnythingAFlowCannotReadEndsItWithANoticeAndALogLine)
{
    page.trafficUnreadable = true;
    EXPECT_EQ(buy(plan(1), kWayBalance), PurchaseOutcome::failed);
    EXPECT_EQ(context->notices.last(), kPurchaseStoppedText);
    EXPECT_TRUE(logged(QStringLiteral("[Purchase] purchase stopped: \"show_warn\" is not a boolean")));
    // The traffic check runs before payment, so its exception ends the flow with nothing sent to
    // charge the balance.
    EXPECT_EQ(requests(kBalancePurchasePath), 0);
}

TEST_F(PurchaseFlowTest, ASecondTapWhileAFlowRunsStartsNothing)
{
    const Plan basic = plan(1);
    page.trafficGate.emplace();
    page.confirm = ConfirmedPurchase{kWayBalance, QString(), basic.price};
    // Not awaited: the flow runs up to the closed gate and stays there, which makes the next two
    // calls arrive while it is running.
    auto first = flow->startPlanPurchase(basic);
    ASSERT_TRUE(flow->running());
    EXPECT_EQ(runTask(flow->startPlanPurchase(basic)), PurchaseOutcome::none);
    // The upgrade entry shares the guard with the purchase, so it is turned away as well.
    EXPECT_EQ(runTask(flow->openUpgradeSheet(basic, UpgradePlan{})), PurchaseOutcome::none);
    // Still one check, so the second tap was stopped before it reached any step of the page.
    EXPECT_EQ(page.trafficChecks, 1);
    page.trafficGate->complete(true);
    // The gate is open now, so the held flow can finish; its task is moved because a task has a
    // single owner.
    EXPECT_EQ(runTask(std::move(first)), PurchaseOutcome::succeeded);
    EXPECT_FALSE(flow->running());
    EXPECT_EQ(requests(kBalancePurchasePath), 1);
}

TEST_F(PurchaseFlowTest, AChangedUpgradePriceIsConfirmedOnceThenGivenUp)
{
    const Plan basic = plan(1);
    UpgradePlan upgrade;
    upgrade.key = QStringLiteral("up-1-3");
    // The quote is in fen while the service replies in yuan: 1000 is shown as ¥10.00, and
    // actual_amount 12.5 as ¥12.50.
    upgrade.upgradeAmount = 1000;
    page.upgrade = ConfirmedUpgrade{kWayAlipay, QString()};
    const Json quoteChanged = {{"path", kPrepareUpgradePath.toStdString()},
                               {"action", "code"},
                               {"code", 1013},
                               {"message", "套餐价格已更新"},
                               {"data", {{"code", "QUOTE_CHANGED"}, {"actual_amount", 12.5}}}};

    Json once = quoteChanged;
    once["times"] = 1;
    script(once);
    context->answers = {QStringLiteral("yes")};
    runTask(flow->openUpgradeSheet(basic, upgrade));
    // At least one, because a result dialog may follow the price question once the retry goes
    // through.
    ASSERT_GE(context->dialogs.size(), 1);
    EXPECT_EQ(context->dialogs.first().title, QStringLiteral("升级金额已变化"));
    EXPECT_TRUE(context->dialogs.first().text.contains(QStringLiteral("原报价 ¥10.00,当前实际 ¥12.50")));
    QList<Json> sends = sent(kPrepareUpgradePath);
    ASSERT_EQ(sends.size(), 2);
    // The retry must quote the price the user has just accepted. Sending the old 10 again would
    // only bring the same refusal.
    EXPECT_EQ(Json::parse(sends.at(1).at("body").get<std::string>()).at("quoted_amount"), 12.5);

    // Without "times" the changed quote comes back on the retry too, which uses up the single
    // retry allowed.
    script(quoteChanged);
    context->dialogs.clear();
    context->answers = {QStringLiteral("yes")};
    EXPECT_EQ(runTask(flow->openUpgradeSheet(basic, upgrade)), PurchaseOutcome::failed);
    // The second change is not put to the user again; the flow gives up with a notice.
    EXPECT_EQ(context->dialogs.size(), 1);
    EXPECT_EQ(context->notices.last(), QStringLiteral("价格持续变化,请关闭并刷新商店后重试"));
    EXPECT_TRUE(logged(QStringLiteral("[Upgrade] quote_changed exceeded max retries=1")));
    // Two sends from the first upgrade and two from this one: the original request and one retry
    // each time.
    EXPECT_EQ(sent(kPrepareUpgradePath).size(), 4);
}

} // namespace
} // namespace bw
