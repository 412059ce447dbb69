/*
 * Supplies the fallback behaviour for the recovery actions and the lookup that callers go through.
 * recoveryDialogActions() returns the installed object, or a built-in one whose actions, apart
 * from the proxy fix, only record the call. Those finish normally with nothing done, so their
 * callers carry on as after a success. The proxy fix does real work through the conflict detector.
 */
#include "pages/recovery/recovery_dialog_actions.h"

#include "models/records/app_log.h"
#include "platform/placeholder.h"
#include "system_proxy/proxy_conflict_detector.h"

namespace bw {
namespace {

void unhandled(const char *what)
{
    placeholderReached(QStringLiteral("recovery.") + QLatin1String(what));
    appLog(QStringLiteral("[recovery-dialog] %1 ignored: nobody handles it yet").arg(QLatin1String(what)),
           LogLevel::warning);
}

} // namespace

QCoro::Task<void> RecoveryDialogActions::exitApp()
{
    unhandled("exitApp");
    co_return;
}

QCoro::Task<void> RecoveryDialogActions::relaunchApp()
{
    unhandled("relaunchApp");
    co_return;
}

QCoro::Task<void> RecoveryDialogActions::contactSupportOrWebsite()
{
    unhandled("contactSupportOrWebsite");
    co_return;
}

QCoro::Task<void> RecoveryDialogActions::openInstallDirectory()
{
    unhandled("openInstallDirectory");
    co_return;
}

void RecoveryDialogActions::copyToClipboard(const QString &)
{
    unhandled("copyToClipboard");
}

void RecoveryDialogActions::showNotice(const QString &text, qint64)
{
    placeholderReached(QStringLiteral("recovery.showNotice"));
    appLog(QStringLiteral("[recovery-dialog] notice without a window: ") + text);
}

// AppRecoveryDialogActions does not override this, so it serves the running app too. An exception
// from the clean-up passes to the awaiting caller; undoProxyTakeover() counts it as failed.
QCoro::Task<RecoveryFixOutcome> RecoveryDialogActions::applyProxyConflictFix()
{
    // Only a detector the root started cleans; without it there is no
    // verdict that could have offered the fix.
    ProxyConflictDetector &detector = proxyConflictDetector();
    const ResidualCleanOutcome outcome =
        detector.started() ? co_await detector.cleanResidual() : ResidualCleanOutcome::noActionNeeded;
    switch (outcome) {
    case ResidualCleanOutcome::cleared:
        appLog(QStringLiteral("[recovery-fix] proxy_conflict cleaned residual; auto-retry will follow"));
        co_return RecoveryFixOutcome::applied;
    case ResidualCleanOutcome::needsAdminUnresolved:
        appLog(QStringLiteral("[recovery-fix] proxy_conflict needs admin, unresolved (cancelled / not confirmed) — "
                              "mapping to failed"),
               LogLevel::warning);
        co_return RecoveryFixOutcome::failed;
    case ResidualCleanOutcome::noActionNeeded:
        break;
    }
    // The shared ending for a clean-up with nothing to do and for a detector that was not started.
    appLog(QStringLiteral("[recovery-fix] proxy_conflict no-op (managed env / live port / nothing to clean)"));
    co_return RecoveryFixOutcome::notNeeded;
}

QCoro::Task<std::optional<ConfigApplyReceipt>> RecoveryDialogActions::applyProfileForced()
{
    unhandled("applyProfileForced");
    co_return std::nullopt;
}

RecoveryDialogActions &recoveryDialogActions()
{
    // Built on the first call and kept for the life of the process. The slot is read again on each
    // call, so an owner installed later takes effect from the next call on; a reference kept from
    // before would still point to the fallback.
    static RecoveryDialogActions none;
    return installedRecoveryDialogActions().currentOr(none);
}

} // namespace bw
