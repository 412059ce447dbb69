#include "account/controller_wiring.h"

#include "account/user_info.h"
#include "config/subscription_service.h"
#include "models/records/app_log.h"

namespace bw {

std::optional<BlockReason> AppControllerNeighbours::accountUnavailableReason() const
{
    return AccountStatusGate::instance().reason();
}

qint64 AppControllerNeighbours::sessionGeneration() const
{
    if (const SubscriptionService *service = installedSubscriptionService().current())
        return service->sessionGeneration();
    return ControllerNeighbours::sessionGeneration();
}

QCoro::Task<std::optional<QString>> AppControllerNeighbours::refreshSubscriptionConfig()
{
    SubscriptionService *service = installedSubscriptionService().current();
    if (service == nullptr)
        co_return co_await ControllerNeighbours::refreshSubscriptionConfig();
    std::optional<QString> failure;
    try {
        co_return co_await service->refreshSubscriptionConfig();
    } catch (const SubscriptionConfigTypeError &e) {
        failure = QStringLiteral("subscription fetch failed: ") + QString::fromUtf8(e.what());
    }
    appLog(QStringLiteral("[apply] self-heal ") + *failure, LogLevel::warning);
    co_return failure;
}

} // namespace bw
