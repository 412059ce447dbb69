#include "account/login_first.h"

#include "account/session_hooks.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "shell/start_gate_error.h"
#include "storage/vault/profile_owner_lock.h"

#include <boost/describe/enum_to_string.hpp>

namespace bw {

namespace {

const QString kStartupFailedText = QStringLiteral("应用启动较慢,建议关闭并重新打开应用");
const QString kRestartAppText = QStringLiteral("应用启动异常,请关闭并重新打开应用");
const QString kNoOutcomeText = QStringLiteral("配置加载失败,请重试");

// A start-up that gave up because its core went (it crashed or broke its
// link) is told as the core failing; any other as a slow start.
QString startupFailedText(LoginFirstHooks &hooks)
{
    if (hooks.coordinatorFailure() == StartupFailureReason::coreDisconnected)
        return coreStartFailedText();
    return kStartupFailedText;
}

QString attemptTag(int n)
{
    return QStringLiteral("[login-first] attempt ") + QString::number(n);
}

QString ownerLockText()
{
    const ProfileOwnerSnapshot lock = profileOwnerSnapshot();
    return QStringLiteral("owner=") + lock.owner.value_or(QStringLiteral("none")) + QStringLiteral(" heldMs=")
           + QString::number(lock.heldMs) + QStringLiteral(" queued=") + QString::number(lock.queued);
}

} // namespace

QCoro::Task<bool> LoginFirstHooks::restartStartup(QString)
{
    co_return false;
}

QCoro::Task<SubscriptionFetchResult> LoginFirstHooks::fetchSubscriptionCoalesced()
{
    const std::optional<QString> failure = co_await accountSessionHooks().fetchSubscriptionCoalesced();
    SubscriptionFetchResult result;
    if (failure) {
        result.message = *failure;
        result.detail = *failure;
        result.code = -1;
    }
    co_return result;
}

LoginFirstHooks &loginFirstHooks()
{
    static LoginFirstHooks defaults;
    return installedLoginFirstHooks().currentOr(defaults);
}

SubscriptionFetchResult loginFirstFriendlyFailure(const QString &text)
{
    SubscriptionFetchResult result;
    result.message = text;
    result.detail = text;
    result.code = -1;
    result.observation = ApplyObservation::notApplied;
    return result;
}

LoginFirstOrchestrator &LoginFirstOrchestrator::instance()
{
    static LoginFirstOrchestrator orchestrator;
    return installedLoginFirstOrchestrator().currentOr(orchestrator);
}

void LoginFirstOrchestrator::publish(LoginFirstPhase phase, std::optional<SubscriptionFetchResult> outcome)
{
    m_state.set(LoginFirstState{phase, std::move(outcome)});
}

void LoginFirstOrchestrator::cancelTimers()
{
    for (std::unique_ptr<Timer> *timer : {&m_softTimer, &m_hardTimer}) {
        if (*timer)
            (*timer)->cancel();
        timer->reset();
    }
}

void LoginFirstOrchestrator::startLoginFirstAttempt()
{
    if (m_running && m_current)
        return;
    const int n = ++m_counter;
    m_current = n;
    publish(LoginFirstPhase::attempting);
    appLog(QStringLiteral("[login-first] start attempt ") + QString::number(n));
    m_softTimer = clock().singleShot(kLoginFirstSoftTimeoutMs, [this, n] {
        if (m_current != n || m_state.value().phase != LoginFirstPhase::attempting)
            return;
        appLog(QStringLiteral("[login-first] soft timeout @") + QString::number(kLoginFirstSoftTimeoutMs / 1000)
               + QStringLiteral("s (attempt ") + QString::number(n) + QStringLiteral("); ui→preparing"));
        publish(LoginFirstPhase::preparing);
    });
    m_hardTimer = clock().singleShot(kLoginFirstHardCapMs, [this, n] {
        if (m_current != n || m_state.value().phase == LoginFirstPhase::finished)
            return;
        try {
            warn(QStringLiteral("[login-first] hard cap @") + QString::number(kLoginFirstHardCapMs / 1000)
                 + QStringLiteral("s; ui→hardCapWaiting, attempt ") + QString::number(n)
                 + QStringLiteral(" stays valid in background — ") + ownerLockText()
                 + QStringLiteral(" isApplyingProfile=")
                 + (loginFirstHooks().isApplyingProfile() ? QStringLiteral("true") : QStringLiteral("false")));
        } catch (...) {
            // The screen change matters more than its log line.
        }
        publish(LoginFirstPhase::hardCapWaiting);
    });
    const SettleSignal done;
    m_running = done;
    (void)runAttempt(n, done);
}

QCoro::Task<std::optional<SubscriptionFetchResult>> LoginFirstOrchestrator::attemptOutcome(int n)
{
    LoginFirstHooks &hooks = loginFirstHooks();
    const StartupStateKind coordinator = hooks.coordinatorState();
    appLog(QStringLiteral("[diag login-first attempt=") + QString::number(n) + QStringLiteral("] coord=")
           + QString::fromLatin1(boost::describe::enum_to_string(coordinator, "?")) + QStringLiteral(" isInit=")
           + (coordinator == StartupStateKind::Ready ? QStringLiteral("true") : QStringLiteral("false"))
           + QStringLiteral(" coreStatus=") + hooks.coreStatus() + QStringLiteral(" platform=macos"));
    switch (coordinator) {
    case StartupStateKind::Failed:
        warn(attemptTag(n)
             + QStringLiteral(" aborted early: CoreStartupCoordinator.isFailed; not sending fetch (would waste 30s on "
                              "readiness gate)"));
        co_return loginFirstFriendlyFailure(startupFailedText(hooks));
    case StartupStateKind::Connecting:
        appLog(attemptTag(n)
               + QStringLiteral(" waiting for core startup (coordinator in progress); will fetch only if ready"));
        if (co_await hooks.restartStartup(QStringLiteral("login-first-inprogress-wait")))
            co_return co_await hooks.fetchSubscriptionCoalesced();
        warn(attemptTag(n) + QStringLiteral(" aborted: coordinator failed while waiting; not sending fetch"));
        co_return loginFirstFriendlyFailure(startupFailedText(hooks));
    case StartupStateKind::Ready:
        co_return co_await hooks.fetchSubscriptionCoalesced();
    case StartupStateKind::Idle:
        break;
    }
    appLog(attemptTag(n)
           + QStringLiteral(" coord=Idle (post auth-boundary invalidate?) — invoking restartStartup before fetch"));
    if (co_await hooks.restartStartup(QStringLiteral("login-first-idle-recover")))
        co_return co_await hooks.fetchSubscriptionCoalesced();
    warn(attemptTag(n) + QStringLiteral(" restartStartup ok=false; skip fetch — publish friendly failure directly"));
    co_return loginFirstFriendlyFailure(startupFailedText(hooks));
}

QCoro::Task<> LoginFirstOrchestrator::runAttempt(int n, SettleSignal done)
{
    std::optional<SubscriptionFetchResult> outcome;
    try {
        outcome = co_await attemptOutcome(n);
    } catch (...) {
        warn(attemptTag(n) + QStringLiteral(" threw: ") + exceptionText(std::current_exception()) + u'\n');
    }
    if (m_current == n) {
        cancelTimers();
        m_running.reset();
        m_current.reset();
        publish(LoginFirstPhase::finished, outcome ? std::move(outcome) : loginFirstFriendlyFailure(kNoOutcomeText));
    } else {
        const QString current = m_current ? QString::number(*m_current) : QStringLiteral("none");
        const QString shown = !outcome ? QStringLiteral("none")
                                       : (outcome->message ? QStringLiteral("false") : QStringLiteral("true"));
        appLog(attemptTag(n) + QStringLiteral(" orphaned (current=") + current + QStringLiteral("); silent exit outcome=")
               + shown);
    }
    done.complete();
}

void LoginFirstOrchestrator::manualRetry()
{
    if (loginFirstHooks().coordinatorState() == StartupStateKind::Ready) {
        appLog(QStringLiteral("[login-first] manual retry: restarting attempt (previous=")
               + (m_current ? QString::number(*m_current) : QStringLiteral("none")) + u')');
        reset();
        startLoginFirstAttempt();
        return;
    }
    warn(QStringLiteral("[login-first] manual retry rejected: controller._init failed (isInitialized=false). User must "
                        "restart app to recover (typically Windows helper/core cold-start race; second launch "
                        "healthy)."));
    cancelTimers();
    m_running.reset();
    m_current.reset();
    SubscriptionFetchResult failed;
    failed.code = -1;
    failed.message = kRestartAppText;
    failed.detail = kRestartAppText;
    failed.observation = ApplyObservation::notApplied;
    publish(LoginFirstPhase::finished, failed);
}

void LoginFirstOrchestrator::reset()
{
    cancelTimers();
    m_running.reset();
    m_current.reset();
    publish(LoginFirstPhase::idle);
}

} // namespace bw
