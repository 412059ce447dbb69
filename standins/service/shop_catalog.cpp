/*
 * Holds the fixed price list and the arithmetic that turns a shop choice into an amount and a
 * grant. A listed plan goes through shopPlan() and grantOf(), a per-seat one through
 * customPriceFen() and customGrant(), and couponDiscount() yields the percentage applyDiscount()
 * takes. Amounts are whole fen, and the plan table is built once and never changed.
 */
#include "shop_catalog.h"

namespace bw::service {

const QList<ShopPlan> &shopPlans()
{
    static const QList<ShopPlan> plans = {
        {1, QStringLiteral("personal"), QStringLiteral("月付基础"), 1500, 2000, 100, 30, 2, QStringLiteral("P"),
         QStringLiteral("适合轻度使用"), false},
        {2, QStringLiteral("personal"), QStringLiteral("月付标准"), 2500, 3000, 150, 30, 3, QStringLiteral("P"),
         QStringLiteral("全部地区线路"), true},
        {3, QStringLiteral("personal"), QStringLiteral("年付标准"), 25000, 30000, 150, 365, 3, QStringLiteral("P"),
         QStringLiteral("年付更划算"), false},
        {4, QStringLiteral("personal"), QStringLiteral("年付尊享"), 128800, 150000, 500, 365, 4, QStringLiteral("P"),
         QStringLiteral("高速专属线路"), false},
        {11, QStringLiteral("enterprise_traffic"), QStringLiteral("企业流量包 1TB"), 39900, 39900, 1024, 30, 5,
         QStringLiteral("EF"), QStringLiteral("团队共享流量"), false},
        {21, QStringLiteral("enterprise_custom"), QStringLiteral("企业专线"), 199900, 199900, 0, 30, 6,
         QStringLiteral("ES"), QStringLiteral("独享带宽，不限流量"), false},
    };
    return plans;
}

std::optional<ShopPlan> shopPlan(int id)
{
    for (const ShopPlan &p : shopPlans())
        if (p.id == id)
            return p;
    return std::nullopt;
}

PlanGrant grantOf(const ShopPlan &plan)
{
    // The trailing 0 is the seat count, which a listed plan does not have.
    return {plan.name, plan.planType, plan.userClass, plan.durationDays, plan.transferGb, 0};
}

qint64 seatPriceFen(int seats)
{
    if (seats >= 10)
        return 2400;
    if (seats >= 5)
        return 2700;
    return 3000;
}

qint64 customPriceFen(int seats)
{
    // The tier price covers all seats, not just those past the threshold: 4 seats cost 12000, 5
    // cost 13500.
    return seatPriceFen(seats) * seats;
}

PlanGrant customGrant(int seats)
{
    return {QStringLiteral("定制套餐 %1 席").arg(seats), QStringLiteral("ES"), 6, kCustomDays, 0, seats};
}

std::optional<int> couponDiscount(const QString &coupon)
{
    const QString c = coupon.trimmed().toUpper();
    // No coupon gives 0 and an unknown one nullopt, so test the optional itself, not its number.
    if (c.isEmpty())
        return 0;
    if (c == u"WELCOME10")
        return 10;
    if (c == u"HALF")
        return 50;
    if (c == u"FREE100")
        return 100;
    return std::nullopt;
}

qint64 applyDiscount(qint64 fen, int percent)
{
    // The discount is cut to whole fen: 999 at 10 percent loses 99 and leaves 900.
    return fen - fen * percent / 100;
}

} // namespace bw::service
