// The enterprise purchase's plain rules: which way a method pays under the
// allowed options, the custom plan confirm sheet's derived values and coupon,
// what a quote allows and the one notice it gets, the limit dialog's text and
// the teaser's lowest price.

#include "shop/custom_plan_confirm.h"
#include "shop/custom_plan_page.h"
#include "shop/enterprise_entry.h"
#include "shop/payment_controls.h"
#include "shop/seat_upgrade.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// Checks the enterprise purchase rules without a window or a service, mostly by running functions
// over tables of cases. quoteOf() builds a valid quote that a test then varies, and the confirm
// sheet is made from such a quote plus, where a coupon is involved, a check from answering() that
// replies immediately. That lets a test type a coupon, verify it, confirm and read the result in
// plain sequence. A coupon's reply replaces the quote's price and options in the sheet until the
// coupon is removed.
ShopCallResult reply(int code, std::optional<Json> data, const QString &message = {})
{
    ShopCallResult r;
    r.code = code;
    r.message = message;
    r.data = std::move(data);
    return r;
}

TEST(ResolvePaymentWay, FollowsTheMethodWithinTheOptions)
{
    const PaymentOptions all{true, true, true};
    const PaymentOptions splitOnly{false, false, true};
    const PaymentOptions balanceOnly{true, false, false};
    struct Case
    {
        std::optional<PaymentOptions> options;
        QString method;
        PaymentWay way;
    };
    // With no options, no method pays. Direct wins where direct and split are both allowed, as in
    // the wxpay case; alipay uses split when that alone is allowed, and balance has no such second
    // way.
    const Case cases[] = {
        {std::nullopt, kWayBalance, PaymentWay::none},
        {std::nullopt, kWayAlipay, PaymentWay::none},
        {all, kWayBalance, PaymentWay::balance},
        {all, kWayWxpay, PaymentWay::direct},
        {splitOnly, kWayAlipay, PaymentWay::split},
        {splitOnly, kWayBalance, PaymentWay::none},
        {balanceOnly, kWayAlipay, PaymentWay::none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method.toStdString());
        EXPECT_EQ(resolvePaymentWay(c.options, c.method), c.way);
    }
}

CustomPlanQuote quoteOf(Fen price, std::optional<PaymentOptions> options)
{
    CustomPlanQuote q;
    q.shopId = 1012;
    q.seats = 12;
    q.priceFen = price;
    q.name = QStringLiteral("定制套餐 12 席");
    q.transitionType = SeatTransition::newPurchase;
    q.paymentOptions = options;
    return q;
}

// The coupon check answers at once with what the case gives.
CustomPlanConfirmModel::Check answering(ShopCallResult answer, QList<QString> *asked = nullptr)
{
    // The answer is captured by value, so the check can be asked again and gives the same reply.
    // With a null list the coupon is simply not recorded.
    return [answer, asked](qint64, QString coupon) -> QCoro::Task<ShopCallResult> {
        if (asked)
            asked->append(coupon);
        co_return answer;
    };
}

TEST(CustomPlanConfirm, OpensOnTheWayTheQuoteAllows)
{
    CustomPlanConfirmModel withBalance(quoteOf(28800, PaymentOptions{true, true, false}), 99900, 50000);
    EXPECT_EQ(withBalance.method(), kWayBalance);
    EXPECT_EQ(withBalance.confirmText(), QStringLiteral("确认支付 ¥288.00"));

    // Without options the sheet still settles on alipay, but no way resolves for it, so the button
    // is off and its text says so.
    CustomPlanConfirmModel without(quoteOf(28800, std::nullopt), 99900, 50000);
    EXPECT_EQ(without.method(), kWayAlipay);
    EXPECT_FALSE(without.confirmEnabled());
    EXPECT_EQ(without.confirmText(), QStringLiteral("当前支付方式不可用"));
}

TEST(CustomPlanConfirm, TheSplitHintCountsChunksOnlyForASplitPayment)
{
    const PaymentOptions splitOnly{false, false, true};
    const PaymentOptions directOnly{false, true, false};
    struct Case
    {
        Fen amount;
        PaymentOptions options;
        QString hint;
    };
    // 250000 over a limit of 99900 is about 2.5 payments, rounded up to 3. An amount equal to the
    // limit still fits in one, so it gets no hint even when split is the only option.
    const Case cases[] = {
        {250000, splitOnly, QStringLiteral("金额超过单笔上限,将自动拆分为约 3 笔支付(以实际创建为准)")},
        {250000, directOnly, QString()},
        {99900, splitOnly, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.amount);
        CustomPlanConfirmModel sheet(quoteOf(c.amount, c.options), 99900, 0);
        EXPECT_EQ(sheet.splitHint(), c.hint);
    }
}

TEST(CustomPlanConfirm, OnlyAVerifiedCouponIsPassedOnAndRemovingItRestoresTheQuote)
{
    const Json noBalance = {{"balance", false}, {"direct", true}, {"split", false}};
    QList<QString> asked;
    CustomPlanConfirmModel sheet(
        quoteOf(28800, PaymentOptions{true, true, false}), 99900, 50000,
        answering(reply(0, Json{{"valid", true},
                                {"original_price_fen", 28800},
                                {"charged_amount_fen", 20000},
                                {"payment_options", noBalance}}),
                  &asked));
    sheet.expandCoupon();
    sheet.setCouponText(QStringLiteral(" TEAM20 "));
    EXPECT_EQ(sheet.choice().coupon, QString()) << "typed but not verified";

    // The check completes without suspending, so the outcome can be read straight after the call.
    // The typed text is trimmed before it is sent, and the reply replaces both the price, 28800 by
    // 20000, and the options.
    sheet.verifyCoupon();
    ASSERT_TRUE(sheet.couponApplied());
    EXPECT_EQ(asked, QList<QString>{QStringLiteral("TEAM20")});
    EXPECT_EQ(sheet.method(), kWayAlipay) << "the coupon rules the balance out";
    EXPECT_EQ(sheet.choice(), (CheckoutChoice{kWayAlipay, PaymentWay::direct, QStringLiteral("TEAM20"), 20000}));
    EXPECT_EQ(sheet.couponNote(), QStringLiteral("已用优惠码(原价 ¥288.00)"));
    EXPECT_FALSE(sheet.fieldEditable());

    sheet.removeCoupon();
    EXPECT_FALSE(sheet.couponApplied());
    EXPECT_EQ(sheet.couponText(), QString());
    EXPECT_EQ(sheet.payableFen(), 28800);
    EXPECT_EQ(sheet.options(), (PaymentOptions{true, true, false}));
    EXPECT_EQ(sheet.choice().coupon, QString());
}

TEST(CustomPlanConfirm, ACouponWithoutOptionsLeavesNoWayUntilRemoved)
{
    // The reply has no payment_options, which counts as nothing allowed and not as keeping the
    // quote's own options.
    CustomPlanConfirmModel sheet(quoteOf(28800, PaymentOptions{true, true, false}), 99900, 50000,
                                 answering(reply(0, Json{{"valid", true}, {"charged_amount_fen", 20000}})));
    sheet.setCouponText(QStringLiteral("TEAM20"));
    sheet.verifyCoupon();
    EXPECT_EQ(sheet.method(), kWayAlipay) << "an answer without options leaves the balance no way either";
    EXPECT_FALSE(sheet.confirmEnabled());
    sheet.confirm();
    EXPECT_FALSE(sheet.result().has_value());
    sheet.removeCoupon();
    EXPECT_TRUE(sheet.confirmEnabled());
    sheet.confirm();
    // Removing the coupon brings back the price and options but not the earlier method: the sheet
    // stays on alipay, now paying 28800 directly.
    EXPECT_EQ(sheet.result(), (CheckoutChoice{kWayAlipay, PaymentWay::direct, QString(), 28800}));
}

TEST(CustomPlanQuoteRules, TheNoticeAndWhetherTheQuoteCanBeBought)
{
    struct Case
    {
        const char *name;
        SeatTransition type;
        qint64 seats;
        qint64 minAllowed;
        QString message;
        QString colour;
        QString textStart;
        bool buyable;
    };
    // An empty colour with an empty text start stands for no notice. The case with 5 seats against
    // a minimum of 8 is blocked although its type is a new purchase, and a renewal gets a notice
    // only when the quote carries a message.
    const Case cases[] = {
        {"unknown", SeatTransition::unknown, 12, 1, {}, "red", "当前版本无法确认该订单的变更规则", false},
        {"downsize", SeatTransition::downsizeBlocked, 5, 1, {}, "red", "当前企业套餐仍在有效期内", false},
        {"downsize with the service's text", SeatTransition::downsizeBlocked, 5, 1, QStringLiteral("请到期后调整"),
         "red", "请到期后调整", false},
        {"too few seats", SeatTransition::newPurchase, 5, 8, {}, "red", "您当前的成员数超过该套餐席位(至少需 8 人)",
         false},
        {"upsize", SeatTransition::upsizeOverride, 12, 1, {}, "amber", "变更套餐人数后，原套餐剩余 30 天", true},
        {"renew with a message", SeatTransition::renew, 10, 1, QStringLiteral("续费后有效期顺延"), "blue",
         "续费后有效期顺延", true},
        {"renew without one", SeatTransition::renew, 10, 1, {}, "", "", true},
        {"new purchase", SeatTransition::newPurchase, 12, 1, {}, "", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CustomPlanQuote q = quoteOf(28800, PaymentOptions{true, true, false});
        q.transitionType = c.type;
        q.seats = c.seats;
        q.minAllowedSeats = c.minAllowed;
        q.noticeMessage = c.message;
        // Set for every case, although only the upsize text is checked for the 30 days.
        q.forfeitedDays = 30;
        const auto notice = transitionNoticeOf(q);
        EXPECT_EQ(notice ? notice->colour : QString(), c.colour);
        EXPECT_EQ(notice.has_value(), !c.textStart.isEmpty());
        if (notice)
            EXPECT_TRUE(notice->text.startsWith(c.textStart)) << notice->text.toStdString();
        EXPECT_EQ(canBuy(q), c.buyable);
    }
    // A price of zero blocks buying even though the type, seats and options would all allow it.
    CustomPlanQuote free = quoteOf(0, PaymentOptions{true, true, false});
    EXPECT_FALSE(canBuy(free));
}

TEST(CustomPlanDialogs, TheLimitDialogNamesChunksOnlyWithAThreshold)
{
    EXPECT_TRUE(splitLimitDialog(250000, 99900).text.contains(QStringLiteral("约 3 笔支付")));
    // With a threshold of 0 there is nothing to divide the amount by, so the text leaves out the
    // number of payments.
    const QString without = splitLimitDialog(250000, 0).text;
    EXPECT_TRUE(without.startsWith(QStringLiteral("套餐金额 ¥2500.00 超过支付平台单笔上限。")));
    EXPECT_FALSE(without.contains(QStringLiteral("笔支付(")));
    EXPECT_EQ(splitRunningDialog({}, 0).buttons.size(), 1);
    EXPECT_EQ(splitRunningDialog({}, 7).buttons.first().label, QStringLiteral("查看分笔订单"));
}

TEST(EnterpriseTeaser, ShowsTheLowestPriceOfTheTable)
{
    CustomPlanConfig config;
    config.seatMin = 2;
    config.seatMax = 50;
    // The lowest price is not in the first entry, and two entries share 6000. The earlier of them
    // wins: it has no text of its own, so 6000 is formatted as 60.00, and the later one's text is
    // not used.
    config.priceTable = {{5, 13500, QStringLiteral("135.00/月"), {}},
                         {2, 6000, QString(), {}},
                         {3, 6000, QStringLiteral("first of equals"), {}}};
    // Seven benefits give six chips, so the teaser cuts the list off there.
    config.benefits = {"a", "b", "c", "d", "e", "f", "g"};
    const QVariantMap teaser = enterpriseTeaserOf(config, false);
    EXPECT_EQ(teaser.value("title").toString(), QStringLiteral("自定义企业套餐 团队人数自选(2-50人) 按人数实时报价"));
    EXPECT_EQ(teaser.value("lowestPrice").toString(), QStringLiteral("60.00"));
    EXPECT_EQ(teaser.value("chips").toStringList().size(), 6);
    config.priceTable.clear();
    EXPECT_EQ(lowestPriceText(config), QString());
}

} // namespace
} // namespace bw
