/*
 * Holds the payment rules as functions that depend on their arguments alone, followed by the
 * coupon check, which is the one part with state. The check sends the trimmed field text, waits
 * for the reply and then either applies the coupon or clears it with an error, announcing both
 * through changed().
 */
#include "shop/payment_controls.h"

#include "shop/shop_decode.h"
#include "shop/shop_service.h"

namespace bw {

QList<PaymentTile> paymentMethodTiles(const std::optional<PaymentOptions> &options, const QString &selected,
                                      Fen balance)
{
    QList<PaymentTile> tiles;
    if (!options)
        return tiles;
    if (options->balance)
        tiles.append({kWayBalance, QStringLiteral("账户余额"), formatYuan(balance), true, false});
    // The two online tiles are listed even when disabled, whereas the balance tile is left out
    // when it is not offered.
    const bool online = options->direct || options->split;
    tiles.append({kWayAlipay, QStringLiteral("支付宝"), QString(), online, false});
    tiles.append({kWayWxpay, QStringLiteral("微信支付"), QString(), online, false});
    for (PaymentTile &tile : tiles)
        tile.selected = tile.enabled && tile.way == selected;
    return tiles;
}

QString planUpgradeInitialWay()
{
    return kWayAlipay;
}

QString seatUpgradeInitialWay(const std::optional<PaymentOptions> &previewOptions)
{
    // Missing options start on the balance here, but on Alipay in customPlanConfirmInitialWay.
    return previewOptions && !previewOptions->balance ? kWayAlipay : kWayBalance;
}

QString customPlanConfirmInitialWay(const std::optional<PaymentOptions> &quoteOptions)
{
    return quoteOptions && quoteOptions->balance ? kWayBalance : kWayAlipay;
}

RouteChoice choosePaymentRoute(const QString &payWay, Fen amount, Fen limit)
{
    if (payWay == kWayBalance)
        return {PaymentRoute::balance, 1};
    // A limit of 0 or less means no splitting and also keeps the division below from dividing by
    // zero.
    if (amount <= limit || limit <= 0)
        return {PaymentRoute::direct, 1};
    // Rounds up: with a limit of 99900, an amount of 99901 gives 199800 / 99900 = 2 payments.
    return {PaymentRoute::split, int((amount + limit - 1) / limit)};
}

// With 15000 of 60000 ms gone the value is 0.25 and the label says 45 seconds. Exactly at the
// budget it says 0 seconds; the closing text starts one millisecond later.
PlanSyncProgress planSyncProgress(qint64 elapsedMs, qint64 budgetMs)
{
    PlanSyncProgress p;
    const qint64 elapsed = std::max<qint64>(elapsedMs, 0);
    p.value = budgetMs > 0 ? std::clamp(double(elapsed) / double(budgetMs), 0.0, 1.0) : 1.0;
    p.indeterminate = p.value == 0;
    if (elapsed > budgetMs)
        p.label = QStringLiteral("即将完成");
    else
        p.label = QStringLiteral("约 %1 秒").arg(std::clamp<qint64>((budgetMs - elapsed) / 1000, 0, budgetMs / 1000));
    return p;
}

CustomCouponCheckAction::CustomCouponCheckAction(qint64 shopId, QString paymentMethod, Check check, QObject *parent)
    : QObject(parent), m_shopId(shopId), m_paymentMethod(std::move(paymentMethod)), m_check(std::move(check))
{
    if (!m_check)
        m_check = [](qint64 id, QString coupon) {
            return EnterpriseSeatService::instance().checkCustomCoupon(id, std::move(coupon));
        };
}

// Tells a check still waiting for its reply, through the shared flag, that the object is gone.
CustomCouponCheckAction::~CustomCouponCheckAction()
{
    *m_alive = false;
}

QCoro::Task<> CustomCouponCheckAction::checkCouponForPlan()
{
    const QString code = fieldText.trimmed();
    if (code.isEmpty() || m_checking)
        co_return;
    m_checking = true;
    m_couponError.clear();
    emit changed();
    // The flag and the callable are copied into the coroutine, so both outlast this object while
    // the reply is pending.
    const auto alive = m_alive;
    const Check check = m_check;
    const ShopCallResult reply = co_await check(m_shopId, code);
    // No member may be touched before this test.
    if (!*alive)
        co_return;
    m_checking = false;
    std::optional<CustomCouponCheck> result;
    if (reply.code == 0 && reply.data) {
        try {
            result = decodeCustomCouponCheck(*reply.data);
        } catch (const ShopDecodeError &) {
        }
    }
    if (result && result->valid) {
        // Stores the code that was checked, since the field may have been edited meanwhile.
        m_appliedCode = code;
        m_applied = result;
        // An answer without usable options leaves no way to pay, so a balance choice cannot stand either.
        if (m_paymentMethod == kWayBalance && (!result->paymentOptions || !result->paymentOptions->balance))
            m_paymentMethod = kWayAlipay;
    } else if (result) {
        // A refused or failed check also drops a coupon applied earlier.
        m_appliedCode.reset();
        m_applied.reset();
        m_couponError = result->message.isEmpty() ? QStringLiteral("优惠码无效") : result->message;
    } else {
        m_appliedCode.reset();
        m_applied.reset();
        m_couponError = reply.code != 0 && !reply.message.isEmpty() ? reply.message : QStringLiteral("优惠码校验失败");
    }
    emit changed();
}

// Leaves the payment method alone, even if the coupon had switched it to Alipay.
void CustomCouponCheckAction::removeCoupon()
{
    m_appliedCode.reset();
    m_applied.reset();
    m_couponError.clear();
    fieldText.clear();
    emit changed();
}

} // namespace bw
