#pragma once

// The shop's readers of the service's replies. Each strict reader throws
// ShopDecodeError when a key it requires is missing or a key holds the wrong
// kind of value; the lenient ones fall back to their defaults and never throw.
// Those built from a whole envelope take its code, message and data.

#include "models/records/shop_records.h"
#include "platform/json.h"
#include "models/values/money.h"

#include <stdexcept>

#include <QString>

#include <optional>

namespace bw {

// A reply the shop's decoders cannot read; the whole record fails.
class ShopDecodeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// fenFromYuanJson, or ShopDecodeError naming key.
Fen fenFromYuan(const Json &value, const char *key);

ShopCatalog decodeShopCatalog(const Json &data);
UpgradeInfo decodeUpgradeInfo(const Json &data);
CustomPlanConfig decodeCustomPlanConfig(const Json &data);
CustomPlanQuote decodeCustomPlanQuote(const Json &data);
ExpiryNotice decodeExpiryNotice(const Json &value);
// Nothing unless value is an object whose "balance", "direct" and "split" are all booleans.
std::optional<PaymentOptions> decodePaymentOptions(const Json &value);
// Nothing unless value is an object whose "current" and "target" are objects.
std::optional<SeatUpgradePreview> decodeSeatUpgradePreview(const Json &value);
CustomCouponCheck decodeCustomCouponCheck(const Json &data);

CouponCheck couponCheckFromEnvelope(int code, const QString &message, const std::optional<Json> &data);
TrafficWarning trafficWarningFromEnvelope(int code, const std::optional<Json> &data);
BalancePurchaseResult balancePurchaseFromEnvelope(int code, const QString &message, const std::optional<Json> &data);
OrderStatus orderStatusFromEnvelope(int code, const std::optional<Json> &data);
ShopCallResult shopCallResultFromEnvelope(int code, const QString &message, const std::optional<Json> &data);
// The failed preparation: the envelope's message, nothing else but, for an
// upgrade, the data's "code" text and "actual_amount".
PreparedOrder failedPreparedOrder(const QString &message, const std::optional<Json> &data, bool upgrade);
// A successful preparation's data; checkoutUrl is the caller's to set.
PreparedOrder preparedOrderFromData(const Json &data);

// The reading modes, for the records decoded elsewhere in the shop.
namespace shop_read {
// Throws unless value is an object.
const Json &object(const Json &value, const char *what);
// Absent or null gives nothing.
const Json *present(const Json &object, const char *key);
qint64 integer(const Json &object, const char *key, qint64 fallback);
qint64 wholeNumber(const Json &object, const char *key, qint64 fallback);
double decimal(const Json &object, const char *key, double fallback);
Fen yuan(const Json &object, const char *key, Fen fallback);
QString text(const Json &object, const char *key, const QString &fallback = {});
bool flag(const Json &object, const char *key, bool fallback = false);
bool trueOnly(const Json &object, const char *key);
} // namespace shop_read

} // namespace bw
