/*
 * Gives the shop page's purchase actions defaults that only report a named placeholder, and picks
 * the entry each caller is handed.
 */
#include "shop/shop_purchase_entry.h"

#include "platform/placeholder.h"

namespace bw {

void ShopPurchaseEntry::startPlanPurchase(ShopPageModel &, const Plan &)
{
    placeholderReached(QStringLiteral("shop.purchaseFlow"));
}

void ShopPurchaseEntry::openUpgradeSheet(ShopPageModel &, const Plan &, const UpgradePlan &)
{
    placeholderReached(QStringLiteral("shop.purchaseFlow"));
}

void ShopPurchaseEntry::openSeatUpgrade(ShopPageModel &, const SeatUpgradePreview &, Fen)
{
    placeholderReached(QStringLiteral("shop.seatUpgrade"));
}

void ShopPurchaseEntry::openCustomPlanPurchase(ShopPageModel &, const CustomPlanConfig &, std::optional<qint64>)
{
    placeholderReached(QStringLiteral("shop.customPlanPurchase"));
}

ShopPurchaseEntry &shopPurchaseEntry()
{
    // Static, so the returned reference stays valid after the call when nothing is installed.
    static ShopPurchaseEntry absent;
    return installedShopPurchaseEntry().currentOr(absent);
}

} // namespace bw
