#pragma once

// Sign-out and a session the server rejected end the same way: one ordered
// teardown that stops everything working for the account, clears its
// credentials durably and shows the signed-out state. It must never damage a
// newer session: a step that writes shared state first checks that its auth
// generation is still current, and a step that hangs is abandoned after 6 s
// but blocks every new session until the program restarts, because its late
// side effects could otherwise land in the next account.

#include "api/session_fence.h"
#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace bw {

inline constexpr qint64 kDestructiveStepBoundMs = 6000;
// The subscription clear holds the teardown no longer than this; it goes on
// running behind it.
inline constexpr qint64 kSubscriptionClearWaitMs = 3000;
inline constexpr auto kTeardownReasonLogout = "logout";
inline constexpr auto kTeardownReasonAuthExpired = "auth-expired";

// What the teardown asks of the services it stops, one call per step. A
// default reaches the owner where it exists and does nothing where the owner
// is not built yet (or sits in a room the account must not include; the app
// entry installs the full set). A throw is logged by the teardown, which goes
// on.
class LogoutTeardownSteps
{
public:
    virtual ~LogoutTeardownSteps() = default;
    // The subscription revision coordinator's sign-out reset.
    virtual void resetRevisionCoordinator();
    virtual void invalidateSubscriptionSession();
    virtual void resetLoginFirst();
    // The shop data (load epochs, reload due, in-flight load, empty state).
    virtual void resetShopData();
    virtual void resetAccountRefresh();
    // The purchase intent (generation, published intents, waiter).
    virtual void resetPurchaseIntent();
    // The start-intent latch and the desired run state.
    virtual void resetRunIntent();
    // The support chat: every web view host with forced cleaning, then the
    // chat manager with storage clearing and its temporary files.
    virtual QCoro::Task<> disposeAllSupportHosts();
    virtual QCoro::Task<> resetSupportChatSession();
    virtual bool proxyRunning();
    // updateStatus(false) of the app controller.
    virtual QCoro::Task<> stopProxy();
    virtual void invalidateStartupCoordinator(const QString &reason);
    virtual QCoro::Task<> clearSubscriptionState();
    virtual QCoro::Task<> cleanupPlaintextResidue();
    virtual QCoro::Task<> clearAll();
    virtual void clearDelayTests() {}
    virtual void stopLatencyMonitor();
    // The next account's home opens on the dashboard, not on the tab this
    // one left open.
    virtual void resetHomePage();
    // A line check under the old account stops; its cool-down goes.
    virtual void resetLineHealthChecker();
    virtual void stopLanQuotaEnforcer();
    virtual void stopLanClientTracker();
    virtual QCoro::Task<> stopTrafficRecorder();
};

inline Replaceable<LogoutTeardownSteps *> &installedLogoutTeardownSteps()
{
    return processWideSlot<LogoutTeardownSteps *>();
}
LogoutTeardownSteps &logoutTeardownSteps();

// True while generation is the current auth generation; otherwise logs why
// the step labelled label is skipped and answers false.
bool isTeardownStepCurrent(const QString &label, qint64 generation);

// Waits at most 6 s for operation. An overrun is not cancelled: it keeps
// running, and the auth service is marked stuck so that no new session opens
// in this process. Never throws.
QCoro::Task<> runDestructiveStep(QString name, std::function<QCoro::Task<>()> operation);

// The durable token clear of a teardown at generation; false without
// clearing when a newer session took over, and false (logged) when the clear
// could not be verified.
QCoro::Task<bool> clearTokensDurably(QString reason, qint64 generation);

// No current user, then the auth state unauthenticated.
void publishUnauthenticated();

// Disposes the support chat; logs and swallows its own failures.
QCoro::Task<> resetCustomerServiceSession();

// The teardown body for reason ("logout" or "auth-expired") at generation.
QCoro::Task<> runSessionTeardown(QString reason, qint64 generation);

// The body the session fence runs for an expired session.
TeardownBody authExpiredTeardownBody();

} // namespace bw
