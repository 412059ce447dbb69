/*
 * Supplies default answers for the services the account session depends on, and lets an installed
 * object override them, as AppSessionHooks does for the API client start-up.
 */
#include "account/session_hooks.h"

#include "api/api_client_init.h"
#include "config/subscription_service.h"
#include "models/records/app_log.h"
#include "platform/placeholder.h"

#include <exception>

namespace bw {

QCoro::Task<> AccountSessionHooks::initApiClient()
{
    co_return;
}

QCoro::Task<std::optional<QString>> AccountSessionHooks::fetchSubscriptionCoalesced()
{
    SubscriptionService *service = installedSubscriptionService().current();
    // The missing service is reported as a message to the caller and is not logged here.
    if (!service)
        co_return QStringLiteral("subscription fetch unavailable");
    std::optional<QString> failure;
    try {
        co_return co_await service->refreshSubscriptionConfig();
    } catch (const std::exception &e) {
        // A reply whose document is not text: the session goes on, the
        // failure is the caller's to show.
        failure = QStringLiteral("subscription fetch failed: ") + QString::fromUtf8(e.what());
    }
    // Reached only through the catch above, so failure is set. A message the service returns
    // itself goes straight to the caller without this log line.
    appLog(QStringLiteral("[subscription] ") + *failure, LogLevel::warning);
    co_return failure;
}

QCoro::Task<bool> AccountSessionHooks::loadCatalog(bool)
{
    placeholderReached(QStringLiteral("shop.loadCatalog"));
    co_return false;
}

void AccountSessionHooks::resetShopDataForAuthBoundary()
{
    placeholderReached(QStringLiteral("shop.resetData"));
}

QCoro::Task<> AppSessionHooks::initApiClient()
{
    // Without bw:: the name would resolve to this member, which would then call itself without
    // end.
    co_await bw::initApiClient();
}

AccountSessionHooks &accountSessionHooks()
{
    static AccountSessionHooks absent;
    return installedAccountSessionHooks().currentOr(absent);
}

} // namespace bw
