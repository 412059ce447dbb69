/*
 * Runs the update checks that come from a push, the user, a timer after the start and a hint saved
 * earlier, and decides for each whether to download, show a dialog or stay quiet. The paths share
 * the service's snapshot, the pending hint behind the badge and the dialog host's shown version.
 * An offer is first compared with the snapshot, and only one that survives may change the hint,
 * start a download or claim the dialog. Window and settings access goes through optional
 * callbacks, each with a default when absent.
 */
#include "update/update_checks.h"

#include "l10n/message_lookup.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/update_dialog_host.h"
#include "shell/auto_launch_service.h"
#include "update/update_refresh_coordinator.h"
#include "update/update_service.h"
#include "update/update_store.h"

#include <QDebug>
#include <QRandomGenerator>

namespace bw {
namespace {

QString checkTitle() { return currentLocalizedTexts().text(QStringLiteral("checkUpdate")); }

} // namespace

// Null pointers are allowed and are resolved at each use to the process-wide objects. Pointers
// that are given must stay valid for as long as this object is used.
UpdateChecks::UpdateChecks(UpdateService *service, UpdateRefreshCoordinator *coordinator,
                           UpdateCheckNeighbours *neighbours)
    : m_service(service), m_coordinator(coordinator), m_neighbours(neighbours)
{
}

UpdateService &UpdateChecks::service() { return m_service != nullptr ? *m_service : updateService(); }

UpdateRefreshCoordinator &UpdateChecks::coordinator()
{
    return m_coordinator != nullptr ? *m_coordinator : updateRefreshCoordinator();
}

UpdateCheckNeighbours &UpdateChecks::neighbours()
{
    // Static because a reference to it is returned; all its callbacks are tested before being
    // called.
    static UpdateCheckNeighbours none;
    if (m_neighbours != nullptr)
        return *m_neighbours;
    return installedUpdateCheckNeighbours().currentOr(none);
}

// Without a callback the answer is off, so no background download starts unless the setting can be
// read.
bool UpdateChecks::backgroundOn()
{
    return neighbours().backgroundDownloadEnabled && neighbours().backgroundDownloadEnabled();
}

void UpdateChecks::showDialog(const UpdateInfo &info)
{
    if (neighbours().showUpdateDialog)
        neighbours().showUpdateDialog(info);
    else
        appLog(QStringLiteral("[update] update %1 found — no dialog to show it").arg(info.version));
}

// Claiming is a test and a write in one: the first call for 140 records it and returns true, the
// next returns false while 140 is still recorded. Call it last, after every other reason not to
// show the dialog, or a version would be marked as shown without appearing.
bool UpdateChecks::claimDialogSlot(qint64 n)
{
    // An offer without a version code cannot be told from another, so it is neither recorded nor
    // held back.
    if (n <= 0)
        return true;
    UpdateDialogHost &host = updateDialogHost();
    if (host.shownUpdateVersion() == QString::number(n)) {
        qDebug().noquote() << QStringLiteral("[controller] dialog dedup: v%1 already being shown").arg(n);
        return false;
    }
    host.setShownUpdateVersion(QString::number(n));
    return true;
}

// Doubt counts as visible: a missing callback, an unknown state or an exception gives true, so a
// failed query does not suppress the dialog.
bool UpdateChecks::isWindowVisibleSafe()
{
    if (!neighbours().windowVisible)
        return true;
    try {
        const std::optional<bool> visible = neighbours().windowVisible();
        if (!visible)
            return true;
        appLog(QStringLiteral("window visible check: ") + (*visible ? QStringLiteral("true") : QStringLiteral("false")));
        return *visible;
    } catch (...) {
        return true;
    }
}

// The info is taken by value because the coroutine suspends, and a reference to the caller's
// object might be gone when it resumes.
QCoro::Task<DispatchOutcome> UpdateChecks::onHintPush(UpdateInfo info)
{
    const qint64 n = info.versionCode;
    if (co_await service().dropStaleSnapshotIfNewerAvailable(n)) {
        appLog(QStringLiteral("[update] hintPush: v%1 低于本地快照(非权威 demote,疑 S3 从库延迟)→ 跳过预下载 + 弹窗").arg(n));
        co_return DispatchOutcome::suppressedDemote;
    }
    const bool skipped = service().isSkippedVersion(info);
    // The download is deliberately not awaited. A QCoro coroutine starts at once and goes on after
    // its Task object is destroyed, so the dialog need not wait. It comes before the tests below,
    // so a silent update or one met by a hidden window is still fetched.
    if (!skipped && backgroundOn())
        QCoro::Task<void> downloading = service().backgroundDownload(info);
    if (info.updateType == QLatin1String("silent"))
        co_return DispatchOutcome::suppressedSilent;
    if (skipped)
        co_return DispatchOutcome::suppressedSkipped;
    if (!isWindowVisibleSafe())
        co_return DispatchOutcome::suppressedHidden;
    if (!claimDialogSlot(n))
        co_return DispatchOutcome::suppressedDedup;
    showDialog(info);
    co_return DispatchOutcome::shown;
}

// Returns an offer for the caller to present, or none after telling the user why there is nothing.
// A failed check throws UpdateCheckError instead. Skipped versions and window visibility are not
// consulted, since the user asked.
QCoro::Task<std::optional<UpdateInfo>> UpdateChecks::manualCheckForUpdate()
{
    const UpdateCheckOutcome o = co_await service().checkForUpdateOutcome();
    const auto tell = [this](const QString &text) {
        if (neighbours().showMessage)
            neighbours().showMessage(checkTitle(), text);
        else
            appLog(QStringLiteral("[update] ") + text);
    };
    if (const auto *failed = std::get_if<CheckFailed>(&o))
        throw UpdateCheckError(failed->error);
    if (std::holds_alternative<NoUpdate>(o)) {
        // A plain "no update" settles the matter, so the hint goes and the badge is reloaded after
        // it. The demote case below keeps the hint, because a higher version is still waiting
        // locally.
        clearPendingUpdateHint();
        reloadUpdateBadge();
        // As the tools page's row says it, in the window's language.
        tell(chineseOrLocalized(QString::fromUtf8(kUpToDateText), "checkUpdateError"));
        co_return std::nullopt;
    }
    if (std::holds_alternative<NonAuthoritativeDemote>(o)) {
        appLog(QStringLiteral("[update] manualCheck: server 无更新但本地有更高待安装版本(非权威 demote)→ 保留红点,中性提示"));
        reloadUpdateBadge();
        tell(QString::fromUtf8(kNoNewerText));
        co_return std::nullopt;
    }
    // std::get throws for any other alternative, so the three cases above must be handled first.
    const UpdateInfo info = std::get<UpdateAvailable>(o).info;
    const qint64 n = info.versionCode;
    if (co_await service().dropStaleSnapshotIfNewerAvailable(n)) {
        appLog(QStringLiteral("[update] manualCheck: v%1 低于本地快照(非权威 demote,疑 S3 从库延迟)→ 保留现有红点,不弹低版本框").arg(n));
        reloadUpdateBadge();
        tell(QString::fromUtf8(kNoNewerText));
        co_return std::nullopt;
    }
    savePendingUpdateHint(QStringLiteral("normal"), n);
    reloadUpdateBadge();
    // The version is recorded directly and not through claimDialogSlot, so a manual check goes
    // ahead even when it was shown before, while a later push or timed check for the same version
    // is held back.
    if (n > 0)
        updateDialogHost().setShownUpdateVersion(QString::number(n));
    co_return info;
}

QCoro::Task<> UpdateChecks::autoCheckUpdate()
{
    if (neighbours().waitUntilReady && !co_await neighbours().waitUntilReady())
        co_return;
    // The built-in generator gives 0 to 149, so the wait below runs from 30000 to 179000 ms. This
    // spreads out the requests of programs started together.
    const qint64 extra = neighbours().random ? neighbours().random(149)
                                             : static_cast<qint64>(QRandomGenerator::global()->bounded(150));
    co_await clock().sleep(30000 + extra * 1000);
    const UpdateCheckOutcome o = co_await service().checkForUpdateOutcome();
    // A failed check says nothing about whether an update exists, so the hint is left as it was.
    if (const auto *failed = std::get_if<CheckFailed>(&o)) {
        appLog(QStringLiteral("[controller] autoCheckUpdate failed: ") + failed->error +
                   QStringLiteral("; leaving pendingUpdateHint intact for retry"),
               LogLevel::warning);
        co_return;
    }
    if (std::holds_alternative<NonAuthoritativeDemote>(o)) {
        appLog(QStringLiteral("[update] autoCheck: server 无更新但本地有更高待安装版本(非权威 demote)→ 保留红点,不清"));
        co_return;
    }
    if (std::holds_alternative<NoUpdate>(o)) {
        clearPendingUpdateHint();
        reloadUpdateBadge();
        co_return;
    }
    const UpdateInfo info = std::get<UpdateAvailable>(o).info;
    const qint64 n = info.versionCode;
    if (co_await service().dropStaleSnapshotIfNewerAvailable(n)) {
        appLog(QStringLiteral("[update] autoCheck: v%1 低于本地快照(非权威 demote,疑 S3 从库延迟)→ 保留现有红点,跳过预下载 + 弹窗").arg(n));
        co_return;
    }
    savePendingUpdateHint(QStringLiteral("normal"), n);
    reloadUpdateBadge();
    const bool skipped = service().isSkippedVersion(info);
    if (!skipped && backgroundOn())
        QCoro::Task<void> downloading = service().backgroundDownload(info);
    // The order matters: claimDialogSlot writes, so it runs only when the type, the skip list and
    // the window all allow the dialog.
    if (info.updateType != QLatin1String("silent") && !skipped && isWindowVisibleSafe() && claimDialogSlot(n))
        showDialog(info);
}

// Follows up a hint left by an earlier check. The hint only prompts a new check: what is
// downloaded or shown comes from the fresh reply.
QCoro::Task<> UpdateChecks::consumePendingUpdateHintIfAny()
{
    try {
        const std::optional<PendingUpdateHint> h = loadPendingUpdateHint();
        if (!h)
            co_return;
        const qint64 v = h->versionCode;
        const qint64 b = neighbours().runningBuild ? neighbours().runningBuild() : service().runningBuild();
        // Running 140 with a hint for 140 or 139 means the update has arrived. An unknown build of
        // 0 must not settle it, as it would for a hint whose code is 0.
        if (b >= 1 && b >= v) {
            clearPendingUpdateHint();
            reloadUpdateBadge();
            co_return;
        }
        // Tested before the request, so a hidden window costs no network call and leaves the hint
        // for another time. It is not tested again before the dialog.
        if (!isWindowVisibleSafe())
            co_return;
        const UpdateCheckOutcome o = co_await service().checkForUpdateOutcome();
        if (const auto *failed = std::get_if<CheckFailed>(&o)) {
            appLog(QStringLiteral("[controller] consume check failed: ") + failed->error +
                       QStringLiteral("; leaving pendingUpdateHint intact"),
                   LogLevel::warning);
            co_return;
        }
        if (std::holds_alternative<NoUpdate>(o)) {
            clearPendingUpdateHint();
            reloadUpdateBadge();
            co_return;
        }
        if (std::holds_alternative<NonAuthoritativeDemote>(o)) {
            appLog(QStringLiteral("[update] consume: server 无更新但本地有更高待安装版本(非权威 demote)→ 保留红点,不清"));
            co_return;
        }
        const UpdateInfo info = std::get<UpdateAvailable>(o).info;
        const qint64 n = info.versionCode;
        if (co_await service().dropStaleSnapshotIfNewerAvailable(n)) {
            appLog(QStringLiteral("[update] consume: v%1 低于本地快照(非权威 demote,疑 S3 从库延迟)→ 跳过 re-affirm/预下载/弹窗").arg(n));
            co_return;
        }
        // Keeps the urgency of the saved hint, where the manual and timed checks write "normal";
        // only the version code is refreshed.
        savePendingUpdateHint(h->urgency, n);
        reloadUpdateBadge();
        const bool skipped = service().isSkippedVersion(info);
        if (!skipped && backgroundOn())
            QCoro::Task<void> downloading = service().backgroundDownload(info);
        if (info.updateType != QLatin1String("silent") && !skipped && claimDialogSlot(n))
            showDialog(info);
    } catch (...) {
        appLog(QStringLiteral("[controller] consumePendingUpdateHintIfAny failed: ") +
                   exceptionText(std::current_exception()) + QStringLiteral("\n"),
               LogLevel::warning);
    }
}

// A failure to start is logged and swallowed, so the caller goes on without the coordinator.
void UpdateChecks::startUpdateRefreshCoordinator()
{
    try {
        const qint64 b = neighbours().runningBuild ? neighbours().runningBuild() : service().runningBuild();
        // The callback holds this object's address, so the object must outlive the coordinator's
        // use of it.
        coordinator().start(b, [this](UpdateInfo info) { return onHintPush(std::move(info)); });
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[AuthGate] UpdateRefreshCoordinator.start failed: ") +
                                  exceptionText(std::current_exception());
    }
}

// Works in one direction only: it switches launch at login off when the setting is off and never
// on. The service is held by reference across the awaits, so it must live until the task ends.
QCoro::Task<> syncLaunchAtLoginOff(bool autoLaunch, AutoLaunchService &service)
{
    if (autoLaunch)
        co_return;
    const std::optional<bool> enabled = co_await service.isEnabled();
    // An unknown state is left alone, just like one that is already off.
    if (!enabled || !*enabled)
        co_return;
    if (!co_await service.setEnabled(false))
        appLog(QStringLiteral("[startup] launch at login could not be switched off"), LogLevel::warning);
}

UpdateChecks &updateChecks()
{
    // Built without arguments, so it uses the process-wide service, coordinator and neighbours,
    // looked up at each call.
    static UpdateChecks checks;
    return checks;
}

} // namespace bw
