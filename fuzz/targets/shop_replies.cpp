// The shop's replies from the service: every reader of a shop record, over
// the whole input and over its "data" member. A reader may refuse a reply
// only with its own decode failure, and every amount it reads is whole fen
// whose written form reads back as the same amount.

#include "models/values/money.h"
#include "shop/shop_decode.h"
#include "shop/shop_service.h"
#include "support/fuzz_support.h"

#include <string>

namespace {

using namespace bw;

// Takes an amount through both written forms and back. Once the sign is gone, the shown text has
// to parse as a bare JSON number, so a grouping comma, as in 1,234, would fail the check, and so
// would a minus put before the sign.
void checkFen(Fen fen)
{
    QString shown = formatYuan(fen);
    BW_FUZZ_CHECK(shown.startsWith(QStringLiteral("¥")));
    // The sign is one UTF-16 unit, so removing one character leaves just the number.
    shown.remove(0, 1);
    const Json back = Json::parse(shown.toStdString(), nullptr, false);
    BW_FUZZ_CHECK(!back.is_discarded());
    BW_FUZZ_CHECK(fenFromYuanJson(back) == fen);
    BW_FUZZ_CHECK(fenFromYuanJson(yuanJson(fen)) == fen);
}

// Swallows ShopDecodeError and nothing else. Any other exception, such as a JSON type error from a
// decoder, leaves the fuzz target uncaught and ends the run as a finding.
template <typename F>
void decoding(F decode)
{
    try {
        decode();
    } catch (const ShopDecodeError &) {
        // The typed refusal of a reply the shop cannot read.
    }
}

// Each throwing reader gets its own decoding call, so a refusal by one does not keep the later
// ones from seeing the same value. Readers called outside decoding may not throw at all, not even
// the typed refusal.
void readAll(const Json &value)
{
    if (const auto fen = fenFromYuanJson(value))
        checkFen(*fen);
    decoding([&] {
        const ShopCatalog c = decodeShopCatalog(value);
        for (const PlanCategory &category : c.categories)
            for (const Plan &p : category.plans) {
                checkFen(p.price);
                checkFen(p.originalPrice);
            }
        checkFen(c.userSummary.balance);
    });
    decoding([&] {
        const UpgradeInfo u = decodeUpgradeInfo(value);
        checkFen(u.remainingValue);
        for (const UpgradePlan &p : u.upgradePlans) {
            checkFen(p.upgradeAmount);
            checkFen(p.originalPrice);
        }
    });
    decoding([&] {
        const CustomPlanConfig c = decodeCustomPlanConfig(value);
        for (const SeatPriceTier &t : c.priceTable)
            BW_FUZZ_CHECK(t.seats > 0 && t.priceFen > 0);
        for (qint64 id : c.replicaShopIds)
            BW_FUZZ_CHECK(id > 0);
        (void)isUsable(c);
    });
    decoding([&] { (void)decodeCustomPlanQuote(value); });
    decoding([&] { (void)decodeCustomCouponCheck(value); });
    decoding([&] { (void)decodeExpiryNotice(value); });
    (void)decodePaymentOptions(value);
    if (const auto preview = decodeSeatUpgradePreview(value))
        (void)isValid(*preview);
    decoding([&] { checkFen(couponCheckFromEnvelope(0, QString(), value).finalPrice); });
    decoding([&] { (void)trafficWarningFromEnvelope(0, value); });
    decoding([&] { (void)orderStatusFromEnvelope(0, value); });
    decoding([&] { checkFen(preparedOrderFromData(value).amount); });
    // A false answer promises a string member "tradeno". Both at and get throw without one, and
    // nothing here catches that.
    if (!unfollowableTradeNo(value))
        BW_FUZZ_CHECK(isPathSafeTradeNo(fromStd(value.at("tradeno").get<std::string>())));
    decoding([&] {
        const PreparedOrder failed = failedPreparedOrder(QString(), value, true);
        if (failed.actualAmount)
            checkFen(*failed.actualAmount);
    });
    (void)balancePurchaseFromEnvelope(1021, QString(), value);
    (void)isTerminalPersisted(shopCallResultFromEnvelope(1006, QString(), value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Json value = Json::parse(std::string(reinterpret_cast<const char *>(data), size), nullptr, false);
    if (value.is_discarded())
        return 0;
    readAll(value);
    // Goes one level down only: for {"data":{"data":1}} the whole object and {"data":1} are read,
    // the inner 1 is not.
    if (value.is_object())
        if (const auto it = value.find("data"); it != value.end())
            readAll(*it);
    return 0;
}
