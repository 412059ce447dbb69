#pragma once

// The process-wide face of self-update: the update check against the
// service with the rule that a lagging "no update" never clears what this
// machine already knows, and the download engine it owns. Every change of
// the engine's phase or progress is signalled as changed().

#include "api/api_client.h"
#include "models/records/update_info.h"
#include "models/state/global_state.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"
#include "update/update_download.h"
#include "update/update_downloader.h"
#include "update/update_mirror_http.h"
#include "update/update_installer.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

inline constexpr const char *kUpdateCheckPath = "/client-api/v1/system/update-check";

class UpdateService final : public QObject
{
    Q_OBJECT
public:
    // client: the API client the check goes through; null means the app's.
    explicit UpdateService(ApiClient *client = nullptr, QObject *parent = nullptr);
    ~UpdateService() override;

    // Where the running version and build come from; GlobalState's package
    // information unless replaced.
    void setRunningPackageSource(std::function<std::optional<PackageInfo>()> source);
    QString runningVersion() const;
    // The build number as a decimal integer, 0 when it does not parse.
    qint64 runningBuild() const;

    // Made on first use.
    UpdateDownloader &downloader();
    // The runs over the downloader's state; made on first use.
    UpdateDownloadEngine &downloadEngine();
    // Replaces what the engine asks of its neighbours; before its first use.
    void setDownloadSeams(UpdateDownloadSeams seams);

    QCoro::Task<std::optional<QString>> downloadUpdate(UpdateInfo info, std::function<void(double)> onProgress = {},
                                                       bool forceFresh = false);
    QCoro::Task<void> pauseDownload(UpdateInfo info);
    QCoro::Task<std::optional<QString>> resumeDownload(UpdateInfo info);
    QCoro::Task<void> backgroundDownload(UpdateInfo info);
    // Made on first use, over this service's download engine.
    UpdateInstaller &installer();
    QCoro::Task<bool> launchInstaller(UpdateInfo update) { return installer().launchInstaller(std::move(update)); }

    QCoro::Task<ApiEnvelope<Json>> requestUpdateCheck(ApiQuery query = {});
    // The newest build whatever "has_update" says (the recovery button's);
    // nothing on any failure.
    QCoro::Task<std::optional<UpdateInfo>> fetchLatestInfo();
    // A newer build usable here, or nothing. Throws UpdateCheckError for an
    // error envelope and UpdateFormatError for a reply it cannot read.
    QCoro::Task<std::optional<UpdateInfo>> fetchLatestUpdateInfo();
    QCoro::Task<UpdateCheckOutcome> fetchCheckOutcome();
    // The one entry point of every caller: concurrent calls share one request
    // and one outcome; a "no update" becomes NonAuthoritativeDemote while a
    // higher build is known here.
    QCoro::Task<UpdateCheckOutcome> checkForUpdateOutcome();
    // True when the server's answer v is below what this machine holds (the
    // caller then skips its download and dialog); drops a stored download the
    // server has moved past. Never throws.
    QCoro::Task<bool> dropStaleSnapshotIfNewerAvailable(qint64 v);

    // The offer's download page in the browser; whether it opened.
    QCoro::Task<bool> openFallbackPage(UpdateInfo info);

    bool _hasHigherKnownVersionThan(qint64 build);
    bool hasPendingDownloadHigherThan(qint64 build);

    qint64 latestConfirmedVersionCode() const { return m_latestConfirmed; }
    const std::optional<QString> &skippedVersionKey() const { return m_skippedKey; }
    void setSkippedVersionKey(std::optional<QString> key) { m_skippedKey = std::move(key); }
    bool isSkippedVersion(const UpdateInfo &info) const;
    // The build whose image is not ours, kept across starts; 0 lifts it.
    void setRefusedBuild(qint64 versionCode);

signals:
    void changed();

private:
    QCoro::Task<UpdateCheckOutcome> guardedOutcome();
    ApiClient &client();

    ApiClient *m_client;
    std::function<std::optional<PackageInfo>()> m_package;
    std::unique_ptr<UpdateDownloader> m_downloader;
    // Created with the service; every mirror without the bypass flag.
    std::unique_ptr<MirrorHttpClient> m_sharedHttp;
    std::unique_ptr<MirrorHttpClient> m_bypassHttp;
    std::optional<UpdateDownloadSeams> m_downloadSeams;
    std::unique_ptr<UpdateDownloadEngine> m_engine;
    std::unique_ptr<UpdateInstaller> m_installer;
    qint64 m_latestConfirmed = 0;
    std::optional<QString> m_skippedKey;
    std::optional<OneShot<UpdateCheckOutcome>> m_inFlight;
};

inline Replaceable<UpdateService *> &installedUpdateService() { return processWideSlot<UpdateService *>(); }
// The installed service, else one made on first use and kept for the process.
UpdateService &updateService();

// The start-up's part: restores a kept download without waiting for it.
void startSelfUpdateAtLaunch();

} // namespace bw
