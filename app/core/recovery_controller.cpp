/*
 * Answers for a process with no controller installed: the run wish is kept in the process-wide
 * DesiredRunState, a restart or stop does nothing, and a shutdown goes to the core client.
 */
#include "core/recovery_controller.h"

#include "core/core_client.h"
#include "core/run_intent.h"
#include "models/records/app_log.h"
#include "platform/placeholder.h"

namespace bw {

bool RecoveryController::desiredRunning() const
{
    return DesiredRunState::instance().desired();
}

void RecoveryController::setDesiredRunning(bool on, const QString &reason)
{
    DesiredRunState::instance().setDesired(on, reason);
}

QCoro::Task<std::optional<bool>> RecoveryController::restartCoreAction(bool, bool)
{
    placeholderReached(QStringLiteral("recovery.controller"));
    appLog(QStringLiteral("[recovery] restartCore ignored: no app controller attached"), LogLevel::warning);
    // None rather than false, which would report a refused start where none was tried.
    co_return std::nullopt;
}

QCoro::Task<void> RecoveryController::stopProxy()
{
    placeholderReached(QStringLiteral("recovery.controller"));
    co_return;
}

QCoro::Task<void> RecoveryController::shutdownCore(bool wait)
{
    co_await CoreClient::instance().shutdownCoreAction(wait);
}

RecoveryController &recoveryController()
{
    // Built on the first call and kept as the fallback.
    static RecoveryController none;
    return installedRecoveryController().currentOr(none);
}

} // namespace bw
