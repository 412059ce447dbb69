/*
 * Turns the JSON of the service's replies into the shop's records. The small readers of shop_read
 * look up one key, check its kind, and give the value, a fallback for an absent or null key, or a
 * ShopDecodeError. The record decoders are built from them and mostly let that exception pass, so
 * one wrong field fails the whole record, except where a row is filtered or a field is read
 * leniently. Several of the envelope functions settle a failed reply by its code before they look
 * at the data. Nothing is remembered between calls; the only statics are constant empty values
 * handed out by reference.
 */
#include "shop/shop_decode.h"

#include <cmath>
#include <limits>
#include <string>

namespace bw {

// The conversion itself is fenFromYuanJson's. Its empty answer becomes an exception that carries
// the key, so the message tells which field of a large reply did not read.
Fen fenFromYuan(const Json &value, const char *key)
{
    if (const auto fen = fenFromYuanJson(value))
        return *fen;
    throw ShopDecodeError(std::string("\"") + key + "\" is not an amount of yuan");
}

namespace shop_read {

namespace {

// As it never returns, the readers can use their value right after the check without an else
// branch.
[[noreturn]] void wrongKind(const char *key, const char *kind)
{
    throw ShopDecodeError(std::string("\"") + key + "\" is not " + kind);
}

// A number truncated toward zero; nothing when it does not fit.
std::optional<qint64> truncated(const Json &v)
{
    // Unsigned comes first because the library's is_number_integer also holds for unsigned
    // numbers. Without this branch a value above 2^63-1 would wrap to a negative one in
    // get<qint64>.
    if (v.is_number_unsigned()) {
        const auto u = v.get<quint64>();
        return u > quint64(std::numeric_limits<qint64>::max()) ? std::nullopt : std::optional<qint64>(qint64(u));
    }
    if (v.is_number_integer())
        return v.get<qint64>();
    if (!v.is_number_float())
        return std::nullopt;
    // 12.9 becomes 12 and -12.9 becomes -12. The range test must stand before the cast below,
    // since casting NaN, an infinity or a too large double to qint64 is undefined.
    const double d = std::trunc(v.get<double>());
    // 2^63 itself is out of range; every double below it in magnitude fits.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        return std::nullopt;
    return qint64(d);
}

} // namespace

// Hands back its own argument, so a caller can check and bind in one line; the reference lives no
// longer than the document passed in.
const Json &object(const Json &value, const char *what)
{
    if (!value.is_object())
        throw ShopDecodeError(std::string(what) + " is not an object");
    return value;
}

// The pointer leads into object and holds only while that document stays alive and unchanged.
// Absent and null are one case here; a reader that has to tell them apart, as for "class", uses
// find itself.
const Json *present(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Stricter than wholeNumber: 30.0 is a float to the JSON library and throws here, where
// wholeNumber reads 30. The fallback serves an absent or null key only, never a wrong kind.
qint64 integer(const Json &object, const char *key, qint64 fallback)
{
    const Json *v = present(object, key);
    if (!v)
        return fallback;
    if (!v->is_number_integer())
        wrongKind(key, "an integer");
    // For an integer there is no fraction to cut, so this is purely the range check; only an
    // unsigned value above 2^63-1 comes back empty.
    const auto out = truncated(*v);
    if (!out)
        wrongKind(key, "an integer in range");
    return *out;
}

// Takes floats as well and cuts the fraction, so 5.9 reads as 5. A number outside the range of
// qint64 throws instead of being clamped.
qint64 wholeNumber(const Json &object, const char *key, qint64 fallback)
{
    const Json *v = present(object, key);
    if (!v)
        return fallback;
    if (!v->is_number())
        wrongKind(key, "a number");
    const auto out = truncated(*v);
    if (!out)
        wrongKind(key, "a number in range");
    return *out;
}

// Integers are accepted and widened, so 12 reads as 12.0; a text such as "12" throws.
double decimal(const Json &object, const char *key, double fallback)
{
    const Json *v = present(object, key);
    if (!v)
        return fallback;
    if (!v->is_number())
        wrongKind(key, "a number");
    return v->get<double>();
}

// The JSON value is in yuan but the fallback is already in fen, so a default of one yuan has to be
// passed as 100.
Fen yuan(const Json &object, const char *key, Fen fallback)
{
    const Json *v = present(object, key);
    return v ? fenFromYuan(*v, key) : fallback;
}

// An empty text is a value: "" comes back empty and does not bring in the fallback.
QString text(const Json &object, const char *key, const QString &fallback)
{
    const Json *v = present(object, key);
    if (!v)
        return fallback;
    if (!v->is_string())
        wrongKind(key, "a text");
    return fromStd(v->get<std::string>());
}

// Strict about the kind: 0, 1 and "true" throw. Use trueOnly or lenientBool where such replies
// must not fail the record.
bool flag(const Json &object, const char *key, bool fallback)
{
    const Json *v = present(object, key);
    if (!v)
        return fallback;
    if (!v->is_boolean())
        wrongKind(key, "a boolean");
    return v->get<bool>();
}

// Does not throw on a wrong kind: absent, null, 1 and "true" all read as false, so what it
// switches on stays off until a real boolean true arrives.
bool trueOnly(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

} // namespace shop_read

using namespace shop_read;

namespace {

// An absent list is the shared static empty one, which outlives the callers, so they can loop over
// the reference without a null check.
const Json &list(const Json &object, const char *key)
{
    static const Json empty = Json::array();
    const Json *v = present(object, key);
    if (!v)
        return empty;
    if (!v->is_array())
        throw ShopDecodeError(std::string("\"") + key + "\" is not a list");
    return *v;
}

// An absent sub-object reads as an empty one, so its decoder still runs and sets its own defaults:
// a catalogue without "upsell" still gets planDays 365.
const Json &member(const Json &object, const char *key)
{
    static const Json empty = Json::object();
    const Json *v = present(object, key);
    if (!v)
        return empty;
    if (!v->is_object())
        throw ShopDecodeError(std::string("\"") + key + "\" is not an object");
    return *v;
}

// Lenient, unlike text: a wrong kind gives an empty string. A category with an unreadable label
// thus keeps its plans, and shopTabLabel passes over the empty label.
QString trimmedTextOrEmpty(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? fromStd(it->get<std::string>()).trimmed() : QString();
}

// Keeps the order and any duplicates. One element that is not an object, or that decode refuses,
// throws out of the loop and fails the whole list, in contrast to the price table of the custom
// plan.
template <typename T, typename F>
QList<T> elements(const Json &array, const char *what, F decode)
{
    QList<T> out;
    for (const Json &e : array)
        out.append(decode(shop_read::object(e, what)));
    return out;
}

// The required keys are tested before anything is read, because the readers would otherwise
// quietly put 0 or an empty text in their place. A null counts as missing.
Plan decodePlan(const Json &o)
{
    Plan p;
    if (!present(o, "id"))
        throw ShopDecodeError("a plan without \"id\"");
    if (!present(o, "name"))
        throw ShopDecodeError("a plan without \"name\"");
    if (!present(o, "price"))
        throw ShopDecodeError("a plan without \"price\"");
    p.id = integer(o, "id", 0);
    p.name = text(o, "name");
    p.price = yuan(o, "price", 0);
    // Needs p.price read first. Without an original price the two are equal, and planCardOf then
    // shows no second price, as it asks for originalPrice > price.
    p.originalPrice = yuan(o, "original_price", p.price);
    p.transferGb = integer(o, "transfer_gb", 0);
    p.durationDays = integer(o, "duration_days", 0);
    p.userClass = integer(o, "user_class", 0);
    p.description = text(o, "description");
    p.discountTag = text(o, "discount_tag");
    p.isRecommended = flag(o, "is_recommended");
    p.isLegacy = flag(o, "is_legacy");
    p.planType = text(o, "plan_type", QStringLiteral("P"));
    // The default covers only an absent or null key; an empty text stays empty here, and
    // plansForTab counts it as "personal" later.
    p.category = text(o, "category", QStringLiteral("personal"));
    return p;
}

PlanCategory decodeCategory(const Json &o)
{
    PlanCategory c;
    c.key = trimmedTextOrEmpty(o, "key");
    c.tabLabel = trimmedTextOrEmpty(o, "tab_label");
    c.plans = elements<Plan>(list(o, "plans"), "a plan", decodePlan);
    return c;
}

UpsellRules decodeUpsell(const Json &o)
{
    UpsellRules u;
    u.enabled = flag(o, "enabled");
    u.qualified = flag(o, "qualified");
    // Only the list itself is checked at this point, not the kind of its elements.
    u.rules = list(o, "rules");
    u.userClass = integer(o, "user_class", 0);
    u.downgradeWarn = flag(o, "downgrade_warn");
    u.downgradeText = text(o, "downgrade_text");
    u.midtierText = text(o, "midtier_text");
    u.promoEnabled = flag(o, "promo_enabled");
    u.promoName = text(o, "promo_name");
    u.promoCoupon = text(o, "promo_coupon");
    u.promoCouponNote = text(o, "promo_coupon_note");
    u.planDays = integer(o, "plan_days", 365);
    return u;
}

MarketingPoint decodeMarketingPoint(const Json &o)
{
    return {text(o, "label"), text(o, "desc"), flag(o, "is_highlighted")};
}

// A boolean itself; a number not 0; a text "1"/"true" or "0"/"false" after
// trimming and lower-casing; anything else nothing.
std::optional<bool> lenientBool(const Json &v)
{
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0;
    if (v.is_string()) {
        // Trimming and lower-casing let " TRUE " read as true.
        const QString s = fromStd(v.get<std::string>()).trimmed().toLower();
        if (s == u"1" || s == u"true")
            return true;
        if (s == u"0" || s == u"false")
            return false;
    }
    // Nothing is kept apart from false: for "yes" or null the caller puts in its own default.
    return std::nullopt;
}

// Strict except for "has_bought". The plan type and the class have to be read before the default
// for "has_bought" is worked out from them.
ShopUserSummary decodeUserSummary(const Json &o)
{
    ShopUserSummary s;
    s.planName = text(o, "plan_name");
    s.planType = text(o, "plan_type");
    // Three cases: a missing key gives -1, a null gives 0, and a value is read as an integer.
    // planSummaryInputOf relies on the difference: it derives a class for -1 but takes 0 as it
    // stands.
    const auto classIt = o.find("class");
    if (classIt == o.end())
        s.userClass = -1;
    else if (classIt->is_null())
        s.userClass = 0;
    else
        s.userClass = integer(o, "class", 0);
    s.planExpire = integer(o, "plan_expire", 0);
    s.expireSeconds = integer(o, "expire_seconds", 0);
    // Type "P" or no type with class 3 or above counts as bought; "ES" with class 5 does not. A
    // missing class is -1 and so never does.
    const bool byDefault = (s.planType == u"P" || s.planType.isEmpty()) && s.userClass >= 3;
    const auto bought = o.find("has_bought");
    // The default serves both a missing key and a value lenientBool cannot read.
    s.hasBought = bought != o.end() ? lenientBool(*bought).value_or(byDefault) : byDefault;
    s.accountStatus = text(o, "account_status", QStringLiteral("active"));
    s.balance = yuan(o, "balance", 0);
    s.classExpireDays = integer(o, "class_expire_days", 0);
    s.trafficUsedGb = decimal(o, "traffic_used_gb", 0);
    s.trafficTotalGb = decimal(o, "traffic_total_gb", 0);
    s.isUnlimited = flag(o, "is_unlimited");
    return s;
}

UpgradePlan decodeUpgradePlan(const Json &o)
{
    UpgradePlan p;
    p.name = text(o, "name");
    p.upgradeAmount = yuan(o, "upgrade_amount", 0);
    p.key = text(o, "key");
    p.shopId = integer(o, "shop_id", 0);
    // A null "original_price" counts as absent and "price" is read instead, but an
    // "original_price" of 0 stands.
    p.originalPrice = present(o, "original_price") ? yuan(o, "original_price", 0) : yuan(o, "price", 0);
    p.durationLabel = text(o, "duration_label");
    p.desc = text(o, "desc");
    p.hot = flag(o, "hot");
    // Anything but a boolean leaves the record's initial value in place and does not fail the
    // offer.
    const auto strike = o.find("should_strikethrough");
    if (strike != o.end() && strike->is_boolean())
        p.shouldStrikethrough = strike->get<bool>();
    return p;
}

// Gives nothing for a row that is no object, does not read or has no positive seats and price, so
// the caller can simply skip it.
std::optional<SeatPriceTier> decodeTier(const Json &e)
{
    if (!e.is_object())
        return std::nullopt;
    try {
        SeatPriceTier t;
        t.seats = wholeNumber(e, "seats", 0);
        t.priceFen = wholeNumber(e, "price_fen", 0);
        t.priceText = text(e, "price_text");
        t.tier = text(e, "tier");
        // 0 is also the fallback of both fields, so this drops incomplete rows too: {"seats": 5}
        // has priceFen 0 and goes. Seats of 0.5 are cut to 0 and go as well.
        if (t.seats <= 0 || t.priceFen <= 0)
            return std::nullopt;
        return t;
    } catch (const ShopDecodeError &) {
        // A row it cannot read is left out; the rest of the table stands.
        return std::nullopt;
    }
}

// Absent or null 0; a number truncated; anything else its text parsed as a
// decimal integer, 0 when that fails.
qint64 lenientInt(const Json &object, const char *key)
{
    const Json *v = present(object, key);
    if (!v)
        return 0;
    if (v->is_number()) {
        try {
            // The kind is already known to be a number, so the only failure left to catch is one
            // out of range.
            return wholeNumber(object, key, 0);
        } catch (const ShopDecodeError &) {
            return 0;
        }
    }
    bool ok = false;
    // "12" gives 12, while "12.5" and "abc" give 0. Other kinds are parsed from their JSON text:
    // true becomes "true" and so 0.
    const qint64 parsed = (v->is_string() ? fromStd(v->get<std::string>()) : fromStd(v->dump())).toLongLong(&ok, 10);
    return ok ? parsed : 0;
}

// A value that is no text is given as its JSON text, so a price sent as the number 12.5 still
// shows as "12.5".
QString lenientText(const Json &object, const char *key)
{
    const Json *v = present(object, key);
    if (!v)
        return {};
    return v->is_string() ? fromStd(v->get<std::string>()) : fromStd(v->dump());
}

} // namespace

// An empty object decodes to empty lists and defaults. A wrong kind in a strictly read field
// throws, and no partly filled catalogue is returned.
ShopCatalog decodeShopCatalog(const Json &data)
{
    const Json &o = shop_read::object(data, "the catalogue");
    ShopCatalog c;
    c.categories = elements<PlanCategory>(list(o, "categories"), "a category", decodeCategory);
    c.upsell = decodeUpsell(member(o, "upsell"));
    const Json &marketing = member(o, "marketing");
    c.marketing.levelDisplay =
        elements<MarketingPoint>(list(marketing, "level_display"), "a marketing point", decodeMarketingPoint);
    c.marketing.compareUrl = text(marketing, "compare_url");
    c.userSummary = decodeUserSummary(member(o, "user_summary"));
    c.balancePurchaseEnabled = flag(o, "balance_purchase_enabled");
    return c;
}

// Takes two shapes: a bare boolean, which shows a notice without level or message, and an object.
// Other kinds, null included, mean not shown, but the fields inside an object are strict and can
// throw.
ExpiryNotice decodeExpiryNotice(const Json &value)
{
    if (!value.is_object())
        return {value.is_boolean() && value.get<bool>(), {}, {}};
    return {flag(value, "show"), text(value, "level"), text(value, "message")};
}

UpgradeInfo decodeUpgradeInfo(const Json &data)
{
    const Json &o = shop_read::object(data, "the upgrade offers");
    UpgradeInfo u;
    u.upgradePlans = elements<UpgradePlan>(list(o, "upgrade_plans"), "an upgrade plan", decodeUpgradePlan);
    u.hasUpgrade = flag(o, "has_upgrade");
    u.canUpgrade = flag(o, "can_upgrade");
    u.remainingValue = yuan(o, "remaining_value", 0);
    // A default-built Json is null, which decodeExpiryNotice reads as a notice not shown, so a
    // missing key needs no case of its own.
    static const Json absent;
    const auto notice = [&o](const char *key) {
        const auto it = o.find(key);
        return decodeExpiryNotice(it == o.end() ? absent : *it);
    };
    u.expireWarning = notice("expire_warning");
    u.trafficWarning = notice("traffic_warning");
    u.pricingVersion = integer(o, "pricing_version", 0);
    return u;
}

// Mixes three modes: the two switches are on only for a real true, the numbers are strict and fail
// the record, and the lists drop what they cannot read and keep the rest.
CustomPlanConfig decodeCustomPlanConfig(const Json &data)
{
    const Json &o = shop_read::object(data, "the custom plan configuration");
    CustomPlanConfig c;
    c.enabled = trueOnly(o, "enabled");
    c.customEnabled = trueOnly(o, "custom_enabled");
    c.seatMin = wholeNumber(o, "seat_min", 0);
    c.seatMax = wholeNumber(o, "seat_max", 0);
    // A "price_table" of another kind is passed over like an absent one; the list helper would
    // throw here.
    if (const auto it = o.find("price_table"); it != o.end() && it->is_array())
        for (const Json &e : *it)
            if (auto tier = decodeTier(e))
                c.priceTable.append(*tier);
    if (const auto it = o.find("replica_shop_ids"); it != o.end() && it->is_array())
        for (const Json &e : *it) {
            // wholeNumber reads by key, so the bare element is wrapped in a one-key object to get
            // the same truncation and range check.
            const Json one = Json{{"v", e}};
            qint64 id = -1;
            if (e.is_number()) {
                try {
                    id = wholeNumber(one, "v", -1);
                } catch (const ShopDecodeError &) {
                    id = -1;
                }
            }
            // -1 stands for every element that did not read, so this one test drops those along
            // with 0 and negative ids: [7, "8", 0, 9.0] leaves 7 and 9.
            if (id > 0)
                c.replicaShopIds.append(id);
        }
    if (const auto it = o.find("benefits"); it != o.end() && it->is_array())
        for (const Json &e : *it)
            if (e.is_string()) {
                const QString benefit = fromStd(e.get<std::string>());
                // Trimmed only for the test: a blank entry is dropped, while a kept one retains
                // its outer spaces.
                if (!benefit.trimmed().isEmpty())
                    c.benefits.append(benefit);
            }
    c.splitThresholdFen = wholeNumber(o, "split_threshold_fen", 0);
    return c;
}

std::optional<PaymentOptions> decodePaymentOptions(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto b = value.find("balance");
    const auto d = value.find("direct");
    const auto s = value.find("split");
    // The end tests must precede the dereferences. One bad key drops the other two as well, so an
    // unreadable set stays distinct from three times false.
    if (b == value.end() || d == value.end() || s == value.end() || !b->is_boolean() || !d->is_boolean() ||
        !s->is_boolean())
        return std::nullopt;
    return PaymentOptions{b->get<bool>(), d->get<bool>(), s->get<bool>()};
}

namespace {

// A missing and an unreadable set both give nothing without throwing, so the quote, preview or
// coupon around it still decodes.
std::optional<PaymentOptions> paymentOptionsOf(const Json &o)
{
    const auto it = o.find("payment_options");
    return it == o.end() ? std::nullopt : decodePaymentOptions(*it);
}

} // namespace

// Missing numbers read as 0, except the least seat count, which reads as 1. A wrong kind throws,
// "payment_options" aside.
CustomPlanQuote decodeCustomPlanQuote(const Json &data)
{
    const Json &o = shop_read::object(data, "the seat quote");
    CustomPlanQuote q;
    q.shopId = wholeNumber(o, "shop_id", 0);
    q.seats = wholeNumber(o, "seats", 0);
    q.priceFen = wholeNumber(o, "price_fen", 0);
    q.name = text(o, "name");
    q.transitionType = seatTransitionFromText(text(o, "transition_type").toStdString());
    q.forfeitedDays = wholeNumber(o, "forfeited_days", 0);
    q.transitionToken = text(o, "transition_token");
    q.noticeMessage = text(o, "notice_message");
    q.minAllowedSeats = wholeNumber(o, "min_allowed_seats", 1);
    q.devicePerSeat = wholeNumber(o, "device_per_seat", 0);
    q.totalDevices = wholeNumber(o, "total_devices", 0);
    q.expireDays = wholeNumber(o, "expire_days", 0);
    q.quoteExpireIn = wholeNumber(o, "quote_expire_in", 0);
    q.paymentOptions = paymentOptionsOf(o);
    return q;
}

// Once both inner objects are there, a field that does not read becomes 0 or an empty text and
// fails nothing. probeSeatUpgrade therefore puts the result through isValid before it uses it.
std::optional<SeatUpgradePreview> decodeSeatUpgradePreview(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto current = value.find("current");
    const auto target = value.find("target");
    if (current == value.end() || target == value.end() || !current->is_object() || !target->is_object())
        return std::nullopt;
    SeatUpgradePreview p;
    p.currentSeats = lenientInt(*current, "seats");
    p.targetSeats = lenientInt(*target, "seats");
    p.targetPriceText = lenientText(*target, "price_text");
    p.topupFen = lenientInt(value, "topup_fen");
    p.topupText = lenientText(value, "topup_text");
    p.creditText = lenientText(value, "credit_text");
    p.remainingDays = lenientInt(value, "remaining_days");
    p.seatMin = lenientInt(value, "seat_min");
    p.seatMax = lenientInt(value, "seat_max");
    p.paymentOptions = paymentOptionsOf(value);
    return p;
}

// Without a boolean true in "valid" the coupon counts as refused, while an amount of the wrong
// kind still throws.
CustomCouponCheck decodeCustomCouponCheck(const Json &data)
{
    const Json &o = shop_read::object(data, "the coupon check");
    CustomCouponCheck c;
    c.valid = trueOnly(o, "valid");
    c.originalPriceFen = wholeNumber(o, "original_price_fen", 0);
    c.chargedAmountFen = wholeNumber(o, "charged_amount_fen", 0);
    c.message = text(o, "message");
    c.paymentOptions = paymentOptionsOf(o);
    return c;
}

// A failed code or missing data gives a refusal with the service's message, and the data is not
// read. A success without a final price is refused with a text of its own. Data that is no object
// throws.
CouponCheck couponCheckFromEnvelope(int code, const QString &message, const std::optional<Json> &data)
{
    if (code != 0 || !data)
        return {false, message, 0, 0};
    const Json &o = shop_read::object(*data, "the coupon check");
    // Without the price it leads to, a valid coupon would read as free.
    if (!shop_read::present(o, "final_price"))
        return {false, QStringLiteral("优惠码校验失败"), 0, 0};
    // The price is sent in yuan and kept in fen, so 88.5 becomes 8850. A final price of 0 that is
    // really there passes as valid.
    return {true, QString(), wholeNumber(o, "discount_percent", 0), yuan(o, "final_price", 0)};
}

// A failed check gives the default record and not an error; only a successful reply with data is
// decoded, and that can throw.
TrafficWarning trafficWarningFromEnvelope(int code, const std::optional<Json> &data)
{
    if (code != 0 || !data)
        return {};
    const Json &o = shop_read::object(*data, "the traffic check");
    return {flag(o, "show_warn"), decimal(o, "display_usage_gb", 0), wholeNumber(o, "target_bandwidth_gb", 0),
            wholeNumber(o, "estimated_days", 30)};
}

// The code alone decides success, and the data is not looked at then. A failure also records
// whether payment is needed and whether its code leaves open if the charge went through.
BalancePurchaseResult balancePurchaseFromEnvelope(int code, const QString &message, const std::optional<Json> &data)
{
    if (code == 0)
        return {true, QString(), false};
    const bool needPay = data && data->is_object() && trueOnly(*data, "need_pay");
    return {false, message, needPay, isUnknownChargeOutcome(code)};
}

// A failed query gives the default record, while a successful reply without "status" reads as
// still waiting for payment.
OrderStatus orderStatusFromEnvelope(int code, const std::optional<Json> &data)
{
    if (code != 0 || !data)
        return {};
    const Json &o = shop_read::object(*data, "the order status");
    return {text(o, "status", QStringLiteral("pending_payment")), text(o, "plan_name")};
}

// Code and message pass through unchanged, and object data is kept for a failed code too. A list
// or a text is dropped, so a caller that finds data can take it for an object.
ShopCallResult shopCallResultFromEnvelope(int code, const QString &message, const std::optional<Json> &data)
{
    ShopCallResult r;
    r.code = code;
    r.message = message;
    if (data && data->is_object())
        r.data = *data;
    return r;
}

PreparedOrder failedPreparedOrder(const QString &message, const std::optional<Json> &data, bool upgrade)
{
    PreparedOrder p;
    p.message = message;
    // Outside an upgrade the data is ignored even when it is there. A "code" that is no text is
    // skipped.
    if (upgrade && data && data->is_object()) {
        if (const auto it = data->find("code"); it != data->end() && it->is_string())
            p.errorCode = fromStd(it->get<std::string>());
        // An amount that does not read is no new price to offer: the failure stands as it is.
        if (const Json *amount = present(*data, "actual_amount"))
            p.actualAmount = fenFromYuanJson(*amount);
    }
    return p;
}

PreparedOrder preparedOrderFromData(const Json &data)
{
    const Json &o = shop_read::object(data, "the prepared order");
    PreparedOrder p;
    // Can be set up front: a field of the wrong kind throws before p is returned, so no half-read
    // order leaves here marked ok. Missing keys give empty texts and an amount of 0.
    p.ok = true;
    p.tradeno = text(o, "tradeno");
    p.amount = yuan(o, "amount", 0);
    p.planName = text(o, "plan_name");
    return p;
}

} // namespace bw
