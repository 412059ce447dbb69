#pragma once

// Where a purchase started on the shop page goes on: the plan card's buy and
// upgrade, the confirmed sheets' payment, the seat increase and the custom
// plan. The purchase flow installs its own; until then each default marks
// itself as a placeholder and does nothing.

#include "models/records/shop_records.h"
#include "platform/replaceable.h"

#include <QString>

#include <optional>

namespace bw {

class ShopPageModel;

class ShopPurchaseEntry
{
public:
    virtual ~ShopPurchaseEntry() = default;
    // A plan card's "立即购买".
    virtual void startPlanPurchase(ShopPageModel &page, const Plan &plan);
    // A plan card's upgrade button.
    virtual void openUpgradeSheet(ShopPageModel &page, const Plan &plan, const UpgradePlan &option);
    // The seat increase card's tap, with the catalogue's balance.
    virtual void openSeatUpgrade(ShopPageModel &page, const SeatUpgradePreview &preview, Fen balance);
    virtual void openCustomPlanPurchase(ShopPageModel &page, const CustomPlanConfig &config,
                                        std::optional<qint64> shopId);
};

inline Replaceable<ShopPurchaseEntry *> &installedShopPurchaseEntry()
{
    return processWideSlot<ShopPurchaseEntry *>();
}
ShopPurchaseEntry &shopPurchaseEntry();

} // namespace bw
