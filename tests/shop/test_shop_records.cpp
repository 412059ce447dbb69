// The shop's readers over the service's replies: each record's defaults,
// lenient readings and strict failures, the four predicates, and money read
// as integer fen.

#include "models/values/money.h"
#include "shop/shop_decode.h"

#include <gtest/gtest.h>

#include <functional>

namespace bw {
namespace {

// Checks how shop replies are turned into records, without a network or a window. Most record
// tests hand a table of JSON texts to runTable, where a row either inspects the decoded record or
// expects ShopDecodeError; the others call the decoder or envelope reader directly. Together they
// fix which malformed values fall back to a default and which reject the whole reply, and that
// yuan amounts arrive as whole fen. The envelope tests add the reply code, which decides whether
// the body counts as a success.
Json parsed(const char *text)
{
    return Json::parse(text);
}

// One reading: the JSON, and either a check of what it decodes to or the
// expectation that it fails.
template <typename R>
struct Row
{
    const char *name;
    const char *json;
    std::function<void(const R &)> check; // empty: the decode must fail
};

// Runs each row under its own name. R must be default constructible and assignable, since the
// result is declared before the checked decode.
template <typename R>
void runTable(const std::vector<Row<R>> &rows, const std::function<R(const Json &)> &decode)
{
    for (const Row<R> &row : rows) {
        SCOPED_TRACE(row.name);
        // Parsed outside the EXPECT_THROW, so a typo in a row's JSON surfaces as a parse error and
        // is not taken for the expected decode failure.
        const Json input = parsed(row.json);
        if (!row.check) {
            // The exact type matters: a JSON library exception escaping from the decoder fails the
            // row.
            EXPECT_THROW(decode(input), ShopDecodeError);
            continue;
        }
        R out;
        // A throw here ends the table, so later rows do not run. A failed ASSERT inside a check
        // only leaves that check, and the loop goes on.
        ASSERT_NO_THROW(out = decode(input));
        row.check(out);
    }
}

TEST(ShopMoney, YuanDecimalsBecomeFenRoundedHalfAwayFromZero)
{
    // Halves move away from zero: 0.125 yuan is 12.5 fen and gives 13, and -0.125 gives -13. 1.005
    // must give 101 although the nearest double lies just below it, so plain multiplying and
    // truncating would not do.
    const struct
    {
        const char *json;
        // Empty means the value is refused. The bound lies well below what 64 bits hold:
        // 9999999999999.99 is the largest amount accepted here, while 92233720368547758.07 is
        // refused even though its fen would just fit. Text and booleans are refused as well.
        std::optional<Fen> fen;
    } rows[] = {
        {"999.01", 99901},
        {"15", 1500},
        {"0.1", 10},
        {"1.005", 101},
        {"-1.005", -101},
        {"0.125", 13},
        {"-0.125", -13},
        {"0.004", 0},
        {"1e2", 10000},
        {"9999999999999.99", Fen(999999999999999)},
        {"10000000000000", std::nullopt},
        {"-10000000000000", std::nullopt},
        {"92233720368547758.07", std::nullopt},
        {"1e300", std::nullopt},
        {"92233720368547759", std::nullopt},
        {"\"15\"", std::nullopt},
        {"true", std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(fenFromYuanJson(parsed(row.json)), row.fen) << row.json;
}

TEST(ShopMoney, OneFormatterForScreensAndLogs)
{
    // Screens get two decimals, with the minus sign after the currency sign.
    EXPECT_EQ(formatYuan(1500), QStringLiteral("¥15.00"));
    EXPECT_EQ(formatYuan(99901), QStringLiteral("¥999.01"));
    EXPECT_EQ(formatYuan(5), QStringLiteral("¥0.05"));
    EXPECT_EQ(formatYuan(-250), QStringLiteral("¥-2.50"));
    // Logs drop a trailing zero but keep at least one decimal: 1200 gives 12.0, 1250 gives 12.5
    // and 1234 gives 12.34.
    EXPECT_EQ(yuanLogText(1200), QStringLiteral("12.0"));
    EXPECT_EQ(yuanLogText(1250), QStringLiteral("12.5"));
    EXPECT_EQ(yuanLogText(1234), QStringLiteral("12.34"));
    EXPECT_EQ(yuanLogText(5), QStringLiteral("0.05"));
    EXPECT_EQ(yuanJson(1234).dump(), "12.34");
    // A round trip: 99901 fen is written as the number 999.01 and read back unchanged. It has to
    // be a JSON number, as the reader refuses text.
    EXPECT_EQ(fenFromYuanJson(yuanJson(99901)), Fen(99901));
}

const char *const kPlan = R"({"id": 1, "name": "月付", "price": 15})";

TEST(ShopRecords, Catalog)
{
    // An explicit has_bought of 0 or "TRUE " wins; when it is absent or not understood, as with
    // "yes", the class and plan type decide. So class 3 with an empty plan counts as bought, while
    // class 1 with "yes" does not. The rows with no check are strict: one bad plan, price or flag
    // rejects the whole catalog, and even an id of 1.0 fails because it is a decimal.
    runTable<ShopCatalog>(
        {
            {"empty: every default", "{}",
             [](const ShopCatalog &c) {
                 EXPECT_TRUE(c.categories.isEmpty());
                 EXPECT_EQ(c.upsell.planDays, 365);
                 EXPECT_FALSE(c.upsell.enabled);
                 EXPECT_TRUE(c.upsell.rules.empty());
                 // An absent class is -1 while an explicit null reads 0, so the two stay
                 // distinguishable.
                 EXPECT_EQ(c.userSummary.userClass, -1) << "class absent";
                 EXPECT_EQ(c.userSummary.accountStatus, QStringLiteral("active"));
                 EXPECT_FALSE(c.balancePurchaseEnabled);
             }},
            {"plan defaults and money in fen",
             R"({"categories": [{"key": " personal ", "tab_label": 5, "plans": [{"id": 7, "name": "年付", "price": 999.01}]}]})",
             [](const ShopCatalog &c) {
                 // Fatal, so the indexing below is not reached with an empty list.
                 ASSERT_EQ(c.categories.size(), 1);
                 EXPECT_EQ(c.categories[0].key, QStringLiteral("personal"));
                 EXPECT_EQ(c.categories[0].tabLabel, QString()) << "a non-text label reads empty";
                 const Plan &p = c.categories[0].plans.at(0);
                 EXPECT_EQ(p.price, 99901);
                 EXPECT_EQ(p.originalPrice, 99901) << "original_price falls back to the price";
                 EXPECT_EQ(p.planType, QStringLiteral("P"));
                 // The plan names no category of its own and takes the key of the one holding it,
                 // already trimmed.
                 EXPECT_EQ(p.category, QStringLiteral("personal"));
             }},
            {"class absent, plan P, no has_bought", R"({"user_summary": {"plan_type": "P"}})",
             [](const ShopCatalog &c) { EXPECT_FALSE(c.userSummary.hasBought); }},
            {"class null reads 0", R"({"user_summary": {"class": null}})",
             [](const ShopCatalog &c) { EXPECT_EQ(c.userSummary.userClass, 0); }},
            {"class 3, plan empty", R"({"user_summary": {"class": 3, "plan_type": ""}})",
             [](const ShopCatalog &c) { EXPECT_TRUE(c.userSummary.hasBought); }},
            {"has_bought TRUE with a blank", R"({"user_summary": {"class": 1, "has_bought": "TRUE "}})",
             [](const ShopCatalog &c) { EXPECT_TRUE(c.userSummary.hasBought); }},
            {"has_bought yes falls back to the rule", R"({"user_summary": {"class": 1, "has_bought": "yes"}})",
             [](const ShopCatalog &c) { EXPECT_FALSE(c.userSummary.hasBought); }},
            {"has_bought 0 with class 5", R"({"user_summary": {"class": 5, "has_bought": 0}})",
             [](const ShopCatalog &c) { EXPECT_FALSE(c.userSummary.hasBought); }},
            {"balance in fen", R"({"user_summary": {"balance": 50.5}})",
             [](const ShopCatalog &c) { EXPECT_EQ(c.userSummary.balance, 5050); }},
            {"a plan without id", R"({"categories": [{"plans": [{"name": "x", "price": 1}]}]})", {}},
            {"a plan whose id is a decimal", R"({"categories": [{"plans": [{"id": 1.0, "name": "x", "price": 1}]}]})", {}},
            {"a price as text", R"({"categories": [{"plans": [{"id": 1, "name": "x", "price": "15"}]}]})", {}},
            {"a price too large", R"({"categories": [{"plans": [{"id": 1, "name": "x", "price": 1e30}]}]})", {}},
            {"a category that is not an object", R"({"categories": [3]})", {}},
            {"a plan that is not an object", R"({"categories": [{"plans": ["x"]}]})", {}},
            {"a marketing point that is not an object", R"({"marketing": {"level_display": [1]}})", {}},
            {"categories as an object", R"({"categories": {}})", {}},
            {"upsell as a list", R"({"upsell": []})", {}},
            {"a flag as text", R"({"balance_purchase_enabled": "true"})", {}},
            {"class as text", R"({"user_summary": {"class": "3"}})", {}},
            {"not an object", "[]", {}},
        },
        decodeShopCatalog);
    // A plan with every key present is read as given.
    const ShopCatalog c = decodeShopCatalog(Json{{"categories", Json::array({Json{{"plans", Json::array({parsed(kPlan)})}}})}});
    // kPlan gives its price as the integer 15, in yuan like a decimal one, hence 1500 fen.
    EXPECT_EQ(c.categories[0].plans[0].price, 1500);
}

TEST(ShopRecords, UpgradeInfo)
{
    // Notices accept a bare true or an object, but inside an object show must be a real boolean: 1
    // rejects the reply. A null among the offers does so too.
    runTable<UpgradeInfo>(
        {
            {"expire_warning true shows without level or message", R"({"expire_warning": true})",
             [](const UpgradeInfo &u) {
                 EXPECT_EQ(u.expireWarning, (ExpiryNotice{true, {}, {}}));
                 // A notice the reply leaves out is simply not shown.
                 EXPECT_FALSE(u.trafficWarning.show);
             }},
            {"a notice object", R"({"traffic_warning": {"show": true, "level": "danger", "message": "快用完了"}})",
             [](const UpgradeInfo &u) {
                 EXPECT_EQ(u.trafficWarning, (ExpiryNotice{true, QStringLiteral("danger"), QStringLiteral("快用完了")}));
             }},
            {"offer: price fallback, strikethrough unset, fen",
             R"({"remaining_value": 12.345, "upgrade_plans": [{"name": "尊享", "upgrade_amount": 25, "price": 30, "should_strikethrough": "yes"}]})",
             [](const UpgradeInfo &u) {
                 // 12.345 yuan is 1234.5 fen, and the half rounds up to 1235.
                 EXPECT_EQ(u.remainingValue, 1235);
                 const UpgradePlan &p = u.upgradePlans.at(0);
                 EXPECT_EQ(p.upgradeAmount, 2500);
                 // With no original_price the offer's price of 30 yuan stands in.
                 EXPECT_EQ(p.originalPrice, 3000);
                 // Text is neither true nor false here: the flag stays unset and the decode goes
                 // on.
                 EXPECT_FALSE(p.shouldStrikethrough.has_value());
             }},
            {"original_price wins over price", R"({"upgrade_plans": [{"original_price": 40, "price": 30, "should_strikethrough": false}]})",
             [](const UpgradeInfo &u) {
                 EXPECT_EQ(u.upgradePlans.at(0).originalPrice, 4000);
                 // An unset optional does not equal false, so this proves that an explicit false
                 // is kept apart from no answer.
                 EXPECT_EQ(u.upgradePlans.at(0).shouldStrikethrough, false);
             }},
            {"an offer that is not an object", R"({"upgrade_plans": [null]})", {}},
            {"a notice with a wrong show", R"({"expire_warning": {"show": 1}})", {}},
            {"pricing_version as a decimal", R"({"pricing_version": 1.5})", {}},
        },
        decodeUpgradeInfo);
}

TEST(ShopRecords, CustomPlanConfig)
{
    // Lists in this record are lenient, unlike the catalog's: a bad entry is dropped and the rest
    // is kept. From the replica ids, 4.9 is cut to 4, while the text, 0, -2 and the out of range
    // 1e300 disappear. A scalar such as seat_min is still strict, and "2" as text fails.
    runTable<CustomPlanConfig>(
        {
            {"seat_min 1 is not usable",
             R"({"enabled": true, "seat_min": 1, "seat_max": 5, "price_table": [{"seats": 2, "price_fen": 6000}]})",
             [](const CustomPlanConfig &c) { EXPECT_FALSE(isUsable(c)); }},
            {"seat_min 2, seat_max 2 and one row is usable",
             R"({"enabled": true, "seat_min": 2, "seat_max": 2.9, "price_table": [{"seats": 2, "price_fen": 6000}]})",
             [](const CustomPlanConfig &c) {
                 // 2.9 is cut to 2, so the minimum equals the maximum, and a range of a single
                 // seat count is still usable.
                 EXPECT_EQ(c.seatMax, 2) << "truncated";
                 EXPECT_TRUE(isUsable(c));
             }},
            {"rows: zero price dropped, a text row skipped, a broken row skipped",
             R"({"price_table": [{"seats": 5, "price_fen": 0}, "row", {"seats": 3, "price_fen": 9000, "tier": 1}, {"seats": 4, "price_fen": 100.7, "price_text": "¥1"}]})",
             [](const CustomPlanConfig &c) {
                 // Of four entries one survives. The zero price, the bare text and the row whose
                 // tier is a number are left out, and the last row's 100.7 is cut to 100 fen with
                 // its absent tier read as empty.
                 ASSERT_EQ(c.priceTable.size(), 1);
                 EXPECT_EQ(c.priceTable[0], (SeatPriceTier{4, 100, QStringLiteral("¥1"), QString()}));
             }},
            {"replica_shop_ids", R"({"replica_shop_ids": [3, "x", 0, 4.9, -2, 1e300]})",
             [](const CustomPlanConfig &c) { EXPECT_EQ(c.replicaShopIds, (QList<qint64>{3, 4})); }},
            {"benefits keep their blanks, drop empty and non-texts", R"({"benefits": [" 独享 ", "  ", 3, "按席"]})",
             [](const CustomPlanConfig &c) {
                 EXPECT_EQ(c.benefits, (QStringList{QStringLiteral(" 独享 "), QStringLiteral("按席")}));
             }},
            {"enabled other than true", R"({"enabled": "true", "custom_enabled": 1, "price_table": {}})",
             [](const CustomPlanConfig &c) {
                 // Anything but a real true switches these off without an error, whereas the
                 // catalog's balance_purchase_enabled given as text is a failure.
                 EXPECT_FALSE(c.enabled);
                 EXPECT_FALSE(c.customEnabled);
                 EXPECT_TRUE(c.priceTable.isEmpty());
             }},
            {"seat_min as text", R"({"seat_min": "2"})", {}},
        },
        decodeCustomPlanConfig);
}

TEST(ShopRecords, SeatQuote)
{
    // Payment options are all or nothing: if one of balance, direct or split is missing or not a
    // boolean, the whole set is left out, yet the rest of the quote still decodes.
    runTable<CustomPlanQuote>(
        {
            {"defaults", "{}",
             [](const CustomPlanQuote &q) {
                 EXPECT_EQ(q.minAllowedSeats, 1);
                 // An absent transition and an unmatched one such as "upsize" both read as
                 // unknown, so a new server value does not break the quote.
                 EXPECT_EQ(q.transitionType, SeatTransition::unknown);
                 EXPECT_FALSE(q.paymentOptions);
             }},
            {"first purchase", R"({"transition_type": "new_purchase", "payment_options": {"balance": true, "direct": false, "split": false}})",
             [](const CustomPlanQuote &q) {
                 EXPECT_EQ(q.transitionType, SeatTransition::newPurchase);
                 EXPECT_EQ(q.paymentOptions, (PaymentOptions{true, false, false}));
             }},
            {"unmatched transition", R"({"transition_type": "upsize"})",
             [](const CustomPlanQuote &q) { EXPECT_EQ(q.transitionType, SeatTransition::unknown); }},
            {"options without split", R"({"transition_type": "renew", "payment_options": {"balance": true, "direct": true}})",
             [](const CustomPlanQuote &q) {
                 // The transition is kept even though the incomplete options beside it are
                 // dropped.
                 EXPECT_EQ(q.transitionType, SeatTransition::renew);
                 EXPECT_FALSE(q.paymentOptions);
             }},
            {"options with a text", R"({"payment_options": {"balance": true, "direct": true, "split": "no"}})",
             [](const CustomPlanQuote &q) { EXPECT_FALSE(q.paymentOptions); }},
            {"seats as text", R"({"seats": "5"})", {}},
        },
        decodeCustomPlanQuote);
}

TEST(ShopRecords, SeatUpgradePreview)
{
    // A preview that passes, with deliberately loose types: a top-up amount as text, a null price
    // text and a number as credit text. The cases below copy it and change one thing each, so a
    // failed check points at that change.
    const Json valid = parsed(R"({"current": {"seats": 3}, "target": {"seats": 5, "price_text": null},
        "topup_fen": "1200", "seat_min": 4, "seat_max": 50, "credit_text": 12,
        "payment_options": {"balance": false, "direct": true, "split": false}})");
    // This decoder answers with an empty optional when the shape is wrong; it does not throw as
    // the table decoders do.
    const auto preview = decodeSeatUpgradePreview(valid);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->topupFen, 1200);
    EXPECT_EQ(preview->targetPriceText, QString());
    EXPECT_EQ(preview->creditText, QStringLiteral("12"));
    EXPECT_TRUE(isValid(*preview));

    Json same = valid;
    same["target"]["seats"] = 3;
    EXPECT_FALSE(isValid(*decodeSeatUpgradePreview(same))) << "current equal to target";
    Json noWay = valid;
    // Direct was the one way the valid preview allowed, so now none is left.
    noWay["payment_options"]["direct"] = false;
    EXPECT_FALSE(isValid(*decodeSeatUpgradePreview(noWay)));
    Json words = valid;
    words["topup_fen"] = "twelve";
    // Text that is no number reads as 0 and the preview still decodes.
    EXPECT_EQ(decodeSeatUpgradePreview(words)->topupFen, 0);
    EXPECT_FALSE(decodeSeatUpgradePreview(parsed(R"({"current": 3, "target": {}})")));
    EXPECT_FALSE(decodeSeatUpgradePreview(parsed("[]")));
}

TEST(ShopRecords, EnvelopeRecords)
{
    // Without a usable reply there is no warning, and the last field keeps its default of 30, as
    // it does when a good reply omits it.
    EXPECT_EQ(trafficWarningFromEnvelope(-1, std::nullopt), (TrafficWarning{false, 0, 0, 30}));
    EXPECT_EQ(trafficWarningFromEnvelope(0, parsed(R"({"show_warn": true, "display_usage_gb": 80.5})")),
              (TrafficWarning{true, 80.5, 0, 30}));
    // The code is 0, so the body is decoded strictly and a non-boolean flag throws.
    EXPECT_THROW(trafficWarningFromEnvelope(0, parsed(R"({"show_warn": "yes"})")), ShopDecodeError);

    // A refusal keeps the service's message. On success the "ok" is dropped, and 13.5 yuan becomes
    // 1350 fen.
    EXPECT_EQ(couponCheckFromEnvelope(1008, QStringLiteral("优惠码无效"), std::nullopt),
              (CouponCheck{false, QStringLiteral("优惠码无效"), 0, 0}));
    EXPECT_EQ(couponCheckFromEnvelope(0, QStringLiteral("ok"), parsed(R"({"discount_percent": 10, "final_price": 13.5})")),
              (CouponCheck{true, QString(), 10, 1350}));
    // A valid answer without the price it leads to is a failed check, not a free plan.
    EXPECT_EQ(couponCheckFromEnvelope(0, QStringLiteral("ok"), parsed(R"({"discount_percent": 10})")),
              (CouponCheck{false, QStringLiteral("优惠码校验失败"), 0, 0}));

    EXPECT_EQ(balancePurchaseFromEnvelope(1021, QStringLiteral("余额不足"), parsed(R"({"need_pay": true})")),
              (BalancePurchaseResult{false, QStringLiteral("余额不足"), true}));
    // need_pay counts only with a refusal: beside code 0 it is ignored, so a completed purchase
    // does not ask for payment.
    EXPECT_EQ(balancePurchaseFromEnvelope(0, QStringLiteral("ok"), parsed(R"({"need_pay": true})")),
              (BalancePurchaseResult{true, QString(), false}));
    // Nothing came back, or a gateway gave up waiting: the charge may have been made.
    for (const int code : {-1, 502, 503, 504, 520, 522, 524})
        EXPECT_TRUE(balancePurchaseFromEnvelope(code, QStringLiteral("x"), std::nullopt).outcomeUnknown) << code;
    // These codes are definite answers, so the outcome is known to be a refusal and is not marked
    // as unknown.
    for (const int code : {404, 1014, 1021, 1500})
        EXPECT_FALSE(balancePurchaseFromEnvelope(code, QStringLiteral("x"), std::nullopt).outcomeUnknown) << code;

    // Any body is beside the point with a failing code: the result equals a default status. With
    // code 0 an absent status reads as pending_payment.
    EXPECT_EQ(orderStatusFromEnvelope(1020, std::nullopt), OrderStatus{});
    EXPECT_EQ(orderStatusFromEnvelope(0, parsed("{}")).status, QStringLiteral("pending_payment"));
    EXPECT_TRUE(isPaymentReceived(orderStatusFromEnvelope(0, parsed(R"({"status": "payment_received"})"))));

    const PreparedOrder changed =
        failedPreparedOrder(QStringLiteral("升级价格已变化"), parsed(R"({"code": "QUOTE_CHANGED", "actual_amount": 20.5})"), true);
    EXPECT_EQ(changed.errorCode, QStringLiteral("QUOTE_CHANGED"));
    // 20.5 yuan in the reply, 2050 fen in the record.
    EXPECT_EQ(changed.actualAmount, Fen(2050));
    EXPECT_FALSE(changed.ok);
    EXPECT_EQ(changed.tradeno, QString());
    EXPECT_FALSE(failedPreparedOrder({}, parsed(R"({"code": "QUOTE_CHANGED", "actual_amount": "NaN"})"), true).actualAmount)
        << "an amount that does not read is no price to offer";
    EXPECT_EQ(preparedOrderFromData(parsed(R"({"tradeno": "BW1", "amount": 15, "plan_name": "月付"})")).amount, 1500);

    // Both parts are needed: one of the codes 1006 or 1013, and a flag that is a real true. Code
    // 1009 with the flag does not count, nor does 1006 with the flag as text.
    EXPECT_TRUE(isTerminalPersisted(shopCallResultFromEnvelope(1006, {}, parsed(R"({"terminal_persisted": true})"))));
    EXPECT_TRUE(isTerminalPersisted(shopCallResultFromEnvelope(1013, {}, parsed(R"({"terminal_persisted": true})"))));
    EXPECT_FALSE(isTerminalPersisted(shopCallResultFromEnvelope(1009, {}, parsed(R"({"terminal_persisted": true})"))));
    EXPECT_FALSE(isTerminalPersisted(shopCallResultFromEnvelope(1006, {}, parsed(R"({"terminal_persisted": "true"})"))));

    // Only a real true makes a coupon valid; 1 does not, even with a charged amount beside it.
    EXPECT_EQ(decodeCustomCouponCheck(parsed(R"({"valid": 1, "charged_amount_fen": 900})")).valid, false);
}

} // namespace
} // namespace bw
