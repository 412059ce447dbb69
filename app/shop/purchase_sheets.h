#pragma once

// The two sheets in which a purchase is confirmed: a listed plan (its price,
// a coupon, the payment way) and the upgrade of the current plan (the credit
// of the current one, the price after it, the way). Each closes first and
// then hands the choice to its opener; a dismissal calls nothing.
//
// The plan sheet sends only what the user saw: the coupon it passes is the
// one whose check succeeded and whose code has not been edited since, with
// the amount that check answered; otherwise no coupon and the plan's price.
// A check that answers without a final price fails, so a missing price never
// reads as ¥0.00.

#include "models/records/shop_records.h"
#include "shop/payment_controls.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class PurchaseConfirmModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString planName READ planName CONSTANT)
    Q_PROPERTY(QString originalPriceText READ originalPriceText CONSTANT)
    Q_PROPERTY(QString discountTag READ discountTag CONSTANT)
    Q_PROPERTY(QString payableText READ payableText NOTIFY changed)
    Q_PROPERTY(QString discountBadge READ discountBadge NOTIFY changed)
    Q_PROPERTY(bool couponExpanded READ couponExpanded NOTIFY changed)
    Q_PROPERTY(QString couponText READ couponText NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(QString couponError READ couponError NOTIFY changed)
    Q_PROPERTY(bool balanceUsable READ balanceUsable NOTIFY changed)
    Q_PROPERTY(QString balanceText READ balanceText CONSTANT)
    Q_PROPERTY(QString way READ way NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
    // What the payment controls draw: the plan's price, the payable amount and
    // the balance in fen, and whether the balance may pay it now.
    Q_PROPERTY(qint64 planPriceFen READ planPriceFen CONSTANT)
    Q_PROPERTY(qint64 payableFen READ payable NOTIFY changed)
    Q_PROPERTY(qint64 balanceFen READ balanceFen CONSTANT)

public:
    using CouponCall = std::function<QCoro::Task<CouponCheck>(QString code, qint64 planId)>;
    // way, coupon, amount in fen.
    using OnConfirm = std::function<void(QString, QString, Fen)>;

    // Without a call, coupons are checked by the shop service.
    PurchaseConfirmModel(Plan plan, Fen balance, bool balancePurchaseEnabled, OnConfirm onConfirm,
                         CouponCall call = {}, QObject *parent = nullptr);
    ~PurchaseConfirmModel() override;

    const Plan &plan() const { return m_plan; }
    QString planName() const { return m_plan.name; }
    QString originalPriceText() const;
    QString discountTag() const { return m_plan.discountTag; }
    Fen payable() const { return m_couponAmount.value_or(m_plan.price); }
    Fen planPriceFen() const { return m_plan.price; }
    Fen balanceFen() const { return m_balance; }
    QString payableText() const;
    QString discountBadge() const;
    bool couponExpanded() const { return m_expanded; }
    QString couponText() const { return m_couponText; }
    bool checking() const { return m_checking; }
    QString couponError() const { return m_couponError; }
    bool balanceUsable() const;
    QString balanceText() const;
    QString way() const { return m_way; }
    QString confirmText() const;
    bool isClosed() const { return m_closed; }

    Q_INVOKABLE void toggleCoupon();
    Q_INVOKABLE void setCouponText(const QString &text);
    // "验证"
    Q_INVOKABLE void verify();
    Q_INVOKABLE void selectWay(const QString &way);
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void dismiss();

signals:
    void changed();
    void closeRequested();

private:
    QCoro::Task<> runCheck(QString code);
    void leaveBalanceIfUnusable();

    Plan m_plan;
    Fen m_balance;
    bool m_balanceEnabled;
    OnConfirm m_onConfirm;
    CouponCall m_call;
    QString m_way;
    bool m_expanded = false;
    QString m_couponText;
    bool m_checking = false;
    std::optional<Fen> m_couponAmount;
    // The code the amount belongs to; cleared by any edit.
    std::optional<QString> m_verifiedCoupon;
    QString m_couponError;
    qint64 m_discountPercent = 0;
    qint64 m_checkId = 0;
    bool m_closed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The upgrade's one input, as the shop page builds it when it opens the sheet.
struct UpgradeOffer
{
    UpgradePlan target;
    QString currentPlanName;
    Fen credit = 0;
    bool operator==(const UpgradeOffer &) const = default;
};

class PlanUpgradeModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString creditText READ creditText CONSTANT)
    Q_PROPERTY(QString currentName READ currentName CONSTANT)
    Q_PROPERTY(QString targetName READ targetName CONSTANT)
    Q_PROPERTY(QString strikeText READ strikeText CONSTANT)
    Q_PROPERTY(QString amountText READ amountText CONSTANT)
    Q_PROPERTY(QString durationTag READ durationTag CONSTANT)
    Q_PROPERTY(bool hot READ hot CONSTANT)
    Q_PROPERTY(QString desc READ desc CONSTANT)
    Q_PROPERTY(QString way READ way NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText CONSTANT)

public:
    // way, coupon (always empty).
    using OnConfirm = std::function<void(QString, QString)>;
    PlanUpgradeModel(UpgradeOffer offer, OnConfirm onConfirm, QObject *parent = nullptr);

    // Empty when there is no credit to show.
    QString creditText() const;
    QString currentName() const;
    QString targetName() const { return m_offer.target.name; }
    // Empty when the original price is not struck through.
    QString strikeText() const;
    QString amountText() const;
    // Empty without a duration label.
    QString durationTag() const;
    bool hot() const { return m_offer.target.hot; }
    // Empty when blank.
    QString desc() const;
    QString way() const { return m_way; }
    QString confirmText() const;
    bool isClosed() const { return m_closed; }

    Q_INVOKABLE void selectWay(const QString &way);
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void dismiss();

signals:
    void changed();
    void closeRequested();

private:
    UpgradeOffer m_offer;
    OnConfirm m_onConfirm;
    QString m_way = kWayAlipay;
    bool m_closed = false;
};

} // namespace bw
