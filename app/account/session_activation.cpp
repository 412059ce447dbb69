/*
 * Guards changes of the session phase by generation number, and shares one API client start-up
 * among its callers. A caller passes the generation it began with; if the fence has moved on, or
 * the session is already invalidated, the request has no effect on the phase. SessionReadiness
 * keeps the running or finished start-up in a slot that callers wait on, and empties it after a
 * failure so that a later call can try again.
 */
#include "account/session_activation.h"

#include "account/session_hooks.h"
#include "api/api_client.h"
#include "api/startup_chores.h"
#include "api/dl_endpoint_resolver.h"
#include "api/session_fence.h"
#include "models/records/app_log.h"

namespace bw {

namespace {

QString phaseName(priv::AuthSessionPhase phase)
{
    return toQString(memberName(phase));
}

QString n(qint64 value)
{
    return QString::number(value);
}

} // namespace

bool activateStoredSession(qint64 generation, const QString &reason)
{
    SessionFence &fence = sessionFence();
    const priv::AuthSessionPhase phase = fence.sessionPhase();
    // A match on generation is not enough, because an invalidated session keeps its number. With 5
    // current, a caller holding 4 is refused, and so is one holding 5 after invalidation; an
    // already active 5 returns true without a log line.
    if (generation == fence.authGeneration() && phase != priv::AuthSessionPhase::invalidated) {
        if (phase != priv::AuthSessionPhase::active) {
            fence.setSessionPhase(priv::AuthSessionPhase::active);
            appLog(QStringLiteral("[auth-gen] stored session active at generation ") + n(fence.authGeneration())
                       + QStringLiteral(" (") + reason + u')',
                   LogLevel::info);
        }
        return true;
    }
    appLog(QStringLiteral("[auth-gen] stored session activation rejected (expected=") + n(generation)
               + QStringLiteral(",current=") + n(fence.authGeneration()) + QStringLiteral(",phase=")
               + phaseName(phase) + QStringLiteral(",reason=") + reason + u')',
           LogLevel::warning);
    return false;
}

void markSessionInactive(qint64 generation, const QString &reason)
{
    SessionFence &fence = sessionFence();
    // A late call from an older generation must not void the session that replaced it. Repeated
    // calls do nothing, so the log line appears once.
    if (generation != fence.authGeneration() || fence.sessionPhase() == priv::AuthSessionPhase::invalidated)
        return;
    fence.setSessionPhase(priv::AuthSessionPhase::invalidated);
    appLog(QStringLiteral("[auth-gen] session inactive at generation ") + n(fence.authGeneration())
               + QStringLiteral(" (") + reason + u')',
           LogLevel::info);
}

bool cachedUserSuperseded(qint64 generation)
{
    // Meant to be asked after the cache read and before its result is published, since the session
    // can change during the read.
    if (sessionFence().isSessionCurrent(generation))
        return false;
    appLog(QStringLiteral("[auth-gen] _restoreCachedUser 读盘期间代次已变(发起=") + n(generation)
               + QStringLiteral(",现=") + n(sessionFence().authGeneration())
               + QStringLiteral(")—— **不提交**缓存资料到共享状态"),
           LogLevel::warning);
    return true;
}

bool hasRealApiHost()
{
    const std::optional<QString> &host = apiClient().workingDomain();
    return host && !host->isEmpty() && !host->contains(QStringLiteral("PLACEHOLDER"));
}

QCoro::Task<> SessionReadiness::ensureApiClientReady()
{
    // A copy: a failing start-up forgets the remembered one, even before
    // this call reaches its wait.
    std::optional<OneShot<bool>> ready = m_apiClientReady;
    if (!ready) {
        ready.emplace();
        // Stored before the start because a QCoro task runs at once, up to its first suspension.
        // If it fails right there, the reset in startApiClient() must find this slot; storing it
        // afterwards would keep the failed one.
        m_apiClientReady = *ready;
        (void)startApiClient(*ready); // runs on; the slot carries its end
    }
    (void)co_await *ready;
}

QCoro::Task<> SessionReadiness::startApiClient(OneShot<bool> slot)
{
    try {
        co_await accountSessionHooks().initApiClient();
        slot.complete(true);
    } catch (...) {
        // Forgets only its own slot, not one that a later attempt has put there. This happens
        // before fail(), so a waiter that calls again starts afresh instead of receiving the old
        // failure.
        if (m_apiClientReady && m_apiClientReady->sameAs(slot))
            m_apiClientReady.reset();
        slot.fail(std::current_exception());
    }
}

QCoro::Task<> SessionReadiness::waitForDlEndpointResolverLoad()
{
    // The bw:: prefix is required, as the bare name would find this member. The call is an
    // ordinary one, so the load has returned before the task is handed back.
    bw::waitForDlEndpointResolverLoad(dlEndpointResolver());
    co_return;
}

SessionReadiness &sessionReadiness()
{
    static SessionReadiness readiness;
    return installedSessionReadiness().currentOr(readiness);
}

} // namespace bw
