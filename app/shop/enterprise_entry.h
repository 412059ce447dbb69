#pragma once

// The enterprise tab's ways in: the custom plan's teaser card, the custom
// plan page (also where a catalogue plan sold per seat is redirected), and the
// seat increase sheet of a running per-seat plan.

#include "models/records/shop_records.h"
#include "shop/purchase_flow_context.h"

#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

class ShopPageModel;

// The lowest-priced entry of the price table (the first of equal ones): its
// price text, else its price in yuan; empty for an empty table.
QString lowestPriceText(const CustomPlanConfig &config);
// What the teaser card draws: title, lowestPrice, chips (at most six), showManage.
QVariantMap enterpriseTeaserOf(const CustomPlanConfig &config, bool showManage);

// Shows the seat sheet over the page and waits for it; after a completed
// increase the page drops its offer and reloads.
QCoro::Task<> openSeatUpgradeFrom(ShopPageModel &page, SeatUpgradePreview preview, Fen balance,
                                  ShopFlowContextPtr context);
// Pushes the custom plan page and waits until it is closed; then the pending
// intent is asked for, so a split payment started there is known.
QCoro::Task<> openCustomPlanPurchaseFrom(ShopPageModel &page, CustomPlanConfig config, std::optional<qint64> shopId);

} // namespace bw
