#pragma once

// What the shop's calls answer, as the client keeps them once decoded: the
// catalogue, upgrade offers, the custom plan with its seat prices and quotes,
// payment options, coupon and traffic checks, balance purchases, prepared
// orders, order status and the plain result of the custom-plan and seat
// calls. Every amount of money is an integer count of fen (Fen); the decoders
// in app/shop turn the service's decimal yuan into it.

#include "models/records/enums_shop.h"
#include "models/values/money.h"
#include "platform/json.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace bw {

struct Plan
{
    qint64 id = 0;
    QString name;
    Fen price = 0;
    Fen originalPrice = 0;
    qint64 transferGb = 0;
    qint64 durationDays = 0;
    qint64 userClass = 0;
    QString description;
    QString discountTag;
    bool isRecommended = false;
    bool isLegacy = false;
    QString planType = QStringLiteral("P");
    QString category = QStringLiteral("personal");
    bool operator==(const Plan &) const = default;
};

struct PlanCategory
{
    QString key;
    QString tabLabel;
    QList<Plan> plans;
    bool operator==(const PlanCategory &) const = default;
};

struct UpsellRules
{
    bool enabled = false;
    bool qualified = false;
    // Kept as sent: the advice dialogs read what they need of each object.
    Json rules = Json::array();
    qint64 userClass = 0;
    bool downgradeWarn = false;
    QString downgradeText;
    QString midtierText;
    bool promoEnabled = false;
    QString promoName;
    QString promoCoupon;
    QString promoCouponNote;
    qint64 planDays = 365;
    bool operator==(const UpsellRules &) const = default;
};

struct MarketingPoint
{
    QString label;
    QString desc;
    bool isHighlighted = false;
    bool operator==(const MarketingPoint &) const = default;
};

struct ShopMarketing
{
    QList<MarketingPoint> levelDisplay;
    QString compareUrl;
    bool operator==(const ShopMarketing &) const = default;
};

struct ShopUserSummary
{
    QString planName;
    QString planType;
    // -1 when the service left it out, 0 when it sent null.
    qint64 userClass = -1;
    qint64 planExpire = 0;
    qint64 expireSeconds = 0;
    bool hasBought = false;
    QString accountStatus = QStringLiteral("active");
    Fen balance = 0;
    qint64 classExpireDays = 0;
    double trafficUsedGb = 0;
    double trafficTotalGb = 0;
    bool isUnlimited = false;
    bool operator==(const ShopUserSummary &) const = default;
};

struct ShopCatalog
{
    QList<PlanCategory> categories;
    UpsellRules upsell;
    ShopMarketing marketing;
    ShopUserSummary userSummary;
    bool balancePurchaseEnabled = false;
    bool operator==(const ShopCatalog &) const = default;
};

struct ExpiryNotice
{
    bool show = false;
    // "danger" marks the urgent form.
    QString level;
    QString message;
    bool operator==(const ExpiryNotice &) const = default;
};

struct UpgradePlan
{
    QString name;
    Fen upgradeAmount = 0;
    QString key;
    qint64 shopId = 0;
    Fen originalPrice = 0;
    QString durationLabel;
    QString desc;
    bool hot = false;
    // Unset unless the service said either way.
    std::optional<bool> shouldStrikethrough;
    bool operator==(const UpgradePlan &) const = default;
};

struct UpgradeInfo
{
    QList<UpgradePlan> upgradePlans;
    bool hasUpgrade = false;
    bool canUpgrade = false;
    Fen remainingValue = 0;
    ExpiryNotice expireWarning;
    ExpiryNotice trafficWarning;
    qint64 pricingVersion = 0;
    bool operator==(const UpgradeInfo &) const = default;
};

struct SeatPriceTier
{
    qint64 seats = 0;
    Fen priceFen = 0;
    QString priceText;
    QString tier;
    bool operator==(const SeatPriceTier &) const = default;
};

struct CustomPlanConfig
{
    bool enabled = false;
    bool customEnabled = false;
    qint64 seatMin = 0;
    qint64 seatMax = 0;
    QList<SeatPriceTier> priceTable;
    QList<qint64> replicaShopIds;
    QStringList benefits;
    Fen splitThresholdFen = 0;
    bool operator==(const CustomPlanConfig &) const = default;
};

// A configuration that is not usable counts as absent.
inline bool isUsable(const CustomPlanConfig &c)
{
    return c.enabled && c.seatMin >= 2 && c.seatMax >= c.seatMin && !c.priceTable.isEmpty();
}

struct PaymentOptions
{
    bool balance = false;
    bool direct = false;
    bool split = false;
    bool operator==(const PaymentOptions &) const = default;
};

struct CustomPlanQuote
{
    qint64 shopId = 0;
    qint64 seats = 0;
    Fen priceFen = 0;
    QString name;
    SeatTransition transitionType = SeatTransition::unknown;
    qint64 forfeitedDays = 0;
    // Sent back unchanged with the purchase of this quote.
    QString transitionToken;
    QString noticeMessage;
    qint64 minAllowedSeats = 1;
    qint64 devicePerSeat = 0;
    qint64 totalDevices = 0;
    qint64 expireDays = 0;
    // Seconds for which the quote holds.
    qint64 quoteExpireIn = 0;
    std::optional<PaymentOptions> paymentOptions;
    bool operator==(const CustomPlanQuote &) const = default;
};

struct SeatUpgradePreview
{
    qint64 currentSeats = 0;
    qint64 targetSeats = 0;
    QString targetPriceText;
    Fen topupFen = 0;
    QString topupText;
    QString creditText;
    qint64 remainingDays = 0;
    qint64 seatMin = 0;
    qint64 seatMax = 0;
    std::optional<PaymentOptions> paymentOptions;
    bool operator==(const SeatUpgradePreview &) const = default;
};

// A preview that is not valid counts as absent.
inline bool isValid(const SeatUpgradePreview &p)
{
    return p.topupFen > 0 && p.currentSeats > 0 && p.currentSeats < p.targetSeats && p.seatMin > 0 &&
           p.seatMax >= p.seatMin && p.paymentOptions &&
           (p.paymentOptions->balance || p.paymentOptions->direct || p.paymentOptions->split);
}

struct CouponCheck
{
    bool valid = false;
    QString message;
    qint64 discountPercent = 0;
    Fen finalPrice = 0;
    bool operator==(const CouponCheck &) const = default;
};

struct CustomCouponCheck
{
    bool valid = false;
    Fen originalPriceFen = 0;
    Fen chargedAmountFen = 0;
    QString message;
    std::optional<PaymentOptions> paymentOptions;
    bool operator==(const CustomCouponCheck &) const = default;
};

struct TrafficWarning
{
    bool showWarn = false;
    double displayUsageGb = 0;
    qint64 targetBandwidthGb = 0;
    qint64 estimatedDays = 30;
    bool operator==(const TrafficWarning &) const = default;
};

struct BalancePurchaseResult
{
    bool ok = false;
    QString message;
    // The balance does not cover the price.
    bool needPay = false;
    // The reply does not say whether the balance was charged (isUnknownChargeOutcome).
    bool outcomeUnknown = false;
    bool operator==(const BalancePurchaseResult &) const = default;
};

struct PreparedOrder
{
    bool ok = false;
    QString message;
    QString tradeno;
    QString checkoutUrl;
    Fen amount = 0;
    QString planName;
    // A failed upgrade preparation's reason ("QUOTE_CHANGED"), apart from the envelope's code.
    std::optional<QString> errorCode;
    std::optional<Fen> actualAmount;
    bool operator==(const PreparedOrder &) const = default;
};

struct OrderStatus
{
    QString status = QStringLiteral("pending_payment");
    QString planName;
    bool operator==(const OrderStatus &) const = default;
};

inline bool isPaymentReceived(const OrderStatus &s)
{
    return s.status == QLatin1String("payment_received");
}
// Fulfilled or failed to fulfil: nothing more will change.
inline bool isFinalOrderStatus(const OrderStatus &s)
{
    return s.status == QLatin1String("fulfilled") || s.status == QLatin1String("fulfill_failed");
}

// A charge's reply that does not say whether it was made: no answer at all
// (-1: lost, timed out) or a gateway in front of the service that gave up
// waiting for it; the service may have charged before the gateway answered.
inline bool isUnknownChargeOutcome(int code)
{
    return code == -1 || code == 502 || code == 503 || code == 504 || (code >= 520 && code <= 524);
}

inline const QString &shopCallFailureText()
{
    static const QString text = QStringLiteral("网络异常，请稍后重试");
    return text;
}

struct ShopCallResult
{
    int code = -1;
    QString message = shopCallFailureText();
    std::optional<Json> data;
    bool operator==(const ShopCallResult &) const = default;
};

// A failure the service has recorded for good.
inline bool isTerminalPersisted(const ShopCallResult &r)
{
    if (r.code != 1013 && r.code != 1006)
        return false;
    if (!r.data || !r.data->is_object())
        return false;
    const auto it = r.data->find("terminal_persisted");
    return it != r.data->end() && it->is_boolean() && it->get<bool>();
}

} // namespace bw
