/*
 * Ends one auth generation's session, with the same sequence for a logout and an expired login.
 * The session fence passes a generation to runSessionTeardown, which makes its service calls
 * through the installed LogoutTeardownSteps and picks its log wording by reason. Guarded steps log
 * a throw and let the next one run, and steps that could hang are awaited with a time limit. The
 * signed-out state is published at one of three points: after the first durable token clear, after
 * its retry, or at the end as a logged fail-open. Publishing requires that the generation is still
 * the fence's current one.
 */
#include "account/logout_teardown.h"

#include "models/state/current_proxy_latency.h"
#include "platform/placeholder.h"

#include "account/lan_quota_enforcer.h"
#include "config/subscription_revision_coordinator.h"
#include "account/account_refresh.h"
#include "account/auth_service.h"
#include "account/login_first.h"
#include "account/secure_storage.h"
#include "account/session_hooks.h"
#include "config/subscription_service.h"
#include "core/core_startup_coordinator.h"
#include "core/run_intent.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/records/runtime_log_file.h"
#include "models/state/derived_providers.h"
#include "platform/state/provider_container.h"
#include "platform/with_timeout.h"
#include "shell/app_shell_host.h"
#include "storage/vault/profile_sweeps.h"

#include <exception>
#include <memory>

namespace bw {

namespace {

// How one teardown reason speaks in the log.
struct TeardownLabels
{
    QString reason;
    // The prefix of step failures.
    QString prefix;
    // Passed as the reason of the second token clear, so its log lines can be told from those of
    // the first attempt.
    QString secondClearReason;
    QString clearAllFailed;
    // Follows the error text on a line of its own, which is why this failure is not logged through
    // guarded().
    QString invalidateThrewTail;
    QString failOpenError;
};

// A reason other than "logout" gets the auth-expired wording, while the reason field keeps the
// string passed in. A failed login reset during a logout thus reads "[auth] logout:
// LoginFirstOrchestrator.reset failed (continue): " and then the error.
TeardownLabels labelsFor(const QString &reason)
{
    if (reason == QLatin1String(kTeardownReasonLogout))
        return {reason,
                QStringLiteral("[auth] logout: "),
                QStringLiteral("logout-post-clearAll"),
                QStringLiteral("SecureStorage.clearAll failed (continue — 状态仍切登出,下次 init 凭 token 缺失兜底): "),
                QStringLiteral(" (continue — next startup will re-init from whatever state remains)"),
                QStringLiteral("[auth] logout finished without a durable credential clear; publishing unauthenticated "
                               "fail-open to avoid a half-destroyed authenticated UI. A later launch may require "
                               "another cleanup attempt")};
    return {reason,
            QStringLiteral("[auth] _handleAuthExpired: "),
            QStringLiteral("auth-expired-post-clearAll"),
            QStringLiteral("SecureStorage.clearAll failed (continue — 状态仍切登出): "),
            QStringLiteral(" (continue)"),
            QStringLiteral("[auth] auth-expired cleanup finished without a durable credential clear; publishing "
                           "unauthenticated fail-open to avoid a half-destroyed authenticated UI")};
}

// The silent check, used before publishing. Steps whose skipping should show in the log use
// isTeardownStepCurrent instead.
bool isCurrentGeneration(qint64 generation) { return sessionFence().authGeneration() == generation; }

// A guarded step: a throw is logged as prefix + text + error and the
// teardown goes on.
void guarded(const TeardownLabels &labels, const QString &text, const std::function<void()> &step)
{
    try {
        step();
    } catch (...) {
        warn(labels.prefix + text + currentError());
    }
}

// The coroutine counterpart of guarded(). Its parameters are taken by value because it can
// suspend: the step's closure then lives in this frame for as long as the step is awaited.
QCoro::Task<> guardedTask(TeardownLabels labels, QString text, std::function<QCoro::Task<>()> step)
{
    try {
        // The await has to be inside the try, since a coroutine's exception is rethrown where its
        // task is awaited.
        co_await step();
    } catch (...) {
        warn(labels.prefix + text + currentError());
    }
}

// The subscription clear waited for at most 3 s; past that it finishes on
// its own, in the order its writes were queued.
QCoro::Task<> clearSubscriptionBounded(TeardownLabels labels, LogoutTeardownSteps *steps)
{
    // False means the limit passed, not that the clear failed. A clear that takes 5 s gives false
    // after 3 s, and the teardown moves on to the storage steps while it finishes.
    const bool inTime = co_await withTimeout(steps->clearSubscriptionState(), kSubscriptionClearWaitMs);
    if (!inTime)
        warn(labels.prefix
             + QStringLiteral("clear() 3s 未完成(提交事务在飞)——**不再等待**,继续清 token / 切登录页;删档 Future "
                              "未取消,稍后按 FIFO 安全完成"));
}

QCoro::Task<> stopProxyIfRunning(LogoutTeardownSteps *steps)
{
    // proxyRunning() is called outside the bounded step, so a throw from it reaches the
    // guardedTask around this function. A throw or a hang of the stop itself is handled by
    // runDestructiveStep.
    if (steps->proxyRunning())
        co_await runDestructiveStep(QStringLiteral("stop-vpn"), [steps] { return steps->stopProxy(); });
}

// The last resort, when neither token clear was confirmed. The caller has already checked that the
// generation is current and that nothing was published.
void publishFailOpen(const TeardownLabels &labels, qint64 generation)
{
    appLog(labels.failOpenError, LogLevel::error);
    runtimeLogFile().logCheckpoint(QStringLiteral("auth/durable-clear-incomplete"),
                                   {{QStringLiteral("intent"), labels.reason},
                                    {QStringLiteral("generation"), QString::number(generation)}});
    // The tokens may have survived: the next start must not reopen them.
    if (!markCredentialWipePending())
        warn(labels.prefix + QStringLiteral("pending credential wipe marker was not kept; the next start may find the "
                                            "old tokens"));
    // Comes after the attempt to set the marker, so the wipe is already requested when the
    // signed-out state appears. It runs even if the marker was not kept.
    publishUnauthenticated();
}

} // namespace

void LogoutTeardownSteps::invalidateSubscriptionSession()
{
    // With no service installed there is no session to invalidate, and the step is a no-op.
    if (SubscriptionService *service = installedSubscriptionService().current())
        service->invalidateSession();
}

void LogoutTeardownSteps::resetLoginFirst() { LoginFirstOrchestrator::instance().reset(); }

void LogoutTeardownSteps::resetShopData() { accountSessionHooks().resetShopDataForAuthBoundary(); }

void LogoutTeardownSteps::resetAccountRefresh() { AccountRefresh::instance().resetAccountRefresh(); }

void LogoutTeardownSteps::resetRunIntent()
{
    StartIntent::instance().set(false);
    DesiredRunState::instance().setDesired(false, QStringLiteral("auth-boundary"));
}

void LogoutTeardownSteps::resetPurchaseIntent() { placeholderReached(QStringLiteral("shop.purchaseIntent")); }

QCoro::Task<> LogoutTeardownSteps::disposeAllSupportHosts()
{
    placeholderReached(QStringLiteral("support.chatHost"));
    // The co_return makes this a coroutine, so the caller gets a finished task it can await.
    co_return;
}

QCoro::Task<> LogoutTeardownSteps::resetSupportChatSession()
{
    placeholderReached(QStringLiteral("support.chatHost"));
    co_return;
}

void LogoutTeardownSteps::resetLineHealthChecker()
{
    placeholderReached(QStringLiteral("failover.lineHealthCheck"));
}
// The installed monitor; without one the default marks it as missing.
void LogoutTeardownSteps::stopLatencyMonitor() { currentProxyLatencyMonitor().stopMonitor(); }

void LogoutTeardownSteps::stopLanClientTracker() { placeholderReached(QStringLiteral("diagnostics.lanClientTracker")); }

void LogoutTeardownSteps::resetHomePage()
{
    if (ProviderContainer *container = installedRootContainer().current())
        container->set(currentPageLabelProvider, PageLabel::dashboard);
}

// Without a root container the proxy counts as not running, and stopProxyIfRunning then skips the
// stop.
bool LogoutTeardownSteps::proxyRunning()
{
    ProviderContainer *container = installedRootContainer().current();
    return container && container->read(isStartProvider);
}

QCoro::Task<> LogoutTeardownSteps::stopProxy() { co_return; }

void LogoutTeardownSteps::invalidateStartupCoordinator(const QString &reason)
{
    startupCoordinator().invalidateForAuthBoundary(reason);
}

QCoro::Task<> LogoutTeardownSteps::clearSubscriptionState()
{
    if (SubscriptionService *service = installedSubscriptionService().current())
        co_await service->clear();
}

// The bw:: is needed: inside the class the plain name would find this member, which takes no
// argument.
QCoro::Task<> LogoutTeardownSteps::cleanupPlaintextResidue() { co_await bw::cleanupPlaintextResidue(false); }

QCoro::Task<> LogoutTeardownSteps::clearAll() { co_await SecureStorage::clearAll(); }

QCoro::Task<> LogoutTeardownSteps::stopTrafficRecorder() { co_return; }

LogoutTeardownSteps &logoutTeardownSteps()
{
    // A function-local static lives until the program exits, so a pointer to this default stays
    // valid across the teardown's suspensions.
    static LogoutTeardownSteps fallback;
    return installedLogoutTeardownSteps().currentOr(fallback);
}

bool isTeardownStepCurrent(const QString &label, qint64 generation)
{
    // Read once, so the number in the log is the one that was compared. With generation 4 and the
    // fence at 5, the step is skipped and both numbers are logged.
    const qint64 current = sessionFence().authGeneration();
    if (current == generation)
        return true;
    warn(QStringLiteral("[auth] 跳过销毁步骤 \"") + label + QStringLiteral("\" —— 新会话已接管(本条销毁属于代次 ")
         + QString::number(generation) + QStringLiteral(",现 ") + QString::number(current)
         + QStringLiteral(");宁可留残余,也绝不清新账号的数据"));
    return false;
}

QCoro::Task<> runDestructiveStep(QString name, std::function<QCoro::Task<>()> operation)
{
    // Owns what it runs, so an overrun that outlives this frame touches
    // nothing freed.
    auto logged = [](QString step, std::function<QCoro::Task<>()> run) -> QCoro::Task<> {
        // The catch sits inside the task rather than around the wait, so a throw that comes after
        // the limit is still logged. A step that throws early also counts as finished in time and
        // does not mark the service stuck.
        try {
            co_await run();
        } catch (...) {
            warn(QStringLiteral("[auth] destructive step \"") + step + QStringLiteral("\" 抛出(继续后续清理): ")
                 + currentError() + u'\n');
        }
    };
    // The name is copied because the overrun message below still needs it, while the operation is
    // moved into the task that may outlive this frame.
    const bool inTime = co_await withTimeout(logged(name, std::move(operation)), kDestructiveStepBoundMs);
    if (inTime)
        co_return;
    AuthService::instance().markTeardownStuck();
    warn(QStringLiteral("[auth] destructive step \"") + name
         + QStringLiteral("\" 超过 6s —— **不再等待**,继续后续清理(该步仍在后台跑,不取消);为防迟到副作用破坏新账号,"
                          "本进程后续登录将要求重启应用"));
}

QCoro::Task<bool> clearTokensDurably(QString reason, qint64 generation)
{
    // Checked before storage is touched: once a newer session is current, the stored tokens may be
    // its own.
    if (!isTeardownStepCurrent(QStringLiteral("SecureStorage.clearTokens"), generation))
        co_return false;
    bool cleared = false;
    try {
        cleared = co_await SecureStorage::clearTokens();
    } catch (...) {
        warn(QStringLiteral("[auth] ") + reason
             + QStringLiteral(": durable token clear failed; terminal state is NOT published yet: ") + currentError()
             + u'\n');
        // A throw and an unverified clear both end as false, so the caller has a single case to
        // retry.
        co_return false;
    }
    if (!cleared)
        warn(QStringLiteral("[auth] ") + reason
             + QStringLiteral(": durable token clear was not verified; terminal state is deferred until the bounded "
                              "post-clearAll retry"));
    co_return cleared;
}

void publishUnauthenticated()
{
    AuthService &auth = AuthService::instance();
    // The user goes first, so code reacting to the state change already finds no current user.
    auth.setCurrentUser(std::nullopt);
    auth.setAuthState(AuthState::unauthenticated);
}

QCoro::Task<> resetCustomerServiceSession()
{
    LogoutTeardownSteps &steps = logoutTeardownSteps();
    // Two separate try blocks, so a failure while disposing the hosts does not keep the chat
    // session from being reset.
    try {
        co_await steps.disposeAllSupportHosts();
    } catch (...) {
        warn(QStringLiteral("[auth] _resetCustomerServiceSession: CrispRealtimeWebviewHost.disposeAll failed "
                            "(continue): ")
             + currentError());
    }
    try {
        co_await steps.resetSupportChatSession();
    } catch (...) {
        warn(QStringLiteral("[auth] _resetCustomerServiceSession: CrispChatManager.dispose failed (continue): ")
             + currentError());
    }
}

QCoro::Task<> runSessionTeardown(QString reason, qint64 g)
{
    const TeardownLabels labels = labelsFor(reason);
    // Fetched once, so the calls made through this pointer stay with one step set even if another
    // is installed during an await. resetCustomerServiceSession looks up its own.
    LogoutTeardownSteps *steps = &logoutTeardownSteps();

    steps->resetRevisionCoordinator();
    guarded(labels, QStringLiteral("SubscriptionService.invalidateSession failed (continue): "),
            [steps] { steps->invalidateSubscriptionSession(); });
    // The result decides where the signed-out state is published: true allows it before the slower
    // storage clears, false defers it to the retry.
    bool durable = co_await clearTokensDurably(reason, g);
    guarded(labels, QStringLiteral("LoginFirstOrchestrator.reset failed (continue): "),
            [steps] { steps->resetLoginFirst(); });
    // These three share one guard: a throw skips the rest of this group, and the teardown resumes
    // with the run intent.
    guarded(labels, QStringLiteral("shop/account-refresh auth-boundary reset failed (continue): "), [steps] {
        steps->resetShopData();
        steps->resetAccountRefresh();
        steps->resetPurchaseIntent();
    });
    guarded(labels, QStringLiteral("UserStartIntentLatch/DesiredVpnState.resetForLogout failed (continue): "),
            [steps] { steps->resetRunIntent(); });
    // The chat reset logs its own failures, so the wrapper is here mainly for the 6 s limit.
    co_await runDestructiveStep(QStringLiteral("reset-cs-session"), [] { return resetCustomerServiceSession(); });
    co_await guardedTask(labels, QStringLiteral("updateStatus(false) failed (continue — 状态切换仍执行防串号): "),
                         [steps] { return stopProxyIfRunning(steps); });
    try {
        steps->invalidateStartupCoordinator(reason);
    } catch (...) {
        warn(labels.prefix + QStringLiteral("invalidateForAuthBoundary threw ") + currentError() + u'\n'
             + labels.invalidateThrewTail);
    }

    bool published = false;
    // The generation is compared again because a newer session may have started during the awaits
    // above, and its signed-in state must not be overwritten.
    if (durable && isCurrentGeneration(g)) {
        publishUnauthenticated();
        published = true;
    }

    // The subscription state is shared between accounts, so it is cleared only while this
    // generation is current. The clear's own 3 s limit applies inside the guard.
    if (isTeardownStepCurrent(QStringLiteral("SubscriptionService.clear"), g))
        co_await guardedTask(labels, QStringLiteral("SubscriptionService.clear failed (continue): "),
                             [labels, steps] { return clearSubscriptionBounded(labels, steps); });
    co_await guardedTask(labels, QStringLiteral("SecureProfileStore.cleanupPlaintextResidue failed (continue): "),
                         [steps] { return steps->cleanupPlaintextResidue(); });
    // Checked anew, because the awaits since the last check leave time for another session to take
    // over.
    if (isTeardownStepCurrent(QStringLiteral("SecureStorage.clearAll"), g))
        co_await guardedTask(labels, labels.clearAllFailed, [steps] { return steps->clearAll(); });

    // Retried only if the first clear was not confirmed. The call repeats the generation check
    // itself, so a superseded teardown gets false again.
    if (!durable)
        durable = co_await clearTokensDurably(labels.secondClearReason, g);
    // Reached with a first clear of false and a second of true. If the first was true and
    // published, the flag prevents a second publication.
    if (durable && !published && isCurrentGeneration(g)) {
        publishUnauthenticated();
        published = true;
    }

    guarded(labels, QStringLiteral("DelayAutoManager.clearForLogout failed (continue): "),
            [steps] { steps->clearDelayTests(); });
    guarded(labels, QStringLiteral("CurrentProxyLatencyMonitor.stop failed (continue): "),
            [steps] { steps->stopLatencyMonitor(); });
    guarded(labels, QStringLiteral("home page reset failed (continue): "), [steps] { steps->resetHomePage(); });
    guarded(labels, QStringLiteral("LineHealthChecker.reset failed (continue): "),
            [steps] { steps->resetLineHealthChecker(); });
    guarded(labels, QStringLiteral("LanQuotaEnforcer/LanClientTracker.stop failed (continue): "), [steps] {
        steps->stopLanQuotaEnforcer();
        steps->stopLanClientTracker();
    });
    co_await guardedTask(labels, QStringLiteral("trafficSampleRecorder.stop failed (continue): "),
                         [steps] { return steps->stopTrafficRecorder(); });

    // With generation 3, both clears false and the fence still at 3, this publishes fail-open.
    // With the fence at 4 it does nothing, and the newer session keeps its state.
    if (!published && isCurrentGeneration(g))
        publishFailOpen(labels, g);
}

TeardownBody authExpiredTeardownBody()
{
    // The fence supplies the generation when it runs the body, so nothing about the session is
    // captured here.
    return [](qint64 generation) { return runSessionTeardown(QString::fromLatin1(kTeardownReasonAuthExpired), generation); };
}

QCoro::Task<> AuthService::logout()
{
    // Goes through the fence instead of calling runSessionTeardown directly, since the fence
    // provides the generation that the later checks compare against.
    const SettleSignal done = sessionFence().runDestructiveTeardown(
        QString::fromLatin1(kTeardownSessionDestroy), QString::fromLatin1(kTeardownReasonLogout),
        [](qint64 generation) { return runSessionTeardown(QString::fromLatin1(kTeardownReasonLogout), generation); });
    // logout() returns once the fence's signal completes, so a caller that awaits it resumes after
    // that point.
    co_await done;
}

void LogoutTeardownSteps::resetRevisionCoordinator()
{
    subscriptionRevisionCoordinator().resetCoordinatorForLogout();
}

void LogoutTeardownSteps::stopLanQuotaEnforcer()
{
    LanQuotaEnforcer::instance().stop();
}

} // namespace bw
