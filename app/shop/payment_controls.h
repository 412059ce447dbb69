#pragma once

// The shop's payment controls as plain rules: the tiles of the payment method
// selector, the way each purchase page starts on, the route a confirmed
// amount takes (one payment or several), the progress of the plan sync wait,
// and the custom plan's coupon check.

#include "models/records/shop_records.h"
#include "models/values/money.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

inline const QString kWayBalance = QStringLiteral("balance");
inline const QString kWayAlipay = QStringLiteral("alipay");
inline const QString kWayWxpay = QStringLiteral("wxpay");

struct PaymentTile
{
    QString way;
    QString label;
    QString subtitle;
    bool enabled = false;
    bool selected = false;
    bool operator==(const PaymentTile &) const = default;
};

// No options: no tiles at all (the selector shows its warning instead).
QList<PaymentTile> paymentMethodTiles(const std::optional<PaymentOptions> &options, const QString &selected,
                                      Fen balance);
inline const QString kPaymentWaysUnavailableText = QStringLiteral("支付方式暂不可用，请刷新后重试");

QString planUpgradeInitialWay();
QString seatUpgradeInitialWay(const std::optional<PaymentOptions> &previewOptions);
QString customPlanConfirmInitialWay(const std::optional<PaymentOptions> &quoteOptions);

// The payment platform takes at most ¥999 in one payment.
inline constexpr Fen kSinglePaymentLimitFen = 99900;

enum class PaymentRoute { balance, direct, split };
struct RouteChoice
{
    PaymentRoute route = PaymentRoute::direct;
    // The number of payments announced for a split.
    int payments = 1;
    bool operator==(const RouteChoice &) const = default;
};
// The balance never splits; any other way splits above the limit, compared in whole fen.
RouteChoice choosePaymentRoute(const QString &payWay, Fen amount, Fen limit = kSinglePaymentLimitFen);

inline constexpr qint64 kPlanSyncBudgetMs = 60 * 1000;
struct PlanSyncProgress
{
    double value = 0;
    bool indeterminate = true;
    QString label;
    bool operator==(const PlanSyncProgress &) const = default;
};
PlanSyncProgress planSyncProgress(qint64 elapsedMs, qint64 budgetMs = kPlanSyncBudgetMs);

// The coupon field of the custom plan confirm sheet and what its check
// button does. The sheet owns one; answers that come after it is gone apply
// nothing.
class CustomCouponCheckAction final : public QObject
{
    Q_OBJECT

public:
    using Check = std::function<QCoro::Task<ShopCallResult>(qint64 shopId, QString coupon)>;
    // Without a check, EnterpriseSeatService::checkCustomCoupon answers.
    explicit CustomCouponCheckAction(qint64 shopId, QString paymentMethod, Check check = {},
                                     QObject *parent = nullptr);
    ~CustomCouponCheckAction() override;

    QString fieldText;
    bool checking() const { return m_checking; }
    const QString &couponError() const { return m_couponError; }
    // The applied coupon's code and its check; none without one.
    const std::optional<QString> &appliedCode() const { return m_appliedCode; }
    const std::optional<CustomCouponCheck> &applied() const { return m_applied; }
    const QString &paymentMethod() const { return m_paymentMethod; }
    void setPaymentMethod(const QString &way) { m_paymentMethod = way; }

    QCoro::Task<> checkCouponForPlan();
    // "移除": back to no coupon, with the field emptied.
    void removeCoupon();

signals:
    void changed();

private:
    qint64 m_shopId;
    QString m_paymentMethod;
    Check m_check;
    bool m_checking = false;
    QString m_couponError;
    std::optional<QString> m_appliedCode;
    std::optional<CustomCouponCheck> m_applied;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bw
