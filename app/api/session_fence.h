#pragma once

// One process-wide counter, the auth generation, and a session phase beside
// it fence every request, refresh and scan: whatever started under a voided
// session ends quietly and changes nothing. Destructive teardowns (sign-out,
// an expired session, the local-data rescue) start here, one per group and
// generation, on a first-in-first-out lane shared with sign-in.

#include "api/api_envelope.h"
#include "models/records/enums_account.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

inline constexpr const char *kTeardownSessionDestroy = "session-destroy";
inline constexpr const char *kTeardownLocalRescue = "local-rescue";

// One entry of the session lane: the entry waits for previous, and the next
// one waits for done.
struct LaneLink
{
    SettleSignal previous;
    SettleSignal done;
};

// Completes the link unless it already is.
void completeIfPending(LaneLink &link);

using TeardownBody = std::function<QCoro::Task<>(qint64 generation)>;

class SessionFence final
{
public:
    qint64 authGeneration() const { return m_generation; }
    priv::AuthSessionPhase sessionPhase() const { return m_phase; }
    // Sign-in and a restored session set the phase; a teardown only voids it.
    void setSessionPhase(priv::AuthSessionPhase phase) { m_phase = phase; }

    // Returns the previous value.
    qint64 bumpAuthGeneration(const QString &reason);
    void invalidateAuthSession(const QString &reason);
    bool isSessionCurrent(qint64 generation) const;
    // A request without authorization is never stale.
    bool isStaleForAuth(bool requiresAuth, qint64 generation) const;

    // Appends an entry to the session lane; the caller waits for
    // link.previous and completes the link when its work is over.
    LaneLink appendLaneLink();
    // The completion the next entry of the lane would wait for.
    SettleSignal laneTail() const { return m_sessionLane; }

    // Starts body on the lane unless a teardown of the same group and
    // generation is pending, which is then joined. Settles when the teardown
    // is over; a throwing body is logged and swallowed.
    SettleSignal runDestructiveTeardown(const QString &group, const QString &reason, TeardownBody body);

    // The rejection callback the client runs: tears down only the session the
    // rejected request belonged to.
    void dropLateForcedLogout(qint64 generation);
    void onAuthRejected();

    const std::optional<QString> &teardownKey() const { return m_teardownKey; }

private:
    qint64 m_generation = 1;
    priv::AuthSessionPhase m_phase = priv::AuthSessionPhase::unknown;
    SettleSignal m_sessionLane = settled();
    std::optional<QString> m_teardownKey;
    std::optional<SettleSignal> m_teardownTask;

    static SettleSignal settled();
};

inline Replaceable<SessionFence *> &installedSessionFence()
{
    return processWideSlot<SessionFence *>();
}
SessionFence &sessionFence();

// The teardown of an expired session; the account side installs its steps.
// Until it does, only the fence moves (the generation is bumped and the
// session voided), which already stops every request of the old session.
inline Replaceable<TeardownBody> &installedAuthExpiredTeardown()
{
    return processWideSlot<TeardownBody>();
}

// The end of a request found stale at label: code -1, nothing changed.
RawApiEnvelope quietStaleEnvelope(const QString &label);

} // namespace bw
