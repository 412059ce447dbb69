#pragma once

// The app-level actions the recovery dialog and the proxies cards run. Their
// owners (the staged exit, the relauncher, the support chat, the install
// folder opener, the clipboard, the notices and the controller's apply)
// install their own; until then each default only logs that nobody handles
// it and marks its seam ("recovery.<action>") as reached without an owner. The proxy-conflict fix defaults to the started detector's clean-up of a
// dead leftover, and finds nothing to do while no detector is started.

#include "models/records/apply_outcomes.h"
#include "models/records/enums_diagnostics.h"
#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

class RecoveryDialogActions
{
public:
    virtual ~RecoveryDialogActions() = default;
    virtual QCoro::Task<void> exitApp();
    virtual QCoro::Task<void> relaunchApp();
    // The support chat, else the service's website.
    virtual QCoro::Task<void> contactSupportOrWebsite();
    virtual QCoro::Task<void> openInstallDirectory();
    virtual void copyToClipboard(const QString &text);
    virtual void showNotice(const QString &text, qint64 durationMs);
    virtual QCoro::Task<RecoveryFixOutcome> applyProxyConflictFix();
    // applyProfile with force, not awaited by the card.
    virtual QCoro::Task<std::optional<ConfigApplyReceipt>> applyProfileForced();
};

RecoveryDialogActions &recoveryDialogActions();
inline Replaceable<RecoveryDialogActions *> &installedRecoveryDialogActions()
{
    return processWideSlot<RecoveryDialogActions *>();
}

} // namespace bw
