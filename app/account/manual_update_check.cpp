#include "account/manual_update_check.h"

#include "models/state/page_feedback.h"
#include "l10n/message_lookup.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/update_badge.h"
#include "models/state/update_dialog_host.h"
#include "platform/placeholder.h"

namespace bw {

QCoro::Task<std::optional<UpdateInfo>> ManualUpdateHooks::manualCheckForUpdate()
{
    placeholderReached(QStringLiteral("update.manualCheck"));
    appLog(QStringLiteral("[update] manual check — no self-update attached"));
    co_return std::nullopt;
}

void ManualUpdateHooks::showUpdateDialogFlow(const UpdateInfo &info, bool)
{
    (void)bw::showUpdateDialogFlow(info);
}

ManualUpdateHooks &manualUpdateHooks()
{
    static ManualUpdateHooks fallback;
    return installedManualUpdateHooks().currentOr(fallback);
}

QCoro::Task<> startManualUpdateCheck()
{
    UpdateBadgeNotifier &badge = updateBadgeNotifier();
    if (badge.manualCheckRunning())
        co_return;
    badge.markManualCheck(true);
    std::optional<UpdateInfo> found;
    // safeRun reports a failure itself and yields nothing then, as a notice
    // (a dialog put a catalogue title and button around that text). The
    // failure's own text is the service client's, written in Chinese: a
    // window in another language reads the catalogue's failure text, and the
    // log keeps the reason.
    const std::optional<QVariant> ran = co_await pageFeedback().safeRun(
        [&found]() -> QCoro::Task<QVariant> {
            try {
                found = co_await manualUpdateHooks().manualCheckForUpdate();
            } catch (...) {
                const QString reason = userFacingErrorText(std::current_exception());
                const QString shown = chineseOrLocalized(reason, "checkError");
                if (shown == reason)
                    throw;
                appLog(QStringLiteral("[update] manual check failed: ") + reason, LogLevel::warning);
                throw UpdateCheckError(shown);
            }
            co_return QVariant();
        },
        currentLocalizedTexts().text(QStringLiteral("checkUpdate")), true);
    // The badge may have been replaced meanwhile; the count belongs to the
    // notifier that took the start. A failed check leaves the rows saying so
    // rather than that the app is current.
    badge.markManualCheck(false, !ran.has_value());
    if (found)
        manualUpdateHooks().showUpdateDialogFlow(*found, !isRequiredUpdate(*found));
}

QCoro::Task<> showUpdateDialogFlow(UpdateInfo offer)
{
    UpdateDialogHost &host = updateDialogHost();
    UpdateDialogResult result = UpdateDialogResult::dismissed;
    try {
        result = co_await host.showUpdateDialog(offer, UpdateDialogOptions{!isRequiredUpdate(offer), false});
    } catch (...) {
        appLog(QStringLiteral("[update] update dialog failed: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    // A dialog of another version may have taken the guard meanwhile.
    if (host.shownUpdateVersion() == QString::number(offer.versionCode))
        host.clearShownUpdateVersion();
    if (result == UpdateDialogResult::recheck)
        co_await startManualUpdateCheck();
}

} // namespace bw
