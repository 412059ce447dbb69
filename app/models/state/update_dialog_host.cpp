/*
 * Gives the host's behaviour when no dialog is attached: an offer is logged and answered at once,
 * and the shown version is not kept.
 */
#include "models/state/update_dialog_host.h"
#include "platform/placeholder.h"

#include "models/records/app_log.h"

namespace bw {

QCoro::Task<UpdateDialogResult> UpdateDialogHost::showUpdateDialog(UpdateInfo offer, UpdateDialogOptions)
{
    placeholderReached(QStringLiteral("update.dialog"));
    appLog(QStringLiteral("[update] update ") + offer.version + QStringLiteral(" found — no update dialog attached"));
    co_return UpdateDialogResult::dismissed;
}

std::optional<QString> UpdateDialogHost::shownUpdateVersion() const { return std::nullopt; }

// Drops the version, so shownUpdateVersion() still answers none after this call.
void UpdateDialogHost::setShownUpdateVersion(const QString &) {}

void UpdateDialogHost::clearShownUpdateVersion() {}

UpdateDialogHost &updateDialogHost()
{
    static UpdateDialogHost fallback;
    return installedUpdateDialogHost().currentOr(fallback);
}

} // namespace bw
