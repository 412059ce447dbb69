#include "controller/core_restart.h"

#include "core/core_client.h"
#include "core/core_launch.h"
#include "core/core_startup_coordinator.h"
#include "core/port_probe.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "platform/state/provider_container.h"
#include "platform/with_timeout.h"

namespace bw {
namespace {

} // namespace

QCoro::Task<std::optional<ConfigApplyReceipt>> RestartApplyLegs::applyProfile(std::optional<StartupAttemptLease>,
                                                                              bool)
{
    warn(QStringLiteral("[recovery] restartCore: no apply pipeline attached; configuration not applied"));
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> RestartApplyLegs::startProxy(std::optional<StartupAttemptLease>)
{
    warn(QStringLiteral("[recovery] restartCore: no start pipeline attached; proxy not started"));
    co_return std::nullopt;
}

struct CoreRestarter::Attempt
{
    Attempt(qint64 number, qint64 epoch, bool start, std::optional<StartupAttemptLease> lease)
        : number(number), epoch(epoch), start(start), lease(std::move(lease))
    {
    }
    qint64 number;
    qint64 epoch;
    bool start;
    std::optional<StartupAttemptLease> lease;
};

CoreRestarter::CoreRestarter(ProviderContainer &container, CoreLauncher &launcher, CoreClient &client,
                             CoreStartupCoordinator &coordinator, InitCore initCore)
    : m_container(container), m_launcher(launcher), m_client(client), m_coordinator(coordinator),
      m_initCore(std::move(initCore))
{
}

CoreRestarter::~CoreRestarter()
{
    *m_self = nullptr;
}

RestartApplyLegs &CoreRestarter::legs()
{
    static RestartApplyLegs none;
    return m_legs != nullptr ? *m_legs : none;
}

bool CoreRestarter::superseded(const Attempt &attempt) const
{
    return attempt.number != m_restartAttemptSeq || attempt.epoch != m_coordinator.currentEpoch() ||
           (attempt.lease && !attempt.lease->isCurrent());
}

void CoreRestarter::bail(const Attempt &attempt, const QString &where) const
{
    warn(QStringLiteral("[recovery] restartCore #%1 superseded (attempt now #%2, epoch %3→%4) at %5 — bailing "
                        "without writing state")
             .arg(attempt.number)
             .arg(m_restartAttemptSeq)
             .arg(attempt.epoch)
             .arg(m_coordinator.currentEpoch())
             .arg(where));
}

QCoro::Task<std::optional<bool>> CoreRestarter::restartCoreAction(bool start, bool throwOnCriticalFailure,
                                                                  std::optional<StartupAttemptLease> lease)
{
    std::weak_ptr<CoreRestarter *> self = m_self;
    ++m_restartCoreInFlight;
    std::optional<bool> result;
    std::exception_ptr error;
    try {
        result = co_await restartCore(start, throwOnCriticalFailure, std::move(lease));
    } catch (...) {
        error = std::current_exception();
    }
    if (auto alive = self.lock(); alive && *alive != nullptr)
        --m_restartCoreInFlight;
    if (error)
        std::rethrow_exception(error);
    co_return result;
}

QCoro::Task<std::optional<bool>> CoreRestarter::restartCore(bool start, bool throwOnCriticalFailure,
                                                            std::optional<StartupAttemptLease> lease)
{
    const Attempt attempt(++m_restartAttemptSeq, m_coordinator.currentEpoch(), start, std::move(lease));
    std::weak_ptr<CoreRestarter *> self = m_self;
    auto gone = [&self] {
        auto alive = self.lock();
        return !alive || *alive == nullptr;
    };
    if (superseded(attempt)) {
        bail(attempt, QStringLiteral("entry"));
        co_return std::nullopt;
    }
    m_container.set(coreStatusProvider, CoreStatus::disconnected);

    const std::optional<bool> acked = co_await withTimeout(m_client.shutdownCoreAction(true), kShutdownAckMs);
    if (gone())
        co_return std::nullopt;
    if (!acked) {
        warn(QStringLiteral("[recovery] restartCore: shutdown(true) ack exceeded 15s — aborting this attempt "
                            "(in-flight count released; next owner will re-drive teardown)"));
        co_return std::nullopt;
    }
    if (superseded(attempt)) {
        bail(attempt, QStringLiteral("after shutdown(true)"));
        co_return std::nullopt;
    }

    if (start) {
        try {
            const ClashConfig settings = m_container.read(patchClashConfigProvider);
            co_await portProbe().observeBeforeBind(int(settings.mixedPort), settings.allowLan, true);
        } catch (...) {
            warn(QStringLiteral("[recovery] restartCore: pre-bind ownership observe failed (fail-open): ") +
                 exceptionText(std::current_exception()));
        }
        if (gone())
            co_return std::nullopt;
        if (superseded(attempt)) {
            bail(attempt, QStringLiteral("after pre-bind ownership observe"));
            co_return std::nullopt;
        }
    }

    std::function<std::optional<bool>()> stillCurrent;
    std::function<bool()> current = [this, self, attempt] {
        auto alive = self.lock();
        return alive && *alive != nullptr && !superseded(attempt);
    };
    if (attempt.lease)
        stillCurrent = [current] { return std::optional<bool>(current()); };
    const priv::ConnectCoreResult connected = co_await connectCore(m_launcher, m_container, false, stillCurrent);
    if (gone())
        co_return std::nullopt;
    if (connected == priv::ConnectCoreResult::stale || superseded(attempt)) {
        bail(attempt, QStringLiteral("after _connectCore"));
        co_return std::nullopt;
    }
    if (connected == priv::ConnectCoreResult::disconnected) {
        warn(QStringLiteral("[recovery] restartCore: _connectCore failed, abort early"));
        co_return std::nullopt;
    }

    if (m_initCore) {
        const qint64 launched = m_launcher.launchGeneration();
        std::exception_ptr initFailure;
        try {
            co_await m_initCore(attempt.lease ? current : std::function<bool()>([] { return true; }));
        } catch (...) {
            initFailure = std::current_exception();
        }
        if (initFailure) {
            // The core this restart brought up never completed its start: it
            // is ended, unless a newer owner has taken the core over since.
            if (!gone() && !superseded(attempt) && m_launcher.launchGeneration() == launched) {
                warn(QStringLiteral("[recovery] restartCore: _initCore failed — ending the core it brought up "
                                    "(never initialised): ") +
                     exceptionText(initFailure));
                try {
                    co_await m_client.shutdownCoreAction(false);
                } catch (...) {
                    warn(QStringLiteral("[recovery] restartCore: ending the uninitialised core threw (continuing): ") +
                         exceptionText(std::current_exception()));
                }
                if (!gone())
                    m_container.set(coreStatusProvider, CoreStatus::disconnected);
            }
            std::rethrow_exception(initFailure);
        }
    }
    if (gone())
        co_return std::nullopt;
    if (superseded(attempt)) {
        bail(attempt, QStringLiteral("after _initCore"));
        co_return std::nullopt;
    }

    RestartApplyLegs &apply = legs();
    if (const void *holder = apply.applyLockHolder()) {
        appLog(QStringLiteral("[recovery] restartCore: re-entrancy detected, deferring apply (handoff — 持锁 "
                              "applyProfile 将在释放锁后 await)"));
        RestartHandoffRegistry *registry = apply.handoffRegistry();
        std::optional<RestartHandoffRegistry::Receipt> started;
        if (registry != nullptr) {
            started = registry->addRestartHandoff(holder, [this, attempt] {
                return std::make_shared<QCoro::Task<std::optional<ConfigApplyReceipt>>>(deferredHandoffApply(attempt));
            });
        }
        if (!started)
            appLog(QStringLiteral("[recovery] restartCore: apply lock has no restart-handoff owner; deferred apply was "
                                  "not started"),
                   LogLevel::error);
        co_return std::nullopt;
    }
    if (superseded(attempt)) {
        bail(attempt, QStringLiteral("before updateStatus/applyProfile"));
        co_return std::nullopt;
    }

    std::optional<bool> result;
    try {
        if (!start && !apply.isStart())
            co_await apply.applyProfile(attempt.lease, true);
        else
            result = co_await apply.startProxy(attempt.lease);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        const QString error = exceptionText(failure);
        warn(QStringLiteral("[recovery] restartCore: critical setupConfig failed, NOT marking ready (avoids "
                            "fake-ready): ") +
             error + QLatin1Char('\n'));
        if (throwOnCriticalFailure)
            throw RestartCoreCriticalSetupFailure(failure);
        co_return std::nullopt;
    }
    if (gone())
        co_return std::nullopt;
    if (superseded(attempt)) {
        bail(attempt, QStringLiteral("after updateStatus/applyProfile"));
        co_return std::nullopt;
    }
    m_coordinator.markReadyByRecovery(attempt.epoch);
    co_return result;
}

QCoro::Task<std::optional<ConfigApplyReceipt>> CoreRestarter::deferredHandoffApply(Attempt attempt)
{
    if (superseded(attempt)) {
        bail(attempt, QStringLiteral("deferred handoff entry"));
        co_return std::nullopt;
    }
    RestartApplyLegs &apply = legs();
    try {
        if (!attempt.start && !apply.isStart())
            co_return co_await apply.applyProfile(attempt.lease, false);
        co_await apply.startProxy(attempt.lease);
    } catch (...) {
        warn(QStringLiteral("[recovery] restartCore: deferred (handoff) apply failed: ") +
             exceptionText(std::current_exception()) + QLatin1Char('\n'));
        throw;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> RestarterRecoveryController::restartCoreAction(bool start,
                                                                               bool throwOnCriticalFailure)
{
    co_return co_await m_restarter.restartCoreAction(start, throwOnCriticalFailure);
}

QCoro::Task<void> CoreRestarter::shutdownCoreAction(bool wait)
{
    co_await m_client.shutdownCoreAction(wait);
}

QCoro::Task<void> RestarterRecoveryController::shutdownCore(bool wait)
{
    co_await m_restarter.shutdownCoreAction(wait);
}

QCoro::Task<void> RestarterRecoveryController::stopProxy()
{
    if (stop)
        co_await stop();
}

} // namespace bw
