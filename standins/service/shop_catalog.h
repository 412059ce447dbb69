#pragma once

#include "service_state.h"

#include <QList>
#include <QString>

#include <optional>

namespace bw::service {

struct ShopPlan
{
    int id = 0;
    QString category; // personal, enterprise_traffic, enterprise_custom
    QString name;
    qint64 priceFen = 0;
    qint64 originalPriceFen = 0;
    int transferGb = 0;
    int durationDays = 0;
    int userClass = 0;
    QString planType;
    QString description;
    bool recommended = false;
};

const QList<ShopPlan> &shopPlans();
std::optional<ShopPlan> shopPlan(int id);
PlanGrant grantOf(const ShopPlan &plan);

// Custom (per-seat) plans: shop id = kCustomShopBase + seats.
inline constexpr int kCustomShopBase = 1000;
inline constexpr int kSeatMin = 2;
inline constexpr int kSeatMax = 50;
inline constexpr int kCustomDays = 30;
// How long a running custom plan lasts after seats were added to it.
inline constexpr int kSeatUpgradeDays = 365;
inline constexpr int kDevicesPerSeat = 3;
// Orders above this are paid in chunks of at most this much.
inline constexpr qint64 kSplitChunkFen = 99900;
qint64 seatPriceFen(int seats); // per seat and period
qint64 customPriceFen(int seats);
PlanGrant customGrant(int seats);

// Percent off, or nullopt for an unknown coupon. An empty coupon is 0.
std::optional<int> couponDiscount(const QString &coupon);
qint64 applyDiscount(qint64 fen, int percent);

// Yuan as the shop's decimal values.
inline double yuan(qint64 fen)
{
    return double(fen) / 100.0;
}

} // namespace bw::service
