#pragma once

// The subscription fetch's view of the running app: the client API for the
// account's document, the app controller for start-up and apply, the
// database for the row half of a rollback, and the line failover (handed in,
// as it sits above the account) for the proxy renames and the delay tests.
// The chain proxy keeps the fetch's own default.

#include "config/subscription_service.h"
#include "controller/app_controller.h"

#include <QHash>
#include <QString>

#include <functional>

namespace bw {

class AppControllerRuntime;
class ProfileStore;
class ProviderContainer;

inline constexpr const char *kClashConfigPath = "/client-api/v1/subscription/clash-config";

// What a new configuration tells the line failover; an empty call is skipped.
struct SubscriptionFailoverHooks
{
    // To the failover manager's line maps.
    std::function<void(const QHash<QString, QString> &renames)> applyProxyRenameMap;
    // Ends the delay manager's current test session.
    std::function<void()> invalidateDelayTestSession;
};

class AppSubscriptionNeighbours final : public SubscriptionNeighbours
{
public:
    AppSubscriptionNeighbours(AppControllerRuntime &runtime, ProviderContainer &container, ProfileStore &store,
                              SubscriptionFailoverHooks failover);

    QCoro::Task<SubscriptionEnvelope> getClashConfig() override;
    QString startupStateName() const override;
    bool isStartupReady() const override;
    CoreStatus coreStatus() const override;
    QCoro::Task<bool> restartStartup(QString reason) override;
    bool isControllerAttached() const override;
    bool isApplyLockHeld() const override;
    QCoro::Task<ConfigApplyReceipt> applyProfile(FetchApplyRequest request) override;
    OneShot<std::optional<ConfigApplyReceipt>> applyProfileDebounced(bool force) override;
    void deleteProfile(qint64 profileId) override;
    // The renames reach the failover manager's line maps.
    void applyProxyRenameMap(const QHash<QString, QString> &renames) override;
    // Tests started before the new configuration no longer write their
    // answers; a failure is logged and the configuration stands.
    void invalidateDelayTestSession() override;

private:
    AppControllerRuntime &m_runtime;
    ProviderContainer &m_container;
    ProfileStore &m_store;
    SubscriptionFailoverHooks m_failover;
};

// GET of the account's subscription document through the client API, with
// the reply's subscription revision.
QCoro::Task<SubscriptionEnvelope> fetchClashConfigEnvelope();

// ApplyProfileOptions for a fetch's apply request.
ApplyProfileOptions applyOptionsForFetch(const FetchApplyRequest &request);

} // namespace bw
