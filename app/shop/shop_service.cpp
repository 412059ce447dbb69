/*
 * Talks to the shop's endpoints: it turns reply envelopes into typed results, remembers the order
 * that awaits payment and follows that order's status. A prepared order passes the trade number
 * check before it is saved, and the saved entry is what resumePendingOrder later asks about. There
 * is one such entry in the preferences, so a newer order replaces it, and a final status clears
 * it. The custom-plan and seat calls turn thrown errors into a failed result, while the plan,
 * ordinary order and balance calls let request errors through to their caller.
 */
#include "shop/shop_service.h"

#include "api/api_client.h"
#include "api/api_domain_catalog.h"
#include "api/session_fence.h"
#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "shop/custom_plan_purchase_store.h"
#include "shop/shop_decode.h"
#include "shop/shop_neighbours.h"

#include <exception>

namespace bw {

namespace {

const QString kServicePrefix = QString::fromLatin1(kApiPathPrefix);

QString shopPath(const char *rest)
{
    return kServicePrefix + QString::fromLatin1(rest);
}

QString serviceErrorText(std::exception_ptr error)
{
    // An exception_ptr can't be read directly, so it is thrown again to reach its text; the second
    // handler covers thrown values that are not std::exception.
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void shopLog(const QString &text, LogLevel level = LogLevel::info)
{
    appLog(QStringLiteral("[ShopService] ") + text, level);
}

QString key(const char *k)
{
    return QString::fromLatin1(k);
}

// Runs a custom-plan or seat call; whatever it throws becomes the failed result.
template <typename F>
QCoro::Task<ShopCallResult> guarded(QString logLine, F call)
{
    std::exception_ptr failure;
    try {
        // The call is a by-value parameter, so its captures live in this coroutine's frame until
        // the await ends. A lambda that is itself a coroutine, like the one in purchaseCustomPlan,
        // reads its captured body from there. Awaiting inside the try is what lets the handler see
        // errors thrown after a suspension.
        co_return co_await call();
    } catch (...) {
        failure = std::current_exception();
    }
    appLog(logLine + serviceErrorText(failure), LogLevel::warning);
    co_return ShopCallResult{};
}

} // namespace

// Joins the reply's checkout_path to the current working domain. The result is empty when the path
// is missing, empty or not a text, or when there is no usable host, so callers must test for empty
// before opening it.
QString buildCheckoutUrl(const Json &data)
{
    QString path;
    if (data.is_object())
        if (const auto it = data.find("checkout_path"); it != data.end() && it->is_string())
            path = fromStd(it->get<std::string>());
    if (path.isEmpty())
        return {};
    // Without the slash the path would run into the host name; "pay/7" becomes "/pay/7".
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    const std::optional<QString> &host = apiClient().workingDomain();
    if (!host || host->isEmpty() || host->startsWith(QLatin1String("PLACEHOLDER")))
        return {};
    return QStringLiteral("https://") + *host + path;
}

// Accepts 1 to 128 ASCII letters, digits, "-", "_" and ".", which can be appended to a request
// path as a single segment without escaping. "A1.b-2" passes; "a/b" fails at the slash, which
// would start a new segment.
bool isPathSafeTradeNo(const QString &tradeno)
{
    if (tradeno.isEmpty() || tradeno.size() > 128)
        return false;
    // Path handling reads "." and ".." as steps, not names. Both get through the character test
    // below, but the flag stays true for them and they are refused at the end.
    bool onlyDots = true;
    for (const QChar c : tradeno) {
        const char16_t u = c.unicode();
        const bool ascii = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                           u == u'-' || u == u'_' || u == u'.';
        if (!ascii)
            return false;
        if (u != u'.')
            onlyDots = false;
    }
    return !onlyDots;
}

// Gives 0 for every record without a readable id: no record, one that is not an object, or an id
// that fails to decode.
qint64 userIdOfRecord(const std::optional<Json> &user)
{
    if (!user || !user->is_object())
        return 0;
    try {
        return shop_read::wholeNumber(*user, "id", 0);
    } catch (const ShopDecodeError &) {
        return 0;
    }
}

ShopService &ShopService::instance()
{
    static ShopService service;
    return service;
}

QCoro::Task<std::optional<ShopCatalog>> ShopService::fetchPlans()
{
    const ApiEnvelope<Json> reply = co_await apiClient().getJson(shopPath("/shop/plans"));
    // An empty result means the service answered with an error code or without data. Nothing is
    // caught here, so a thrown error stays distinct from that answer.
    if (reply.code != 0 || !reply.data)
        co_return std::nullopt;
    co_return decodeShopCatalog(*reply.data);
}

QCoro::Task<std::optional<UpgradeInfo>> ShopService::fetchUpgradeInfo()
{
    const ApiEnvelope<Json> reply = co_await apiClient().getJson(shopPath("/shop/upgrade-info"));
    if (reply.code != 0 || !reply.data)
        co_return std::nullopt;
    co_return decodeUpgradeInfo(*reply.data);
}

namespace {

void orderNotFollowed(const char *call, const QString &why)
{
    shopLog(QString::fromLatin1(call) + QStringLiteral(": ") + why + QStringLiteral("; order not followed"),
            LogLevel::warning);
}

} // namespace

// A returned text is the reason to stop, worded for the log; nullopt means the number can be used.
// The tests run from presence to type to form, so the string is read only once it is known to be
// one. A numeric 123 stops at the second test, "a/b" at the third.
std::optional<QString> unfollowableTradeNo(const Json &data)
{
    const Json *tradeno = data.is_object() ? shop_read::present(data, "tradeno") : nullptr;
    if (!tradeno)
        return QStringLiteral("reply without a trade number");
    if (!tradeno->is_string() || tradeno->get<std::string>().empty())
        return QStringLiteral("trade number is not a text");
    if (!isPathSafeTradeNo(fromStd(tradeno->get<std::string>())))
        return QStringLiteral("trade number unusable in a request path");
    return std::nullopt;
}

// Checks the trade number, decodes the order and only then saves it, so a reply that fails either
// step leaves an earlier pending order as it was.
std::optional<PreparedOrder> ShopService::preparedFrom(const Json &data, const char *call)
{
    if (const std::optional<QString> why = unfollowableTradeNo(data)) {
        orderNotFollowed(call, *why);
        return std::nullopt;
    }
    PreparedOrder order;
    try {
        order = preparedOrderFromData(data);
    } catch (const ShopDecodeError &e) {
        orderNotFollowed(call, QStringLiteral("reply unreadable: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    // Saved before the checkout address is built: that address may come out empty, and the order
    // can still be followed by its number.
    savePendingOrder(order.tradeno);
    order.checkoutUrl = buildCheckoutUrl(data);
    return order;
}

QCoro::Task<PreparedOrder> ShopService::prepareOrder(qint64 shopId, QString payType, QString coupon)
{
    const Json body = {{"shop_id", shopId}, {"pay_type", toStd(payType)}, {"coupon", toStd(coupon)}};
    const ApiEnvelope<Json> reply = co_await apiClient().postJson(shopPath("/shop/prepare-order"), body);
    if (reply.code == 0 && reply.data) {
        if (auto order = preparedFrom(*reply.data, "prepareOrder"))
            co_return *order;
        // The service accepted the order but its reply can't be followed, so neither message nor
        // data goes back; the reason is in the log. A refusal below carries the service's own
        // message and data.
        co_return failedPreparedOrder(QString(), std::nullopt, false);
    }
    co_return failedPreparedOrder(reply.message, reply.data, false);
}

QCoro::Task<BalancePurchaseResult> ShopService::purchaseWithBalance(qint64 shopId, QString coupon,
                                                                    QString idempotencyKey)
{
    // The key goes out as the caller gave it. Nothing here makes a new one, so a repeated call
    // counts as the same purchase only if the caller keeps its key.
    const Json body = {{"shop_id", shopId}, {"coupon", toStd(coupon)}, {"idempotency_key", toStd(idempotencyKey)}};
    const ApiEnvelope<Json> reply = co_await apiClient().postJson(shopPath("/shop/purchase"), body);
    co_return balancePurchaseFromEnvelope(reply.code, reply.message, reply.data);
}

QCoro::Task<TrafficWarning> ShopService::checkTrafficWarn(qint64 shopId)
{
    const Json body = {{"shop_id", shopId}};
    const ApiEnvelope<Json> reply = co_await apiClient().postJson(shopPath("/shop/check-traffic-warn"), body);
    co_return trafficWarningFromEnvelope(reply.code, reply.data);
}

QCoro::Task<PreparedOrder> ShopService::prepareUpgradeOrder(QString targetKey, QString payType, QString coupon,
                                                            Fen quotedAmount)
{
    // The quoted amount passes through yuanJson here, while the custom-plan calls send the Fen
    // value itself under expected_amount_fen.
    const Json body = {{"target_key", toStd(targetKey)},
                       {"pay_type", toStd(payType)},
                       {"coupon", toStd(coupon)},
                       {"quoted_amount", yuanJson(quotedAmount)}};
    const ApiEnvelope<Json> reply = co_await apiClient().postJson(shopPath("/shop/prepare-upgrade"), body);
    // A refusal keeps the service's data and is the one case that passes true as the last
    // argument. A reply with code 0 but no data is split off below and passes false.
    if (reply.code != 0)
        co_return failedPreparedOrder(reply.message, reply.data, true);
    if (!reply.data)
        co_return failedPreparedOrder(reply.message, std::nullopt, false);
    if (auto order = preparedFrom(*reply.data, "prepareUpgradeOrder"))
        co_return *order;
    co_return failedPreparedOrder(QString(), std::nullopt, false);
}

QCoro::Task<CouponCheck> ShopService::checkCoupon(QString coupon, qint64 shopId)
{
    const Json body = {{"coupon", toStd(coupon)}, {"shop_id", shopId}};
    const ApiEnvelope<Json> reply = co_await apiClient().postJson(shopPath("/shop/coupon-check"), body);
    co_return couponCheckFromEnvelope(reply.code, reply.message, reply.data);
}

namespace {

// A preparation that answers the whole envelope: its trade number is saved
// as the pending order, and one that must not be followed fails the call.
QCoro::Task<ShopCallResult> preparationResult(const char *call, QString path, Json body)
{
    const ApiEnvelope<Json> reply = co_await apiClient().postJson(std::move(path), std::move(body));
    ShopCallResult result = shopCallResultFromEnvelope(reply.code, reply.message, reply.data);
    // A refusal or a reply without data skips this block and goes back unchanged, with nothing
    // saved.
    if (result.code == 0 && result.data) {
        if (const std::optional<QString> why = unfollowableTradeNo(*result.data)) {
            orderNotFollowed(call, *why);
            // No message: the page names the failed order in its own words.
            ShopCallResult failed;
            failed.message.clear();
            co_return failed;
        }
        ShopService::instance().savePendingOrder(shop_read::text(*result.data, "tradeno"));
    }
    co_return result;
}

} // namespace

QCoro::Task<ShopCallResult> ShopService::prepareCustomOrder(qint64 shopId, QString payType, QString coupon,
                                                           QString transitionToken, Fen expectedAmountFen)
{
    const Json body = {{"shop_id", shopId},
                       {"pay_type", toStd(payType)},
                       {"coupon", toStd(coupon)},
                       {"transition_token", toStd(transitionToken)},
                       {"expected_amount_fen", expectedAmountFen}};
    // This lambda is no coroutine: it hands copies of the path and body to preparationResult,
    // whose frame keeps them through the request. Errors thrown while the order is being checked
    // or saved also end in guarded's failed result.
    co_return co_await guarded(QStringLiteral("[ShopService] prepareCustomOrder failed: "), [body] {
        return preparationResult("prepareCustomOrder", shopPath("/shop/custom-plan/prepare-order"), body);
    });
}

QCoro::Task<ShopCallResult> ShopService::purchaseCustomPlan(qint64 shopId, QString coupon, QString transitionToken,
                                                           Fen expectedAmountFen, QString idempotencyKey)
{
    const Json body = {{"shop_id", shopId},
                       {"coupon", toStd(coupon)},
                       {"transition_token", toStd(transitionToken)},
                       {"expected_amount_fen", expectedAmountFen},
                       {"idempotency_key", toStd(idempotencyKey)}};
    // No trade number is looked for and no pending order is saved on this path; the converted
    // envelope goes straight back.
    co_return co_await guarded(QStringLiteral("[ShopService] purchaseCustomPlan failed: "),
                               [body]() -> QCoro::Task<ShopCallResult> {
                                   const ApiEnvelope<Json> reply = co_await apiClient().postJson(
                                       shopPath("/shop/custom-plan/purchase"), body);
                                   co_return shopCallResultFromEnvelope(reply.code, reply.message, reply.data);
                               });
}

QCoro::Task<ShopCallResult> ShopService::prepareEsUpgradeOrder(qint64 seats, Fen expectedAmountFen, QString payType)
{
    const Json body = {{"seats", seats}, {"expected_amount_fen", expectedAmountFen}, {"pay_type", toStd(payType)}};
    co_return co_await guarded(QStringLiteral("[ShopService] prepareEsUpgradeOrder failed: "), [body] {
        return preparationResult("prepareEsUpgradeOrder", shopPath("/shop/custom-plan/upgrade-prepare-order"), body);
    });
}

void ShopService::savePendingOrder(const QString &tradeno)
{
    const qint64 generation = sessionFence().authGeneration();
    const qint64 uid = shopNeighbours().cachedUserId();
    // Returning before any write keeps an earlier valid entry from being overwritten by a number
    // that could never be asked about.
    if (!isPathSafeTradeNo(tradeno)) {
        shopLog(QStringLiteral("pending-order save skipped: trade number unusable in a request path"), LogLevel::warning);
        return;
    }
    if (!sessionFence().isSessionCurrent(generation)) {
        shopLog(QStringLiteral("pending-order save skipped: auth boundary crossed"));
        return;
    }
    Preferences &prefs = preferences();
    // The site and user id are stored beside the number so that loadPendingOrder can tell whose
    // order it is. The creation time comes from the same nowMs clock that resumePendingOrder
    // measures the age with. The chain stops at the first write that returns false.
    const bool kept = prefs.setString(key(kPendingOrderTradenoKey), tradeno) &&
                      prefs.setInt(key(kPendingOrderCreatedAtKey), clock().nowMs()) &&
                      prefs.setString(key(kPendingOrderSiteKey), QString::fromLatin1(kApiSite)) &&
                      prefs.setInt(key(kPendingOrderUidKey), uid);
    if (!kept)
        shopLog(QStringLiteral("pending-order save failed: prefs flush returned false"), LogLevel::warning);
}

std::optional<PendingOrder> ShopService::loadPendingOrder()
{
    Preferences &prefs = preferences();
    const std::optional<QString> tradeno = prefs.getString(key(kPendingOrderTradenoKey));
    if (!tradeno || tradeno->isEmpty())
        return std::nullopt;
    const std::optional<QString> site = prefs.getString(key(kPendingOrderSiteKey));
    const std::optional<qint64> uid = prefs.getInt(key(kPendingOrderUidKey));
    // An entry with neither site nor user id is accepted without an identity check. Once either is
    // present both must match: a missing one compares unequal to any value, so a site without a
    // user id is a mismatch. The entry is ignored but not removed, so it is found again when the
    // matching user is back.
    if (site || uid) {
        if (site != QString::fromLatin1(kApiSite) || uid != shopNeighbours().cachedUserId()) {
            shopLog(QStringLiteral("pending-order identity mismatch — ignoring (kept)"));
            return std::nullopt;
        }
    }
    return PendingOrder{*tradeno, prefs.getInt(key(kPendingOrderCreatedAtKey))};
}

void ShopService::clearPendingOrder()
{
    Preferences &prefs = preferences();
    // The trade number goes first: without it loadPendingOrder reports no order, whatever the
    // other keys still hold.
    for (const char *k : {kPendingOrderTradenoKey, kPendingOrderCreatedAtKey, kPendingOrderSiteKey, kPendingOrderUidKey})
        (void)prefs.remove(key(k));
}

QCoro::Task<std::optional<OrderStatus>> ShopService::resumePendingOrder()
{
    const std::optional<PendingOrder> pending = loadPendingOrder();
    // Without a creation time the age can't be judged, so the order is not asked about and its
    // entry stays.
    if (!pending || pending->tradeno.isEmpty() || !pending->createdAt)
        co_return std::nullopt;
    // An entry whose age equals the limit exactly is still asked about; only an older one is
    // dropped, without a request.
    if (clock().nowMs() - *pending->createdAt > kPendingOrderFreshMs) {
        clearPendingOrder();
        co_return std::nullopt;
    }
    const OrderStatus status = co_await fetchOrderStatus(pending->tradeno);
    // Any other status leaves the entry in place, so a later resume can ask again.
    if (isFinalOrderStatus(status))
        clearPendingOrder();
    co_return status;
}

QCoro::Task<OrderStatus> ShopService::fetchOrderStatus(QString tradeno)
{
    // The number is appended to the path unescaped, so this check has to come before the request.
    // A refused number gives a default status.
    if (!isPathSafeTradeNo(tradeno)) {
        shopLog(QStringLiteral("order-status not asked: trade number unusable in a request path"), LogLevel::warning);
        co_return OrderStatus{};
    }
    const ApiEnvelope<Json> reply = co_await apiClient().getJson(shopPath("/shop/order-status/") + tradeno);
    // The request stands outside this try: only an unreadable reply becomes the default status,
    // while an error thrown by the request itself goes on to the caller.
    try {
        co_return orderStatusFromEnvelope(reply.code, reply.data);
    } catch (const ShopDecodeError &e) {
        shopLog(QStringLiteral("order-status reply unreadable: ") + QString::fromUtf8(e.what()), LogLevel::warning);
    }
    co_return OrderStatus{};
}

QCoro::Task<OrderStatus> ShopService::pollFetch(QString tradeno)
{
    // A fetch that has been set replaces the network request for polls only; resumePendingOrder
    // calls fetchOrderStatus directly.
    if (m_pollFetch)
        co_return co_await m_pollFetch(std::move(tradeno));
    co_return co_await fetchOrderStatus(std::move(tradeno));
}

namespace {

// Follows one order by a chain of single waits: next() arms a timer, the timer starts fetch(), and
// fetch() calls next() once the reply has been handled, so two requests of one poll never overlap.
// The listener gets each status, then onEnd after a final status or the timeout. Destroying the
// poll ends it without onEnd.
class RunningPoll final : public OrderStatusPoll
{
public:
    // With instant replies it asks at 2, 4 and so on up to 30 seconds, then at 35, 40 and onwards
    // in steps of 5 until the deadline.
    static constexpr qint64 kDeadlineMs = 120 * 1000;
    static constexpr qint64 kFirstIntervalMs = 2000;
    static constexpr qint64 kLaterIntervalMs = 5000;
    static constexpr qint64 kSlowAfterS = 30;

    RunningPoll(QString tradeno, std::function<void(const OrderStatus &)> onStatus, std::function<void()> onEnd)
        : m_tradeno(std::move(tradeno)), m_onStatus(std::move(onStatus)), m_onEnd(std::move(onEnd)),
          m_deadline(clock().monotonicMs() + kDeadlineMs)
    {
        next();
    }
    // The flag is shared, so a fetch() still waiting for its reply holds a copy that outlives the
    // poll and reads false there.
    ~RunningPoll() override { *m_alive = false; }

private:
    void next()
    {
        // The deadline is looked at only between requests. A wait begun at 118 seconds still runs
        // to 123 and asks once more before the timeout is reported.
        if (clock().monotonicMs() >= m_deadline) {
            // Local copies: a listener may end the poll from inside its call.
            const auto alive = m_alive;
            const auto onStatus = m_onStatus;
            const auto onEnd = m_onEnd;
            // The timeout is made here, not received from the service. The pending order stays
            // saved, so resumePendingOrder can ask about it later.
            OrderStatus timeout;
            timeout.status = QStringLiteral("timeout");
            onStatus(timeout);
            if (*alive)
                onEnd();
            return;
        }
        m_timer = clock().singleShot(m_intervalMs, [this] {
            // Counts the planned waits and not the time replies take. If each reply takes 1
            // second, the 15 waits of 2 seconds that add up to 30 end about 45 seconds after the
            // start.
            m_waitedS += m_intervalMs / 1000;
            (void)fetch();
        });
    }

    QCoro::Task<> fetch()
    {
        // Copied before the await because the poll may be destroyed during it; reading the member
        // afterwards would touch freed memory.
        const auto alive = m_alive;
        const OrderStatus status = co_await ShopService::instance().pollFetch(m_tradeno);
        if (!*alive)
            co_return;
        const auto onStatus = m_onStatus;
        onStatus(status);
        // The listener may have destroyed the poll in the call above, so the flag is tested again
        // before a member is used.
        if (!*alive)
            co_return;
        if (isFinalOrderStatus(status)) {
            // Cleared before onEnd, so a listener that looks for a pending order from there no
            // longer finds this one.
            ShopService::instance().clearPendingOrder();
            const auto onEnd = m_onEnd;
            onEnd();
            // Nothing of the poll may be touched after onEnd, which is free to destroy it.
            co_return;
        }
        if (m_waitedS >= kSlowAfterS)
            m_intervalMs = kLaterIntervalMs;
        next();
    }

    QString m_tradeno;
    std::function<void(const OrderStatus &)> m_onStatus;
    std::function<void()> m_onEnd;
    qint64 m_deadline;
    qint64 m_intervalMs = kFirstIntervalMs;
    qint64 m_waitedS = 0;
    std::unique_ptr<Timer> m_timer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace

std::unique_ptr<OrderStatusPoll> ShopService::pollOrderStatus(QString tradeno,
                                                              std::function<void(const OrderStatus &)> onStatus,
                                                              std::function<void()> onEnd)
{
    // Polling begins in the constructor, with the first request one interval later. The caller
    // must keep the returned pointer, since dropping it stops the poll.
    return std::make_unique<RunningPoll>(std::move(tradeno), std::move(onStatus), std::move(onEnd));
}

EnterpriseSeatService &EnterpriseSeatService::instance()
{
    static EnterpriseSeatService service;
    return service;
}

QCoro::Task<std::optional<CustomPlanConfig>> EnterpriseSeatService::fetchCustomPlanConfig()
{
    // After a refusal, a reply without data or a thrown error, calls within the pause get nullopt
    // without a request. The mark is held in memory, so it does not outlast the process.
    if (m_configUnavailableAt && clock().nowMs() - *m_configUnavailableAt < kConfigRetryPauseMs)
        co_return std::nullopt;
    std::exception_ptr failure;
    try {
        const ApiEnvelope<Json> reply = co_await apiClient().getJson(shopPath("/shop/custom-plan/config"));
        if (reply.code == 0 && reply.data) {
            // Reset before decoding: if the decoding throws, the handler's path below sets the
            // mark again. A config that decodes but is not usable gives nullopt without starting a
            // pause, so the next call asks again.
            m_configUnavailableAt.reset();
            const CustomPlanConfig config = decodeCustomPlanConfig(*reply.data);
            co_return isUsable(config) ? std::optional<CustomPlanConfig>(config) : std::nullopt;
        }
        appLog(QStringLiteral("[EnterpriseSeat] config unavailable code=%1").arg(reply.code), LogLevel::warning);
        m_configUnavailableAt = clock().nowMs();
        co_return std::nullopt;
    } catch (...) {
        failure = std::current_exception();
    }
    appLog(QStringLiteral("[EnterpriseSeat] config fetch failed: ") + serviceErrorText(failure), LogLevel::warning);
    m_configUnavailableAt = clock().nowMs();
    co_return std::nullopt;
}

// Sends one seat or custom-plan request and turns anything thrown into a failed result. Path and
// body are taken by value because most callers return the task without awaiting it, and their own
// locals are gone by the time the reply arrives.
QCoro::Task<ShopCallResult> EnterpriseSeatService::seatPost(QString path, Json body)
{
    std::exception_ptr failure;
    try {
        // The path is copied, not moved, because the failure log below still needs it.
        const ApiEnvelope<Json> reply = co_await apiClient().postJson(path, std::move(body));
        co_return shopCallResultFromEnvelope(reply.code, reply.message, reply.data);
    } catch (...) {
        failure = std::current_exception();
    }
    appLog(QStringLiteral("[EnterpriseSeat] ") + path + QStringLiteral(" failed: ") + serviceErrorText(failure),
           LogLevel::warning);
    co_return ShopCallResult{};
}

QCoro::Task<ShopCallResult> EnterpriseSeatService::quoteSeats(qint64 seats)
{
    return seatPost(shopPath("/shop/custom-plan/quote"), Json{{"seats", seats}});
}

QCoro::Task<ShopCallResult> EnterpriseSeatService::quoteByShopId(qint64 shopId)
{
    // Same endpoint as quoteSeats; the field in the body decides whether the quote is by seat
    // count or by shop id.
    return seatPost(shopPath("/shop/custom-plan/quote"), Json{{"shop_id", shopId}});
}

QCoro::Task<ShopCallResult> EnterpriseSeatService::previewSeatUpgrade(std::optional<qint64> seats)
{
    // Without a seat count the body is an empty object, not a JSON null, which is what a default
    // Json would send.
    return seatPost(shopPath("/shop/custom-plan/upgrade-preview"), seats ? Json{{"seats", *seats}} : Json::object());
}

QCoro::Task<ShopCallResult> EnterpriseSeatService::prepareSeatUpgradeSplit(qint64 seats, Fen expectedAmountFen,
                                                                          QString payType)
{
    // Unlike ShopService::prepareEsUpgradeOrder, this neither checks a trade number nor saves a
    // pending order; the caller receives the envelope's result as it came.
    return seatPost(shopPath("/shop/custom-plan/upgrade-prepare-split"),
                    Json{{"seats", seats}, {"expected_amount_fen", expectedAmountFen}, {"pay_type", toStd(payType)}});
}

QCoro::Task<ShopCallResult> EnterpriseSeatService::purchaseSeatUpgrade(qint64 seats, Fen expectedAmountFen,
                                                                      QString idempotencyKey)
{
    return seatPost(shopPath("/shop/custom-plan/upgrade-purchase"),
                    Json{{"seats", seats},
                         {"expected_amount_fen", expectedAmountFen},
                         {"idempotency_key", toStd(idempotencyKey)}});
}

QCoro::Task<ShopCallResult> EnterpriseSeatService::checkCustomCoupon(qint64 shopId, QString coupon)
{
    return seatPost(shopPath("/shop/custom-plan/coupon-check"), Json{{"shop_id", shopId}, {"coupon", toStd(coupon)}});
}

QCoro::Task<ShopCallResult> EnterpriseSeatService::cancelCustomPurchase(QString idempotencyKey)
{
    // The key becomes a path segment: only the form this client makes goes out.
    if (!isIdempotencyKeyForm(idempotencyKey)) {
        appLog(QStringLiteral("[EnterpriseSeat] purchase-cancel not asked: key unusable in a request path"),
               LogLevel::warning);
        co_return ShopCallResult{};
    }
    // Awaited instead of returned: the early co_return above makes this function a coroutine,
    // which can't use a plain return.
    co_return co_await seatPost(shopPath("/shop/custom-plan/purchase-cancel/") + idempotencyKey, Json::object());
}

QCoro::Task<ShopCallResult> EnterpriseSeatService::purchaseStatus(QString idempotencyKey)
{
    // The key ends up in the path here too, so one of another form is refused before any request.
    if (!isIdempotencyKeyForm(idempotencyKey)) {
        appLog(QStringLiteral("[EnterpriseSeat] purchase-status not asked: key unusable in a request path"),
               LogLevel::warning);
        co_return ShopCallResult{};
    }
    const QString path = shopPath("/shop/custom-plan/purchase-status/") + idempotencyKey;
    std::exception_ptr failure;
    try {
        const ApiEnvelope<Json> reply = co_await apiClient().getJson(path);
        co_return shopCallResultFromEnvelope(reply.code, reply.message, reply.data);
    } catch (...) {
        failure = std::current_exception();
    }
    appLog(QStringLiteral("[EnterpriseSeat] ") + path + QStringLiteral(" failed: ") + serviceErrorText(failure),
           LogLevel::warning);
    // A thrown request and a refused key give this same result. It says only that nothing was
    // learnt about the purchase, not that the purchase failed.
    co_return ShopCallResult{};
}

} // namespace bw
