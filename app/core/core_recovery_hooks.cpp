#include "core/core_recovery_hooks.h"

#include "core/core_event_handlers.h"
#include "core/core_recovery_manager.h"
#include "core/recovery_controller.h"

#include <QPointer>

namespace bw {

void routeCrashesToRecovery(CoreEventHandlers &handlers, CoreRecoveryManager &manager)
{
    QPointer<CoreRecoveryManager> target(&manager);
    handlers.setCrashHook([target](const QString &message) {
        if (target.isNull())
            return;
        // Dropping the task leaves the handler going on its own.
        QCoro::Task<void> running = target->handleCoreCrash(message);
    });
}

void RecoveryStartupNeighbours::markStartupFailed(StartupFailureReason reason, std::optional<QString> advice,
                                                  bool autoRetry)
{
    std::optional<CoreRecoveryAdvice> record;
    if (advice)
        record = missingCoreAdvice();
    m_manager.markStartupFailed(reason, std::move(record), autoRetry);
}

std::optional<QString> RecoveryStartupNeighbours::missingBinaryAdvice() const
{
    if (const std::optional<CoreRecoveryAdvice> advice = CoreRecoveryManager::probeBinaryMissing())
        return advice->title;
    return std::nullopt;
}

bool RecoveryStartupNeighbours::recoveryPendingOrExecuting() const
{
    return m_manager.recoveryPendingOrExecuting();
}

QCoro::Task<void> RecoveryStartupNeighbours::updateGroups(std::function<bool()> isCurrent)
{
    co_await m_rest.updateGroups(std::move(isCurrent));
}

ManagerRecoveryLink::ManagerRecoveryLink(CoreRecoveryManager &manager) : m_manager(manager)
{
    connect(&manager, &CoreRecoveryView::changed, this, &RecoveryLink::snapshotChanged);
    connect(&manager, &CoreRecoveryManager::outcome, this, &RecoveryLink::outcome);
}

bool ManagerRecoveryLink::userWantsRunning() const
{
    return recoveryController().desiredRunning();
}

CoreRecoveryUiSnapshot ManagerRecoveryLink::snapshot() const
{
    return m_manager.snapshot();
}

void ManagerRecoveryLink::markStartupFailed(StartupFailureReason reason)
{
    m_manager.markStartupFailed(reason);
}

void ManagerRecoveryLink::onCoreConnected()
{
    m_manager.onCoreConnected();
}

void ManagerRecoveryLink::resetRecoveryOnStop()
{
    m_manager.resetRecoveryOnStop();
}

bool ManagerRecoveryLink::recoverySurfaced() const
{
    return m_manager.recoverySurfaced();
}

void ManagerRecoveryLink::setRecoverySurfaced(bool on)
{
    m_manager.setRecoverySurfaced(on);
}

} // namespace bw
