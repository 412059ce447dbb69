/*
 * Answers the shop's calls into other rooms while no implementation is installed: each default
 * reports itself through placeholderReached and gives zero, nothing, an empty summary or false.
 */
#include "shop/shop_neighbours.h"

#include "platform/placeholder.h"

namespace bw {

qint64 ShopNeighbours::cachedUserId()
{
    placeholderReached(QStringLiteral("shop.cachedUserId"));
    return 0;
}

QCoro::Task<std::optional<OrderStatus>> ShopNeighbours::openPaymentWaitingPage(QObject *, QString, QString, Fen,
                                                                                QString)
{
    placeholderReached(QStringLiteral("shop.paymentWaitingPage"));
    co_return std::nullopt;
}

PlanSummary ShopNeighbours::planSummaryOf(const UserInfo &, qint64)
{
    placeholderReached(QStringLiteral("shop.planSummary"));
    return {};
}

QCoro::Task<> ShopNeighbours::refreshForShopVisible()
{
    placeholderReached(QStringLiteral("shop.accountRefresh"));
    co_return;
}

QCoro::Task<bool> ShopNeighbours::refreshAccountForPurchase()
{
    placeholderReached(QStringLiteral("shop.purchaseRefresh"));
    co_return false;
}

// The installed object is looked up on each call, so one installed later serves from the next call
// on; do not keep the reference.
ShopNeighbours &shopNeighbours()
{
    static ShopNeighbours absent;
    return installedShopNeighbours().currentOr(absent);
}

} // namespace bw
