#pragma once

// The login-first attempt's view of the running app: the start-up
// coordinator and core of the app controller, and the subscription service.

#include "account/login_first.h"

namespace bw {

class AppController;
class ProviderContainer;

class AppControllerLoginFirstHooks final : public LoginFirstHooks
{
public:
    AppControllerLoginFirstHooks(AppController &controller, ProviderContainer &container);

    StartupStateKind coordinatorState() override;
    std::optional<StartupFailureReason> coordinatorFailure() override;
    QString coreStatus() override;
    QCoro::Task<bool> restartStartup(QString reason) override;
    // Through the installed subscription service; without one, the account
    // session's own fetch (which answers that none is there).
    QCoro::Task<SubscriptionFetchResult> fetchSubscriptionCoalesced() override;
    bool isApplyingProfile() override;

private:
    AppController &m_controller;
    ProviderContainer &m_container;
};

} // namespace bw
