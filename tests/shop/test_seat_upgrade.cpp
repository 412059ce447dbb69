// The seat increase sheet against the stand-in, on an "ES" account of 10
// seats: the bounds of the target, one preview per press, the three ways to
// pay, a moved price and a balance top-up whose reply says nothing.

#include "shop_stand_in_fixture.h"

#include "api/session_fence.h"
#include "platform/clock.h"
#include "shop/payment_controls.h"
#include "shop/seat_upgrade.h"
#include "shop/shop_decode.h"
#include "shop/unsettled_charges.h"

#include "service_client.h"

namespace bw {
namespace {

using test::runTask;
using test::waitUntil;

const QString kPreviewPath = QStringLiteral("/client-api/v1/shop/custom-plan/upgrade-preview");
const QString kUpgradePurchasePath = QStringLiteral("/client-api/v1/shop/custom-plan/upgrade-purchase");

// Takes the place of the page under the sheet. Success lines arrive here as notices, because the
// sheet closes on success, while errors stay in the sheet's own errorText(). It always counts as
// mounted and answers any dialog with an empty string.
struct PageBelow final : ShopFlowContext
{
    QStringList notices;
    bool mounted() const override { return true; }
    void showNotice(const QString &text, qint64) override { notices.append(text); }
    void hideNotice() override {}
    QCoro::Task<QString> showDialog(ShopDialogContent) override { co_return QString(); }
    void showPlanSyncDialog(qint64, qint64) override {}
    void closePlanSyncDialog() override {}
};

// Wraps the one-shot in a task, the form the clock-driven runner below takes. It is passed by
// value so that the coroutine holds its own copy while it waits.
QCoro::Task<ChargeSettlement> seatSettlementOf(OneShot<ChargeSettlement> open)
{
    co_return co_await open;
}

class SeatUpgradeTest : public test::ShopStandInTest
{
protected:
    // The starting account has 10 seats and a balance of 1000000 fen, or 10000.00. The expiry is
    // in seconds, so the clock's milliseconds are divided by 1000 before 300 times 86400 seconds
    // are added.
    void SetUp() override
    {
        test::ShopStandInTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function. Without this check, the
        // account would be set on a service that may not be running.
        if (HasFatalFailure())
            return;
        // 300 days left: the year's price less what is left stays under one payment's limit.
        setAccount({{"plan_type", "ES"},
                    {"seats", 10},
                    {"balance_fen", 1000000},
                    {"plan_expire", clock().nowMs() / 1000 + 300 * 86400}});
    }
    void TearDown() override
    {
        // The register of unsettled charges is a shared instance. A charge left in it would hold
        // back the seat payments of the next test.
        UnsettledCharges::instance().resetForTesting();
        test::ShopStandInTest::TearDown();
    }

    // Changes the demo account through the service's control port. The tests name just the fields
    // they want changed. The ASSERT ends this helper alone, so the calling test goes on after a
    // failure.
    void setAccount(Json fields)
    {
        fields["email"] = test::kDemoEmail.toStdString();
        const auto reply = test::ServiceClient::plain(service->controlPort(), QStringLiteral("POST"),
                                                      QStringLiteral("/accounts"), QByteArray::fromStdString(fields.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }
    // The seats the service holds, as a fresh preview starts from them.
    qint64 accountSeats() { return preview().currentSeats; }

    // Asks the service for a real preview. Without a seat count, it proposes one seat more than
    // the account has. Each call adds to the count of preview requests, and so does
    // accountSeats(), so tests that compare this count read it before asking for the seats. A
    // failed call is recorded and yields a default preview.
    SeatUpgradePreview preview(std::optional<qint64> seats = std::nullopt)
    {
        const ShopCallResult r = runTask(EnterpriseSeatService::instance().previewSeatUpgrade(seats));
        EXPECT_EQ(r.code, 0) << r.message.toStdString();
        return decodeSeatUpgradePreview(r.data.value_or(Json::object())).value_or(SeatUpgradePreview{});
    }

    // Builds a sheet whose outside steps are played by the fixture: the payment wait notes the
    // plan and ends at once with paymentEnd, and the split page only notes its order id. The hooks
    // capture the fixture, so a sheet must not outlive the test.
    std::unique_ptr<SeatUpgradeModel> sheet(SeatUpgradePreview p)
    {
        SeatUpgradeHooks hooks;
        hooks.waitForPayment = [this](QString url, QString tradeno, Fen, QString plan)
            -> QCoro::Task<std::optional<OrderStatus>> {
            waited.append(plan);
            EXPECT_FALSE(url.isEmpty());
            EXPECT_FALSE(tradeno.isEmpty());
            co_return paymentEnd;
        };
        hooks.openSplitOrder = [this](qint64 id) { splitPages.append(id); };
        return std::make_unique<SeatUpgradeModel>(p, 1000000, below, hooks);
    }
    // Presses confirm and waits until the sheet has closed or is idle. Loading is part of the
    // condition because a refused price leads to a new preview after the payment attempt. It does
    // not suit a charge of unknown outcome, where submitting() stays true until the charge is
    // settled.
    void confirm(SeatUpgradeModel &s)
    {
        s.confirm();
        // A sheet that closed keeps its last state.
        ASSERT_TRUE(waitUntil([&] { return !s.isOpen() || (!s.submitting() && !s.loading()); }));
    }

    std::shared_ptr<PageBelow> below = std::make_shared<PageBelow>();
    QStringList waited;
    // How the next direct payment ends; empty means the user left the payment page without an
    // outcome.
    std::optional<OrderStatus> paymentEnd;
    QList<qint64> splitPages;
};

TEST_F(SeatUpgradeTest, TheTargetStaysWithinItsBoundsAndAPressWhileLoadingSendsNothing)
{
    auto s = sheet(preview());
    EXPECT_TRUE(s->currentLine().startsWith(QStringLiteral("当前 10 人 · 有效期剩 "))) << s->currentLine().toStdString();
    // The lowest target is one seat above the 10 the account has, so there is nothing to take away
    // yet.
    EXPECT_EQ(s->targetSeats(), 11);
    EXPECT_FALSE(s->minusEnabled());
    EXPECT_TRUE(s->plusEnabled());

    // The first press starts a preview and the second falls into its loading time, so it is
    // ignored: one request goes out, and the target is 12, not 13.
    const int before = requests(kPreviewPath);
    s->plus();
    s->plus();
    ASSERT_TRUE(waitUntil([&] { return !s->loading(); }));
    EXPECT_EQ(requests(kPreviewPath), before + 1);
    EXPECT_EQ(s->targetSeats(), 12);
    EXPECT_TRUE(s->minusEnabled());

    auto top = sheet(preview(s->preview().seatMax));
    EXPECT_FALSE(top->plusEnabled());
}

TEST_F(SeatUpgradeTest, ABalanceUpgradeTakesEffectAndClosesTheSheet)
{
    auto s = sheet(preview());
    ASSERT_EQ(s->method(), kWayBalance);
    confirm(*s);
    EXPECT_EQ(s->result(), std::optional<bool>(true));
    EXPECT_EQ(below->notices, QStringList{QStringLiteral("套餐人数已增加并生效")});
    EXPECT_EQ(requests(kUpgradePurchasePath), 1);
    EXPECT_EQ(accountSeats(), 11);
}

TEST_F(SeatUpgradeTest, AMovedPriceShowsItsLineAndReloadsThePreview)
{
    // The scripted code answers in place of the purchase, so no seat is bought and the account
    // still has 10 at the end.
    script({{"path", kUpgradePurchasePath.toStdString()}, {"action", "code"}, {"code", 1013}, {"times", 1}});
    auto s = sheet(preview());
    const int before = requests(kPreviewPath);
    confirm(*s);
    EXPECT_EQ(s->errorText(), QStringLiteral("scripted"));
    EXPECT_EQ(requests(kPreviewPath), before + 1) << "reloaded although a payment run was in flight";
    EXPECT_TRUE(s->isOpen());
    EXPECT_EQ(accountSeats(), 10);
}

// A top-up the service made behind a lost reply or a gateway: the sheet says
// the outcome is unknown, holds every seat payment meanwhile, and ends as the
// increase it was once the account shows it.
TEST_F(SeatUpgradeTest, ATopUpWhoseReplySaysNothingIsHeldUntilTheAccountShowsIt)
{
    // In both cases the service carries out the purchase and only the answer is lost, once by a
    // dropped connection and once behind a gateway error. The sheet cannot tell this from a
    // purchase that never happened.
    const Json faults[] = {
        {{"action", "commit_drop"}},
        {{"action", "commit_gateway"}, {"http_status", 504}},
    };
    // A copy, because the path and the use count are added in each round. The first round leaves
    // the account at 11 seats, so seats and requests are compared with values taken at the start
    // of the round.
    for (Json fault : faults) {
        SCOPED_TRACE(fault.dump());
        below->notices.clear();
        const qint64 seatsBefore = accountSeats();
        const int sentBefore = requests(kUpgradePurchasePath);
        fault["path"] = kUpgradePurchasePath.toStdString();
        fault["times"] = 1;
        script(fault);
        // The account as the shop shows it, to tell the charge by.
        ASSERT_TRUE(runTask(ShopData::instance().loadCatalog(false)));

        auto s = sheet(preview());
        // Pressed directly and not through confirm(), which would wait for submitting() to end;
        // here it has to stay true while the outcome is open.
        s->confirm();
        ASSERT_TRUE(waitUntil([&] { return s->errorText() == kBalanceOutcomeUnknownText; })) << s->errorText().toStdString();
        EXPECT_TRUE(s->submitting());
        auto second = sheet(preview());
        // The refusal is there as soon as confirm() returns, with no reply to wait for. The
        // request count at the end of the round shows that this sheet sent nothing.
        second->confirm();
        EXPECT_EQ(second->errorText(), kChargeHeldText);

        // The account is read again on the fake clock's time.
        const std::optional<OneShot<ChargeSettlement>> open = UnsettledCharges::instance().running(kSeatChargeTarget);
        ASSERT_TRUE(open);
        EXPECT_EQ(test::runTaskWhenQuiet(fakeClock, seatSettlementOf(*open)), ChargeSettlement::charged);
        // The settlement is reported to the sheet as well as to this test, and the sheet may
        // handle it a little later, so its closing is waited for.
        ASSERT_TRUE(waitUntil([&] { return !s->isOpen(); })) << s->errorText().toStdString();
        EXPECT_EQ(s->result(), std::optional<bool>(true));
        EXPECT_EQ(below->notices, QStringList{QStringLiteral("套餐人数已增加并生效")});
        EXPECT_EQ(requests(kUpgradePurchasePath), sentBefore + 1);
        EXPECT_EQ(accountSeats(), seatsBefore + 1);
        // The hold has to be gone, or the purchase of the next round would be refused.
        EXPECT_FALSE(UnsettledCharges::instance().holds(kSeatChargeTarget));
    }
}

TEST_F(SeatUpgradeTest, ADirectPaymentWaitsForTheOrderAndEachEndHasItsLine)
{
    struct Case
    {
        std::optional<OrderStatus> end;
        QString error;
        bool closed;
    };
    // Only a fulfilled order closes the sheet. A failed activation and a late confirmation each
    // leave it open with a line of their own, and leaving the payment page keeps it open without
    // any error.
    const Case cases[] = {
        {OrderStatus{QStringLiteral("fulfilled"), {}}, QString(), true},
        {OrderStatus{QStringLiteral("fulfill_failed"), {}},
         QStringLiteral("款项已收到，套餐开通遇到问题；请联系客服处理，请勿重复支付"), false},
        {OrderStatus{QStringLiteral("timeout"), {}},
         QStringLiteral("支付确认稍有延迟，到账后会自动开通；可稍后下拉刷新查看"), false},
        {std::nullopt, QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.end ? c.end->status.toStdString() : "left");
        paymentEnd = c.end;
        waited.clear();
        auto s = sheet(preview());
        s->chooseMethod(kWayAlipay);
        confirm(*s);
        // The target is 11 in each round: the hook only reports an end and pays nothing, so the
        // account stays at 10 seats.
        EXPECT_EQ(waited, QStringList{QStringLiteral("企业套餐 11 人")});
        EXPECT_EQ(s->errorText(), c.error);
        EXPECT_EQ(s->result().has_value(), c.closed);
    }
}

TEST_F(SeatUpgradeTest, ASplitOnlyPreviewPaysInChunksOnTheSplitOrderPage)
{
    // Few seats, a long remaining term and a target of 50 make for a large increase. The options
    // are then overwritten so that paying in chunks is the one way left, whatever the service
    // offered.
    setAccount({{"seats", 2}, {"plan_expire", clock().nowMs() / 1000 + 400 * 86400}});
    SeatUpgradePreview p = preview(50);
    ASSERT_TRUE(p.paymentOptions.has_value());
    p.paymentOptions = PaymentOptions{false, false, true};
    auto s = sheet(p);
    EXPECT_EQ(s->method(), kWayAlipay);
    confirm(*s);
    ASSERT_EQ(splitPages.size(), 1) << s->errorText().toStdString();
    EXPECT_GT(splitPages.first(), 0);
    // The sheet ends as a success although nothing has been paid on it: the order exists, and the
    // split order page takes over from here.
    EXPECT_EQ(s->result(), std::optional<bool>(true));
}

TEST_F(SeatUpgradeTest, AnAccountChangeDuringThePaymentDropsTheAnswerSilently)
{
    SeatUpgradeHooks hooks;
    // Lets the real purchase finish and then moves the session to a new generation before the
    // model sees the answer. The reply now belongs to the earlier session, so the sheet must show
    // neither success nor error and give no result.
    hooks.purchase = [](qint64 seats, Fen amount, QString key) -> QCoro::Task<ShopCallResult> {
        ShopCallResult r = co_await EnterpriseSeatService::instance().purchaseSeatUpgrade(seats, amount, key);
        (void)sessionFence().bumpAuthGeneration(QStringLiteral("account switch"));
        co_return r;
    };
    SeatUpgradeModel s(preview(), 1000000, below, hooks);
    s.confirm();
    ASSERT_TRUE(waitUntil([&] { return !s.submitting(); }));
    EXPECT_EQ(s.errorText(), QString());
    EXPECT_TRUE(below->notices.isEmpty());
    EXPECT_FALSE(s.result().has_value());
}

TEST_F(SeatUpgradeTest, ANewPreviewThatRulesOutTheMethodFallsBack)
{
    auto s = sheet(preview());
    // Chosen explicitly, so the test shows that even the user's own choice gives way. The sheet
    // learns of the empty balance only from the preview that plus() loads.
    s->chooseMethod(kWayBalance);
    setAccount({{"balance_fen", 0}});
    s->plus();
    ASSERT_TRUE(waitUntil([&] { return !s->loading(); }));
    EXPECT_EQ(s->method(), kWayAlipay);
}

} // namespace
} // namespace bw
