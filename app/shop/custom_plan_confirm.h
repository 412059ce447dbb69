#pragma once

// The confirm sheet of a quoted custom enterprise plan: the plan and what it
// costs, an enterprise coupon the service checks (which may change the price
// and the ways to pay), the payment method, and a hint when the amount will be
// paid in several chunks. It makes no order; it hands the choice back.

#include "models/records/shop_records.h"
#include "shop/seat_upgrade.h"

#include <QObject>
#include <QString>

#include <optional>

namespace bw {

class CustomCouponCheckAction;

struct CheckoutChoice
{
    QString payType;
    PaymentWay way = PaymentWay::none;
    // Only a coupon whose check is shown as valid.
    QString coupon;
    Fen expectedAmountFen = 0;
    bool operator==(const CheckoutChoice &) const = default;
};

// ceil(amount / threshold); 0 without a threshold.
qint64 splitChunks(Fen amount, Fen threshold);

class CustomPlanConfirmModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString planName READ planName CONSTANT)
    Q_PROPERTY(QString amountText READ amountText NOTIFY changed)
    Q_PROPERTY(QString couponNote READ couponNote NOTIFY changed)
    Q_PROPERTY(bool couponExpanded READ couponExpanded NOTIFY changed)
    Q_PROPERTY(QString couponText READ couponText WRITE setCouponText NOTIFY changed)
    Q_PROPERTY(QString couponError READ couponError NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool couponApplied READ couponApplied NOTIFY changed)
    Q_PROPERTY(bool fieldEditable READ fieldEditable NOTIFY changed)
    Q_PROPERTY(QString method READ method NOTIFY changed)
    Q_PROPERTY(bool hasOptions READ hasOptions NOTIFY changed)
    Q_PROPERTY(bool balanceAllowed READ balanceAllowed NOTIFY changed)
    Q_PROPERTY(bool directAllowed READ directAllowed NOTIFY changed)
    Q_PROPERTY(bool splitAllowed READ splitAllowed NOTIFY changed)
    Q_PROPERTY(qint64 balanceFen READ balanceFen CONSTANT)
    Q_PROPERTY(QString splitHint READ splitHint NOTIFY changed)
    Q_PROPERTY(bool confirmEnabled READ confirmEnabled NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)

public:
    using Check = std::function<QCoro::Task<ShopCallResult>(qint64 shopId, QString coupon)>;
    CustomPlanConfirmModel(CustomPlanQuote quote, Fen splitThresholdFen, Fen balance, Check check = {},
                           QObject *parent = nullptr);
    ~CustomPlanConfirmModel() override;

    std::optional<PaymentOptions> options() const;
    Fen payableFen() const;
    PaymentWay way() const { return resolvePaymentWay(options(), method()); }
    qint64 chunks() const { return splitChunks(payableFen(), m_threshold); }
    CheckoutChoice choice() const;

    QString planName() const;
    QString amountText() const;
    QString couponNote() const;
    bool couponExpanded() const { return m_expanded; }
    QString couponText() const;
    void setCouponText(const QString &text);
    QString couponError() const;
    bool checking() const;
    bool couponApplied() const;
    bool fieldEditable() const { return !checking() && !couponApplied(); }
    QString method() const;
    bool hasOptions() const { return options().has_value(); }
    bool balanceAllowed() const { return hasOptions() && options()->balance; }
    bool directAllowed() const { return hasOptions() && options()->direct; }
    bool splitAllowed() const { return hasOptions() && options()->split; }
    qint64 balanceFen() const { return m_balance; }
    QString splitHint() const;
    bool confirmEnabled() const { return way() != PaymentWay::none; }
    QString confirmText() const;

    Q_INVOKABLE void expandCoupon();
    Q_INVOKABLE void verifyCoupon();
    Q_INVOKABLE void removeCoupon();
    Q_INVOKABLE void chooseMethod(const QString &way);
    // Closes the sheet with the choice.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void dismiss();

    // The sheet's answer once it closed; nothing while open or when dismissed.
    const std::optional<CheckoutChoice> &result() const { return m_result; }
    bool isClosed() const { return m_closed; }

signals:
    void changed();
    void closeRequested();
    // Once, when the sheet closed in any way.
    void finished();

private:
    CustomPlanQuote m_quote;
    Fen m_threshold;
    Fen m_balance;
    CustomCouponCheckAction *m_coupon;
    bool m_expanded = false;
    bool m_closed = false;
    std::optional<CheckoutChoice> m_result;
};

} // namespace bw
