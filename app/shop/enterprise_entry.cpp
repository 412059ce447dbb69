/*
 * Prepares the custom plan's teaser and runs the seat sheet and the custom plan page as coroutines
 * that wait for the user. The page that started them can be destroyed during the wait, so after it
 * they reach the page through a QPointer and skip the follow-up when it is gone or detached.
 */
#include "shop/enterprise_entry.h"

#include "models/values/money.h"
#include "platform/one_shot.h"
#include "shop/custom_plan_page.h"
#include "shop/purchase_intent_service.h"
#include "shop/seat_upgrade.h"
#include "shop/shop_page_model.h"

#include <QPointer>

namespace bw {

QString lowestPriceText(const CustomPlanConfig &config)
{
    const SeatPriceTier *lowest = nullptr;
    // The strict comparison keeps the earlier of two equally priced tiers.
    for (const SeatPriceTier &t : config.priceTable)
        if (!lowest || t.priceFen < lowest->priceFen)
            lowest = &t;
    if (!lowest)
        return {};
    return lowest->priceText.isEmpty() ? formatYuan(lowest->priceFen).mid(1) : lowest->priceText;
}

QVariantMap enterpriseTeaserOf(const CustomPlanConfig &config, bool showManage)
{
    return {{QStringLiteral("title"), QStringLiteral("自定义企业套餐 团队人数自选(%1-%2人) 按人数实时报价")
                                          .arg(config.seatMin)
                                          .arg(config.seatMax)},
            {QStringLiteral("lowestPrice"), lowestPriceText(config)},
            {QStringLiteral("chips"), QStringList(config.benefits.mid(0, 6))},
            {QStringLiteral("showManage"), showManage}};
}

QCoro::Task<> openSeatUpgradeFrom(ShopPageModel &page, SeatUpgradePreview preview, Fen balance,
                                  ShopFlowContextPtr context)
{
    QPointer<ShopPageModel> shown(&page);
    auto *sheet = new SeatUpgradeModel(std::move(preview), balance, std::move(context));
    QPointer<SeatUpgradeModel> guard(sheet);
    OneShot<bool> closed;
    // Connected before the sheet is announced, so a finish during the emit below is not missed.
    QObject::connect(sheet, &SeatUpgradeModel::finished, sheet, [closed]() mutable { (void)closed.complete(true); });
    emit page.seatUpgradeRequested(sheet);
    // A receiver may close or delete the sheet while handling the signal; waiting is right only
    // while it is still open.
    if (guard && sheet->isOpen())
        co_await closed;
    const bool upgraded = guard && sheet->result().value_or(false);
    // Deleted later, because this code may be resuming from inside the sheet's own finished
    // signal.
    if (guard)
        sheet->deleteLater();
    if (upgraded && shown && shown->isAttached())
        shown->seatUpgradeCompleted();
}

QCoro::Task<> openCustomPlanPurchaseFrom(ShopPageModel &page, CustomPlanConfig config, std::optional<qint64> shopId)
{
    QPointer<ShopPageModel> shown(&page);
    co_await openCustomPlanPurchasePage(&page, std::move(config), shopId);
    if (shown && shown->isAttached())
        (void)co_await PurchaseIntentService::instance().currentPendingIntent();
}

} // namespace bw
