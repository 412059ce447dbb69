#include "account/login_first_adapter.h"

#include "config/subscription_service.h"
#include "controller/app_controller.h"
#include "models/state/app_state_providers.h"
#include "models/values/enum_support.h"
#include "platform/state/provider_container.h"

namespace bw {

AppControllerLoginFirstHooks::AppControllerLoginFirstHooks(AppController &controller, ProviderContainer &container)
    : m_controller(controller), m_container(container)
{
}

StartupStateKind AppControllerLoginFirstHooks::coordinatorState()
{
    return m_controller.coordinator().state().kind;
}

std::optional<StartupFailureReason> AppControllerLoginFirstHooks::coordinatorFailure()
{
    const StartupState &state = m_controller.coordinator().state();
    if (state.kind != StartupStateKind::Failed)
        return std::nullopt;
    return state.reason;
}

QString AppControllerLoginFirstHooks::coreStatus()
{
    return QString::fromLatin1(memberName(m_container.read(coreStatusProvider)).data());
}

QCoro::Task<bool> AppControllerLoginFirstHooks::restartStartup(QString reason)
{
    co_return co_await m_controller.restartStartup(std::move(reason));
}

QCoro::Task<SubscriptionFetchResult> AppControllerLoginFirstHooks::fetchSubscriptionCoalesced()
{
    if (SubscriptionService *service = installedSubscriptionService().current())
        co_return co_await service->fetchSubscriptionCoalesced();
    co_return co_await LoginFirstHooks::fetchSubscriptionCoalesced();
}

bool AppControllerLoginFirstHooks::isApplyingProfile()
{
    return m_controller.applyLockOwner() != nullptr;
}

} // namespace bw
