#pragma once

// The first screen's brain: what the user sees while the session, the local
// configuration and the core come up, and the tasks that move it from phase
// to phase. The screen binds to one StartGate; every task holds it through a
// QPointer and re-checks that it is still mounted after each wait, so a gate
// that went away while a task slept is never touched again.

#include "models/records/enums_account.h"
#include "models/records/enums_shell.h"
#include "models/records/enums_core_link.h"
#include "platform/replaceable.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace bw {

struct StartupFailure;
struct StartupTroubleshootData;

inline constexpr auto kJustRegisteredKey = "client_just_registered";
inline constexpr qint64 kPostHomePopupDelayMs = 800;

// Everything the gate shows, as one value: the screen rebuilds from it.
struct StartGateState
{
    priv::Screen phase = priv::Screen::splash;
    std::optional<QString> errorMessage;
    priv::ErrorRetryMode retryKind = priv::ErrorRetryMode::initRedo;
    bool offerLocalReset = false;
    LocalRescueHelpReason errorKind = LocalRescueHelpReason::localConfigUnknown;
    bool localResetInProgress = false;
    bool helpDialogInProgress = false;
    // Set by a manual retry: the next run may look for a working domain and
    // skips the fast start from the cache.
    bool retried = false;
    bool operator==(const StartGateState &) const = default;
};

class StartGate final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)
    Q_PROPERTY(QString retryKind READ retryKindName NOTIFY changed)
    Q_PROPERTY(bool offerLocalReset READ offerLocalReset NOTIFY changed)
    Q_PROPERTY(bool hasErrorMessage READ hasErrorMessage NOTIFY changed)

public:
    explicit StartGate(QObject *parent = nullptr) : QObject(parent) {}
    ~StartGate() override;

    const StartGateState &state() const { return m_state; }
    bool isMounted() const { return m_mounted; }
    // The screen went away: listeners are removed, later updates ignored.
    void dispose();
    // Sign-out: the next entry into home registers the listener again.
    void removeMessageListener();

    // Applies change and announces it, only while mounted. Returns whether
    // the gate was mounted.
    bool update(const std::function<void(StartGateState &)> &change);

    QString phaseName() const;
    QString errorMessageText() const { return m_state.errorMessage.value_or(QString()); }
    bool hasErrorMessage() const { return m_state.errorMessage.has_value(); }
    QString retryKindName() const;
    bool offerLocalReset() const { return m_state.offerLocalReset; }

    // Whether the gate is on screen: mounted, and not set aside by its owner.
    // Notices that arrive while it is not are not shown.
    bool isOnScreen() const { return m_mounted && m_onScreen; }
    void setOnScreen(bool onScreen) { m_onScreen = onScreen; }
    // Runs when the gate is disposed: the subscriptions of its notices.
    void onDispose(std::function<void()> release) { m_releases.push_back(std::move(release)); }

    // The subscriptions the gate owns; the session side stores its auth
    // listener here so a re-run cancels the earlier one first.
    std::optional<int> authSubscription;
    std::optional<int> messageListener;
    bool revisionCoordinatorStarted = false;
    // Its notices follow the login-first attempt; nobody else needs to.
    bool noticesInstalled = false;

signals:
    void changed();

private:
    StartGateState m_state;
    bool m_mounted = true;
    bool m_onScreen = true;
    std::vector<std::function<void()>> m_releases;
};

// True when gate still exists and is mounted.
inline bool gateMounted(const QPointer<StartGate> &gate) { return gate && gate->isMounted(); }

// What the gate needs of the session, the onboarding screens and the
// neighbours that are not built here. Every default is the honest answer of
// a neighbour that is not there yet: nothing to migrate, discover, resume or
// show, and a session check that finds no tokens. A default that stands for
// an owner nobody installed says so once through placeholderReached.
class StartGateHooks
{
public:
    virtual ~StartGateHooks() = default;

    // Start-up chores owned elsewhere; each swallows its own errors.
    virtual void runLegacyScrub() {}
    virtual QCoro::Task<> migrateTunDevice();
    virtual QCoro::Task<> migrateIpcTransport();
    // The sweep of plaintext configuration left by an earlier run.
    virtual QCoro::Task<> cleanupPlaintextConfigAtStart();
    virtual bool hasRealApiHost() { return true; }
    virtual QCoro::Task<std::optional<QString>> resolveWorkingDomain();
    virtual void adoptWorkingDomain(const QString &) {}
    virtual QCoro::Task<> initEndpointService();
    virtual QCoro::Task<> waitForDlEndpointResolverLoad();
    virtual QCoro::Task<> ensureApiClientReady();

    // The session side of the gate.
    virtual void attachAuthStateListener(QPointer<StartGate>) {}
    virtual void cancelAuthSubscription(int) {}
    // True when it took the gate over (resumed a rescue or showed an error).
    virtual QCoro::Task<bool> checkLocalRescueSidecar(QPointer<StartGate>);
    // True when it routed the gate from the cached session.
    virtual QCoro::Task<bool> checkAccountDisabledAtStart(QPointer<StartGate>);
    virtual QCoro::Task<AuthInitResult> authInit();
    virtual AuthState currentAuthState() { return AuthState::unknown; }
    virtual bool accountDisabled() { return false; }
    // Ends in attachStartGateListeners or the login-first fetch.
    virtual QCoro::Task<> startPostLoginServices(QPointer<StartGate> gate);
    // The sign-in pages' success: by default the account's services start
    // and the gate moves on, as after a stored session.
    virtual QCoro::Task<> afterSignIn(QPointer<StartGate> gate);

    // The offline start from a stored profile.
    virtual QCoro::Task<bool> hasStoredProfile();
    virtual QCoro::Task<bool> applyFetchedProfile();
    virtual void startRevisionCoordinator();
    virtual void startUpdateRefreshCoordinator();
    virtual void startAppMessages();
    // The failover stack of a signed-in account, the traffic recorder among it.
    virtual QCoro::Task<> bootFailoverStack();

    // The core's external controller in the user's settings. Without an
    // owner of the settings it reads as closed and nothing is changed.
    virtual ExternalControllerStatus externalController();
    virtual void closeExternalController();

    // Home: the frame wait, the tour, forced popups and their listener.
    virtual QCoro::Task<> waitForNextFrame();
    virtual QCoro::Task<> showOnboardingIfNeeded();
    virtual QCoro::Task<> showPendingMessagePopup();
    // Registers listener on the in-app message state; may throw.
    virtual int listenMessages(std::function<void()> listener);
    virtual void unlistenMessages(int) {}

    // The login-first orchestrator's manual retry.
    virtual void loginFirstManualRetry();

    // The error screen. The reset's confirmation dialog answers true only for
    // "确认重置"; without a dialog nothing is reset.
    virtual QCoro::Task<bool> confirmLocalReset();
    // The local-data rescue; false (nothing reset) until its owner installs it.
    virtual QCoro::Task<bool> runLocalRescue(int attempt);
    // The troubleshooting dialog belongs to self-update; until it exists
    // nothing opens.
    virtual QCoro::Task<> showTroubleshootDialog(const StartupTroubleshootData &data);
    // The staged exit without a new instance.
    virtual void closeApp();
    // The slow-start banner's restart: a staged exit that opens the app
    // again; nothing until the relauncher attaches. Ends when the restart
    // gave up or the exit returned.
    virtual QCoro::Task<> relaunchApp();
    // The service's user-centre page in the browser, or the link copied.
    virtual void openUserCentre();
    // The network diagnosis page, pushed by name on the app's navigator.
    virtual void openNetworkDiagnosis();
};

inline Replaceable<StartGateHooks *> &installedStartGateHooks()
{
    return processWideSlot<StartGateHooks *>();
}
StartGateHooks &startGateHooks();

// The ordered start tasks; never throws: a failure becomes the error screen.
QCoro::Task<> initAuthGate(QPointer<StartGate> gate);
// The session check and its routing; run by initAuthGate.
QCoro::Task<> runAuthGate(QPointer<StartGate> gate);
// Enters home.
void attachStartGateListeners(QPointer<StartGate> gate);
void enforceExternalControllerClosed(QPointer<StartGate> gate);
// True when the one-shot flag was set; it is removed then.
bool consumeJustRegisteredFlag();
void retryStartGateInit(QPointer<StartGate> gate);
void retryLoginFirstFromGate(QPointer<StartGate> gate);
void onFirstConfigLoadFailed(QPointer<StartGate> gate, const QString &message);
void onFakeSignInDone(QPointer<StartGate> gate);
// The sign-in pages' success handler: the pages over the login phase close
// as the gate moves on.
void onGateSignedIn(QPointer<StartGate> gate);
// Only configLoading and fakeSignIn are set from outside.
void setStartGatePhase(QPointer<StartGate> gate, priv::Screen phase);

// The error screen's text for an initialisation that threw: the classified
// failure's title, an empty line, its summary and, when it has steps, the
// numbered steps.
QString initFailureText(const QString &error, const QString &stack);
QString formatInitFailure(const StartupFailure &failure);

} // namespace bw
