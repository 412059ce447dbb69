#pragma once

// The update download engine's state: which version it works on, in which
// phase, with which file and under which run; its restore at start-up from
// the stored snapshot, its cancellation and the deletions that never take a
// file another run, the ready state or an install still claims. The transfer
// itself comes on top of this state.

#include "api/api_http_client.h"
#include "models/records/enums_update.h"
#include "models/records/update_info.h"
#include "models/records/update_records.h"
#include "platform/clock.h"

#include <vector>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class InstallLeaseRegistry;

// What one run writes and the mirror it reads from; none between runs.
struct DownloadRunFiles
{
    std::optional<QString> currentFile;
    std::optional<QString> currentMirrorUrl;
    bool currentMirrorSniBypass = false;
    std::optional<qint64> contentLength;
    std::optional<QString> etag;
    std::optional<QString> lastModified;
};

QString downloadPhaseName(UpdateDownloadState phase);

class UpdateDownloader final
{
public:
    // Points where a test lets something happen between two steps, as another
    // run or an installer could on the event loop.
    struct Interleave
    {
        // hydrate has read the file's length at this stage ("ready", "paused").
        std::function<void(const QString &stage)> hydrateRead;
        // A deletion found the file and is about to delete it.
        std::function<void(const QString &path)> afterExists;
    };

    // onChange is called on every phase or progress change; runningBuild is
    // the running app's build number (0 when unknown).
    UpdateDownloader(std::function<void()> onChange, std::function<qint64()> runningBuild,
                     InstallLeaseRegistry &leases);
    ~UpdateDownloader();
    UpdateDownloader(const UpdateDownloader &) = delete;
    UpdateDownloader &operator=(const UpdateDownloader &) = delete;

    UpdateDownloadState phase() const { return m_phase; }
    double progress() const { return m_progress; }
    // Ignores a change to the same phase and refuses paused to idle.
    void setDownloadPhase(UpdateDownloadState phase);
    // Without the paused guard, for the places where a paused state must end.
    void forceDownloadPhase(UpdateDownloadState phase, std::optional<double> progress = std::nullopt);
    // Clamped to 0..1; changes below 0.001 are dropped.
    void setDownloadProgress(double fraction);
    bool isRunCurrent(qint64 epoch, const UpdateInfo &info) const;

    // Claims the engine for a new run of this build: the active version, the
    // downloading phase, a fresh cancel token and the next epoch, returned.
    qint64 beginRun(const UpdateInfo &info);

    // Restores a ready or paused download from the snapshot; gives up and
    // touches nothing as soon as a run takes over.
    QCoro::Task<void> hydrate();
    // The installer proved the ready file unusable: a restart must not bring
    // it back. Only the stored snapshot goes.
    void invalidateReadySnapshot(qint64 versionCode);
    // Ends the current run at once; its partial file goes 300 ms later unless
    // someone claimed it by then.
    void cancelDownload(bool wipe = true);

    bool isArtifactPinned(const QString &path) const;
    void deleteFileIfExists(const QString &path);
    // Keeps a file an install lease pins.
    void deleteArtifact(const QString &path, const QString &reason);
    // Keeps a file the live run or the ready state claims.
    void discardRunArtifact(const QString &path, const QString &reason);
    void cancelPartialDeferredDelete(const QString &path);

    // The live fields; the transfer and the stale-snapshot rule change them.
    std::optional<QString> readyFile;
    qint64 activeVersion = 0;
    qint64 droppedVersion = 0;
    // The build whose image the installer refused as not signed by our team:
    // no run fetches it until a check brings another build (the update
    // service keeps it in the preferences).
    qint64 refusedVersion = 0;
    qint64 runEpoch = 0;
    DownloadRunFiles run;
    QString expectedSha256;
    QString versionName;
    std::shared_ptr<ApiCancelToken> runToken;
    QString runCancelReason;

    Interleave interleave;

private:
    // True (and logged) when a run has taken over since epoch.
    bool takenOver(qint64 epoch, const QString &stage) const;
    void wipe(const PendingDownloadMeta &snap);
    void notify();

    std::function<void()> m_onChange;
    std::function<qint64()> m_runningBuild;
    InstallLeaseRegistry &m_leases;
    UpdateDownloadState m_phase = UpdateDownloadState::idle;
    double m_progress = 0;
    std::vector<std::unique_ptr<Timer>> m_deferredDeletes;
    // Cleared when the engine goes, so a hydrate still waiting stops.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bw
