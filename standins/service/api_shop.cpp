/*
 * Prices plans, seats and upgrades and carries purchases from quote to granted plan. Amounts are
 * whole fen inside and are turned into yuan only for the client. A preview or quote fixes a price
 * for a while; the purchase works the price out again and refuses when the client's expected
 * amount differs. A balance purchase charges and grants at once, while a direct payment leaves a
 * pending order that payOrder() later settles through fulfil(). Amounts above kSplitChunkFen go
 * through an intent, paid by several chunk orders, and the plan is granted when nothing remains.
 */
#include "client_api.h"
#include "shop_catalog.h"

#include "platform/crypto.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace bw::service {

namespace {

// Ten minutes, shared by the quote tokens of customQuote() and the pricing moments of
// rememberPricing().
constexpr qint64 kQuoteTtlS = 600;
// Seven days, written into the intent as its expires_at and shown to the client by intentRecord().
constexpr qint64 kIntentTtlS = 7 * 86400;
// A purchase still processing after this long is reported stale.
constexpr qint64 kStaleAfterS = 600;

// A missing key, a null column or a value of another type reads as 0, so callers can compare
// without checking first. A number held as text also reads as 0.
qint64 num(const Json &row, const char *key)
{
    const auto it = row.find(key);
    return it != row.end() && it->is_number() ? it->get<qint64>() : 0;
}

// The text counterpart of num(): anything that is not a string, SQL NULL included, gives an empty
// QString.
QString str(const Json &row, const char *key)
{
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

// The pay types that lead to a checkout page. Balance is not among them, since it is charged on
// the purchase routes without a checkout step.
bool directPayType(const QString &payType)
{
    return payType == u"alipay" || payType == u"wxpay";
}

qint64 fenOfYuan(double yuanValue)
{
    // Rounding matters because yuan arrive as doubles: 19.99 * 100 comes out just below 1999, and
    // plain truncation would lose a fen.
    return qint64(std::llround(yuanValue * 100.0));
}

// What the current plan is still worth, pro rata over its days left.
qint64 remainingValueFen(const Json &account, qint64 now)
{
    for (const ShopPlan &p : shopPlans()) {
        if (p.userClass == num(account, "class") && p.planType == str(account, "plan_type")) {
            const qint64 left = std::max<qint64>(0, num(account, "plan_expire") - now);
            // A 3000 fen plan of 30 days with 10 days left is worth 3000 * 864000 / 2592000 = 1000
            // fen. Multiplying first keeps the integer division exact to the fen. The cap matters
            // when stacked renewals leave more time than one period, since the credit may not
            // exceed one price.
            return std::min(p.priceFen, p.priceFen * left / (qint64(p.durationDays) * 86400));
        }
    }
    // An account whose class and plan type match no catalogue plan gets no credit, so an upgrade
    // costs it the full price.
    return 0;
}

// The facts of the account's plan a price depends on.
QString planKey(const Json &account)
{
    // pricingTime() looks this key up again. Once the plan, class, expiry or seat count changes,
    // the key no longer matches and the old pricing moment is ignored. A field that comes to
    // influence a price has to be added here as well.
    return QStringLiteral("%1|%2|%3|%4")
        .arg(str(account, "plan_type"))
        .arg(num(account, "class"))
        .arg(num(account, "plan_expire"))
        .arg(num(account, "seats"));
}

std::optional<ShopPlan> upgradeTarget(const Json &account, const QString &key)
{
    // Keys have the form upgradeInfo() hands out, such as up_3 for plan 3. Text after the prefix
    // that is not a number reads as id 0.
    if (!key.startsWith(u"up_"))
        return std::nullopt;
    const auto plan = shopPlan(key.mid(3).toInt());
    // The same filter as the list in upgradeInfo(): personal plans of a strictly higher class. If
    // the two drift apart, the client is offered upgrades that are then refused.
    if (!plan || plan->category != u"personal" || plan->userClass <= num(account, "class"))
        return std::nullopt;
    return plan;
}

} // namespace

void ClientApi::addShopRoutes()
{
    // A {} in a route stands for one path value, which the handler reads as r.params.value(0). The
    // handlers take r.account as the buyer, and the ones that look up stored rows also match on
    // its id.
    api("GET", "/shop/plans", true, [this](ApiRequest &r) { return plans(r); });
    api("GET", "/shop/upgrade-info", true, [this](ApiRequest &r) { return upgradeInfo(r); });
    api("GET", "/shop/custom-plan/config", true, [this](ApiRequest &r) { return customConfig(r); });
    api("POST", "/shop/custom-plan/quote", true, [this](ApiRequest &r) { return customQuote(r); });
    api("POST", "/shop/custom-plan/upgrade-preview", true, [this](ApiRequest &r) { return upgradePreview(r); });
    api("POST", "/shop/coupon-check", true, [this](ApiRequest &r) { return couponCheck(r); });
    api("POST", "/shop/custom-plan/coupon-check", true, [this](ApiRequest &r) { return customCouponCheck(r); });
    api("POST", "/shop/check-traffic-warn", true, [this](ApiRequest &r) { return trafficWarn(r); });
    api("POST", "/shop/prepare-order", true, [this](ApiRequest &r) { return prepareOrder(r); });
    api("POST", "/shop/prepare-upgrade", true, [this](ApiRequest &r) { return prepareUpgrade(r); });
    api("POST", "/shop/custom-plan/prepare-order", true, [this](ApiRequest &r) { return customPrepareOrder(r); });
    api("POST", "/shop/custom-plan/upgrade-prepare-order", true,
        [this](ApiRequest &r) { return seatUpgradePrepareOrder(r); });
    api("GET", "/shop/order-status/{}", true, [this](ApiRequest &r) { return orderStatus(r); });
    api("POST", "/shop/purchase", true, [this](ApiRequest &r) { return balancePurchase(r); });
    api("POST", "/shop/custom-plan/purchase", true, [this](ApiRequest &r) { return customPurchase(r); });
    api("GET", "/shop/custom-plan/purchase-status/{}", true, [this](ApiRequest &r) { return purchaseStatus(r); });
    api("POST", "/shop/custom-plan/purchase-cancel/{}", true, [this](ApiRequest &r) { return purchaseCancel(r); });
    api("POST", "/shop/custom-plan/upgrade-purchase", true, [this](ApiRequest &r) { return seatUpgradePurchase(r); });
    api("POST", "/shop/prepare-split", true, [this](ApiRequest &r) { return prepareSplit(r); });
    api("POST", "/shop/custom-plan/prepare-split", true, [this](ApiRequest &r) { return customPrepareSplit(r); });
    api("POST", "/shop/custom-plan/upgrade-prepare-split", true,
        [this](ApiRequest &r) { return seatUpgradePrepareSplit(r); });
    api("GET", "/shop/pending-intent", true, [this](ApiRequest &r) { return pendingIntent(r); });
    api("GET", "/shop/intent-status/{}", true, [this](ApiRequest &r) { return intentStatus(r); });
    api("POST", "/shop/intent-next-chunk/{}", true, [this](ApiRequest &r) { return intentNextChunk(r); });
    api("POST", "/shop/intent-cancel/{}", true, [this](ApiRequest &r) { return intentCancel(r); });
}

Json ClientApi::paymentOptions(const Json &account, qint64 amountFen)
{
    // Direct and split exclude each other: exactly kSplitChunkFen is still direct, and one fen
    // more is split. Balance is independent of both and depends on what the account holds now.
    return {{"balance", num(account, "balance_fen") >= amountFen},
            {"direct", amountFen <= kSplitChunkFen},
            {"split", amountFen > kSplitChunkFen}};
}

ApiReply ClientApi::plans(ApiRequest &r)
{
    const Json &a = r.account;
    Json categories = Json::array();
    const QList<QPair<const char *, const char *>> tabs = {
        {"personal", "个人套餐"}, {"enterprise_traffic", "企业流量"}, {"enterprise_custom", "企业定制"}};
    for (const auto &[key, label] : tabs) {
        Json list = Json::array();
        // The catalogue is walked once per tab, which keeps its order within each tab. A plan
        // whose category equals none of the three keys is not listed at all.
        for (const ShopPlan &p : shopPlans()) {
            if (p.category != QLatin1String(key))
                continue;
            list.push_back({{"id", p.id},
                            {"name", toStd(p.name)},
                            {"price", yuan(p.priceFen)},
                            {"original_price", yuan(p.originalPriceFen)},
                            {"transfer_gb", p.transferGb},
                            {"duration_days", p.durationDays},
                            {"user_class", p.userClass},
                            {"description", toStd(p.description)},
                            {"discount_tag", p.originalPriceFen > p.priceFen ? "限时优惠" : ""},
                            {"is_recommended", p.recommended},
                            {"is_legacy", false},
                            {"plan_type", toStd(p.planType)},
                            {"category", key}});
        }
        categories.push_back({{"key", key}, {"tab_label", label}, {"plans", list}});
    }
    const Json info = m_state.userInfo(a);
    const qint64 now = m_state.nowS();
    const qint64 expire = num(a, "plan_expire");
    // Time left is floored at 0, so an expired plan shows 0 seconds and 0 days, and a plan with 23
    // hours left also shows 0 days. A transfer_total of 0 or less means unlimited. The class 2 in
    // "qualified" is the same threshold as trigger_class in the rule, so the two change together.
    const Json data = {
        {"categories", categories},
        {"upsell",
         {{"enabled", true},
          {"qualified", num(a, "class") >= 2},
          {"rules", Json::array({{{"trigger_class", 2},
                                  {"trigger_bw_min", 0},
                                  {"trigger_bw_max", 100},
                                  {"recommend", Json::array({{{"target_class", 3},
                                                              {"target_bw_min", 150},
                                                              {"target_bw_max", 150}}})}}})},
          {"user_class", num(a, "class")},
          {"downgrade_warn", true},
          {"downgrade_text", "降级后剩余时长将按比例折算"},
          {"midtier_text", "多数用户选择月付标准"},
          {"promo_enabled", true},
          {"promo_name", "年付八折"},
          {"promo_coupon", "WELCOME10"},
          {"promo_coupon_note", "新用户首单立减 10%"},
          {"plan_days", 365}}},
        {"marketing",
         {{"level_display", Json::array({{{"label", "基础"}, {"desc", "轻度使用"}, {"is_highlighted", false}},
                                         {{"label", "标准"}, {"desc", "全部地区"}, {"is_highlighted", true}},
                                         {{"label", "尊享"}, {"desc", "专属线路"}, {"is_highlighted", false}}})},
          {"compare_url", "https://brindlewave.test/plans/compare"}}},
        {"user_summary",
         {{"plan_name", info["plan_name"]},
          {"plan_type", info["plan_type"]},
          {"class", info["class"]},
          {"plan_expire", expire},
          {"expire_seconds", std::max<qint64>(0, expire - now)},
          {"has_bought", info["has_bought"]},
          {"account_status", info["account_status"]},
          {"balance", yuan(num(a, "balance_fen"))},
          {"class_expire_days", std::max<qint64>(0, (expire - now) / 86400)},
          {"traffic_used_gb", double(num(a, "transfer_used")) / (1024.0 * 1024 * 1024)},
          {"traffic_total_gb", double(num(a, "transfer_total")) / (1024.0 * 1024 * 1024)},
          {"is_unlimited", num(a, "transfer_total") <= 0}}},
        {"balance_purchase_enabled", true}};
    return ok(data);
}

ApiReply ClientApi::upgradeInfo(ApiRequest &r)
{
    // rememberPricing() stores this moment and returns it, so the credit shown here is worked out
    // at the same second prepareUpgrade() will later price from.
    const qint64 remaining = remainingValueFen(r.account, rememberPricing(r.account, QStringLiteral("upgrade")));
    Json list = Json::array();
    for (const ShopPlan &p : shopPlans()) {
        if (p.category != u"personal" || p.userClass <= num(r.account, "class"))
            continue;
        // A credit larger than the target's price makes the upgrade free and is not paid back:
        // 5000 fen of credit against a 3000 fen plan gives 0.
        const qint64 amount = std::max<qint64>(0, p.priceFen - remaining);
        list.push_back({{"name", toStd(p.name)},
                        {"upgrade_amount", yuan(amount)},
                        {"key", "up_" + std::to_string(p.id)},
                        {"shop_id", p.id},
                        {"original_price", yuan(p.priceFen)},
                        {"duration_label", p.durationDays >= 365 ? "年付" : "月付"},
                        {"desc", toStd(p.description)},
                        {"hot", p.recommended},
                        {"should_strikethrough", amount < p.priceFen}});
    }
    // Also true for a plan that has already expired, because the difference is then negative and
    // so below seven days.
    const bool expiring = num(r.account, "plan_expire") - m_state.nowS() < 7 * 86400;
    return ok({{"upgrade_plans", list},
               {"has_upgrade", !list.empty()},
               {"can_upgrade", !list.empty()},
               {"remaining_value", yuan(remaining)},
               {"expire_warning",
                {{"show", expiring}, {"level", expiring ? "danger" : "info"}, {"message", expiring ? "套餐即将到期" : ""}}},
               {"traffic_warning", false},
               {"pricing_version", 1}});
}

ApiReply ClientApi::customConfig(ApiRequest &)
{
    Json table = Json::array();
    // Sample points for the client's price table. They do not limit the choice, as customQuote()
    // accepts any count from kSeatMin to kSeatMax.
    for (int seats : {2, 5, 10, 20, 50})
        table.push_back({{"seats", seats},
                         {"price_fen", customPriceFen(seats)},
                         {"price_text", QStringLiteral("%1/月").arg(yuan(customPriceFen(seats)), 0, 'f', 2).toStdString()},
                         {"tier", seats >= 10 ? "large" : seats >= 5 ? "medium" : "small"}});
    return ok({{"enabled", true},
               {"custom_enabled", true},
               {"seat_min", kSeatMin},
               {"seat_max", kSeatMax},
               {"price_table", table},
               {"replica_shop_ids", Json::array()},
               {"benefits", Json::array({"独享入口", "按席位计费", "每席 3 台设备"})},
               {"split_threshold_fen", kSplitChunkFen}});
}

ApiReply ClientApi::customQuote(ApiRequest &r)
{
    int seats = 0;
    // The count comes either directly or inside the shop id, which is kCustomShopBase plus the
    // seats; base + 5 means 5 seats. When both are sent, seats wins. With neither, it stays 0 and
    // goes to the range check.
    if (const auto s = intField(r.json, "seats"))
        seats = int(*s);
    else if (const auto id = intField(r.json, "shop_id"))
        seats = int(*id - kCustomShopBase);
    if (seats < kSeatMin || seats > kSeatMax)
        return envelope(codes::kBadParameters, QStringLiteral("席位数需在 %1 到 %2 之间").arg(kSeatMin).arg(kSeatMax));
    const Json &a = r.account;
    const qint64 price = customPriceFen(seats);
    // Seats count as current only on an ES plan; on other plan types the quote is treated as a new
    // purchase whatever the seats column holds.
    const qint64 current = str(a, "plan_type") == u"ES" ? num(a, "seats") : 0;
    const qint64 left = std::max<qint64>(0, num(a, "plan_expire") - m_state.nowS());
    std::string transition = "new_purchase";
    qint64 forfeited = 0;
    if (current > 0 && left > 0) {
        // With 5 seats and 10.5 days left, asking for 5 is a renewal, 10 is an upsize that
        // forfeits 10 whole days, and 3 is a blocked downsize. An expired plan skips this and
        // stays a new purchase.
        transition = current == seats ? "renew" : current < seats ? "upsize_override" : "downsize_blocked";
        if (current < seats)
            forfeited = left / 86400;
    }
    // The price is stored under the token, so quoteFor() charges what was shown here even if the
    // price formula gives something else by then. The row carries the account id, which ties the
    // token to this buyer.
    const QString token = QStringLiteral("qt_") + crypto::randomHex(32);
    m_db.run("INSERT INTO quotes(token, account_id, shop_id, seats, amount_fen, expires_at) VALUES(?, ?, ?, ?, ?, ?)",
             {token, r.accountId(), qint64(kCustomShopBase + seats), qint64(seats), price,
              m_state.nowS() + kQuoteTtlS});
    return ok({{"shop_id", kCustomShopBase + seats},
               {"seats", seats},
               {"price_fen", price},
               {"name", toStd(customGrant(seats).name)},
               {"transition_type", transition},
               {"forfeited_days", forfeited},
               {"transition_token", toStd(token)},
               {"notice_message", transition == "downsize_blocked" ? "当前席位多于所选席位，请到期后再调整" : ""},
               {"min_allowed_seats", current > 0 && left > 0 ? current : 1},
               {"device_per_seat", kDevicesPerSeat},
               {"total_devices", seats * kDevicesPerSeat},
               {"expire_days", kCustomDays},
               {"quote_expire_in", kQuoteTtlS},
               {"payment_options", paymentOptions(a, price)}});
}

// A price the client is shown follows the clock: the seat credit counts whole
// days left and drops by a day's worth at the second one runs out, the upgrade
// credit drops by a fen every few minutes. A purchase a second after its preview
// would find another price, so it prices from the moment its preview did.
qint64 ClientApi::rememberPricing(const Json &account, const QString &what)
{
    // The same moment is stored and returned, so a caller can price from it directly. The plan key
    // goes in with it, and the caller's text in "what" keeps an upgrade and each target seat count
    // apart.
    const qint64 now = m_state.nowS();
    m_db.run("INSERT OR REPLACE INTO price_quotes(account_id, what, plan, priced_at, expires_at) VALUES(?, ?, ?, ?, ?)",
             {num(account, "id"), what, planKey(account), now, now + kQuoteTtlS});
    return now;
}

qint64 ClientApi::pricingTime(const Json &account, const QString &what)
{
    // Without a usable preview the price is simply that of now. A preview counts while its plan
    // key still matches and up to and including its last second: made at second 1000, it holds
    // through 1600 and is ignored from 1601.
    const qint64 now = m_state.nowS();
    const Json quote = m_db.row("SELECT priced_at FROM price_quotes WHERE account_id = ? AND what = ? AND plan = ? AND "
                                "expires_at >= ?",
                                {num(account, "id"), what, planKey(account), now});
    return quote.is_null() ? now : num(quote, "priced_at");
}

// More seats on a running plan: the new seat count for a year, less what is left of the
// running plan, which then runs a year from the payment.
ClientApi::SeatUpgradePrice ClientApi::seatUpgradePrice(const Json &account, int targetSeats)
{
    const int current = int(num(account, "seats"));
    // Time left is measured from the preview's moment, not from now. If the preview saw exactly 10
    // days, a purchase one second later still gets credit for 10 and not for 9.
    const qint64 left =
        std::max<qint64>(0, num(account, "plan_expire") - pricingTime(account, QStringLiteral("seats:%1").arg(targetSeats)));
    // Whole days only: 10 days and 23 hours count as 10. The cap limits the credit to
    // kSeatUpgradeDays days at the current seats' price, however far ahead the plan was renewed.
    const qint64 days = std::min<qint64>(left / 86400, kSeatUpgradeDays);
    SeatUpgradePrice price;
    // customPriceFen() is the price for kCustomDays days, so it is scaled to the longer term here
    // and to the days left below. Both multiply before dividing, since dividing first would throw
    // away fen.
    price.yearFen = customPriceFen(targetSeats) * kSeatUpgradeDays / kCustomDays;
    price.creditFen = customPriceFen(current) * days / kCustomDays;
    // When the running plan is worth more than the new year, the top-up is 0 and the surplus is
    // not refunded.
    price.topupFen = std::max<qint64>(0, price.yearFen - price.creditFen);
    return price;
}

qint64 ClientApi::seatTopupFen(const Json &account, int targetSeats)
{
    return seatUpgradePrice(account, targetSeats).topupFen;
}

ApiReply ClientApi::upgradePreview(ApiRequest &r)
{
    const Json &a = r.account;
    const int current = int(num(a, "seats"));
    if (str(a, "plan_type") != u"ES" || current <= 0)
        return envelope(codes::kNotAllowed, QStringLiteral("当前套餐不支持增加席位"));
    // A request that names no seat count previews one seat more than the account has.
    const int target = int(intField(r.json, "seats").value_or(current + 1));
    if (target <= current || target > kSeatMax)
        return envelope(codes::kBadParameters, QStringLiteral("目标席位数无效"));
    // Must come before seatUpgradePrice(), which reads this moment back through pricingTime(). The
    // other way round, the preview could show a price from an older moment than the one a purchase
    // then uses. The target is part of the key, so previews of 10 and 20 seats do not overwrite
    // each other's meaning.
    const qint64 now = rememberPricing(a, QStringLiteral("seats:%1").arg(target));
    const SeatUpgradePrice price = seatUpgradePrice(a, target);
    const qint64 topup = price.topupFen;
    const qint64 left = std::max<qint64>(0, num(a, "plan_expire") - now);
    return ok({{"current", {{"seats", current}}},
               {"target",
                {{"seats", target},
                 {"price_text", QStringLiteral("¥%1/年").arg(yuan(price.yearFen), 0, 'f', 2).toStdString()}}},
               {"topup_fen", topup},
               {"topup_text", QStringLiteral("¥%1").arg(yuan(topup), 0, 'f', 2).toStdString()},
               {"credit_text", QStringLiteral("¥%1").arg(yuan(price.creditFen), 0, 'f', 2).toStdString()},
               // Whole days, as the account's own expiry line counts them.
               {"remaining_days", left / 86400},
               {"seat_min", current + 1},
               {"seat_max", kSeatMax},
               {"payment_options", paymentOptions(a, topup)}});
}

ApiReply ClientApi::couponCheck(ApiRequest &r)
{
    const auto plan = shopPlan(int(intField(r.json, "shop_id").value_or(0)));
    const auto percent = couponDiscount(textField(r.json, "coupon"));
    if (!plan)
        return envelope(codes::kBadParameters, QStringLiteral("套餐不存在"));
    // A blank coupon is refused here even if couponDiscount() returns a percentage for it. The
    // order routes take that percentage as it is, so there a request may leave the coupon out.
    if (!percent || textField(r.json, "coupon").trimmed().isEmpty())
        return envelope(codes::kCouponInvalid, QStringLiteral("优惠码无效"));
    return ok({{"discount_percent", *percent}, {"final_price", yuan(applyDiscount(plan->priceFen, *percent))}});
}

ApiReply ClientApi::customCouponCheck(ApiRequest &r)
{
    // Undoes the shop id encoding. A missing shop_id gives a negative count, which the range check
    // below turns away.
    const int seats = int(intField(r.json, "shop_id").value_or(0) - kCustomShopBase);
    if (seats < kSeatMin || seats > kSeatMax)
        return envelope(codes::kBadParameters, QStringLiteral("套餐不存在"));
    const qint64 price = customPriceFen(seats);
    const auto percent = couponDiscount(textField(r.json, "coupon"));
    // Unlike couponCheck(), a bad or blank coupon is not an error here: the reply has valid set to
    // false and the full price, so the client can still show payment options.
    const bool valid = percent && !textField(r.json, "coupon").trimmed().isEmpty();
    const qint64 charged = valid ? applyDiscount(price, *percent) : price;
    return ok({{"valid", valid},
               {"original_price_fen", price},
               {"charged_amount_fen", charged},
               {"message", valid ? "优惠码可用" : "优惠码无效"},
               {"payment_options", paymentOptions(r.account, charged)},
               {"credit", 0},
               {"renewal_amount_fen", price}});
}

ApiReply ClientApi::trafficWarn(ApiRequest &r)
{
    const auto plan = shopPlan(int(intField(r.json, "shop_id").value_or(0)));
    if (!plan)
        return envelope(codes::kBadParameters, QStringLiteral("套餐不存在"));
    const double usedGb = double(num(r.account, "transfer_used")) / (1024.0 * 1024 * 1024);
    // Warns above 80 percent of the target plan's traffic: for a 100 GB plan, 80 GB used gives no
    // warning and 81 GB does. A plan with a transferGb of 0 never warns. A GB here is 1024 cubed
    // bytes.
    return ok({{"show_warn", plan->transferGb > 0 && usedGb > plan->transferGb * 0.8},
               {"display_usage_gb", std::round(usedGb * 10) / 10},
               {"target_bandwidth_gb", plan->transferGb},
               {"estimated_days", 30}});
}

QString ClientApi::newOrder(qint64 accountId, const QString &kind, int shopId, int seats, const QString &planName,
                            qint64 amountFen, const QString &payType, qint64 intentId)
{
    const qint64 now = m_state.nowS();
    // UTC time to the second plus a random tail: the time makes numbers sort by creation, and the
    // tail keeps orders made in the same second apart.
    const QString tradeno = QStringLiteral("BW%1%2")
                                .arg(QDateTime::fromSecsSinceEpoch(now, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss")),
                                     crypto::randomHex(6).toUpper());
    // New orders start as pending_payment, the one status payOrder() accepts. An order without an
    // intent stores NULL rather than 0, so it belongs to no intent's sums.
    m_db.run("INSERT INTO orders(tradeno, account_id, kind, shop_id, seats, plan_name, amount_fen, pay_type, status, "
             "intent_id, created_at, updated_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, 'pending_payment', ?, ?, ?)",
             {tradeno, accountId, kind, qint64(shopId), qint64(seats), planName, amountFen, payType,
              intentId > 0 ? DbValue(intentId) : DbValue(nullptr), now, now});
    return tradeno;
}

ApiReply ClientApi::prepareOrder(ApiRequest &r)
{
    const auto plan = shopPlan(int(intField(r.json, "shop_id").value_or(0)));
    const QString payType = textField(r.json, "pay_type");
    if (!plan || !directPayType(payType))
        return envelope(codes::kBadParameters, QStringLiteral("套餐或支付方式无效"));
    const auto percent = couponDiscount(textField(r.json, "coupon"));
    if (!percent)
        return envelope(codes::kCouponInvalid, QStringLiteral("优惠码无效"));
    const qint64 amount = applyDiscount(plan->priceFen, *percent);
    // The counterpart of the check in startIntent(): after the discount, an amount up to the limit
    // is taken here and a larger one by prepareSplit(), with no amount accepted by both.
    if (amount > kSplitChunkFen)
        return envelope(codes::kNotAllowed, QStringLiteral("金额超过单笔上限，请使用分笔支付"));
    const QString tradeno = newOrder(r.accountId(), QStringLiteral("plan"), plan->id, 0, plan->name, amount, payType);
    return ok({{"tradeno", toStd(tradeno)},
               {"checkout_path", "/pay/" + toStd(tradeno)},
               {"amount", yuan(amount)},
               {"plan_name", toStd(plan->name)}});
}

ApiReply ClientApi::prepareUpgrade(ApiRequest &r)
{
    const auto target = upgradeTarget(r.account, textField(r.json, "target_key"));
    const QString payType = textField(r.json, "pay_type");
    if (!target || !directPayType(payType))
        return envelope(codes::kBadParameters, QStringLiteral("升级目标或支付方式无效"));
    const auto percent = couponDiscount(textField(r.json, "coupon"));
    if (!percent)
        return envelope(codes::kCouponInvalid, QStringLiteral("优惠码无效"));
    // The credit comes off first and the discount applies to the rest: a 10000 fen target less
    // 1000 fen of credit leaves 9000 to discount. The pricing moment is the one upgradeInfo()
    // stored, so the client's figure can match to the fen.
    const qint64 actual =
        applyDiscount(std::max<qint64>(0, target->priceFen
                                              - remainingValueFen(r.account, pricingTime(r.account, QStringLiteral("upgrade")))),
                      *percent);
    const auto quotedIt = r.json.find("quoted_amount");
    // Compared in fen, because yuan doubles that went through JSON may differ in their last
    // digits. A missing or non-numeric quoted_amount counts as a changed price, and the reply
    // carries the actual amount for the client to confirm.
    const bool quotedOk = quotedIt != r.json.end() && quotedIt->is_number()
                          && fenOfYuan(quotedIt->get<double>()) == actual;
    if (!quotedOk)
        return envelope(codes::kPriceChanged, QStringLiteral("升级价格已变化"),
                        Json{{"code", "QUOTE_CHANGED"}, {"actual_amount", yuan(actual)}});
    const QString tradeno =
        newOrder(r.accountId(), QStringLiteral("plan"), target->id, 0, target->name, actual, payType);
    return ok({{"tradeno", toStd(tradeno)},
               {"checkout_path", "/pay/" + toStd(tradeno)},
               {"amount", yuan(actual)},
               {"plan_name", toStd(target->name)}});
}

Json ClientApi::quoteFor(const ApiRequest &r, int *code, QString *message)
{
    // Matching on the account as well makes another account's token look the same as an unknown
    // one. Callers must test code and not the returned value: 0 means the quote is good, anything
    // else comes with a message.
    const Json quote = m_db.row("SELECT * FROM quotes WHERE token = ? AND account_id = ?",
                                {textField(r.json, "transition_token"), r.accountId()});
    const qint64 shopId = intField(r.json, "shop_id").value_or(0);
    // The shop id must be the one quoted, so a token for 5 seats cannot pay for 20. The quote
    // still holds in the second it expires.
    if (quote.is_null() || num(quote, "shop_id") != shopId || num(quote, "expires_at") < m_state.nowS()) {
        *code = codes::kPriceChanged;
        *message = QStringLiteral("报价已过期，请重新确认价格");
        return nullptr;
    }
    const auto percent = couponDiscount(textField(r.json, "coupon"));
    if (!percent) {
        *code = codes::kCouponInvalid;
        *message = QStringLiteral("优惠码无效");
        return nullptr;
    }
    Json out = quote;
    out["charged_fen"] = applyDiscount(num(quote, "amount_fen"), *percent);
    // The client states the discounted amount it showed. A missing field becomes -1, which no
    // charge of 0 or more equals, so the request is refused and not charged unseen.
    if (intField(r.json, "expected_amount_fen").value_or(-1) != out["charged_fen"].get<qint64>()) {
        *code = codes::kPriceChanged;
        *message = QStringLiteral("套餐价格已更新，请确认后重试");
        return nullptr;
    }
    *code = 0;
    return out;
}

ApiReply ClientApi::customPrepareOrder(ApiRequest &r)
{
    if (!directPayType(textField(r.json, "pay_type")))
        return envelope(codes::kBadParameters, QStringLiteral("支付方式无效"));
    int code = 0;
    QString message;
    // The quote is read but not used up, so the same token can prepare another order, for example
    // with a different pay type, until it expires.
    const Json quote = quoteFor(r, &code, &message);
    if (code != 0)
        return envelope(code, message);
    const int seats = int(num(quote, "seats"));
    const qint64 amount = num(quote, "charged_fen");
    const QString name = customGrant(seats).name;
    const QString tradeno = newOrder(r.accountId(), QStringLiteral("custom"), kCustomShopBase + seats, seats, name,
                                     amount, textField(r.json, "pay_type"));
    return ok({{"tradeno", toStd(tradeno)},
               {"checkout_path", "/pay/" + toStd(tradeno)},
               {"amount_fen", amount},
               {"plan_name", toStd(name)}});
}

ApiReply ClientApi::seatUpgradePrepareOrder(ApiRequest &r)
{
    const Json &a = r.account;
    const int target = int(intField(r.json, "seats").value_or(0));
    // Missing seats read as 0, which fails the comparison with the current count, so no separate
    // check is needed.
    if (str(a, "plan_type") != u"ES" || target <= num(a, "seats") || target > kSeatMax
        || !directPayType(textField(r.json, "pay_type")))
        return envelope(codes::kBadParameters, QStringLiteral("目标席位数或支付方式无效"));
    // Worked out afresh and not taken from the client. It equals the previewed top-up while that
    // preview holds and the plan is unchanged; otherwise the comparison below reports a changed
    // price.
    const qint64 topup = seatTopupFen(a, target);
    if (intField(r.json, "expected_amount_fen").value_or(-1) != topup)
        return envelope(codes::kPriceChanged, QStringLiteral("套餐价格已更新，请确认后重试"));
    const QString tradeno = newOrder(r.accountId(), QStringLiteral("seat_upgrade"), kCustomShopBase + target, target,
                                     customGrant(target).name, topup, textField(r.json, "pay_type"));
    return ok({{"tradeno", toStd(tradeno)}, {"checkout_path", "/pay/" + toStd(tradeno)}, {"amount_fen", topup}});
}

ApiReply ClientApi::orderStatus(ApiRequest &r)
{
    // Another account's order number gives the same answer as one that does not exist.
    const Json order = m_db.row("SELECT * FROM orders WHERE tradeno = ? AND account_id = ?",
                                {r.params.value(0), r.accountId()});
    if (order.is_null())
        return envelope(codes::kNotFound, QStringLiteral("订单不存在"));
    return ok({{"tradeno", order["tradeno"]},
               {"status", order["status"]},
               {"plan_name", order["plan_name"]},
               {"amount", yuan(num(order, "amount_fen"))}});
}

// A resend with the same key and body gets the first answer again and is not
// charged; the key with another body is refused. Only a charge that was made
// is kept under its key, so an attempt that was refused may be sent again.
// A request without a key is charged as it comes, as before keys existed.
ApiReply ClientApi::keyedCharge(ApiRequest &r, const std::function<ApiReply()> &charge)
{
    if (!r.json.is_object() || !r.json.contains("idempotency_key"))
        return charge();
    // Exactly 32 lowercase hex digits; uppercase is refused. Being static, the pattern is built
    // once and shared by later calls.
    static const QRegularExpression keyPattern(QStringLiteral("^[0-9a-f]{32}$"));
    const QString key = textField(r.json, "idempotency_key");
    if (!keyPattern.match(key).hasMatch())
        return envelope(codes::kBadParameters, QStringLiteral("幂等键无效"));
    // The key is taken out so that the hash covers what is being bought. The path is hashed too,
    // so one key sent to both the plan route and the seat route is a conflict even with equal
    // bodies.
    Json request = r.json;
    request.erase("idempotency_key");
    const QString bodyHash =
        crypto::toHex(crypto::sha256(r.path.toUtf8() + '\n' + QByteArray::fromStdString(request.dump())));
    const Json existing = m_db.row("SELECT * FROM purchases WHERE idem_key = ?", {key});
    if (!existing.is_null()) {
        if (num(existing, "account_id") != r.accountId() || str(existing, "body_hash") != bodyHash)
            return envelope(codes::kIdempotencyConflict, QStringLiteral("该请求编号已用于其他购买"));
        const Json response = Json::parse(str(existing, "response").toStdString(), nullptr, false);
        // Rebuilds the first answer from its stored parts. An answer without data was stored as
        // the text null, which parses back to null and is left out by envelope() again, as it was
        // the first time.
        return envelope(int(num(existing, "code")), str(existing, "message"),
                        response.is_discarded() ? Json(nullptr) : response);
    }
    ApiReply reply = charge();
    // A refusal is returned without being stored, so the client may top up its balance and send
    // the same key again.
    if (reply.code != 0)
        return reply;
    // The charge returns a finished reply, so message and data are read back out of its body to be
    // stored as separate columns.
    const Json answer = Json::parse(reply.body.toStdString(), nullptr, false);
    const Json data = answer.is_object() ? answer.value("data", Json(nullptr)) : Json(nullptr);
    const qint64 now = m_state.nowS();
    m_db.run("INSERT INTO purchases(idem_key, account_id, body_hash, status, code, message, response, charges, "
             "created_at, updated_at) VALUES(?, ?, ?, 'done', 0, ?, ?, 1, ?, ?)",
             {key, r.accountId(), bodyHash,
              answer.is_object() ? fromStd(answer.value("message", std::string())) : QString(), fromStd(data.dump()),
              now, now});
    return reply;
}

ApiReply ClientApi::balancePurchase(ApiRequest &r)
{
    return keyedCharge(r, [this, &r] {
        const auto plan = shopPlan(int(intField(r.json, "shop_id").value_or(0)));
        if (!plan)
            return envelope(codes::kBadParameters, QStringLiteral("套餐不存在"));
        const auto percent = couponDiscount(textField(r.json, "coupon"));
        if (!percent)
            return envelope(codes::kCouponInvalid, QStringLiteral("优惠码无效"));
        const qint64 amount = applyDiscount(plan->priceFen, *percent);
        // The balance, the plan and the order belong together and take effect at commit(). The
        // refusal below returns without reaching it.
        DbTransaction tx(m_db);
        // The charge is conditional on the balance in the same statement, so two
        // purchases racing cannot both spend it.
        if (m_db.run("UPDATE accounts SET balance_fen = balance_fen - ? WHERE id = ? AND balance_fen >= ?",
                     {amount, r.accountId(), amount})
            == 0)
            return envelope(codes::kBalanceTooLow, QStringLiteral("余额不足，请选择其他支付方式"),
                            Json{{"need_pay", true}});
        m_state.applyPlan(r.accountId(), grantOf(*plan));
        // newOrder() writes the order as awaiting payment, and the next statement settles it.
        // Inside one transaction that middle state is not left behind for payOrder() to pick up.
        const QString tradeno = newOrder(r.accountId(), QStringLiteral("plan"), plan->id, 0, plan->name, amount,
                                         QStringLiteral("balance"));
        m_db.run("UPDATE orders SET status = 'fulfilled' WHERE tradeno = ?", {tradeno});
        tx.commit();
        return ok({{"plan_name", toStd(plan->name)}, {"tradeno", toStd(tradeno)}});
    });
}

ApiReply ClientApi::customPurchase(ApiRequest &r)
{
    // Unlike in keyedCharge(), the key is required here, and refusals are stored under it as well,
    // so an attempt that failed needs a new key.
    static const QRegularExpression keyPattern(QStringLiteral("^[0-9a-f]{32}$"));
    const QString key = textField(r.json, "idempotency_key");
    if (!keyPattern.match(key).hasMatch())
        return envelope(codes::kBadParameters, QStringLiteral("幂等键无效"));
    Json request = r.json;
    request.erase("idempotency_key");
    const QString bodyHash = crypto::toHex(crypto::sha256(QByteArray::fromStdString(request.dump())));

    const Json existing = m_db.row("SELECT * FROM purchases WHERE idem_key = ?", {key});
    if (!existing.is_null()) {
        // A cancelled row skips the hash comparison, because purchaseCancel() may have stored the
        // key with an empty hash before any body was seen. Without the exception, a late send
        // would hear of a conflict and not that the purchase was cancelled.
        if (num(existing, "account_id") != r.accountId()
            || (str(existing, "status") != u"cancelled" && str(existing, "body_hash") != bodyHash))
            return envelope(codes::kIdempotencyConflict, QStringLiteral("该请求编号已用于其他购买"));
        const QString status = str(existing, "status");
        if (status == u"processing")
            return envelope(codes::kPurchaseProcessing, QStringLiteral("订单处理中，请稍候"));
        if (status == u"cancelled")
            return envelope(codes::kPurchaseFailed, QStringLiteral("该购买已取消"), Json{{"terminal_persisted", true}});
        // A resend gets the first answer again, and nothing is charged twice.
        const Json response = Json::parse(str(existing, "response").toStdString(), nullptr, false);
        return envelope(int(num(existing, "code")), str(existing, "message"),
                        response.is_discarded() ? Json(nullptr) : response);
    }

    const qint64 now = m_state.nowS();
    // Stores the outcome and builds the reply from the same values, so what a resend reads back
    // agrees with the first answer. It runs inside the transaction opened below, which keeps the
    // record and the charge together.
    const auto record = [&](const QString &status, int code, const QString &message, const Json &response,
                            int charges) {
        m_db.run("INSERT INTO purchases(idem_key, account_id, body_hash, status, code, message, response, charges, "
                 "created_at, updated_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 {key, r.accountId(), bodyHash, status, qint64(code), message, fromStd(response.dump()),
                  qint64(charges), now, now});
        return envelope(code, message, response);
    };

    DbTransaction tx(m_db);
    int code = 0;
    QString message;
    const Json quote = quoteFor(r, &code, &message);
    // The refusal is committed too. From then on this key gives the same answer, even if the
    // client sends it again after fetching a new quote.
    if (code != 0) {
        ApiReply reply = record(QStringLiteral("closed"), code, message, Json{{"terminal_persisted", true}}, 0);
        tx.commit();
        return reply;
    }
    const int seats = int(num(quote, "seats"));
    const qint64 amount = num(quote, "charged_fen");
    // The balance test sits in the UPDATE itself, so no other write can come between check and
    // charge. Zero changed rows means the balance was too low: with 500 fen held and 600 due,
    // nothing is deducted.
    if (m_db.run("UPDATE accounts SET balance_fen = balance_fen - ? WHERE id = ? AND balance_fen >= ?",
                 {amount, r.accountId(), amount})
        == 0) {
        ApiReply reply = record(QStringLiteral("closed"), codes::kPurchaseFailed, QStringLiteral("余额不足"),
                                Json{{"need_pay", true}, {"terminal_persisted", true}}, 0);
        tx.commit();
        return reply;
    }
    const PlanGrant grant = customGrant(seats);
    m_state.applyPlan(r.accountId(), grant);
    // A quote pays once. Another key with the same token finds no row and is told the price has
    // changed, so two keys cannot both buy on one quote.
    m_db.run("DELETE FROM quotes WHERE token = ?", {textField(r.json, "transition_token")});
    ApiReply reply = record(QStringLiteral("done"), 0, QStringLiteral("购买成功"),
                            Json{{"plan_name", toStd(grant.name)}, {"seats", seats}, {"amount_fen", amount}}, 1);
    tx.commit();
    return reply;
}

ApiReply ClientApi::purchaseStatus(ApiRequest &r)
{
    const Json row = m_db.row("SELECT * FROM purchases WHERE idem_key = ? AND account_id = ?",
                              {r.params.value(0), r.accountId()});
    // A key of another account looks the same as an unknown one. The client may send the key
    // again, since no purchase of its own is stored under it.
    if (row.is_null())
        return ok({{"status", "not_found"}, {"can_retry_same_key", true}});
    const QString status = str(row, "status");
    Json response = Json::parse(str(row, "response").toStdString(), nullptr, false);
    if (response.is_discarded())
        response = Json::object();
    if (status == u"done")
        return ok({{"status", "done"}, {"can_retry_same_key", false}, {"response", response}});
    if (status == u"processing") {
        // A row updated 600 seconds ago is still processing, and at 601 it is stale. Only a stale
        // one allows the same key again.
        const bool stale = m_state.nowS() - num(row, "updated_at") > kStaleAfterS;
        return ok({{"status", stale ? "stale" : "processing"}, {"can_retry_same_key", stale}});
    }
    // Reached by both closed and cancelled rows. Neither was charged, so the client sees one final
    // state with the stored code and message.
    return ok({{"status", "closed"},
               {"can_retry_same_key", false},
               {"code", num(row, "code")},
               {"message", toStd(str(row, "message"))}});
}

ApiReply ClientApi::purchaseCancel(ApiRequest &r)
{
    const QString key = r.params.value(0);
    // Looked up by key alone, so that a key held by another account is found and refused here and
    // does not reach the INSERT below.
    const Json row = m_db.row("SELECT * FROM purchases WHERE idem_key = ?", {key});
    if (!row.is_null() && num(row, "account_id") != r.accountId())
        return envelope(codes::kNotFound, QStringLiteral("购买记录不存在"));
    // The purchase won the race. Answering done, not cancelled, tells the client that the plan was
    // bought and paid for.
    if (!row.is_null() && str(row, "status") == u"done")
        return ok({{"status", "done"}});
    const qint64 now = m_state.nowS();
    // The literal 1006 in the SQL is kPurchaseFailed and must change with it. The empty body_hash
    // stands for a body never seen, which customPurchase() allows for by checking the status
    // before the hash.
    if (row.is_null()) {
        // Remembered, so a late send of this key can no longer charge.
        m_db.run("INSERT INTO purchases(idem_key, account_id, body_hash, status, code, message, response, "
                 "created_at, updated_at) VALUES(?, ?, '', 'cancelled', 1006, '该购买已取消', '{}', ?, ?)",
                 {key, r.accountId(), now, now});
    } else if (str(row, "status") == u"processing") {
        m_db.run("UPDATE purchases SET status = 'cancelled', updated_at = ? WHERE idem_key = ?", {now, key});
    }
    // A row already closed or cancelled is left untouched and also answered as cancelled, so
    // repeating the call does no harm.
    return ok({{"status", "cancelled"}});
}

ApiReply ClientApi::seatUpgradePurchase(ApiRequest &r)
{
    return keyedCharge(r, [this, &r] {
        const Json &a = r.account;
        const int target = int(intField(r.json, "seats").value_or(0));
        if (str(a, "plan_type") != u"ES" || target <= num(a, "seats") || target > kSeatMax)
            return envelope(codes::kBadParameters, QStringLiteral("目标席位数无效"));
        // Priced from the preview's moment, as in seatUpgradePrepareOrder(), so paying by balance
        // and paying directly ask for the same amount.
        const qint64 topup = seatTopupFen(a, target);
        if (intField(r.json, "expected_amount_fen").value_or(-1) != topup)
            return envelope(codes::kPriceChanged, QStringLiteral("套餐价格已更新，请确认后重试"));
        DbTransaction tx(m_db);
        // One statement charges the account, sets the new seats and restarts the term from now, so
        // no state exists in which one is done without the others. The days left are not added to
        // the new expiry, because they were already credited in the top-up.
        if (m_db.run("UPDATE accounts SET balance_fen = balance_fen - ?, seats = ?, plan_name = ?, plan_expire = ? "
                     "WHERE id = ? AND balance_fen >= ?",
                     {topup, qint64(target), customGrant(target).name, m_state.nowS() + kSeatUpgradeDays * 86400,
                      r.accountId(), topup})
            == 0)
            return envelope(codes::kBalanceTooLow, QStringLiteral("余额不足"), Json{{"need_pay", true}});
        // The account row was written directly here and not through applyPlan(), so the
        // subscription revision has to be raised explicitly.
        m_state.bumpSubscriptionRevision(r.accountId());
        tx.commit();
        return ok({{"seats", target}});
    });
}

Json ClientApi::intentRecord(const Json &intent)
{
    const qint64 id = num(intent, "id");
    // Progress is summed from the chunk orders on each call and not kept in the intent, so it
    // cannot drift from them. A chunk counts as paid from payment_received on, even while
    // fulfilment is held back. COALESCE turns the sums of an intent without matching orders into 0
    // where SQL would give NULL.
    const Json sums = m_db.row(
        "SELECT COALESCE(SUM(CASE WHEN status IN ('payment_received', 'fulfilled') THEN amount_fen END), 0) AS paid, "
        "COUNT(CASE WHEN status IN ('payment_received', 'fulfilled') THEN 1 END) AS paid_count, "
        "COALESCE(SUM(CASE WHEN status = 'pending_payment' THEN amount_fen END), 0) AS pending, "
        "COUNT(*) AS created FROM orders WHERE intent_id = ?",
        {id});
    const qint64 target = num(intent, "target_fen");
    const QString status = str(intent, "status");
    return {{"intent_id", id},
            {"shop_id", num(intent, "shop_id")},
            {"shop_name", intent["shop_name"]},
            {"target_amount", yuan(target)},
            {"paid_amount", yuan(num(sums, "paid"))},
            {"remaining_amount", yuan(target - num(sums, "paid"))},
            {"paid_count", num(sums, "paid_count")},
            {"chunks_created", num(sums, "created")},
            {"chunk_count", num(intent, "chunk_count")},
            {"pending_amount", yuan(num(sums, "pending"))},
            {"pay_type", intent["pay_type"]},
            {"status", toStd(status)},
            {"expires_at", num(intent, "expires_at")},
            {"balance_deficit", yuan(num(intent, "deficit_fen"))},
            {"needs_balance_topup", num(intent, "needs_topup") != 0},
            {"needs_manual_intervention", num(intent, "needs_manual") != 0},
            {"is_blocked", status == u"blocked"}};
}

ApiReply ClientApi::startIntent(ApiRequest &r, const QString &kind, int shopId, int seats, const QString &name,
                                qint64 amountFen, const QString &payType)
{
    if (!directPayType(payType))
        return envelope(codes::kBadParameters, QStringLiteral("分笔支付仅支持支付宝或微信"));
    if (amountFen <= kSplitChunkFen)
        return envelope(codes::kNotAllowed, QStringLiteral("金额未达到分笔支付条件"));
    // An account with an open intent gets that one back, whatever the new request was for, and no
    // order is created. The client has to finish or cancel it first; a blocked intent holds the
    // place as well.
    const Json open = m_db.row("SELECT * FROM intents WHERE account_id = ? AND status IN ('pending', 'blocked')",
                               {r.accountId()});
    if (!open.is_null())
        return ok({{"intent_id", num(open, "id")}, {"next_action", "continue_or_contact_support"}});
    const qint64 now = m_state.nowS();
    // Division rounded up: if the limit were 100000 fen, 250000 fen would give (250000 + 99999) /
    // 100000 = 3 chunks, of 100000, 100000 and 50000. An exact multiple gets no extra chunk.
    const qint64 chunks = (amountFen + kSplitChunkFen - 1) / kSplitChunkFen;
    // The intent and its first chunk are stored together, so a failure between the two does not
    // leave an intent the client was given no order for.
    DbTransaction tx(m_db);
    m_db.run("INSERT INTO intents(account_id, kind, shop_id, seats, shop_name, target_fen, chunk_count, pay_type, "
             "status, created_at, expires_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, 'pending', ?, ?)",
             {r.accountId(), kind, qint64(shopId), qint64(seats), name, amountFen, chunks, payType, now,
              now + kIntentTtlS});
    // Read before newOrder() runs, since that inserts a row of its own and would change the last
    // insert id.
    const qint64 intentId = m_db.lastInsertId();
    const qint64 first = std::min(amountFen, kSplitChunkFen);
    const QString tradeno =
        newOrder(r.accountId(), QStringLiteral("chunk"), shopId, seats, name, first, payType, intentId);
    tx.commit();
    return ok({{"intent_id", intentId},
               {"shop_id", shopId},
               {"target_amount", yuan(amountFen)},
               {"chunk_count", chunks},
               {"pay_type", toStd(payType)},
               {"next_chunk", {{"tradeno", toStd(tradeno)}, {"amount", yuan(first)}, {"index", 1}}},
               {"checkout_path", "/pay/" + toStd(tradeno)}});
}

ApiReply ClientApi::prepareSplit(ApiRequest &r)
{
    const auto plan = shopPlan(int(intField(r.json, "shop_id").value_or(0)));
    if (!plan)
        return envelope(codes::kBadParameters, QStringLiteral("套餐不存在"));
    const auto percent = couponDiscount(textField(r.json, "coupon"));
    if (!percent)
        return envelope(codes::kCouponInvalid, QStringLiteral("优惠码无效"));
    // The discounted price decides whether splitting is allowed. A coupon that brings the amount
    // down to the limit makes startIntent() refuse, and the client then pays by a single order.
    return startIntent(r, QStringLiteral("plan"), plan->id, 0, plan->name, applyDiscount(plan->priceFen, *percent),
                       textField(r.json, "pay_type"));
}

ApiReply ClientApi::customPrepareSplit(ApiRequest &r)
{
    int code = 0;
    QString message;
    // The same quote checks as for a single order, so splitting changes how the amount is paid and
    // not how much it is. The token is not used up.
    const Json quote = quoteFor(r, &code, &message);
    if (code != 0)
        return envelope(code, message);
    const int seats = int(num(quote, "seats"));
    return startIntent(r, QStringLiteral("custom"), kCustomShopBase + seats, seats, customGrant(seats).name,
                       num(quote, "charged_fen"), textField(r.json, "pay_type"));
}

ApiReply ClientApi::seatUpgradePrepareSplit(ApiRequest &r)
{
    const Json &a = r.account;
    const int target = int(intField(r.json, "seats").value_or(0));
    if (str(a, "plan_type") != u"ES" || target <= num(a, "seats") || target > kSeatMax)
        return envelope(codes::kBadParameters, QStringLiteral("目标席位数无效"));
    // The top-up is fixed as the intent's target here. Later chunks are cut from that stored
    // target, so days passing between payments do not change the total.
    const qint64 topup = seatTopupFen(a, target);
    if (intField(r.json, "expected_amount_fen").value_or(-1) != topup)
        return envelope(codes::kPriceChanged, QStringLiteral("套餐价格已更新，请确认后重试"));
    return startIntent(r, QStringLiteral("seat_upgrade"), kCustomShopBase + target, target, customGrant(target).name,
                       topup, textField(r.json, "pay_type"));
}

ApiReply ClientApi::pendingIntent(ApiRequest &r)
{
    // Pending and blocked intents are reported separately, each the newest of its kind, because
    // has_pending refers only to one that can still be paid.
    const Json pending = m_db.row(
        "SELECT * FROM intents WHERE account_id = ? AND status = 'pending' ORDER BY id DESC LIMIT 1", {r.accountId()});
    const Json blocked = m_db.row(
        "SELECT * FROM intents WHERE account_id = ? AND status = 'blocked' ORDER BY id DESC LIMIT 1", {r.accountId()});
    return ok({{"has_pending", !pending.is_null()},
               {"intent", pending.is_null() ? Json(nullptr) : intentRecord(pending)},
               {"blocked_intent", blocked.is_null() ? Json(nullptr) : intentRecord(blocked)}});
}

ApiReply ClientApi::intentStatus(ApiRequest &r)
{
    const Json intent = m_db.row("SELECT * FROM intents WHERE id = ? AND account_id = ?",
                                 {r.params.value(0).toLongLong(), r.accountId()});
    if (intent.is_null())
        return envelope(codes::kNotFound, QStringLiteral("分笔订单不存在"));
    return ok(intentRecord(intent));
}

ApiReply ClientApi::intentNextChunk(ApiRequest &r)
{
    const qint64 id = r.params.value(0).toLongLong();
    const Json intent = m_db.row("SELECT * FROM intents WHERE id = ? AND account_id = ?", {id, r.accountId()});
    if (intent.is_null())
        return envelope(codes::kNotFound, QStringLiteral("分笔订单不存在"));
    if (str(intent, "status") != u"pending")
        return envelope(codes::kNotAllowed, QStringLiteral("该分笔订单当前不能继续支付"));
    // An unpaid chunk is handed out again before a new one is made, so asking repeatedly does not
    // open several payable orders for the same part of the total.
    Json chunk = m_db.row("SELECT * FROM orders WHERE intent_id = ? AND status = 'pending_payment' LIMIT 1", {id});
    if (chunk.is_null()) {
        const Json record = intentRecord(intent);
        // The record holds yuan as a double, so it is rounded back to whole fen here. With 50000
        // fen remaining and a limit of 100000, the last chunk is 50000.
        const qint64 remaining = fenOfYuan(record["remaining_amount"].get<double>());
        if (remaining <= 0)
            return envelope(codes::kNotAllowed, QStringLiteral("已全部支付"));
        const QString tradeno =
            newOrder(r.accountId(), QStringLiteral("chunk"), int(num(intent, "shop_id")), int(num(intent, "seats")),
                     str(intent, "shop_name"), std::min(remaining, kSplitChunkFen), str(intent, "pay_type"), id);
        chunk = m_db.row("SELECT * FROM orders WHERE tradeno = ?", {tradeno});
    }
    const std::string tradeno = chunk["tradeno"].get<std::string>();
    // Counted after a new chunk has been inserted, so the second order created reports index 2.
    // startIntent() reports 1 for the first without counting.
    const qint64 index = m_db.row("SELECT COUNT(*) AS n FROM orders WHERE intent_id = ?", {id})["n"].get<qint64>();
    return ok({{"intent", intentRecord(intent)},
               {"next_chunk", {{"tradeno", tradeno}, {"amount", yuan(num(chunk, "amount_fen"))}, {"index", index}}},
               {"checkout_path", "/pay/" + tradeno}});
}

ApiReply ClientApi::intentCancel(ApiRequest &r)
{
    const qint64 id = r.params.value(0).toLongLong();
    const Json intent = m_db.row("SELECT * FROM intents WHERE id = ? AND account_id = ?", {id, r.accountId()});
    if (intent.is_null())
        return envelope(codes::kNotFound, QStringLiteral("分笔订单不存在"));
    // The threshold of 0.005 yuan is half a fen, which absorbs double rounding while the smallest
    // real payment of 0.01 still blocks the cancellation. An intent that is no longer pending gets
    // the same refusal.
    if (intentRecord(intent)["paid_amount"].get<double>() > 0.005 || str(intent, "status") != u"pending")
        return envelope(codes::kNotAllowed, QStringLiteral("已有支付记录，请联系客服处理"));
    DbTransaction tx(m_db);
    m_db.run("UPDATE intents SET status = 'cancelled' WHERE id = ?", {id});
    // The open chunk is cancelled along with the intent. Left pending, it could still be paid
    // through payOrder() for an intent that no longer exists for the client.
    m_db.run("UPDATE orders SET status = 'cancelled', updated_at = ? WHERE intent_id = ? AND status = 'pending_payment'",
             {m_state.nowS(), id});
    tx.commit();
    return envelope(0, QStringLiteral("订单已取消"));
}

void ClientApi::fulfil(const Json &order)
{
    const QString tradeno = str(order, "tradeno");
    const QString kind = str(order, "kind");
    const qint64 account = num(order, "account_id");
    // A stored switch that makes fulfilment fail: the order ends as fulfill_failed and no plan is
    // granted. A value that is not a boolean counts as off. This function opens no transaction, so
    // payOrder() and setOrderStatus() wrap it in theirs.
    const Json failing = m_db.setting(QStringLiteral("fail_fulfilment"), false);
    if (failing.is_boolean() && failing.get<bool>()) {
        m_db.run("UPDATE orders SET status = 'fulfill_failed', updated_at = ? WHERE tradeno = ?",
                 {m_state.nowS(), tradeno});
        return;
    }
    if (kind == u"plan") {
        if (const auto plan = shopPlan(int(num(order, "shop_id"))))
            m_state.applyPlan(account, grantOf(*plan));
    } else if (kind == u"custom") {
        m_state.applyPlan(account, customGrant(int(num(order, "seats"))));
    } else if (kind == u"seat_upgrade") {
        // No charge here, as the order was paid already. The term runs from the moment of
        // fulfilment, as in the balance route, and the revision is raised by hand for the same
        // reason as there.
        m_db.run("UPDATE accounts SET seats = ?, plan_name = ?, plan_expire = ? WHERE id = ?",
                 {num(order, "seats"), customGrant(int(num(order, "seats"))).name,
                  m_state.nowS() + kSeatUpgradeDays * 86400, account});
        m_state.bumpSubscriptionRevision(account);
    } else if (kind == u"chunk") {
        const Json intent = m_db.row("SELECT * FROM intents WHERE id = ?", {num(order, "intent_id")});
        // Marked before the remainder is worked out, so this chunk counts as paid. That matters
        // when setOrderStatus() comes here with a chunk still awaiting payment.
        m_db.run("UPDATE orders SET status = 'fulfilled', updated_at = ? WHERE tradeno = ?", {m_state.nowS(), tradeno});
        // Nothing is granted until the whole target is paid. Of three chunks, the first two just
        // become fulfilled, and the third brings the remainder below half a fen and triggers the
        // grant.
        if (!intent.is_null() && intentRecord(intent)["remaining_amount"].get<double>() < 0.005) {
            if (str(intent, "kind") == u"plan") {
                if (const auto plan = shopPlan(int(num(intent, "shop_id"))))
                    m_state.applyPlan(account, grantOf(*plan));
            } else {
                m_state.applyPlan(account, customGrant(int(num(intent, "seats"))));
            }
            m_db.run("UPDATE intents SET status = 'fulfilled' WHERE id = ?", {num(intent, "id")});
        }
        // The chunk's own status was written above, so the common update at the end is skipped.
        return;
    }
    m_db.run("UPDATE orders SET status = 'fulfilled', updated_at = ? WHERE tradeno = ?", {m_state.nowS(), tradeno});
}

bool ClientApi::payOrder(const QString &tradeno)
{
    const Json order = m_db.row("SELECT * FROM orders WHERE tradeno = ?", {tradeno});
    // The guard against paying twice: after the first call the status has moved on, so a repeated
    // payment notice returns false and grants nothing more. Cancelled orders are turned away the
    // same way.
    if (order.is_null() || str(order, "status") != u"pending_payment")
        return false;
    DbTransaction tx(m_db);
    m_db.run("UPDATE orders SET status = 'payment_received', updated_at = ? WHERE tradeno = ?",
             {m_state.nowS(), tradeno});
    // While this setting is true, a paid order stops at payment_received. Setting it to fulfilled
    // through setOrderStatus() completes it later. The order passed on was read before the update,
    // which is fine because fulfil() does not look at its status.
    const Json hold = m_db.setting(QStringLiteral("hold_fulfilment"), false);
    if (!(hold.is_boolean() && hold.get<bool>()))
        fulfil(order);
    tx.commit();
    return true;
}

bool ClientApi::setOrderStatus(const QString &tradeno, const QString &status)
{
    const Json order = m_db.row("SELECT * FROM orders WHERE tradeno = ?", {tradeno});
    if (order.is_null())
        return false;
    // This status is carried out and not just written: the plan is granted through fulfil(). The
    // result is true even when the failure switch makes the order end as fulfill_failed.
    if (status == u"fulfilled") {
        DbTransaction tx(m_db);
        fulfil(order);
        tx.commit();
        return true;
    }
    // These statuses are written as they are, with no effect on plan, balance or intent. An
    // unknown status changes nothing and returns false.
    static const QStringList allowed = {QStringLiteral("pending_payment"), QStringLiteral("payment_received"),
                                        QStringLiteral("fulfill_failed"), QStringLiteral("cancelled")};
    if (!allowed.contains(status))
        return false;
    m_db.run("UPDATE orders SET status = ?, updated_at = ? WHERE tradeno = ?", {status, m_state.nowS(), tradeno});
    return true;
}

} // namespace bw::service
