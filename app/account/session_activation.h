#pragma once

// The guards at the moments a session becomes live or stops being live, and
// the readiness the start gate waits for before it decides what to show. A
// session restored from stored tokens may open only at the generation it was
// read under, and a voided session is never reopened here.

#include "platform/one_shot.h"
#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

// True when the session at generation is now active (it may already have been).
bool activateStoredSession(qint64 generation, const QString &reason);
// Voids the session at generation when it is the current one.
void markSessionInactive(qint64 generation, const QString &reason);
// True when what was read from the cache under generation must not be
// published: that session is no longer the current one.
bool cachedUserSuperseded(qint64 generation);

// True when the API client has a working domain that is a real host.
bool hasRealApiHost();

// The two start-up loads, each started once and shared by every caller.
class SessionReadiness final
{
public:
    // A failed start-up is forgotten, so the next call starts it again; the
    // failure reaches every waiter of that attempt.
    QCoro::Task<> ensureApiClientReady();
    QCoro::Task<> waitForDlEndpointResolverLoad();

private:
    QCoro::Task<> startApiClient(OneShot<bool> slot);

    std::optional<OneShot<bool>> m_apiClientReady;
};

inline Replaceable<SessionReadiness *> &installedSessionReadiness()
{
    return processWideSlot<SessionReadiness *>();
}
SessionReadiness &sessionReadiness();

inline QCoro::Task<> ensureApiClientReady()
{
    return sessionReadiness().ensureApiClientReady();
}
inline QCoro::Task<> waitForDlEndpointResolverLoad()
{
    return sessionReadiness().waitForDlEndpointResolverLoad();
}

} // namespace bw
