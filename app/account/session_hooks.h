#pragma once

// What the account session needs of neighbours that are built elsewhere: the
// API client's start-up (working-domain discovery), the coalesced
// subscription fetch and the shop's catalogue load and reset. Each default is
// the honest answer of a neighbour that is not there: the client keeps the
// working domain it has, the subscription is not fetched, no catalogue loads
// (the shop's two mark themselves as placeholders).

#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

class AccountSessionHooks
{
public:
    virtual ~AccountSessionHooks() = default;
    // The API client's start-up; a failure is thrown to every waiter.
    virtual QCoro::Task<> initApiClient();
    // The failure message of the subscription fetch; none when it succeeded.
    virtual QCoro::Task<std::optional<QString>> fetchSubscriptionCoalesced();
    // True when the shop catalogue was loaded.
    virtual QCoro::Task<bool> loadCatalog(bool force);
    // A new account session begins: shop data loaded for the previous one
    // must no longer publish.
    virtual void resetShopDataForAuthBoundary();
};

// The product's neighbours as far as they exist: the API client's real
// start-up; the rest keep the defaults until their owners land.
class AppSessionHooks : public AccountSessionHooks
{
public:
    QCoro::Task<> initApiClient() override;
};

inline Replaceable<AccountSessionHooks *> &installedAccountSessionHooks()
{
    return processWideSlot<AccountSessionHooks *>();
}
AccountSessionHooks &accountSessionHooks();

} // namespace bw
