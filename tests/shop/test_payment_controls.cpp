// The payment controls' rules: which ways the selector offers and marks, the
// way each page starts on, one payment or several for a confirmed amount,
// the sync wait's progress, and the custom plan's coupon check.

#include "shop/payment_controls.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::runTask;

// Runs the payment rules over tables of cases, then drives the coupon check through a fake
// request. The selector, starting way, route and sync progress are plain functions, so a case is
// just input and expected value. The coupon action takes its request as a function; HeldCheck
// supplies one that records the call and waits until the test sets an answer, which lets a test
// act while a check is still running or after its action is gone.
struct TileLook
{
    QString way;
    bool enabled;
    bool selected;
    bool operator==(const TileLook &) const = default;
};

// Reduces the tiles to the three compared values, so the case table does not depend on other tile
// fields such as the subtitle.
QList<TileLook> looks(const QList<PaymentTile> &tiles)
{
    QList<TileLook> out;
    for (const PaymentTile &t : tiles)
        out.append({t.way, t.enabled, t.selected});
    return out;
}

// GoogleTest finds this function through the type's namespace and uses it to print readable tiles
// when a comparison fails.
void PrintTo(const TileLook &t, std::ostream *os)
{
    *os << t.way.toStdString() << (t.enabled ? " on" : " off") << (t.selected ? " selected" : "");
}

TEST(PaymentMethodSelector, OffersTheWaysTheOptionsAllow)
{
    const QString b = kWayBalance, a = kWayAlipay, w = kWayWxpay;
    struct Case
    {
        const char *name;
        std::optional<PaymentOptions> options;
        QString selected;
        QList<TileLook> expected;
    };
    // Without options there are no tiles. Otherwise alipay and wxpay are listed even when off, and
    // either direct or split turns them on, while balance is listed only when allowed. A selected
    // way that is off or not listed is not marked.
    const Case cases[] = {
        {"no options", std::nullopt, b, {}},
        {"nothing allowed", PaymentOptions{false, false, false}, a, {{a, false, false}, {w, false, false}}},
        {"balance only", PaymentOptions{true, false, false}, a, {{b, true, false}, {a, false, false}, {w, false, false}}},
        {"split only", PaymentOptions{false, false, true}, w, {{a, true, false}, {w, true, true}}},
        {"balance chosen but not allowed", PaymentOptions{false, true, false}, b, {{a, true, false}, {w, true, false}}},
        {"all allowed", PaymentOptions{true, true, true}, b, {{b, true, true}, {a, true, false}, {w, true, false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(looks(paymentMethodTiles(c.options, c.selected, 1250)), c.expected);
    }
    EXPECT_EQ(paymentMethodTiles(PaymentOptions{true, false, false}, b, 1250).at(0).subtitle, QStringLiteral("¥12.50"));
}

TEST(PaymentMethodSelector, EachPageStartsOnItsOwnWay)
{
    EXPECT_EQ(planUpgradeInitialWay(), kWayAlipay);
    // With no options the seat page starts on balance but the custom plan page on alipay. Given
    // options, both take balance if it is allowed and alipay if not.
    EXPECT_EQ(seatUpgradeInitialWay(std::nullopt), kWayBalance);
    EXPECT_EQ(seatUpgradeInitialWay(PaymentOptions{false, true, true}), kWayAlipay);
    EXPECT_EQ(seatUpgradeInitialWay(PaymentOptions{true, false, false}), kWayBalance);
    EXPECT_EQ(customPlanConfirmInitialWay(std::nullopt), kWayAlipay);
    EXPECT_EQ(customPlanConfirmInitialWay(PaymentOptions{true, false, false}), kWayBalance);
    EXPECT_EQ(customPlanConfirmInitialWay(PaymentOptions{false, true, true}), kWayAlipay);
}

TEST(PaymentRoute, AmountsAboveTheSinglePaymentLimitAreSplit)
{
    struct Case
    {
        QString way;
        Fen amount;
        RouteChoice expected;
    };
    // An amount equal to the limit goes as one payment, and one fen more makes two. Counts round
    // up: 199800 is exactly twice 99900, while 250000 needs three. Balance stays a single payment
    // even at 250000, and zero still counts as one.
    const Case cases[] = {
        {kWayAlipay, 99900, {PaymentRoute::direct, 1}},
        {kWayAlipay, 99901, {PaymentRoute::split, 2}},
        {kWayWxpay, 250000, {PaymentRoute::split, 3}},
        {kWayAlipay, 199800, {PaymentRoute::split, 2}},
        {kWayAlipay, 128800, {PaymentRoute::split, 2}},
        {kWayBalance, 250000, {PaymentRoute::balance, 1}},
        {kWayBalance, 1500, {PaymentRoute::balance, 1}},
        {kWayAlipay, 0, {PaymentRoute::direct, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.way.toStdString() + " " + std::to_string(c.amount));
        EXPECT_EQ(choosePaymentRoute(c.way, c.amount), c.expected);
    }
    // A custom plan's own threshold takes the place of the fixed limit.
    EXPECT_EQ(choosePaymentRoute(kWayAlipay, 50001, 50000), (RouteChoice{PaymentRoute::split, 2}));
}

TEST(PlanSyncProgress, CountsDownThenSaysAlmostDone)
{
    struct Case
    {
        qint64 elapsed;
        PlanSyncProgress expected;
    };
    // The value is elapsed over 60000, capped at 1. At 59500 half a second is left and the label
    // rounds it down to 0 seconds; the closing text comes only after 60000 has passed.
    const Case cases[] = {
        {0, {0.0, true, QStringLiteral("约 60 秒")}},
        {30000, {0.5, false, QStringLiteral("约 30 秒")}},
        {59500, {59500 / 60000.0, false, QStringLiteral("约 0 秒")}},
        {60000, {1.0, false, QStringLiteral("约 0 秒")}},
        {61000, {1.0, false, QStringLiteral("即将完成")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.elapsed);
        const PlanSyncProgress p = planSyncProgress(c.elapsed);
        EXPECT_DOUBLE_EQ(p.value, c.expected.value);
        EXPECT_EQ(p.indeterminate, c.expected.indeterminate);
        EXPECT_EQ(p.label, c.expected.label);
    }
}

// A check whose answer the test hands over when it likes.
struct HeldCheck
{
    QList<std::pair<qint64, QString>> asked;
    std::optional<ShopCallResult> answer;
    CustomCouponCheckAction::Check fn()
    {
        return [this](qint64 shopId, QString coupon) -> QCoro::Task<ShopCallResult> {
            // The call is noted before the wait, so a test can count requests while the answer is
            // still open.
            asked.append({shopId, coupon});
            // Sleeping between looks suspends the task, which gives the test control back to set
            // the answer. With an answer already set, the loop is skipped.
            while (!answer)
                co_await clock().sleep(1);
            co_return *answer;
        };
    }
};

ShopCallResult envelope(int code, const QString &message, std::optional<Json> data)
{
    ShopCallResult r;
    r.code = code;
    r.message = message;
    r.data = std::move(data);
    return r;
}

TEST(CustomCouponCheck, AppliesTheAnswerToTheField)
{
    const Json noBalance = {{"balance", false}, {"direct", true}, {"split", true}};
    struct Case
    {
        const char *name;
        QString method;
        ShopCallResult reply;
        bool applied;
        QString error;
        QString methodAfter;
    };
    // Balance survives a valid coupon only when the reply's payment_options allow it; missing
    // options move it to alipay just as a false does, and wxpay is kept. A failed check leaves the
    // method alone and shows the reply's message, or else a fixed one that differs between an
    // invalid coupon and a refused request.
    const Case cases[] = {
        {"valid coupon that keeps the balance", kWayBalance,
         envelope(0, "ok",
                  Json{{"valid", true},
                       {"charged_amount_fen", 4500},
                       {"payment_options", {{"balance", true}, {"direct", true}, {"split", false}}}}),
         true, QString(), kWayBalance},
        {"valid coupon without payment options", kWayBalance,
         envelope(0, "ok", Json{{"valid", true}, {"charged_amount_fen", 4500}}), true, QString(), kWayAlipay},
        {"valid coupon that rules out the balance", kWayBalance,
         envelope(0, "ok", Json{{"valid", true}, {"payment_options", noBalance}}), true, QString(), kWayAlipay},
        {"wxpay is kept", kWayWxpay, envelope(0, "ok", Json{{"valid", true}, {"payment_options", noBalance}}), true,
         QString(), kWayWxpay},
        {"invalid with its message", kWayBalance, envelope(0, "ok", Json{{"valid", false}, {"message", "已过期"}}),
         false, QStringLiteral("已过期"), kWayBalance},
        {"invalid without a message", kWayBalance, envelope(0, "ok", Json{{"valid", false}}), false,
         QStringLiteral("优惠码无效"), kWayBalance},
        {"refused", kWayBalance, envelope(1008, "优惠码不存在", std::nullopt), false, QStringLiteral("优惠码不存在"),
         kWayBalance},
        {"refused without a message", kWayBalance, envelope(1500, QString(), std::nullopt), false,
         QStringLiteral("优惠码校验失败"), kWayBalance},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeldCheck check;
        check.answer = c.reply;
        CustomCouponCheckAction action(1005, c.method, check.fn());
        action.fieldText = QStringLiteral("  HALF ");
        runTask(action.checkCouponForPlan());
        ASSERT_EQ(check.asked, (QList<std::pair<qint64, QString>>{{1005, QStringLiteral("HALF")}}));
        EXPECT_FALSE(action.checking());
        EXPECT_EQ(action.appliedCode().has_value(), c.applied);
        EXPECT_EQ(action.couponError(), c.error);
        EXPECT_EQ(action.paymentMethod(), c.methodAfter);
    }
}

TEST(CustomCouponCheck, SendsNothingForBlanksOrWhileACheckRuns)
{
    HeldCheck check;
    CustomCouponCheckAction action(1005, kWayBalance, check.fn());
    action.fieldText = QStringLiteral("   ");
    runTask(action.checkCouponForPlan());
    EXPECT_TRUE(check.asked.isEmpty());

    action.fieldText = QStringLiteral("HALF");
    // The task runs up to its first suspension before the call returns, so checking() is already
    // true on the next line.
    auto first = action.checkCouponForPlan();
    EXPECT_TRUE(action.checking());
    // This finishes although no answer is set yet, because a running check makes the second call
    // end without a request. Had it sent one, runTask would be left waiting for the answer.
    runTask(action.checkCouponForPlan());
    EXPECT_EQ(check.asked.size(), 1);
    check.answer = envelope(0, "ok", Json{{"valid", true}});
    runTask(std::move(first));
    EXPECT_TRUE(action.appliedCode().has_value());
}

TEST(CustomCouponCheck, AnAnswerAfterThePageIsGoneAppliesNothing)
{
    HeldCheck check;
    auto action = std::make_unique<CustomCouponCheckAction>(1005, kWayBalance, check.fn());
    action->fieldText = QStringLiteral("HALF");
    bool changedAfterLeaving = false;
    auto running = action->checkCouponForPlan();
    // Connected after the check has started, so a signal from the start itself is not counted.
    QObject::connect(action.get(), &CustomCouponCheckAction::changed, [&] { changedAfterLeaving = true; });
    // The task is still suspended here and is run to its end below, after its action has been
    // destroyed.
    action.reset();
    check.answer = envelope(0, "ok", Json{{"valid", true}});
    runTask(std::move(running));
    EXPECT_FALSE(changedAfterLeaving);
}

} // namespace
} // namespace bw
