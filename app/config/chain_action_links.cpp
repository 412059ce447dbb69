#include "config/chain_action_links.h"

#include "config/subscription_service.h"
#include "core/core_client.h"
#include "models/records/app_exception.h"

namespace bw {

ChainDelayTest chainDelayTestThrough(CoreClient &client)
{
    return [&client](QString proxyName, QString url) -> QCoro::Task<Expected<int, QString>> {
        std::optional<Delay> delay;
        try {
            delay = co_await client.asyncTestDelay(proxyName, url);
        } catch (...) {
            co_return unexpected(exceptionText(std::current_exception()));
        }
        if (!delay || !delay->value)
            co_return 0;
        co_return int(*delay->value);
    };
}

ChainSubscriptionReapply chainReapplyThrough(SubscriptionService &service)
{
    return [&service](ChainApplyObserver observer) -> QCoro::Task<std::optional<QString>> {
        co_return co_await service.reapplyCurrentSubscription(
            [observer](ApplyObservation outcome, const QString &reason) {
                if (observer)
                    observer(outcome, reason);
            });
    };
}

} // namespace bw
