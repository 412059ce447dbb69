/*
 * Drives the start-up screens from splash to home. initAuthGate runs the preparation steps,
 * runAuthGate turns the sign-in result into a phase, and attachStartGateListeners enters home and
 * starts the tour and message popups. The work behind the steps goes through startGateHooks(),
 * whose defaults here let the gate run before an owner has installed its own. StartGate holds the
 * shared state, and its update() signals a change only when something differs. The coroutines hold
 * the gate through a QPointer and check gateMounted after waits, because the gate can be disposed
 * while they are suspended.
 */
#include "shell/start_gate.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/named_page_push.h"
#include "platform/clock.h"
#include "platform/one_shot.h"
#include "platform/placeholder.h"
#include "platform/preferences.h"
#include "shell/render_pause.h"
#include "shell/start_gate_error.h"
#include "shell/start_gate_phases.h"
#include "shell/startup_failure.h"
#include "storage/vault/profile_sweeps.h"

#include <QDebug>

namespace bw {

namespace {

const QString kInitFallbackText = QStringLiteral("初始化时遇到问题, 请稍后重试或联系客服. 错误详情已记录.");

// Does nothing once the gate is gone, so it can be called after a co_await without a check of its
// own.
void setPhase(const QPointer<StartGate> &gate, priv::Screen phase)
{
    if (gateMounted(gate))
        gate->update([phase](StartGateState &s) { s.phase = phase; });
}

// The listener drops this task, so nobody would receive an exception from it; it has to be caught
// and logged here.
QCoro::Task<> showPopupFromListener()
{
    try {
        co_await startGateHooks().showPendingMessagePopup();
    } catch (...) {
        warn(QStringLiteral("[auth_gate] AppMessagePopupGate.showIfPending(listener) threw ")
             + exceptionText(std::current_exception())
             + QStringLiteral("\n (fail-open; listener will fire again on next message update)"));
    }
}

void attachMessageListener(const QPointer<StartGate> &gate)
{
    // A second entry into home keeps the listener it has; registering another would call the popup
    // twice for one message.
    if (!gateMounted(gate) || gate->messageListener)
        return;
    StartGateHooks &hooks = startGateHooks();
    try {
        // The listener stays registered when the gate leaves home, so the phase is checked each
        // time it fires. A message that arrives while the login screen shows opens no popup from
        // here.
        gate->messageListener = hooks.listenMessages([gate] {
            if (!gateMounted(gate) || gate->state().phase != priv::Screen::home)
                return;
            (void)showPopupFromListener();
        });
    } catch (...) {
        // Forgotten, so that the next entry into home registers it again.
        gate->messageListener.reset();
        warn(QStringLiteral("[auth_gate] message listener registration failed: ")
             + exceptionText(std::current_exception()));
    }
}

// The gate's disposal cuts this wait short, so a gate that is gone leaves no
// timer armed behind it.
QCoro::Task<> sleepWhileMounted(QPointer<StartGate> gate, qint64 ms)
{
    if (!gateMounted(gate))
        co_return;
    // The copies of the one-shot share one result: the timer completes it with true, the disposal
    // with false. Either ends the wait, and the value is not passed on, so the caller must check
    // gateMounted afterwards.
    OneShot<bool> woke;
    std::shared_ptr<Timer> timer = clock().singleShot(ms, [woke]() mutable { woke.complete(true); });
    gate->onDispose([timer, woke]() mutable {
        timer->cancel();
        woke.complete(false);
    });
    co_await woke;
}

// The order is the point: a drawn frame, a pause, the tour, the pending popup, and only then the
// listener. On a first entry this keeps a message that arrives during the tour from opening a
// popup over it.
QCoro::Task<> runHomeSequence(QPointer<StartGate> gate)
{
    StartGateHooks &hooks = startGateHooks();
    co_await hooks.waitForNextFrame();
    if (!gateMounted(gate))
        co_return;
    co_await sleepWhileMounted(gate, kPostHomePopupDelayMs);
    if (!gateMounted(gate))
        co_return;
    // A failing tour is only logged, so it does not hold back the message popup.
    try {
        co_await hooks.showOnboardingIfNeeded();
    } catch (...) {
        warn(QStringLiteral("[auth_gate] showOnboardingIfNeeded threw ") + exceptionText(std::current_exception()));
    }
    if (!gateMounted(gate))
        co_return;
    try {
        co_await hooks.showPendingMessagePopup();
    } catch (...) {
        warn(QStringLiteral("[auth_gate] AppMessagePopupGate.showIfPending(post-tour) threw ")
             + exceptionText(std::current_exception())
             + QStringLiteral("\n (fail-open; listener attached below will retry on next message update)"));
    }
    attachMessageListener(gate);
}

} // namespace

// Covers an owner that never called dispose(); after an earlier call this does nothing.
StartGate::~StartGate()
{
    dispose();
}

void StartGate::dispose()
{
    if (!m_mounted)
        return;
    // Cleared before the releases run: one of them may resume a waiting coroutine, such as
    // sleepWhileMounted, which must then find the gate gone.
    m_mounted = false;
    removeMessageListener();
    // The list is moved out first, so a release that touches m_releases does not disturb the loop.
    for (auto &release : std::exchange(m_releases, {}))
        release();
    // The exchange empties the member before the hook is called, so the same subscription is not
    // cancelled twice.
    if (authSubscription)
        startGateHooks().cancelAuthSubscription(*std::exchange(authSubscription, std::nullopt));
}

void StartGate::removeMessageListener()
{
    if (messageListener)
        startGateHooks().unlistenMessages(*std::exchange(messageListener, std::nullopt));
}

// The change works on a copy that is compared afterwards, so setting several fields gives one
// signal and setting equal values gives none. The new state is stored before the signal, so slots
// read it already. True means the gate was alive, not that something changed.
bool StartGate::update(const std::function<void(StartGateState &)> &change)
{
    if (!m_mounted)
        return false;
    StartGateState next = m_state;
    change(next);
    if (next != m_state) {
        m_state = std::move(next);
        emit changed();
    }
    return true;
}

QString StartGate::phaseName() const
{
    const auto name = memberName(m_state.phase);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

QString StartGate::retryKindName() const
{
    const auto name = memberName(m_state.retryKind);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

QCoro::Task<> StartGateHooks::migrateTunDevice() { co_return; }
QCoro::Task<> StartGateHooks::migrateIpcTransport() { co_return; }
QCoro::Task<> StartGateHooks::cleanupPlaintextConfigAtStart()
{
    co_await cleanupPlaintextResidue(true);
}
QCoro::Task<std::optional<QString>> StartGateHooks::resolveWorkingDomain() { co_return std::nullopt; }
QCoro::Task<> StartGateHooks::initEndpointService() { co_return; }
QCoro::Task<> StartGateHooks::waitForDlEndpointResolverLoad() { co_return; }
QCoro::Task<> StartGateHooks::ensureApiClientReady() { co_return; }
QCoro::Task<bool> StartGateHooks::checkLocalRescueSidecar(QPointer<StartGate>) { co_return false; }
QCoro::Task<bool> StartGateHooks::checkAccountDisabledAtStart(QPointer<StartGate>) { co_return false; }
// With this default runAuthGate ends on the login screen, or on the disabled one when
// accountDisabled() says so.
QCoro::Task<AuthInitResult> StartGateHooks::authInit() { co_return AuthInitResult::noTokens; }
QCoro::Task<> StartGateHooks::startPostLoginServices(QPointer<StartGate> gate)
{
    // This call is what brings a signed-in gate to home; an override that replaces this body takes
    // that step over.
    attachStartGateListeners(gate);
    co_return;
}
QCoro::Task<> StartGateHooks::afterSignIn(QPointer<StartGate> gate)
{
    co_await startPostLoginServices(gate);
}
QCoro::Task<bool> StartGateHooks::hasStoredProfile() { co_return false; }
QCoro::Task<bool> StartGateHooks::applyFetchedProfile() { co_return false; }
void StartGateHooks::startRevisionCoordinator()
{
    placeholderReached(QStringLiteral("gate.revisionCoordinator"));
}
void StartGateHooks::startUpdateRefreshCoordinator()
{
    placeholderReached(QStringLiteral("update.refreshCoordinator"));
}
void StartGateHooks::startAppMessages()
{
    placeholderReached(QStringLiteral("messages.coordinator"));
}
QCoro::Task<> StartGateHooks::bootFailoverStack()
{
    placeholderReached(QStringLiteral("failover.stack"));
    co_return;
}
ExternalControllerStatus StartGateHooks::externalController()
{
    placeholderReached(QStringLiteral("gate.externalController"));
    // Reporting close means enforceExternalControllerClosed finds nothing to close.
    return ExternalControllerStatus::close;
}
void StartGateHooks::closeExternalController()
{
    placeholderReached(QStringLiteral("gate.externalController"));
}
QCoro::Task<> StartGateHooks::waitForNextFrame()
{
    WindowFrames *frames = installedWindowFrames().current();
    if (!frames) {
        placeholderReached(QStringLiteral("shell.windowFrames"));
        // Without a window the wait still goes through a zero-length timer, so the caller keeps an
        // asynchronous step here.
        co_await clock().sleep(0);
        co_return;
    }
    OneShot<bool> drawn;
    frames->afterNextFrame([drawn]() mutable { drawn.complete(true); });
    co_await drawn;
}
QCoro::Task<> StartGateHooks::showOnboardingIfNeeded()
{
    placeholderReached(QStringLiteral("support.onboardingTour"));
    co_return;
}
QCoro::Task<> StartGateHooks::showPendingMessagePopup()
{
    placeholderReached(QStringLiteral("messages.popup"));
    co_return;
}
int StartGateHooks::listenMessages(std::function<void()>)
{
    placeholderReached(QStringLiteral("messages.listen"));
    return 0;
}
void StartGateHooks::loginFirstManualRetry()
{
    placeholderReached(QStringLiteral("gate.loginFirstRetry"));
}

QCoro::Task<bool> StartGateHooks::confirmLocalReset()
{
    placeholderReached(QStringLiteral("gate.confirmLocalReset"));
    co_return false;
}
QCoro::Task<bool> StartGateHooks::runLocalRescue(int)
{
    placeholderReached(QStringLiteral("gate.localRescue"));
    co_return false;
}
QCoro::Task<> StartGateHooks::showTroubleshootDialog(const StartupTroubleshootData &data)
{
    // Looked up on each call, so an opener installed after start-up is used from then on.
    if (const TroubleshootDialogOpener open = installedTroubleshootDialogOpener().current()) {
        co_await open(data);
        co_return;
    }
    placeholderReached(QStringLiteral("update.troubleshootDialog"));
}
void StartGateHooks::closeApp()
{
    placeholderReached(QStringLiteral("gate.closeApp"));
}
QCoro::Task<> StartGateHooks::relaunchApp()
{
    placeholderReached(QStringLiteral("gate.relaunchApp"));
    co_return;
}
void StartGateHooks::openUserCentre()
{
    placeholderReached(QStringLiteral("gate.openUserCentre"));
}
void StartGateHooks::openNetworkDiagnosis()
{
    // Over the gate's screen on the app's navigator.
    if (!pushNamedPageFrom(nullptr, QStringLiteral("NetworkDiagnosisPage"), QVariantMap()))
        appLog(QStringLiteral("[gate] network diagnosis not opened: no navigator"), LogLevel::warning);
}

// Callers keep this reference across co_await, so installed hooks must outlive the coroutines that
// started with them.
StartGateHooks &startGateHooks()
{
    static StartGateHooks fallback;
    return installedStartGateHooks().currentOr(fallback);
}

// Title, blank line, text, then a numbered list when there are steps: two steps x and y end the
// text with "1. x" and "2. y" on their own lines. The final trim removes the leading blank lines
// an empty title would leave.
QString formatInitFailure(const StartupFailure &failure)
{
    QString text = failure.title + QStringLiteral("\n\n") + failure.text;
    if (!failure.steps.isEmpty()) {
        text += QStringLiteral("\n\n建议步骤:");
        for (qsizetype i = 0; i < failure.steps.size(); ++i)
            text += u'\n' + QString::number(i + 1) + QStringLiteral(". ") + failure.steps.at(i);
    }
    return text.trimmed();
}

QString initFailureText(const QString &error, const QString &stack)
{
    // The classification may itself throw; the fixed text then still gives the user something to
    // read.
    try {
        return formatInitFailure(
            classifyStartupFailure(StartupEnvironment{}, StartupError{error}, stack, StartupStage::unknown));
    } catch (...) {
        return kInitFallbackText;
    }
}

namespace {

// An exception from a step without its own catch leaves this function and becomes the error screen
// in initAuthGate. The steps inside an empty catch are optional: the start goes on when they fail.
QCoro::Task<> initAuthGateSteps(QPointer<StartGate> gate)
{
    StartGateHooks &hooks = startGateHooks();
    hooks.runLegacyScrub();
    if (!gateMounted(gate))
        co_return;
    try {
        co_await hooks.migrateTunDevice();
    } catch (...) {
    }
    try {
        co_await hooks.migrateIpcTransport();
    } catch (...) {
    }
    co_await hooks.cleanupPlaintextConfigAtStart();
    if (!gateMounted(gate))
        co_return;
    // Read once, so a retry pressed during the waits below does not change the course of this run.
    const bool retried = gate->state().retried;
    // The search for a working domain runs only on a retry that still has no real host; a first
    // start goes on without it.
    if (retried && !hooks.hasRealApiHost()) {
        const std::optional<QString> host = co_await hooks.resolveWorkingDomain();
        if (host)
            hooks.adoptWorkingDomain(*host);
    }
    try {
        co_await hooks.initEndpointService();
    } catch (...) {
    }
    try {
        co_await hooks.waitForDlEndpointResolverLoad();
    } catch (...) {
    }
    co_await hooks.ensureApiClientReady();
    if (!gateMounted(gate))
        co_return;
    // A retry comes through here again. The earlier subscription goes before the new one is
    // attached, or the two would stand side by side.
    if (gate->authSubscription)
        hooks.cancelAuthSubscription(*std::exchange(gate->authSubscription, std::nullopt));
    hooks.attachAuthStateListener(gate);
    // True means the rescue check has taken over, so the sign-in check must not run and replace
    // its screen.
    if (co_await hooks.checkLocalRescueSidecar(gate))
        co_return;
    if (!gateMounted(gate))
        co_return;
    // A first start only; a retry goes straight on to the sign-in check.
    if (!retried && co_await hooks.checkAccountDisabledAtStart(gate))
        co_return;
    if (!gateMounted(gate))
        co_return;
    co_await runAuthGate(gate);
}

} // namespace

QCoro::Task<> initAuthGate(QPointer<StartGate> gate)
{
    // Carried out of the handler as text, because C++ does not allow co_await inside a catch block
    // and the rescue check below needs one.
    std::optional<QString> failure;
    try {
        co_await initAuthGateSteps(gate);
    } catch (...) {
        failure = exceptionText(std::current_exception());
    }
    if (!failure)
        co_return;
    warn(QStringLiteral("[AuthGate._init] failed: ") + *failure);
    bool takenOver = false;
    // Asked here as well, since the failure may have come before the steps reached their own
    // rescue check. If this one throws, takenOver stays false and the error screen is shown.
    try {
        takenOver = co_await startGateHooks().checkLocalRescueSidecar(gate);
    } catch (...) {
        warn(QStringLiteral("[AuthGate._init] rescue check failed: ") + exceptionText(std::current_exception()));
    }
    if (takenOver)
        co_return;
    // Stack traces are not available to portable C++: the classification
    // sees an empty one.
    showStartGateInitRedoError(gate, initFailureText(*failure, QString()), false);
}

QCoro::Task<> runAuthGate(QPointer<StartGate> gate)
{
    StartGateHooks &hooks = startGateHooks();
    const AuthInitResult result = co_await hooks.authInit();
    if (!gateMounted(gate))
        co_return;
    switch (result) {
    case AuthInitResult::authenticated:
        co_await hooks.startPostLoginServices(gate);
        co_return;
    case AuthInitResult::noTokens:
    case AuthInitResult::rejected:
        // Both results leave no usable session; the disabled flag decides which screen explains
        // it.
        setPhase(gate, hooks.accountDisabled() ? priv::Screen::disabled : priv::Screen::login);
        co_return;
    // The server could not be reached, so a stored profile may still let the user in. With none
    // stored the network failure is shown; one that answers false or throws on applying shows the
    // unreadable configuration; an applied one starts the services and enters home.
    case AuthInitResult::networkError: {
        if (!co_await hooks.hasStoredProfile()) {
            showStartGateNetworkFailure(gate);
            co_return;
        }
        if (!gateMounted(gate))
            co_return;
        bool applied = false;
        try {
            applied = co_await hooks.applyFetchedProfile();
        } catch (...) {
            warn(QStringLiteral("[auth-gate] offline apply failed: ") + exceptionText(std::current_exception()));
        }
        if (!applied) {
            showStartGateLocalConfigUnreadable(gate);
            co_return;
        }
        if (!gateMounted(gate))
            co_return;
        // The flag lives on the gate, so a retry that gets here again does not start the
        // coordinator a second time.
        if (!gate->revisionCoordinatorStarted) {
            gate->revisionCoordinatorStarted = true;
            hooks.startRevisionCoordinator();
        }
        hooks.startUpdateRefreshCoordinator();
        hooks.startAppMessages();
        co_await hooks.bootFailoverStack();
        attachStartGateListeners(gate);
        co_return;
    }
    case AuthInitResult::superseded: {
        // The result belongs to a session that was replaced during the check. If the current one
        // is authenticated the phase is left as it is, since a switch to login would throw a
        // signed-in user out of their screen.
        const AuthState current = hooks.currentAuthState();
        warn(QStringLiteral("[auth-gate] 启动期校验结果属于已作废会话 —— 丢弃(当前 auth 状态=") + enumText(current)
             + u')');
        if (current != AuthState::authenticated)
            setPhase(gate, priv::Screen::login);
        co_return;
    }
    }
}

// Enters home and returns without waiting for the tour and the popups, which run on in a dropped
// task. The just-registered flag is consumed only to clear it; its value is not used here.
void attachStartGateListeners(QPointer<StartGate> gate)
{
    if (!gateMounted(gate))
        return;
    (void)consumeJustRegisteredFlag();
    // Runs before the phase changes, so the controller policy has been applied by the time home
    // shows.
    enforceExternalControllerClosed(gate);
    setPhase(gate, priv::Screen::home);
    (void)runHomeSequence(gate);
}

void enforceExternalControllerClosed(QPointer<StartGate>)
{
    StartGateHooks &hooks = startGateHooks();
    if (hooks.currentAuthState() != AuthState::authenticated)
        return;
    try {
        // The state is read first, so a controller that is already closed is not closed again.
        if (hooks.externalController() != ExternalControllerStatus::close)
            hooks.closeExternalController();
    } catch (...) {
        // The debug console, not the app log: the policy fails open.
        qDebug().noquote() << QStringLiteral("[SecurityPolicy] Failed to enforce externalController=close: ")
                                  + exceptionText(std::current_exception());
    }
}

// Answers true once per stored flag: it is removed as it is read, so the next start does not see
// it. A missing key and an exception from the preferences both give false.
bool consumeJustRegisteredFlag()
{
    try {
        Preferences &prefs = preferences();
        if (!prefs.getBool(QString::fromLatin1(kJustRegisteredKey)).value_or(false))
            return false;
        (void)prefs.remove(QString::fromLatin1(kJustRegisteredKey));
        return true;
    } catch (...) {
        return false;
    }
}

void retryStartGateInit(QPointer<StartGate> gate)
{
    if (!gateMounted(gate))
        return;
    // One update for the three fields, so no view sees the splash together with the old error. The
    // retried mark makes initAuthGateSteps search for a domain and skip the disabled check.
    gate->update([](StartGateState &s) {
        s.phase = priv::Screen::splash;
        s.errorMessage.reset();
        s.retried = true;
    });
    (void)initAuthGate(gate);
}

void retryLoginFirstFromGate(QPointer<StartGate> gate)
{
    if (!gateMounted(gate))
        return;
    // The phase stays as it is, unlike in retryStartGateInit; what follows is up to the hook.
    gate->update([](StartGateState &s) {
        s.errorMessage.reset();
        s.retried = true;
    });
    startGateHooks().loginFirstManualRetry();
}

void onFirstConfigLoadFailed(QPointer<StartGate> gate, const QString &message)
{
    showStartGateInitRedoError(gate,
              QStringLiteral("账号已登录成功，但首次配置加载失败：") + message
                  + QStringLiteral("\n请点击下方「重试」，无需重新登录。"),
              false);
}

void onFakeSignInDone(QPointer<StartGate> gate)
{
    setPhase(gate, priv::Screen::welcome);
}

// Starts the work after a sign-in and returns at once; by default this is the same path as a start
// that was already authenticated.
void onGateSignedIn(QPointer<StartGate> gate)
{
    if (!gateMounted(gate))
        return;
    (void)startGateHooks().afterSignIn(gate);
}

void setStartGatePhase(QPointer<StartGate> gate, priv::Screen phase)
{
    // Outside callers may ask for these two phases only; other requests are dropped without a log.
    // Asking for home does nothing, for example, because home also needs the steps in
    // attachStartGateListeners.
    if (phase != priv::Screen::configLoading && phase != priv::Screen::fakeSignIn)
        return;
    setPhase(gate, phase);
}

} // namespace bw
