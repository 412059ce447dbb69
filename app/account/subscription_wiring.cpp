#include "account/subscription_wiring.h"

#include "api/api_client.h"
#include "controller/app_controller_init.h"
#include "core/app_state_ops.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/values/enum_support.h"
#include "platform/state/provider_container.h"
#include "storage/db/profile_store.h"

namespace bw {

ApplyProfileOptions applyOptionsForFetch(const FetchApplyRequest &request)
{
    ApplyProfileOptions options;
    options.force = request.force;
    options.silence = request.silence;
    options.fromFetch = request.fromFetch;
    options.rethrow = request.rethrow;
    options.presenter = request.outerTimeoutOnly ? ApplyPresenter::outerTimeoutOnly : ApplyPresenter::inner;
    options.cid = request.cid;
    return options;
}

AppSubscriptionNeighbours::AppSubscriptionNeighbours(AppControllerRuntime &runtime, ProviderContainer &container,
                                                     ProfileStore &store, SubscriptionFailoverHooks failover)
    : m_runtime(runtime), m_container(container), m_store(store), m_failover(std::move(failover))
{
}

QCoro::Task<SubscriptionEnvelope> AppSubscriptionNeighbours::getClashConfig()
{
    co_return co_await fetchClashConfigEnvelope();
}

QCoro::Task<SubscriptionEnvelope> fetchClashConfigEnvelope()
{
    ApiEnvelope<Json> reply = co_await apiClient().getJson(QString::fromLatin1(kClashConfigPath));
    SubscriptionEnvelope envelope;
    envelope.code = reply.code;
    envelope.message = reply.message;
    envelope.data = std::move(reply.data);
    if (reply.meta)
        envelope.subscriptionRevision = reply.meta->subscriptionRevision;
    co_return envelope;
}

QString AppSubscriptionNeighbours::startupStateName() const
{
    return QString::fromLatin1(memberName(m_runtime.controller().coordinator().state().kind).data());
}

bool AppSubscriptionNeighbours::isStartupReady() const
{
    return m_runtime.controller().coordinator().isReady();
}

CoreStatus AppSubscriptionNeighbours::coreStatus() const
{
    return m_container.read(coreStatusProvider);
}

QCoro::Task<bool> AppSubscriptionNeighbours::restartStartup(QString reason)
{
    co_return co_await m_runtime.controller().restartStartup(std::move(reason));
}

bool AppSubscriptionNeighbours::isControllerAttached() const
{
    return m_runtime.controller().isAttach;
}

bool AppSubscriptionNeighbours::isApplyLockHeld() const
{
    return m_runtime.controller().applyLockOwner() != nullptr;
}

QCoro::Task<ConfigApplyReceipt> AppSubscriptionNeighbours::applyProfile(FetchApplyRequest request)
{
    co_return co_await m_runtime.controller().applyProfile(applyOptionsForFetch(request));
}

OneShot<std::optional<ConfigApplyReceipt>> AppSubscriptionNeighbours::applyProfileDebounced(bool force)
{
    return m_runtime.applyProfileDebounced(force);
}

void AppSubscriptionNeighbours::deleteProfile(qint64 profileId)
{
    // The rollback logs its own step; the row delete must not hold it up.
    QCoro::Task<StoreResult<int>> deleting = m_store.deleteProfile(profileId);
    // A selection left on the deleted profile would send the next start (or
    // the next sign-in) after a profile whose files are gone.
    (void)moveSelectionOffProfile(m_container, profileId);
}

void AppSubscriptionNeighbours::applyProxyRenameMap(const QHash<QString, QString> &renames)
{
    if (m_failover.applyProxyRenameMap)
        m_failover.applyProxyRenameMap(renames);
}

void AppSubscriptionNeighbours::invalidateDelayTestSession()
{
    try {
        if (m_failover.invalidateDelayTestSession)
            m_failover.invalidateDelayTestSession();
    } catch (...) {
        appLog(QStringLiteral("[DelayAutoManager] invalidateSession failed: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
}

} // namespace bw
