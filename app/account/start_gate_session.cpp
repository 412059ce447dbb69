/*
 * Carries the start gate from app start to a usable account and back to the login phase on
 * sign-out. At start a pending rescue is resumed, or the cached session is shown at once and
 * checked in the background; after a sign-in the account's services start and the stored profile
 * is selected, with a login-first attempt as the fallback. Most steps are coroutines that hold the
 * gate through a QPointer and test it again after waiting. The gate itself carries the auth
 * subscription and the flags that keep services and listeners from being started twice.
 */
#include "account/start_gate_session.h"

#include "models/state/current_proxy_latency.h"

#include "account/auth_service.h"
#include "account/local_rescue.h"
#include "account/login_first.h"
#include "account/secure_storage.h"
#include "account/session_activation.h"
#include "account/start_gate_notices.h"
#include "account/user_info.h"
#include "api/api_client.h"
#include "config/subscription_service.h"
#include "core/core_recovery_manager.h"
#include "models/state/page_feedback.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "platform/clock.h"
#include "platform/one_shot.h"
#include "platform/placeholder.h"
#include "platform/with_timeout.h"
#include "shell/app_shell_host.h"
#include "shell/open_external_url.h"
#include "shell/start_gate_phases.h"
#include "shell/startup_failure_report.h"
#include "storage/vault/profile_files.h"

#include <QFileInfo>
#include <QVariant>

namespace bw {

namespace {

bool cachedUserDisabled(const Json &user)
{
    // Cached data of another shape, or without a text status, counts as not disabled; the
    // background check can still find the account disabled later.
    if (!user.is_object())
        return false;
    const auto it = user.find("account_status");
    return it != user.end() && it->is_string() && it->get<std::string>() == "disabled";
}

// Runs a step the caller does not wait for; its failure is only logged.
QCoro::Task<> detached(QString name, std::function<QCoro::Task<>()> run)
{
    // Nobody awaits this task, so an exception that left it would go unnoticed. The name and the
    // function are taken by value because the coroutine frame must own them after the caller's
    // temporaries are gone.
    try {
        co_await run();
    } catch (...) {
        warn(QStringLiteral("[auth-gate] ") + name + QStringLiteral(" failed: ") + currentError());
    }
}

} // namespace

// --- the gate's hooks over the real services --------------------------------

bool StartGateSession::hasRealApiHost()
{
    // The bw:: qualifier selects the free function; without it the method would call itself
    // without end. The same holds for the other hooks below that share a name with a free
    // function.
    return bw::hasRealApiHost();
}

QCoro::Task<std::optional<QString>> StartGateSession::resolveWorkingDomain()
{
    co_return co_await apiClient().resolveWorkingDomain(true);
}

void StartGateSession::adoptWorkingDomain(const QString &host)
{
    (void)apiClient().adoptWorkingDomain(host);
}

QCoro::Task<> StartGateSession::waitForDlEndpointResolverLoad()
{
    co_await bw::waitForDlEndpointResolverLoad();
}

QCoro::Task<> StartGateSession::ensureApiClientReady()
{
    co_await bw::ensureApiClientReady();
}

void StartGateSession::attachAuthStateListener(QPointer<StartGate> gate)
{
    if (!gateMounted(gate))
        return;
    // The stored id is emptied before it is cancelled, so the gate does not keep an id that no
    // longer listens. Without the cancel, one sign-out would run onAuthStateChanged twice.
    if (gate->authSubscription)
        cancelAuthSubscription(*std::exchange(gate->authSubscription, std::nullopt));
    // The listener holds a plain this beside the guarded gate pointer, so the session must outlive
    // the subscription.
    gate->authSubscription = AuthService::instance().authStateStream().listen(
        [this, gate](const AuthState &state) { onAuthStateChanged(gate, state); });
}

void StartGateSession::cancelAuthSubscription(int id)
{
    AuthService::instance().authStateStream().unlisten(id);
}

QCoro::Task<AuthInitResult> StartGateSession::authInit()
{
    co_return co_await AuthService::instance().init();
}

AuthState StartGateSession::currentAuthState()
{
    return AuthService::instance().authState().value();
}

bool StartGateSession::accountDisabled()
{
    return AccountStatusGate::instance().reason() == BlockReason::disabled;
}

QCoro::Task<bool> StartGateSession::hasStoredProfile()
{
    // An id alone is not enough: the profile's file must exist on disk as well. A failure while
    // looking is answered as "no profile", which sends callers to a path that fetches one.
    try {
        SubscriptionService *service = installedSubscriptionService().current();
        if (!service)
            co_return false;
        service->_loadState();
        const std::optional<qint64> id = service->profileId();
        co_return id && QFileInfo::exists(profileBinPath(*id));
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> StartGateSession::applyFetchedProfile()
{
    co_return co_await applyStoredProfile(false);
}

QCoro::Task<bool> StartGateSession::applyStoredProfile(bool apply)
{
    // Without a service the answer is false, the same as for a failed apply, so callers need only
    // one fallback.
    SubscriptionService *service = installedSubscriptionService().current();
    if (!service)
        co_return false;
    ApplyFetchedOptions options;
    options.apply = apply;
    co_return co_await service->applyFetchedProfile(std::move(options));
}

QCoro::Task<std::optional<QString>> StartGateSession::refreshSubscription()
{
    SubscriptionService *service = installedSubscriptionService().current();
    // A returned text means failure and an empty optional means success, so a missing service has
    // to answer with a text.
    if (!service)
        co_return QStringLiteral("no subscription service");
    co_return co_await service->refreshSubscriptionConfig();
}

void StartGateSession::loginFirstManualRetry()
{
    LoginFirstOrchestrator::instance().manualRetry();
}

QCoro::Task<bool> StartGateSession::runLocalRescue(int attempt)
{
    // The rescue works on the root container. False says that the rescue did not run, and
    // resumePendingRescue then shows its manual error screen.
    ProviderContainer *container = installedRootContainer().current();
    if (!container) {
        warn(QStringLiteral("[local-rescue] no provider container yet; rescue attempt=") + QString::number(attempt)
             + QStringLiteral(" not run"));
        co_return false;
    }
    co_return co_await ::bw::runLocalRescue(*container, attempt);
}

ExternalControllerStatus StartGateSession::externalController()
{
    ProviderContainer *container = installedRootContainer().current();
    if (!container)
        return ExternalControllerStatus::close;
    return container->read(patchClashConfigProvider).externalController;
}

void StartGateSession::closeExternalController()
{
    ProviderContainer *container = installedRootContainer().current();
    if (!container)
        return;
    // An already closed controller yields no new value. Otherwise the whole config is copied and
    // one field changed, so the user's other core settings are kept.
    updateNotifierValue(*container, patchClashConfigProvider, [](const ClashConfig &old) -> std::optional<ClashConfig> {
        if (old.externalController == ExternalControllerStatus::close)
            return std::nullopt;
        ClashConfig next = old;
        next.externalController = ExternalControllerStatus::close;
        return next;
    });
}

QCoro::Task<bool> StartGateSession::confirmLocalReset()
{
    // Turns the dialog's callback into something the coroutine can await. The callback works on
    // its own copy of answer, which stands for the same pending result as the one awaited below.
    OneShot<bool> answer;
    // The dialog draws its message as rich text: the paragraphs are kept as
    // line breaks and nothing in the text is read as markup.
    const QString message =
        QStringLiteral("这不会解决网络问题；会清除本地配置和登录状态，需要重新登录，不影响你的账号和套餐。\n\n"
                       "仅在应用卡住 / 无法进入时使用。")
            .toHtmlEscaped()
            .replace(u'\n', QStringLiteral("<br>"));
    const QVariantMap properties{{QStringLiteral("title"), QStringLiteral("重置本地数据?")},
                                 {QStringLiteral("message"), message},
                                 {QStringLiteral("cancelText"), QStringLiteral("取消")},
                                 {QStringLiteral("confirmText"), QStringLiteral("确认重置")}};
    pageFeedback().showAppDialog(QStringLiteral("CommonDialog"), properties,
                                 [answer](std::optional<QVariant> result) mutable {
                                     // Only a real boolean true confirms. A dialog closed without
                                     // a result gives false, and so does a text such as "true",
                                     // which toBool alone would accept.
                                     answer.complete(result && result->typeId() == QMetaType::Bool && result->toBool());
                                 });
    co_return co_await answer;
}

void StartGateSession::openUserCentre()
{
    (void)openExternalUrlOrCopy(accountPageUrl());
}

// --- the rescue resume -------------------------------------------------------

QCoro::Task<bool> StartGateSession::checkLocalRescueSidecar(QPointer<StartGate> gate)
{
    // False lets the normal start-up go on; true means that the gate has already been dealt with
    // here. A failure while reading or resuming the rescue therefore ends in false, so that it
    // cannot block the start.
    try {
        co_return co_await resumePendingRescue(gate);
    } catch (...) {
        warn(QStringLiteral("[local-rescue] _resumePendingRescueIfAny failed: ") + currentError()
             + QStringLiteral("\n (fail-open; proceeding with normal startup)"));
        co_return false;
    }
}

// Compares two markers, the pending one and the completed sidecar, and acts on
// decideRescueAtStart: finished, exhausted, or resume with the next attempt number. Exceptions are
// left to checkLocalRescueSidecar.
QCoro::Task<bool> StartGateSession::resumePendingRescue(QPointer<StartGate> gate)
{
    if (!gateMounted(gate))
        co_return false;
    const QString pendingPath = localRescuePendingPath();
    const QString completedPath = localRescueCompletedPath();
    const std::optional<LocalRescueMarker> pending = readRescueMarker(pendingPath);
    const std::optional<LocalRescueMarker> sidecar = readRescueMarker(completedPath);
    const RescueStartDecision decision = decideRescueAtStart(pending, sidecar);

    // Both markers belong to the same rescue, so the wipe is already done. The pending marker is
    // cleared first: if the app stopped between the two calls with only that one left, it would
    // look like an interrupted rescue.
    if (decision.action == RescueStartAction::finishedNoRewipe) {
        info(QStringLiteral("[local-rescue] completed sidecar matches current rescue (startedAtMs=")
             + QString::number(sidecar->startedAtMs) + QStringLiteral("); rescue done, NO re-wipe"));
        (void)clearLocalRescueMarker(pendingPath);
        (void)clearLocalRescueMarker(completedPath);
        co_return false;
    }
    // Dropping the sidecar does not end the resume; the pending marker is still handled below.
    // Only a sidecar in the completed phase is logged, since the text compares the two start
    // times.
    if (decision.dropSidecar) {
        if (sidecar->phase == QLatin1String(kLocalRescuePhaseCompleted))
            warn(QStringLiteral("[local-rescue] STALE completed sidecar (sidecar.startedAtMs=")
                 + QString::number(sidecar->startedAtMs) + QStringLiteral(" != pending.startedAtMs=")
                 + QString::number(pending->startedAtMs) + QStringLiteral("); clearing stale sidecar, resuming pending"));
        (void)clearLocalRescueMarker(completedPath);
    }
    if (!pending)
        co_return false;

    const int n = pending->attempt;
    // An attempt number equal to the maximum already counts as exhausted. The marker is cleared so
    // that the next start is not sent to this error screen again, and true keeps the normal
    // start-up from replacing the screen.
    if (decision.action == RescueStartAction::exhausted) {
        warn(QStringLiteral("[local-rescue] resume exhausted (attempt=") + QString::number(n) + QStringLiteral(" >= ")
             + QString::number(kLocalRescueMaxAttempt)
             + QStringLiteral("); clearing marker, routing to manual error screen"));
        (void)clearLocalRescueMarker(pendingPath);
        showStartGateRescueExhausted(gate);
        co_return true;
    }

    info(QStringLiteral("[local-rescue] resuming interrupted rescue (attempt ") + QString::number(n)
         + QStringLiteral(" → ") + QString::number(decision.nextAttempt) + QStringLiteral(", phase=") + pending->phase
         + QStringLiteral(", lastError=") + pending->lastError.value_or(QStringLiteral("null")) + u')');
    if (!gateMounted(gate))
        co_return false;
    // Attached before the rescue runs, so that a signed-out state announced while local data is
    // cleared already reaches the gate and shows the login phase.
    attachAuthStateListener(gate);
    const bool ran = co_await runLocalRescue(decision.nextAttempt);
    // The result is true although the rescue did not run, because the error screen now owns the
    // gate.
    if (!ran) {
        warn(QStringLiteral("[local-rescue] auto-resume aborted (cannot persist attempt marker); routing to manual "
                            "error screen with AV-whitelist hint"));
        showStartGateLocalDataNotWritable(gate);
        co_return true;
    }
    // The rescue itself has run by now, so a client that cannot be made ready is only logged and
    // the resume still counts as handled.
    try {
        co_await ensureApiClientReady();
    } catch (...) {
        warn(QStringLiteral("[local-rescue] post-resume ApiClient.init failed: ") + currentError()
             + QStringLiteral("\n (login page may need one manual retry to recover)"));
    }
    co_return true;
}

// --- the fast start and the check that follows it ----------------------------

QCoro::Task<bool> StartGateSession::checkAccountDisabledAtStart(QPointer<StartGate> gate)
{
    // The fast start needs, in this order, session tokens, a cached user, a stored profile, a
    // session restored from the cache and a profile that can be selected. The first one missing
    // gives false and leaves the gate to the slower path; true means that the gate already shows
    // its result.
    if (!co_await hasSessionTokens())
        co_return false;
    const std::optional<Json> cached = SecureStorage::getUserInfo();
    if (!cached)
        co_return false;
    // Tested before the stored profile, so a disabled account gets its screen even when no profile
    // is on disk.
    if (cachedUserDisabled(*cached)) {
        showStartGateDisabled(gate);
        co_return true;
    }
    if (!co_await hasStoredProfile())
        co_return false;
    if (!co_await AuthService::instance().restoreFromCache())
        co_return false;
    if (!co_await applyStoredProfile(false))
        co_return false;
    if (!gateMounted(gate))
        co_return false;
    // The gate moves on before the server has confirmed the session. The check that follows is not
    // awaited: a QCoro task starts at once and keeps running when its handle is dropped, and this
    // one catches its own exceptions.
    attachStartGateListeners(gate);
    (void)runBackgroundSessionCheck(gate);
    co_return true;
}

void StartGateSession::startAccountServices(const QPointer<StartGate> &gate, bool withLanQuota)
{
    // The flag allows one heartbeat start per gate and sign-in; onAuthStateChanged clears it. The
    // calls after this block run every time, and a null gate skips only the heartbeat.
    if (gate && !gate->revisionCoordinatorStarted) {
        gate->revisionCoordinatorStarted = true;
        startRevisionCoordinator();
    }
    startUpdateRefreshCoordinator();
    if (withLanQuota)
        ensureLanQuotaServicesRunning();
    startAppMessages();
}

// Confirms the session that checkAccountDisabledAtStart restored from the cache. Depending on the
// answer it starts the services, shows the disabled screen or leaves the gate alone.
QCoro::Task<> StartGateSession::runBackgroundSessionCheck(QPointer<StartGate> gate)
{
    try {
        const AuthInitResult result = co_await authInit();
        if (!gateMounted(gate))
            co_return;
        switch (result) {
        // A network error is treated like a confirmed session, so a user who is offline keeps the
        // cached one and its services.
        case AuthInitResult::authenticated:
        case AuthInitResult::networkError:
            startAccountServices(gate, false);
            co_await bootFailoverStack();
            (void)detached(QStringLiteral("ensureStoredProfileFresh"), [this] { return ensureStoredProfileFresh(); });
            co_return;
        case AuthInitResult::noTokens:
        case AuthInitResult::rejected:
            // The auth-state listener takes the gate to its login phase.
            if (accountDisabled())
                showStartGateDisabled(gate);
            co_return;
        // The result belongs to a session that has since been replaced. Starting services or
        // changing the screen for it would disturb the session that took its place, so it is only
        // logged.
        case AuthInitResult::superseded:
            warn(QStringLiteral("[auth-gate] 后台校验结果属于已作废会话 —— 丢弃,不启动任何服务(由触发切换的那条路径驱动 UI)"));
            co_return;
        }
    } catch (...) {
        // The fast start already shows the cached session; a failed check
        // leaves it to the next one.
    }
}

// --- the services of a signed-in account ------------------------------------

QCoro::Task<> StartGateSession::startPostLoginServices(QPointer<StartGate> gate)
{
    // The warm support session is restored alongside and not awaited, because it begins with a
    // delay that must not hold up the profile.
    startAccountServices(gate, true);
    co_await bootFailoverStack();
    enforceExternalControllerClosed(gate);
    (void)restoreWarmSupportSession(gate);
    // A profile that exists but cannot be selected falls through to the login-first attempt, just
    // like a missing one.
    if (co_await hasStoredProfile() && co_await applyStoredProfile(false)) {
        if (!gateMounted(gate))
            co_return;
        attachStartGateListeners(gate);
        (void)detached(QStringLiteral("ensureStoredProfileFresh"), [this] { return ensureStoredProfileFresh(); });
        co_return;
    }
    startLoginFirstFromGate(gate);
}

// Selects what is stored first, then decides on a refresh by age. With a limit of 86,400,000 ms, a
// refresh 23 hours ago (82,800,000 ms) ends here, while one exactly 24 hours old is fetched again
// because the comparison is strict.
QCoro::Task<> StartGateSession::ensureStoredProfileFresh()
{
    SubscriptionService *service = installedSubscriptionService().current();
    // Without a service, a known refresh time, an id or the file, the age is not looked at and the
    // refresh is requested directly. Its failure text is dropped, so a failed refresh leaves no
    // trace here.
    if (service) {
        service->_loadState();
        const std::optional<qint64> last = service->lastRefreshMs();
        const std::optional<qint64> id = service->profileId();
        if (last && id && QFileInfo::exists(profileBinPath(*id))) {
            (void)co_await applyStoredProfile(false);
            if (clock().nowMs() - *last < kStoredProfileFreshMs)
                co_return;
        }
    }
    (void)co_await refreshSubscription();
}

QCoro::Task<> StartGateSession::initSupportFuse()
{
    placeholderReached(QStringLiteral("support.chatFuse"));
    co_return;
}

// The default answer false makes restoreWarmSupportSession stop before it attaches the support
// entry or starts the hidden listener.
QCoro::Task<bool> StartGateSession::hasWarmSupportSession(QString)
{
    placeholderReached(QStringLiteral("support.warmSession"));
    co_return false;
}

void StartGateSession::attachSupportEntry(QPointer<StartGate>)
{
    placeholderReached(QStringLiteral("support.gateEntry"));
}

void StartGateSession::startHiddenSupportListener()
{
    placeholderReached(QStringLiteral("support.hiddenListener"));
}

void StartGateSession::startLanClientTracker()
{
    placeholderReached(QStringLiteral("diagnostics.lanClientTracker"));
}

void StartGateSession::startLanQuotaEnforcer()
{
    placeholderReached(QStringLiteral("lan.quotaEnforcer"));
}

// The gate's revisionCoordinatorStarted flag is not touched here; onAuthStateChanged clears it
// just before this call, so an override does not have to.
void StartGateSession::resetRevisionCoordinatorForLogout()
{
    placeholderReached(QStringLiteral("gate.revisionCoordinator"));
}

void StartGateSession::stopUpdateRefreshCoordinator()
{
    placeholderReached(QStringLiteral("update.refreshCoordinator"));
}

void StartGateSession::resetRegionFailover()
{
    placeholderReached(QStringLiteral("failover.manager"));
}

void StartGateSession::resetSmartSelection()
{
    placeholderReached(QStringLiteral("failover.smartSelection"));
}

// Unlike the placeholder defaults around it, this one acts on a real service, the process-wide
// latency monitor.
void StartGateSession::stopLatencyMonitor()
{
    currentProxyLatencyMonitor().stopMonitor();
}

void StartGateSession::resetLineHealthCheck()
{
    placeholderReached(QStringLiteral("failover.lineHealthCheck"));
}

void StartGateSession::resetFailoverPolicyRefresh()
{
    placeholderReached(QStringLiteral("failover.policyRefresh"));
}

void StartGateSession::stopAppMessages()
{
    placeholderReached(QStringLiteral("messages.coordinator"));
}

QCoro::Task<> StartGateSession::restoreWarmSupportSession(QPointer<StartGate> gate)
{
    // Callers drop this task, so its failures have to end here. The 2000 ms pause comes before the
    // support session is looked at.
    try {
        co_await clock().sleep(kWarmSupportDelayMs);
        co_await initSupportFuse();
        // Read after the pause, so a sign-out during those two seconds is noticed and nothing is
        // restored for the account that left.
        const std::optional<UserInfo> user = AuthService::instance().currentUser().value();
        if (!user || !gateMounted(gate))
            co_return;
        // The gate is tested again because it may have been destroyed while the lookup was
        // awaited.
        if (!co_await hasWarmSupportSession(QString::number(user->id)) || !gateMounted(gate))
            co_return;
        attachSupportEntry(gate);
        startHiddenSupportListener();
        info(QStringLiteral("[crisp-host] warm support session restored (72h marker fresh)"));
    } catch (...) {
        info(QStringLiteral("[crisp-host] warm support restore failed: ") + currentError()
             + QStringLiteral(" (fail-open — support stays reachable via 设置→在线客服)"));
    }
}

void StartGateSession::ensureLanQuotaServicesRunning()
{
    // Both starts share one try block: if the tracker throws, the enforcer is not started either.
    try {
        startLanClientTracker();
        startLanQuotaEnforcer();
    } catch (...) {
        warn(QStringLiteral("[AppController] ensureLanQuotaServicesRunning failed (LAN quota degraded, connectivity "
                            "unaffected): ")
             + currentError() + u'\n');
    }
}

void StartGateSession::startLoginFirstFromGate(QPointer<StartGate> gate)
{
    if (!gateMounted(gate))
        return;
    // The listener must be in place before the attempt starts, or states announced during the
    // start would not reach the gate.
    followLoginFirst(gate);
    startLoginFirstAttempt();
}

// Makes sure that exactly one listener turns login-first states into gate phases, for a gate that
// had no notices installed.
void StartGateSession::followLoginFirst(const QPointer<StartGate> &gate)
{
    // installStartGateNotices already listens to the same state; a second listener would handle
    // each change twice.
    if (gate && gate->noticesInstalled)
        return;
    LoginFirstOrchestrator &orchestrator = LoginFirstOrchestrator::instance();
    // An id means something only to the orchestrator that issued it. If that one was replaced, the
    // same number could belong to another listener, so nothing is removed.
    if (m_loginFirstListener && m_followedOrchestrator == &orchestrator)
        orchestrator.state().unlisten(*m_loginFirstListener);
    m_followedOrchestrator = &orchestrator;
    // The session keeps this listener after the gate is gone; the QPointer is null by then and
    // applyLoginFirstState returns at once.
    m_loginFirstListener =
        orchestrator.state().listen([gate](const LoginFirstState &state) { applyLoginFirstState(gate, state); });
}

void StartGateSession::startLoginFirstAttempt()
{
    LoginFirstOrchestrator::instance().startLoginFirstAttempt();
}

// Runs after a successful sign-in on the pages and leads to one of three ends: the first-run
// screen for a new account, home with the stored profile, or a login-first attempt.
QCoro::Task<> StartGateSession::ensureManagedProfileAfterLogin(QPointer<StartGate> gate)
{
    startAccountServices(gate, true);
    co_await bootFailoverStack();
    (void)restoreWarmSupportSession(gate);
    try {
        // Pages left open would cover the gate. A navigator that fails is logged only, because the
        // sign-in has already succeeded.
        closeRoutesAboveFirst();
    } catch (...) {
        warn(QStringLiteral("[login] returning the navigator to its first page failed: ") + currentError());
    }
    // Taken before the mounted test, so the flag is consumed even when the gate has gone.
    const bool justRegistered = consumeJustRegisteredFlag();
    if (!gateMounted(gate))
        co_return;
    // A new account stops here: no profile is looked up and no login-first attempt is started by
    // this method.
    if (justRegistered) {
        setStartGatePhase(gate, priv::Screen::fakeSignIn);
        co_return;
    }
    if (co_await hasStoredProfile()) {
        setStartGatePhase(gate, priv::Screen::configLoading);
        // The apply keeps running past the bound; only the wait ends.
        const std::optional<bool> applied = co_await withTimeout(applyStoredProfile(true), kManagedProfileApplyBoundMs);
        if (!applied)
            warn(QStringLiteral("[login] ensureManagedProfileSelected timed out @1.5s; entering home, apply continues in "
                                "background"));
        // An empty result is a timeout, not a failure. An apply that needs 2000 ms passes the 1500
        // ms bound and the gate still goes home; one that answers false after 300 ms goes on to
        // the login-first attempt.
        if (!applied || *applied) {
            if (!gateMounted(gate))
                co_return;
            attachStartGateListeners(gate);
            (void)detached(QStringLiteral("ensureStoredProfileFresh"), [this] { return ensureStoredProfileFresh(); });
            co_return;
        }
    }
    startLoginFirstFromGate(gate);
}

// --- the sign-out reaction -----------------------------------------------------

void StartGateSession::runListenerStep(const QString &name, bool logged, const std::function<void()> &step)
{
    // Each sign-out step is caught on its own, so one that throws does not keep the later ones
    // from running. With logged false the failure is dropped without a trace.
    try {
        step();
    } catch (...) {
        if (logged)
            warn(QStringLiteral("[auth-listener] ") + name + QStringLiteral(" threw: ") + currentError() + u'\n');
    }
}

// Reacts only to the signed-out state; other states return at once. The services are stopped
// first, then the pages above the gate are closed and the proxy views emptied, and the login phase
// comes last.
void StartGateSession::onAuthStateChanged(QPointer<StartGate> gate, AuthState state)
{
    if (!gateMounted(gate) || state != AuthState::unauthenticated)
        return;
    // The flag is cleared before the reset is called, so that a reset that throws cannot block the
    // heartbeat of the next sign-in.
    runListenerStep(QStringLiteral("SubscriptionRevisionCoordinator.resetForLogout"), false, [&] {
        // The next sign-in starts the heartbeat again.
        if (gate)
            gate->revisionCoordinatorStarted = false;
        resetRevisionCoordinatorForLogout();
    });
    runListenerStep(QStringLiteral("UpdateRefreshCoordinator.stop"), true, [&] { stopUpdateRefreshCoordinator(); });
    runListenerStep(QStringLiteral("RegionFailoverManager.reset"), false, [&] { resetRegionFailover(); });
    runListenerStep(QStringLiteral("SmartSelectionManager.reset"), false, [&] { resetSmartSelection(); });
    runListenerStep(QStringLiteral("CurrentProxyLatencyMonitor.stop"), true, [&] { stopLatencyMonitor(); });
    runListenerStep(QStringLiteral("LineHealthCheck.reset"), false, [&] { resetLineHealthCheck(); });
    runListenerStep(QStringLiteral("FailoverPolicyRefreshCoordinator.reset"), false,
                    [&] { resetFailoverPolicyRefresh(); });
    runListenerStep(QStringLiteral("CoreRecoveryManager.reset"), true, [&] { resetCoreRecovery(); });
    runListenerStep(QStringLiteral("AppMessageCoordinator.stop"), true, [&] { stopAppMessages(); });
    runListenerStep(QStringLiteral("message listener"), false, [&] {
        if (gate)
            gate->removeMessageListener();
    });
    // Closed before the login phase is shown, since a page or dialog left on top would hide it.
    runListenerStep(QStringLiteral("navigator"), false, [&] { closeRoutesAboveFirst(); });
    runListenerStep(QStringLiteral("clearProxyUiStateForLogout"), true, [&] { clearProxyUiStateForLogout(); });
    // Stands outside the guarded steps and is reached whichever of them failed.
    showStartGateLogin(gate);
}

void StartGateSession::resetCoreRecovery()
{
    if (CoreRecoveryManager *manager = installedCoreRecoveryManager().current())
        manager->reset();
}

void StartGateSession::closeRoutesAboveFirst()
{
    QObject *navigator = globalState().navigator();
    // A depth of 1 means that only the first page is open. A navigator without this property reads
    // as 0 and is left alone too.
    if (!navigator || navigator->property("depth").toInt() <= 1)
        return;
    QVariant ignored;
    // invokeMethod returns false when the method cannot be called. The exception hands that to the
    // callers, both of which catch it: the sign-in path logs it and the sign-out step ignores it.
    if (!QMetaObject::invokeMethod(navigator, "popToFirst", Q_RETURN_ARG(QVariant, ignored)))
        throw std::runtime_error("the navigator did not answer popToFirst");
}

void StartGateSession::clearProxyUiStateForLogout()
{
    ProviderContainer *container = installedRootContainer().current();
    if (!container)
        return;
    // Two separate try blocks, so that a failed write of the groups does not leave the old
    // account's providers on display.
    try {
        container->set(groupsProvider, QList<Group>());
    } catch (...) {
    }
    try {
        container->set(providersProvider, QList<ExternalProvider>());
    } catch (...) {
    }
}

StartGateSession &startGateSession()
{
    // Created on the first call and kept for the life of the process, so the login-first listener
    // it remembers survives between calls when no session is installed.
    static StartGateSession fallback;
    return installedStartGateSession().currentOr(fallback);
}

} // namespace bw
