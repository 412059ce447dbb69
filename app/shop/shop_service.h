#pragma once

// The shop's calls of the client API and the orders paid on an outside
// payment page. ShopService ("[ShopService]") holds no state of its own;
// EnterpriseSeatService ("[EnterpriseSeat]") only the time of its last failed
// configuration fetch. Bodies are written in the order the service reads
// them; amounts go out as fen, or as decimal yuan where the service wants yuan.

#include "models/records/shop_records.h"
#include "platform/clock.h"
#include "platform/json.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

inline constexpr const char *kPendingOrderTradenoKey = "pending_order_tradeno";
inline constexpr const char *kPendingOrderCreatedAtKey = "pending_order_created_at";
inline constexpr const char *kPendingOrderSiteKey = "pending_order_site";
inline constexpr const char *kPendingOrderUidKey = "pending_order_uid";
inline constexpr qint64 kPendingOrderFreshMs = 30 * 60 * 1000;
inline constexpr qint64 kConfigRetryPauseMs = 600 * 1000;

// The payment page of a preparation's data: "https://" + the working domain +
// "checkout_path" (with a leading "/"); empty without a path or a usable domain.
QString buildCheckoutUrl(const Json &data);

// A trade number that may stand as one segment of a request path: letters,
// digits, "-", "_" and ".", not dots only, at most 128 long. Anything else is
// never sent, so a reply cannot steer a later request to another path.
bool isPathSafeTradeNo(const QString &tradeno);

// Why the trade number of a prepared order's data cannot be followed (absent,
// not a text, empty, or no plain path segment); nothing when it can. Without
// one the waiting page would poll for nothing until it gives up.
std::optional<QString> unfollowableTradeNo(const Json &data);

// The id of a cached user record as a whole number; 0 without one.
qint64 userIdOfRecord(const std::optional<Json> &user);

struct PendingOrder
{
    QString tradeno;
    std::optional<qint64> createdAt;
    bool operator==(const PendingOrder &) const = default;
};

// A running order-status poll; destroying it stops the poll at once.
class OrderStatusPoll
{
public:
    virtual ~OrderStatusPoll() = default;
};

class ShopService final
{
public:
    static ShopService &instance();

    // Nothing when the code is not 0 or there is no data; a reply that does
    // not decode throws ShopDecodeError.
    QCoro::Task<std::optional<ShopCatalog>> fetchPlans();
    QCoro::Task<std::optional<UpgradeInfo>> fetchUpgradeInfo();
    QCoro::Task<PreparedOrder> prepareOrder(qint64 shopId, QString payType, QString coupon);
    // idempotencyKey: the same for a resend of the same request (unsettled_charges.h).
    QCoro::Task<BalancePurchaseResult> purchaseWithBalance(qint64 shopId, QString coupon, QString idempotencyKey);
    QCoro::Task<TrafficWarning> checkTrafficWarn(qint64 shopId);
    // quotedAmount: the upgrade price the user saw.
    QCoro::Task<PreparedOrder> prepareUpgradeOrder(QString targetKey, QString payType, QString coupon, Fen quotedAmount);
    QCoro::Task<CouponCheck> checkCoupon(QString coupon, qint64 shopId);
    // These never throw: a failure is the failed ShopCallResult and a log line.
    QCoro::Task<ShopCallResult> prepareCustomOrder(qint64 shopId, QString payType, QString coupon,
                                                   QString transitionToken, Fen expectedAmountFen);
    QCoro::Task<ShopCallResult> purchaseCustomPlan(qint64 shopId, QString coupon, QString transitionToken,
                                                   Fen expectedAmountFen, QString idempotencyKey);
    QCoro::Task<ShopCallResult> prepareEsUpgradeOrder(qint64 seats, Fen expectedAmountFen, QString payType);

    // The legacy pending order: one per installation, kept with the site and
    // the user it belongs to. A save across an auth boundary writes nothing.
    void savePendingOrder(const QString &tradeno);
    std::optional<PendingOrder> loadPendingOrder();
    void clearPendingOrder();
    // One status check of the stored order while it is young; an old one is
    // cleared without a call.
    QCoro::Task<std::optional<OrderStatus>> resumePendingOrder();
    // Never fails: whatever goes wrong reads as "pending_payment".
    QCoro::Task<OrderStatus> fetchOrderStatus(QString tradeno);
    // Every 2 s, every 5 s once 30 s of waits have passed, for 120 s; then
    // "timeout". A final status clears the pending order and ends the poll.
    // onEnd runs once when the poll ends by itself, never after the handle is gone.
    [[nodiscard]] std::unique_ptr<OrderStatusPoll> pollOrderStatus(QString tradeno,
                                                                   std::function<void(const OrderStatus &)> onStatus,
                                                                   std::function<void()> onEnd);

    // What each poll tick asks; empty: fetchOrderStatus.
    using StatusFetch = std::function<QCoro::Task<OrderStatus>(QString tradeno)>;
    void setPollFetchForTesting(StatusFetch fetch) { m_pollFetch = std::move(fetch); }
    QCoro::Task<OrderStatus> pollFetch(QString tradeno);

private:
    StatusFetch m_pollFetch;
    // A preparation's data with code 0: the pending order is saved for its
    // trade number. Nothing when the trade number must not be followed.
    std::optional<PreparedOrder> preparedFrom(const Json &data, const char *call);
};

class EnterpriseSeatService final
{
public:
    static EnterpriseSeatService &instance();

    // A usable configuration, or nothing. A failed fetch pauses fetching for 600 s.
    QCoro::Task<std::optional<CustomPlanConfig>> fetchCustomPlanConfig();
    QCoro::Task<ShopCallResult> quoteSeats(qint64 seats);
    QCoro::Task<ShopCallResult> quoteByShopId(qint64 shopId);
    QCoro::Task<ShopCallResult> previewSeatUpgrade(std::optional<qint64> seats);
    QCoro::Task<ShopCallResult> prepareSeatUpgradeSplit(qint64 seats, Fen expectedAmountFen, QString payType);
    QCoro::Task<ShopCallResult> purchaseSeatUpgrade(qint64 seats, Fen expectedAmountFen, QString idempotencyKey);
    QCoro::Task<ShopCallResult> checkCustomCoupon(qint64 shopId, QString coupon);
    QCoro::Task<ShopCallResult> cancelCustomPurchase(QString idempotencyKey);
    QCoro::Task<ShopCallResult> purchaseStatus(QString idempotencyKey);
    // Posts body to path (with its "/client-api/v1" prefix); never throws.
    QCoro::Task<ShopCallResult> seatPost(QString path, Json body);

    const std::optional<qint64> &configUnavailableAt() const { return m_configUnavailableAt; }
    void resetForTesting() { m_configUnavailableAt.reset(); }

private:
    std::optional<qint64> m_configUnavailableAt;
};

} // namespace bw
