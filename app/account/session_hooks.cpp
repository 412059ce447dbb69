#include "account/session_hooks.h"

namespace bw {

QCoro::Task<> AccountSessionHooks::initApiClient()
{
    co_return;
}

QCoro::Task<std::optional<QString>> AccountSessionHooks::fetchSubscriptionCoalesced()
{
    co_return QStringLiteral("subscription fetch unavailable");
}

QCoro::Task<bool> AccountSessionHooks::loadCatalog(bool)
{
    co_return false;
}

AccountSessionHooks &accountSessionHooks()
{
    static AccountSessionHooks absent;
    return installedAccountSessionHooks().currentOr(absent);
}

} // namespace bw
