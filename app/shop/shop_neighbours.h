#pragma once

// What the shop needs of rooms it may not include: the cached user record's
// id, the plan summary, the shop's account refresh and the refresh after a
// purchase (the account's) and the payment waiting page (the pages'). The app
// entry installs the real ones; each default marks itself as a placeholder.

#include "models/records/account_records.h"
#include "models/records/shop_records.h"
#include "platform/replaceable.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

class ShopNeighbours
{
public:
    virtual ~ShopNeighbours() = default;
    // The "id" of the cached user record; 0 without one.
    virtual qint64 cachedUserId();
    // Pushes the payment waiting page and waits for it: the final status, or
    // nothing when the user left it.
    virtual QCoro::Task<std::optional<OrderStatus>> openPaymentWaitingPage(QObject *context, QString checkoutUrl,
                                                                            QString tradeno, Fen amount,
                                                                            QString planName);
    // The account's plan summary of a user record, with an explicit remaining
    // time (seconds) for a plan without expiry.
    virtual PlanSummary planSummaryOf(const UserInfo &user, qint64 explicitRemainingSeconds);
    // The account refresh of an entry into the shop (reason shopVisible, with
    // the shop leg).
    virtual QCoro::Task<> refreshForShopVisible();
    // The account refresh after a purchase (forced, with the configuration and
    // the shop): whether it succeeded.
    virtual QCoro::Task<bool> refreshAccountForPurchase();
};

inline Replaceable<ShopNeighbours *> &installedShopNeighbours()
{
    return processWideSlot<ShopNeighbours *>();
}
ShopNeighbours &shopNeighbours();

} // namespace bw
