#pragma once

// "Reset local data": a destructive teardown of the session that throws away
// everything this machine keeps for the account and ends signed out. It runs
// on the session's teardown lane, so it is ordered after any sign-out that is
// already running, and a pending marker on disk lets the next start finish a
// run that was killed half-way. Every step but two is best effort, because
// the run must always reach the signed-out state; only the two critical ones
// decide whether the rescue counts as done.

#include "account/logout_teardown.h"
#include "platform/replaceable.h"
#include "platform/state/provider_container.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

// The account-bound services the rescue stops, one call per step. A default
// calls the owner where it exists, through the sign-out teardown's steps
// where those reach it, and where the owner sits in a room the account must
// not include it says so through placeholderReached (the app entry installs
// the full set); a throw is logged by the run and never stops it.
class LocalRescueSteps
{
public:
    virtual ~LocalRescueSteps() = default;
    // The subscription revision coordinator's sign-out reset.
    virtual QCoro::Task<> stopRefreshCoordinator();
    virtual void invalidateSubscriptionSession();
    virtual void resetLoginFirst();
    // The shop data, the account refresh and the purchase intent.
    virtual void resetShopAndRefreshCoordinator();
    // The start-intent latch and the desired run state.
    virtual void resetStartLatch();
    // Bounded: runs through runDestructiveStep.
    virtual QCoro::Task<> resetSupportSession();
    virtual bool proxyRunning();
    virtual QCoro::Task<> stopVpn();
    virtual void invalidateCoordinator(const QString &reason);
    virtual void resetSubscriptionMemory();
    virtual QCoro::Task<> stopTrafficSample();
    // Critical: the local account state (profiles, rules, archives, samples).
    virtual QCoro::Task<> clearLocalAccountState(ProviderContainer &container);
    // Started, not waited for.
    virtual void cleanupTransientFiles();
    // Critical: account preferences and tokens; throws unless the tokens are
    // durably gone.
    virtual QCoro::Task<> clearAccountPreferences();
    virtual void clearDelayAuto();
    virtual void stopLatencyMonitor();
    virtual QCoro::Task<> stopLan();
    // The traffic recorder's purge of every usage sample; true when verified
    // gone. The recorder sits above the account room: without the app's
    // steps nothing is purged.
    virtual QCoro::Task<bool> purgeAllTrafficSamples();
    // The signed-out state: no current user, auth state unauthenticated.
    virtual void publishUnauthenticated();
};

inline Replaceable<LocalRescueSteps *> &installedLocalRescueSteps()
{
    return processWideSlot<LocalRescueSteps *>();
}
LocalRescueSteps &localRescueSteps();

// One rescue run under the teardown runner; attempt is 0 (started by the
// user) or 1, 2 (automatic resumes). True only when both critical steps
// completed and no newer session took over. A call that joins a rescue
// already running returns that run's own result.
QCoro::Task<bool> runLocalRescue(ProviderContainer &container, int attempt);

// Drops the subscription service's in-memory state without touching disk.
void resetInMemoryForLocalDataRescue();

// The local account-state clean-up (first critical step); never throws.
class LocalAccountStateCleaner
{
public:
    static QCoro::Task<> clear(ProviderContainer &container);
};

} // namespace bw
