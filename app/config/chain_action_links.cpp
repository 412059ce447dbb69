#include "config/chain_action_links.h"

#include "config/subscription_service.h"
#include "core/core_client.h"
#include "models/records/app_exception.h"

namespace bw {

namespace {

// Plain coroutines, not lambdas: a test may outlive the hook's copy that
// started it, and a coroutine lambda keeps its captures in that copy.
QCoro::Task<Expected<int, QString>> delayThrough(CoreClient *client, QString proxyName, QString url)
{
    std::optional<Delay> delay;
    try {
        delay = co_await client->asyncTestDelay(proxyName, url);
    } catch (...) {
        co_return unexpected(exceptionText(std::current_exception()));
    }
    if (!delay || !delay->value)
        co_return 0;
    co_return int(*delay->value);
}

QCoro::Task<std::optional<QString>> reapplyThrough(SubscriptionService *service, ChainApplyObserver observer)
{
    co_return co_await service->reapplyCurrentSubscription(
        [observer](ApplyObservation outcome, const QString &reason) {
            if (observer)
                observer(outcome, reason);
        });
}

} // namespace

ChainDelayTest chainDelayTestThrough(CoreClient &client)
{
    return [client = &client](QString proxyName, QString url) { return delayThrough(client, proxyName, url); };
}

ChainSubscriptionReapply chainReapplyThrough(SubscriptionService &service)
{
    return [service = &service](ChainApplyObserver observer) { return reapplyThrough(service, observer); };
}

} // namespace bw
