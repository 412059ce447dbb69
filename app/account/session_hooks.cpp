#include "account/session_hooks.h"

#include "api/api_client_init.h"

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

QCoro::Task<> AppSessionHooks::initApiClient()
{
    co_await bw::initApiClient();
}

AccountSessionHooks &accountSessionHooks()
{
    static AccountSessionHooks absent;
    return installedAccountSessionHooks().currentOr(absent);
}

} // namespace bw
