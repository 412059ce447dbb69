#include "core/core_recovery_manager.h"

#include "core/core_executable.h"
#include "core/core_launch.h"
#include "core/core_startup_coordinator.h"
#include "models/state/page_feedback.h"
#include "core/recovery_controller.h"
#include "l10n/message_lookup.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "platform/app_lifecycle.h"
#include "platform/state/provider_container.h"
#include "platform/update_shutdown.h"
#include "platform/with_timeout.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace bw {
namespace {

QString describe(const std::exception_ptr &error)
{
    return exceptionText(error);
}

// A core that ran out of time while starting (it died before it confirmed its
// initialisation): one failed attempt, not the run's own limit.
bool isAttemptTimeout(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StartupStepTimeout &) {
        return true;
    } catch (const CoreConnectTimeout &) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isTimeoutError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StartupStepTimeout &) {
        return true;
    } catch (const CoreConnectTimeout &) {
        return true;
    } catch (const RecoveryHardTimeout &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

CoreRecoveryAdvice missingCoreAdvice()
{
    CoreRecoveryAdvice advice;
    advice.step = StartupStage::unknown;
    advice.kind = StartupErrorCategory::missingDependency;
    advice.title = QStringLiteral("找不到核心程序");
    advice.text = QStringLiteral("核心可执行文件不在它应该在的位置——可能被安全软件误判隔离或删除。");
    advice.causes = {QStringLiteral("安全软件误判隔离或删除"), QStringLiteral("安装目录被移动"),
                     QStringLiteral("文件系统问题")};
    advice.steps = {QStringLiteral("检查安全软件的隔离区，把核心程序恢复并加入白名单"),
                    QStringLiteral("确认安装目录里的核心程序文件确实存在"),
                    QStringLiteral("若文件确实丢失，请重新安装应用")};
    advice.actions = {RecoveryAdviceAction::openInstallDirectory, RecoveryAdviceAction::contactSupport};
    advice.diagnosticText = QStringLiteral("core executable missing at <REDACTED_PATH>");
    return advice;
}

CoreRecoveryManager::CoreRecoveryManager(ProviderContainer &container, QObject *parent)
    : CoreRecoveryView(parent), m_container(container)
{
}

CoreRecoveryManager::~CoreRecoveryManager()
{
    *m_self = nullptr;
}

void CoreRecoveryManager::log(const QString &text, bool warning) const
{
    appLog(text, warning ? LogLevel::warning : LogLevel::info);
}

bool CoreRecoveryManager::coreConnected() const
{
    return m_container.read(coreStatusProvider) == CoreStatus::connected;
}

bool CoreRecoveryManager::isStart() const
{
    return recoveryController().isStart();
}

void CoreRecoveryManager::setSnapshot(CoreRecoveryUiSnapshot snapshot)
{
    if (snapshot == m_snapshot)
        return;
    m_snapshot = snapshot;
    emit snapshotChanged(snapshot);
    emit changed();
}

void CoreRecoveryManager::emitOutcome(RecoveryOutcome value)
{
    emit outcome(value);
}

void CoreRecoveryManager::setRecoverySurfaced(bool on)
{
    if (on == m_recoverySurfaced)
        return;
    m_recoverySurfaced = on;
    emit changed();
}

void CoreRecoveryManager::startEpisodeIfNone()
{
    if (!m_episodeStartedAtUs)
        m_episodeStartedAtUs = clock().nowUs();
}

void CoreRecoveryManager::clearEpisode()
{
    m_episodeStartedAtUs.reset();
    m_hardCapSurfaced = false;
}

void CoreRecoveryManager::resetCounters()
{
    m_autoRetryAttempts = 0;
    m_manualFailureStreak = 0;
    m_networkRetryUsed = false;
    setRecoverySurfaced(false);
    clearEpisode();
}

std::optional<qint64> CoreRecoveryManager::episodeDuration() const
{
    if (!m_episodeStartedAtUs)
        return std::nullopt;
    return clock().nowUs() - *m_episodeStartedAtUs;
}

bool CoreRecoveryManager::isHardCap() const
{
    if (m_manualFailureStreak >= kHardCapStreak)
        return true;
    const std::optional<qint64> d = episodeDuration();
    return d && *d > kHardCapEpisodeUs;
}

bool CoreRecoveryManager::surfaceHardCapOnce()
{
    if (m_hardCapSurfaced)
        return false;
    m_hardCapSurfaced = true;
    const std::optional<qint64> d = episodeDuration();
    const QString minutes = d ? QString::number(*d / 60'000'000) : QStringLiteral("?");
    log(QStringLiteral("[recovery] hard-cap surfaced (streak=%1, episodeMin≈%2) — restart-forward terminal shown")
            .arg(m_manualFailureStreak)
            .arg(minutes),
        true);
    return true;
}

void CoreRecoveryManager::cancelPendingTimer()
{
    m_pendingTimer.reset();
}

void CoreRecoveryManager::armPendingTimer(RecoveryTrigger trigger)
{
    std::weak_ptr<CoreRecoveryManager *> self = m_self;
    m_pendingTimer = clock().singleShot(kRetryDelayMs, [self, trigger] {
        auto alive = self.lock();
        if (!alive || *alive == nullptr)
            return;
        CoreRecoveryManager *manager = *alive;
        // Destroying a timer from its own callback is safe.
        manager->m_pendingTimer.reset();
        // Dropping the task leaves the run going on its own.
        QCoro::Task<void> run = manager->executeRecovery(trigger);
    });
}

// ---- failure reports -------------------------------------------------------

QCoro::Task<void> CoreRecoveryManager::handleCoreCrash(QString raw)
{
    if (m_container.read(coreStatusProvider) != CoreStatus::connected)
        co_return;
    std::weak_ptr<CoreRecoveryManager *> self = m_self;
    auto gone = [&self] {
        auto alive = self.lock();
        return !alive || *alive == nullptr;
    };
    if (updateShutdownInProgress()) {
        m_container.set(coreStatusProvider, CoreStatus::disconnected);
        try {
            co_await recoveryController().shutdownCore(false);
        } catch (...) {
        }
        co_return;
    }
    m_container.set(coreStatusProvider, CoreStatus::disconnected);
    log(QStringLiteral("[core-crash] raw=\"") + raw + QLatin1Char('"'));

    if (appLifecycle().isResumed()) {
        QString text;
        const std::optional<QString> looked =
            lookupMessage(QStringLiteral("Optimizing your network connection…"), QStringLiteral("connectionOptimizing"));
        if (looked && !looked->isEmpty()) {
            text = *looked;
        } else {
            log(QStringLiteral("[core-crash] l10n unavailable: no catalogue text; using fallback"));
            text = QStringLiteral("正在优化连接");
        }
        if (m_noticeContext.isNull())
            log(QStringLiteral("[core-crash] showNotifier failed: no notice context (ignored)"));
        else
            pageFeedback().pushMessage(m_noticeContext.data(), text);
    }

    try {
        co_await recoveryController().shutdownCore(false);
    } catch (...) {
        log(QStringLiteral("[core-crash] shutdown threw: ") + describe(std::current_exception()), true);
    }
    if (gone())
        co_return;
    scheduleAutoRecovery();
}

void CoreRecoveryManager::scheduleAutoRecovery()
{
    if (m_exiting) {
        log(QStringLiteral("[recovery] app exiting, refuse to schedule"), true);
        return;
    }
    if (!recoveryController().desiredRunning()) {
        log(QStringLiteral("[recovery] scheduleAutoRecovery: desired=false, not scheduling"));
        setSnapshot({});
        emitOutcome(RecoveryOutcome::silentReset);
        return;
    }
    if (m_pendingTimer) {
        log(QStringLiteral("[recovery] already scheduled, ignoring duplicate"));
        return;
    }
    startEpisodeIfNone();
    if (m_autoRetryAttempts < 1) {
        ++m_autoRetryAttempts;
        setSnapshot({CoreRecoveryUiState::recovering, std::nullopt});
        log(QStringLiteral("[recovery] scheduling auto-retry in 5s"));
        armPendingTimer(RecoveryTrigger::crashAuto);
        return;
    }
    log(QStringLiteral("[recovery] auto-retry quota exhausted, jumping to failed"), true);
    setSnapshot({CoreRecoveryUiState::failed, StartupFailureReason::retryFailed});
}

void CoreRecoveryManager::markStartupFailed(StartupFailureReason reason, std::optional<CoreRecoveryAdvice> advice,
                                            bool allowAutoRetry)
{
    m_adviceOverride = std::move(advice);
    startEpisodeIfNone();
    if (m_executing) {
        log(QStringLiteral("[recovery] markStartupFailed (reason=") + enumText(reason) +
            QStringLiteral(", advice updated) while _executing — in-flight call will decide final state"));
        emit changed();
        return;
    }
    cancelPendingTimer();
    m_networkRetryUsed = false;
    if (allowAutoRetry && reason == StartupFailureReason::coreDisconnected && m_autoRetryAttempts < 1) {
        schedulePostFailedStartupRetry();
        log(QStringLiteral("[recovery] markStartupFailed (reason=") + enumText(reason) +
            QStringLiteral(") — scheduling 5s post-failed-startup retry"));
        return;
    }
    // Both reasons spend the automatic retry: a start-up that already failed
    // this way gets no second automatic one in the same episode.
    if (reason == StartupFailureReason::startupIpcTimeout || reason == StartupFailureReason::coreDisconnected)
        m_autoRetryAttempts = 1;
    else
        m_autoRetryAttempts = 0;
    setSnapshot({CoreRecoveryUiState::failed, reason});
    emit changed();
    log(QStringLiteral("[recovery] markStartupFailed (reason=") + enumText(reason) + QLatin1Char(')'), true);
}

void CoreRecoveryManager::schedulePostFailedStartupRetry()
{
    if (m_exiting) {
        log(QStringLiteral("[recovery] app exiting, refuse post-failed-startup schedule"), true);
        return;
    }
    ++m_autoRetryAttempts;
    setSnapshot({CoreRecoveryUiState::recovering, std::nullopt});
    armPendingTimer(RecoveryTrigger::startupAuto);
    log(QStringLiteral("[recovery] post-failed-startup retry scheduled in 5s"));
}

// ---- the run ---------------------------------------------------------------

QCoro::Task<void> CoreRecoveryManager::executeRecovery(RecoveryTrigger trigger)
{
    if (m_exiting) {
        log(QStringLiteral("[recovery] app exiting, abort execute"));
        co_return;
    }
    if (m_executing) {
        log(QStringLiteral("[recovery] another execute in flight, skipping"));
        co_return;
    }
    m_executing = true;
    m_cancelRequested = false;
    std::weak_ptr<CoreRecoveryManager *> self = m_self;
    std::exception_ptr finishError;
    try {
        co_await runGuarded(trigger);
    } catch (...) {
        finishError = std::current_exception();
    }
    auto alive = self.lock();
    if (!alive || *alive == nullptr)
        co_return;
    m_executing = false;
    if (finishError)
        log(QStringLiteral("[recovery] finishing as canceled failed: ") + describe(finishError), true);
}

void CoreRecoveryManager::failRun(StartupFailureReason reason, RecoveryTrigger trigger)
{
    setSnapshot({CoreRecoveryUiState::failed, reason});
    m_autoRetryAttempts = 0;
    probeCoreFileAfterFailure();
    if (trigger == RecoveryTrigger::userManual)
        ++m_manualFailureStreak;
    emit changed();
}

QCoro::Task<void> CoreRecoveryManager::runGuarded(RecoveryTrigger trigger)
{
    RecoveryController &controller = recoveryController();
    if (!controller.isAttached()) {
        log(QStringLiteral("[recovery] app not attached, skipping"), true);
        setSnapshot({CoreRecoveryUiState::failed, StartupFailureReason::retryFailed});
        co_return;
    }
    if (trigger == RecoveryTrigger::crashAuto && !controller.desiredRunning()) {
        log(QStringLiteral("[recovery] crashAuto path: desired=false (user does not want VPN on), aborting"));
        setSnapshot({});
        resetCounters();
        emitOutcome(RecoveryOutcome::silentReset);
        co_return;
    }
    setSnapshot({CoreRecoveryUiState::recovering, std::nullopt});
    log(QStringLiteral("[recovery] executing restartCore(start=true) for ") + enumText(trigger));

    std::weak_ptr<CoreRecoveryManager *> self = m_self;
    auto gone = [&self] {
        auto alive = self.lock();
        return !alive || *alive == nullptr;
    };
    std::optional<std::optional<bool>> result;
    std::exception_ptr error;
    bool hardTimeout = false;
    // The limit holds for the run as a whole, on the clock: a new core that
    // dies at once is a failed attempt, tried again after the retry delay for
    // as long as the limit leaves room.
    const qint64 runStartedMs = clock().monotonicMs();
    for (;;) {
        result.reset();
        error = nullptr;
        hardTimeout = false;
        const qint64 leftMs = std::max<qint64>(0, kHardLimitMs - (clock().monotonicMs() - runStartedMs));
        try {
            result = co_await withTimeout(controller.restartCoreAction(true, true), leftMs);
            hardTimeout = !result.has_value();
        } catch (const RestartCoreCriticalSetupFailure &) {
            error = std::current_exception();
        } catch (...) {
            error = std::current_exception();
            hardTimeout = isTimeoutError(error);
        }
        if (gone())
            co_return;
        if (!error || !isAttemptTimeout(error))
            break;
        const qint64 elapsedMs = clock().monotonicMs() - runStartedMs;
        if (elapsedMs + kRetryDelayMs >= kHardLimitMs || m_cancelRequested || !recoveryController().desiredRunning())
            break;
        log(QStringLiteral("[recovery] restart attempt failed after %1 ms: %2 — retrying in 5s")
                .arg(elapsedMs)
                .arg(describe(error)),
            true);
        co_await clock().sleep(kRetryDelayMs);
        if (gone())
            co_return;
        if (m_cancelRequested || !recoveryController().desiredRunning())
            break;
    }
    const bool proceed = !m_cancelRequested && recoveryController().desiredRunning();
    if (hardTimeout) {
        if (!proceed) {
            co_await finishCanceled(QStringLiteral("hard-timeout"));
            co_return;
        }
        failRun(StartupFailureReason::startupIpcTimeout, trigger);
        log(QStringLiteral("[recovery] restartCore exceeded 60s → marking failed/startupIpcTimeout (manual retry "
                           "remains available)"),
            true);
        co_return;
    }
    if (error) {
        if (!proceed) {
            co_await finishCanceled(QStringLiteral("exception"));
            co_return;
        }
        failRun(StartupFailureReason::retryFailed, trigger);
        log(QStringLiteral("[recovery] failed with exception: ") + describe(error) + QLatin1Char('\n'), true);
        co_return;
    }

    bool ok = result->has_value() ? **result : isStart();
    if (!coreConnected())
        ok = false;
    if (!proceed) {
        co_await finishCanceled(QStringLiteral("post-restart (coreOk=%1)").arg(ok ? "true" : "false"));
        co_return;
    }
    if (ok) {
        setSnapshot({});
        resetCounters();
        m_adviceOverride.reset();
        emit changed();
        emitOutcome(RecoveryOutcome::success);
        log(QStringLiteral("[recovery] success — all state cleared, success event emitted"));
        co_return;
    }
    failRun(StartupFailureReason::retryFailed, trigger);
    if (trigger == RecoveryTrigger::userManual)
        log(QStringLiteral("[recovery] failed (userManual) — manualFailureStreak now %1").arg(m_manualFailureStreak),
            true);
    else
        log(QStringLiteral("[recovery] failed (") + enumText(trigger) + QStringLiteral(") — manualFailureStreak unchanged"),
            true);
}

QCoro::Task<void> CoreRecoveryManager::finishCanceled(QString why)
{
    log(QStringLiteral("[recovery] finishing as canceled (") + why + QLatin1Char(')'), true);
    std::weak_ptr<CoreRecoveryManager *> self = m_self;
    RecoveryController &controller = recoveryController();
    if (controller.isAttached() && (coreConnected() || isStart())) {
        try {
            co_await controller.stopProxy();
        } catch (...) {
            appLog(QStringLiteral("[recovery] _finishCanceled updateStatus(false) threw: ") +
                       describe(std::current_exception()) + QLatin1Char('\n'),
                   LogLevel::warning);
        }
        auto alive = self.lock();
        if (!alive || *alive == nullptr)
            co_return;
    }
    setSnapshot({});
    resetCounters();
    m_adviceOverride.reset();
    emit changed();
    emitOutcome(RecoveryOutcome::userCanceled);
}

// ---- the core-file probe ---------------------------------------------------

void CoreRecoveryManager::probeCoreFileAfterFailure()
{
    if (!m_coreFileProbe)
        return;
    try {
        if (std::optional<CoreRecoveryAdvice> advice = m_coreFileProbe()) {
            m_adviceOverride = std::move(advice);
            log(QStringLiteral("[recovery] retry-failure probe: binary missing → advice override applied"), true);
        }
    } catch (...) {
        log(QStringLiteral("[recovery] retry-failure binary-probe threw ") + describe(std::current_exception()) +
                QStringLiteral(" (ignored)"),
            true);
    }
}

std::optional<CoreRecoveryAdvice> CoreRecoveryManager::probeBinaryMissing()
{
    try {
        const QString path = coreExecutablePath();
        if (!path.isEmpty() && !QFileInfo::exists(path))
            return missingCoreAdvice();
    } catch (...) {
        appLog(QStringLiteral("[recovery] _probeBinaryMissing threw ") + describe(std::current_exception()) +
                   QStringLiteral(" (fail-open, dialog falls back to generic reason copy)\n"),
               LogLevel::warning);
    }
    return std::nullopt;
}

// ---- the user and the rest of the app --------------------------------------

QCoro::Task<std::optional<QString>> CoreRecoveryManager::userManualRetry(bool bypassCooldown)
{
    std::weak_ptr<CoreRecoveryManager *> self = m_self;
    co_await runUserManualRetry(bypassCooldown);
    auto alive = self.lock();
    if (!alive || *alive == nullptr || m_snapshot.state != CoreRecoveryUiState::failed)
        co_return std::nullopt;
    co_return m_snapshot.toString();
}

QCoro::Task<void> CoreRecoveryManager::runUserManualRetry(bool bypassCooldown)
{
    const qint64 now = clock().monotonicMs();
    if (!bypassCooldown && m_lastManualRetryAtMs && now - *m_lastManualRetryAtMs < kManualCooldownMs) {
        log(QStringLiteral("[recovery] manual retry suppressed by cooldown"), true);
        co_return;
    }
    m_lastManualRetryAtMs = now;
    recoveryController().setDesiredRunning(true, QStringLiteral("userManualRetry"));
    startEpisodeIfNone();
    cancelPendingTimer();
    log(QStringLiteral("[recovery] user manual retry") +
        (bypassCooldown ? QStringLiteral(" (bypass cooldown — post-fix path)") : QString()));
    co_await executeRecovery(RecoveryTrigger::userManual);
}

QCoro::Task<void> CoreRecoveryManager::cancelRecovery()
{
    RecoveryController &controller = recoveryController();
    controller.setDesiredRunning(false, QStringLiteral("cancelRecovery"));
    cancelPendingTimer();
    if (m_executing) {
        m_cancelRequested = true;
        log(QStringLiteral("[recovery] cancel requested during _executing — deferred to _executeRecovery completion"));
        co_return;
    }
    if (m_snapshot.state == CoreRecoveryUiState::recovering)
        setSnapshot({});
    std::weak_ptr<CoreRecoveryManager *> self = m_self;
    if (controller.isAttached() && (coreConnected() || isStart())) {
        try {
            co_await controller.stopProxy();
        } catch (...) {
            appLog(QStringLiteral("[recovery] cancelRecovery: updateStatus(false) threw: ") +
                       describe(std::current_exception()) + QLatin1Char('\n'),
                   LogLevel::warning);
        }
        auto alive = self.lock();
        if (!alive || *alive == nullptr)
            co_return;
    }
    setRecoverySurfaced(false);
    clearEpisode();
    emitOutcome(RecoveryOutcome::userCanceled);
    log(QStringLiteral("[recovery] user cancelled recovery in wait window (isStart cleared)"));
}

QCoro::Task<void> CoreRecoveryManager::onNetworkRecovered()
{
    if (m_snapshot.state != CoreRecoveryUiState::failed)
        co_return;
    RecoveryController &controller = recoveryController();
    if (!controller.desiredRunning()) {
        log(QStringLiteral("[recovery] onNetworkRecovered: desired=false, no-op"));
        co_return;
    }
    const qint64 now = clock().monotonicMs();
    if (m_lastNetworkRetryAtMs && now - *m_lastNetworkRetryAtMs < kNetworkThrottleMs) {
        log(QStringLiteral("[recovery] onNetworkRecovered suppressed by 30s throttle"));
        co_return;
    }
    if (m_networkRetryUsed) {
        log(QStringLiteral("[recovery] onNetworkRecovered suppressed: episode quota exhausted"));
        co_return;
    }
    const int inFlight = controller.restartCoreInFlight();
    if (controller.startupOwnerInFlight() || inFlight > 0) {
        log(QStringLiteral("[recovery] onNetworkRecovered yielded — startup/restart owner in flight "
                           "(coordinatorConnecting=%1, restartStartupInFlight=%2, restartCoreBodyInFlight=%3); "
                           "throttle/quota NOT consumed")
                .arg(controller.coordinatorConnecting() ? "true" : "false",
                     controller.restartStartupInFlight() ? "true" : "false")
                .arg(inFlight));
        co_return;
    }
    m_lastNetworkRetryAtMs = now;
    m_networkRetryUsed = true;
    log(QStringLiteral("[recovery] network recovered → triggering retry"));
    co_await executeRecovery(RecoveryTrigger::networkRecovered);
}

void CoreRecoveryManager::reset()
{
    cancelPendingTimer();
    m_autoRetryAttempts = 0;
    m_lastManualRetryAtMs.reset();
    m_manualFailureStreak = 0;
    m_lastNetworkRetryAtMs.reset();
    m_networkRetryUsed = false;
    setRecoverySurfaced(false);
    clearEpisode();
    m_adviceOverride.reset();
    setSnapshot({});
    emit changed();
    emitOutcome(RecoveryOutcome::silentReset);
}

void CoreRecoveryManager::onCoreConnected()
{
    cancelPendingTimer();
    if (m_executing) {
        log(QStringLiteral("[recovery] onCoreConnected ignored: recovery executing (let _executeRecovery decide the "
                           "final transition)"));
        return;
    }
    if (m_snapshot.state == CoreRecoveryUiState::failed && m_snapshot.reason == StartupFailureReason::startupIpcTimeout) {
        m_autoRetryAttempts = 0;
        log(QStringLiteral("[recovery] onCoreConnected with startupIpcTimeout reason — NOT auto-healing (treated as "
                           "deceptive late completion); cleared _autoRetryAttempts so manual retry is unblocked"),
            true);
        return;
    }
    if (recoveryController().isAttached() && !isStart()) {
        log(QStringLiteral("[recovery] onCoreConnected but isStart=false — half-open state, NOT clearing recovery "
                           "snapshot"));
        return;
    }
    if (m_autoRetryAttempts <= 0 && m_snapshot.state == CoreRecoveryUiState::idle)
        return;
    const QString previous = m_snapshot.reason ? enumText(*m_snapshot.reason) : QStringLiteral("null");
    resetCounters();
    m_adviceOverride.reset();
    setSnapshot({});
    emit changed();
    log(QStringLiteral("[recovery] reset on coreStatus=connected (prev reason=") + previous + QLatin1Char(')'));
}

void CoreRecoveryManager::resetRecoveryOnStop()
{
    if (m_pendingTimer) {
        cancelPendingTimer();
        log(QStringLiteral("[recovery] pending auto-retry cancelled"));
    }
    if (m_snapshot.state == CoreRecoveryUiState::recovering && !m_executing) {
        setSnapshot({});
        setRecoverySurfaced(false);
        clearEpisode();
        emitOutcome(RecoveryOutcome::silentReset);
    }
}

void CoreRecoveryManager::disableRecoveryForExit()
{
    m_exiting = true;
    cancelPendingTimer();
    log(QStringLiteral("[recovery] app exiting, recovery disabled"));
}

} // namespace bw
