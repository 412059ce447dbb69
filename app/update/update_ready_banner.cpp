/*
 * Decides when the ready banner shows and runs its install button. Visibility is worked out on
 * each read from the downloader's phase, the install gate's location verdict and a hidden flag;
 * the changed signals of service and gate are passed on so that QML reads it again. The button
 * takes the coordinator's cached offer when it names the ready build, otherwise forces a check,
 * and hands the result to the update dialog. A wait may outlast the model, so a shared flag is
 * tested before members are used again.
 */
#include "update/update_ready_banner.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "models/state/install_gate.h"
#include "models/state/update_dialog_host.h"
#include "platform/placeholder.h"
#include "system_proxy/tun_authorization.h"
#include "update/update_downloader.h"
#include "update/update_refresh_coordinator.h"
#include "update/update_service.h"

namespace bw {

void runCheckForUpdatesAction()
{
    UpdateEntryNeighbours *n = installedUpdateEntryNeighbours().current();
    if (n != nullptr && n->checkForUpdatesAction) {
        n->checkForUpdatesAction();
        return;
    }
    placeholderReached(QStringLiteral("update.checkForUpdatesAction"));
}

UpdateReadyBannerModel::UpdateReadyBannerModel(QObject *parent) : UpdateReadyBannerModel(Seams{}, parent) {}

UpdateReadyBannerModel::UpdateReadyBannerModel(Seams seams, QObject *parent) : QObject(parent), m_seams(std::move(seams))
{
    // Unset seams get their defaults before attach() runs, because calling an empty std::function
    // throws.
    if (!m_seams.probeLocation)
        m_seams.probeLocation = [] { return checkBadInstallLocation(); };
    if (!m_seams.notify)
        m_seams.notify = [](const QString &text, qint64 ms) { globalState().showNotifier(text, std::nullopt, false, ms); };
    attach();
}

// A suspended install holds its own reference to the flag, so it can still read it once this
// object is gone.
UpdateReadyBannerModel::~UpdateReadyBannerModel() { *m_alive = false; }

UpdateService &UpdateReadyBannerModel::service() const
{
    return m_seams.service != nullptr ? *m_seams.service : updateService();
}
UpdateRefreshCoordinator &UpdateReadyBannerModel::coordinator() const
{
    return m_seams.coordinator != nullptr ? *m_seams.coordinator : updateRefreshCoordinator();
}
InstallGate &UpdateReadyBannerModel::gate() const { return m_seams.gate != nullptr ? *m_seams.gate : installGate(); }

void UpdateReadyBannerModel::attach()
{
    connect(&service(), &UpdateService::changed, this, &UpdateReadyBannerModel::changed);
    connect(&gate(), &InstallGate::changed, this, &UpdateReadyBannerModel::changed);
    // A QCoro task starts at once and keeps running after its Task object is dropped, so
    // construction does not wait for the probe.
    QCoro::Task<void> probing = m_seams.probeLocation();
}

bool UpdateReadyBannerModel::isReadyBannerVisible() const
{
    if (m_hidden)
        return false;
    // The verdict has three states: unknown and bad both keep the banner hidden, and only a known
    // good location lets it through.
    if (gate().badLocation() != std::optional<bool>(false))
        return false;
    const UpdateDownloader &d = service().downloader();
    return d.phase() == UpdateDownloadState::ready && d.activeVersion > 0;
}

void UpdateReadyBannerModel::hideThisLaunch()
{
    if (m_hidden)
        return;
    m_hidden = true;
    emit changed();
}

QCoro::Task<> UpdateReadyBannerModel::installNowFromBanner()
{
    // Busy is set before the first wait, so a second click during the check or the open dialog
    // ends here.
    if (!isReadyBannerVisible() || m_busy)
        co_return;
    m_busy = true;
    emit changed();
    const std::shared_ptr<bool> alive = m_alive;
    try {
        UpdateDownloader &d = service().downloader();
        const bool ready = d.phase() == UpdateDownloadState::ready;
        std::optional<UpdateInfo> info;
        bool fromCache = false;
        const std::optional<UpdateInfo> &cached = coordinator().cachedUpdateInfo();
        // With build 120 ready, a cached offer for 120 is used without the network, while one for
        // 119 leads to a forced check.
        if (ready && cached && cached->versionCode == d.activeVersion) {
            info = cached;
            fromCache = true;
        } else {
            try {
                info = co_await coordinator().forceCheck();
            } catch (...) {
                appLog(QStringLiteral("[ready-banner] forceCheck 失败 → info=null 降级(downloadState=%1, active=%2): %3\n")
                           .arg(downloadPhaseName(service().downloader().phase()))
                           .arg(service().downloader().activeVersion)
                           .arg(exceptionText(std::current_exception())),
                       LogLevel::warning);
                // A check that threw counts as no offer, so the user gets the short message below
                // instead of a dialog.
                info.reset();
            }
            if (!*alive)
                co_return;
            // Once nothing is ready any more, the cached offer is good enough whatever its
            // version. While a build is ready it is not taken here, since it could name a
            // different build from the one on disk.
            if (!info && service().downloader().phase() != UpdateDownloadState::ready) {
                info = coordinator().cachedUpdateInfo();
                fromCache = info.has_value();
            }
        }
        if (!*alive)
            co_return;
        if (!info) {
            m_seams.notify(service().downloader().phase() == UpdateDownloadState::ready
                               ? QStringLiteral("版本信息暂不可用,网络恢复后可安装已就绪的更新")
                               : QStringLiteral("暂时无法获取版本信息,请检查网络后重试"),
                           3000);
        } else {
            const UpdateDialogResult result = co_await updateDialogHost().showUpdateDialog(
                *info, UpdateDialogOptions{!isRequiredUpdate(*info), fromCache});
            // The alive test comes first because the visibility test reads members. A recheck is
            // started only if the banner would still be shown.
            if (*alive && result == UpdateDialogResult::recheck && isReadyBannerVisible())
                runCheckForUpdatesAction();
        }
    } catch (...) {
        if (*alive)
            appLog(QStringLiteral("[ready-banner] install action failed: ") + exceptionText(std::current_exception()),
                   LogLevel::warning);
    }
    if (!*alive)
        co_return;
    // Reached after success and after a logged failure alike, so the button is freed in both
    // cases.
    m_busy = false;
    emit changed();
}

} // namespace bw
