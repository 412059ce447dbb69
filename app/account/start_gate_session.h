#pragma once

// The start gate's session side over the real account services: the resume
// of an interrupted local-data rescue, the fast start from the cached user
// with the check that follows it, the services a signed-in account starts,
// the stored profile and its freshness, the sign-in success handler, and the
// reaction to the signed-out state. Every step checks after each wait that
// the gate is still mounted and changes nothing when it is not.
//
// Services that are built elsewhere are reached through the virtual calls
// below; each default is the honest answer of a neighbour that is not there
// yet (nothing runs, so nothing is started, stopped or reset).

#include "models/records/enums_account.h"
#include "platform/replaceable.h"
#include "shell/local_rescue_marker.h"
#include "shell/start_gate.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

class ProviderContainer;

inline constexpr qint64 kStoredProfileFreshMs = 24LL * 60 * 60 * 1000;
inline constexpr qint64 kManagedProfileApplyBoundMs = 1500;
inline constexpr qint64 kWarmSupportDelayMs = 2000;

class StartGateSession : public StartGateHooks
{
public:
    StartGateSession() = default;
    StartGateSession(const StartGateSession &) = delete;
    StartGateSession &operator=(const StartGateSession &) = delete;

    // --- the gate's hooks over the real services ---------------------------
    bool hasRealApiHost() override;
    QCoro::Task<std::optional<QString>> resolveWorkingDomain() override;
    void adoptWorkingDomain(const QString &host) override;
    QCoro::Task<> waitForDlEndpointResolverLoad() override;
    QCoro::Task<> ensureApiClientReady() override;

    // Listens to the auth state for gate; a listener installed before is
    // cancelled first.
    void attachAuthStateListener(QPointer<StartGate> gate) override;
    void cancelAuthSubscription(int id) override;
    QCoro::Task<bool> checkLocalRescueSidecar(QPointer<StartGate> gate) override;
    QCoro::Task<bool> checkAccountDisabledAtStart(QPointer<StartGate> gate) override;
    QCoro::Task<AuthInitResult> authInit() override;
    AuthState currentAuthState() override;
    bool accountDisabled() override;
    QCoro::Task<> startPostLoginServices(QPointer<StartGate> gate) override;
    // A sign-in on the pages takes the post-login path, so a just-registered
    // account is greeted by the first-run screen and the welcome page.
    QCoro::Task<> afterSignIn(QPointer<StartGate> gate) override { return ensureManagedProfileAfterLogin(gate); }
    QCoro::Task<bool> hasStoredProfile() override;
    // Selects the stored profile as current without applying it.
    QCoro::Task<bool> applyFetchedProfile() override;
    void loginFirstManualRetry() override;
    QCoro::Task<bool> runLocalRescue(int attempt) override;
    // The user's core settings in the root container: the signed-in policy
    // closes the external controller there, so every later apply and the
    // settings page see it closed.
    ExternalControllerStatus externalController() override;
    void closeExternalController() override;
    // Asked in the app's common dialog; true only for "确认重置".
    QCoro::Task<bool> confirmLocalReset() override;
    // The service's account page through the external opener.
    void openUserCentre() override;

    // --- the session steps ---------------------------------------------------
    // The authoritative check after a fast start; never throws.
    QCoro::Task<> runBackgroundSessionCheck(QPointer<StartGate> gate);
    // Selects the stored profile and refreshes the subscription when the
    // profile is missing or its last refresh is 24 h old or older.
    QCoro::Task<> ensureStoredProfileFresh();
    QCoro::Task<> restoreWarmSupportSession(QPointer<StartGate> gate);
    // Optional services: a failure is logged, connectivity is not affected.
    void ensureLanQuotaServicesRunning();
    // Starts a login-first attempt and lets the gate follow it: the waiting
    // phases while it runs, home once it succeeded, the retry error otherwise.
    void startLoginFirstFromGate(QPointer<StartGate> gate);
    // What the sign-in and registration pages call after a successful sign-in.
    QCoro::Task<> ensureManagedProfileAfterLogin(QPointer<StartGate> gate);
    // The auth-state listener's body: a signed-out state stops the account's
    // services, clears the proxy views, closes what lies above the gate and
    // shows the login phase.
    void onAuthStateChanged(QPointer<StartGate> gate, AuthState state);

    // --- neighbours (virtual so that their owners or tests can answer) -----
    // The sign-out resets; each leaves its service as a fresh, signed-out one.
    // A default stands for an owner that is not built or not installed and
    // says so once through placeholderReached.
    virtual void resetRevisionCoordinatorForLogout();
    virtual void stopUpdateRefreshCoordinator();
    virtual void resetRegionFailover();
    virtual void resetSmartSelection();
    virtual void stopLatencyMonitor();
    virtual void resetLineHealthCheck();
    virtual void resetFailoverPolicyRefresh();
    // The installed core recovery manager's reset, when there is one.
    virtual void resetCoreRecovery();
    virtual void stopAppMessages();
    // Closes every route above the navigator's first one, dialogs included;
    // the navigator answers "depth" and "popToFirst()".
    virtual void closeRoutesAboveFirst();
    // Empties the groups and the providers shown; skipped silently when the
    // root container is not there or a write fails.
    virtual void clearProxyUiStateForLogout();

    virtual void startLanClientTracker();
    virtual void startLanQuotaEnforcer();
    // The support chat (its web view fuse, its 72-hour session marker, the
    // gate's support entry and the hidden listener).
    virtual QCoro::Task<> initSupportFuse();
    virtual QCoro::Task<bool> hasWarmSupportSession(QString accountId);
    virtual void attachSupportEntry(QPointer<StartGate>);
    virtual void startHiddenSupportListener();

    // The login-first orchestrator's attempt.
    virtual void startLoginFirstAttempt();

    // The stored profile: selected (apply false) or applied now (apply true).
    virtual QCoro::Task<bool> applyStoredProfile(bool apply);
    // The subscription refresh; the failure text, none on success.
    virtual QCoro::Task<std::optional<QString>> refreshSubscription();

    // The account's services, started by the steps above; the revision
    // heartbeat starts through startRevisionCoordinator of the gate hooks.
    void startAccountServices(const QPointer<StartGate> &gate, bool withLanQuota);

private:
    QCoro::Task<bool> resumePendingRescue(QPointer<StartGate> gate);
    void runListenerStep(const QString &name, bool logged, const std::function<void()> &step);
    void followLoginFirst(const QPointer<StartGate> &gate);

    // The orchestrator followed, compared only, never reached through: it
    // may have been replaced since.
    const void *m_followedOrchestrator = nullptr;
    std::optional<int> m_loginFirstListener;
};

// The installed session, none until the app installs one.
inline Replaceable<StartGateSession *> &installedStartGateSession()
{
    return processWideSlot<StartGateSession *>();
}
// The installed session, else one over the process-wide services.
StartGateSession &startGateSession();

// The sign-in success handler the gate hands its sign-in pages.
inline QCoro::Task<> ensureManagedProfileAfterLogin(QPointer<StartGate> gate)
{
    return startGateSession().ensureManagedProfileAfterLogin(std::move(gate));
}

} // namespace bw
