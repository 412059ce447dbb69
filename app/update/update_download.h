#pragma once

// The runs of the update download engine over UpdateDownloader's state: a
// fresh download over the ordered mirror list that keeps a package only when
// its SHA-256 matches the digest of the update check, pause and a ranged
// resume that must prove the mirror still serves the same file, and the
// silent background start with its back-off.

#include "api/dl_endpoint_resolver.h"
#include "models/records/update_info.h"
#include "models/records/update_records.h"
#include "platform/one_shot.h"
#include "update/update_download_names.h"
#include "update/update_downloader.h"
#include "update/update_mirror_http.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

enum class DownloadAttemptResult { success, cancelled, retryable503, stalled, failure };

// Sleeps in slices of at most 0.5 s on the Clock seam; false as soon as the
// token is found cancelled.
QCoro::Task<bool> sleepUnlessCancelled(qint64 ms, std::shared_ptr<ApiCancelToken> token);

// Abandons an attempt whose rate over the last window stays below the
// threshold; the first part of a download of known size is never judged.
// While it watches for silence, a whole window without a body byte is a
// stall as well, whatever else the mirror sends: the rate is judged only
// when bytes arrive, so a mirror that sends none would never be judged.
class DownloadSpeedWatchdog final
{
public:
    DownloadSpeedWatchdog(std::shared_ptr<ApiCancelToken> attemptToken, const DownloadStallSettings &settings);
    void onProgress(qint64 received, qint64 total);
    // From now until stopWatching, on the Clock seam.
    void watchForSilence();
    void stopWatching() { m_silence.reset(); }
    bool fired() const { return m_fired; }

private:
    void checkSilence();
    void fire(double speed, double span, qint64 received, qint64 total);

    std::shared_ptr<ApiCancelToken> m_token;
    DownloadStallSettings m_settings;
    qint64 m_lastSampleAt = 0;
    QList<std::pair<qint64, qint64>> m_samples;
    bool m_fired = false;
    qint64 m_lastByteAt = 0;
    qint64 m_received = 0;
    qint64 m_total = -1;
    std::unique_ptr<Timer> m_silence;
};

// The back-off record of failed background runs.
inline constexpr qint64 kBackoffStopAfter = 3;
// The count a stored record carries: 0 unless it is an object whose count is an integer.
qint64 backoffRecordCount(const QString &text);
// Whether a stored record holds background starts back at nowMs.
bool backoffRecordBlocks(const QString &text, qint64 nowMs);
std::optional<QString> loadPendingDownloadFailure();
void savePendingDownloadFailureRaw(const QString &text);

// What the engine asks of its neighbours; the defaults reach the real ones.
struct UpdateDownloadSeams
{
    // The resolver's hosts in order.
    std::function<QList<MirrorHost>()> resolveHosts;
    // A published download came from this catalogue host.
    std::function<void(const QString &host)> rememberStickyHost;
    std::function<DownloadStallSettings()> stallSettings;
    // The current connection kinds ("wifi", "ethernet", "mobile" ...).
    std::function<QStringList()> connectionKinds;
    // 0..59 999 ms added to a back-off delay.
    std::function<qint64()> backoffJitterMs;
};
UpdateDownloadSeams defaultUpdateDownloadSeams();

class UpdateDownloadEngine final
{
public:
    // shared and bypass are the update service's clients; bypass is made on first use.
    UpdateDownloadEngine(UpdateDownloader &state, MirrorHttpClient &shared,
                         std::function<MirrorHttpClient &()> bypass, UpdateDownloadSeams seams);
    ~UpdateDownloadEngine();
    UpdateDownloadEngine(const UpdateDownloadEngine &) = delete;
    UpdateDownloadEngine &operator=(const UpdateDownloadEngine &) = delete;

    // The verified file, or nothing. forceFresh: the file on disk for this
    // version proved unusable and must be fetched again.
    QCoro::Task<std::optional<QString>> downloadUpdate(UpdateInfo info, std::function<void(double)> onProgress = {},
                                                       bool forceFresh = false);
    QCoro::Task<DownloadAttemptResult> _downloadOneAttempt(std::function<void(double)> onProgress,
                                                           std::shared_ptr<ApiCancelToken> runToken, bool sniBypass,
                                                           QString file, QString url, qint64 epoch);
    QCoro::Task<std::optional<ArchDownload>> resolveArchDownload(UpdateInfo info);
    // "arm64" or "amd64" from sysctl hw.optional.arm64; "arm64" when it cannot tell.
    QCoro::Task<QString> detectArch();
    QCoro::Task<void> persistDownloadSnapshot(UpdateInfo info, QString file, QString sha, qint64 epoch);

    QCoro::Task<void> pauseDownload(UpdateInfo info);
    QCoro::Task<std::optional<QString>> resumeDownload(UpdateInfo info);
    QCoro::Task<bool> checkResumePreconditions(PendingDownloadMeta snapshot, QString file);
    QCoro::Task<std::optional<QString>> resumeViaRange(UpdateInfo info, PendingDownloadMeta snapshot, QString file);
    QCoro::Task<std::optional<QString>> resumeFreshFallback(UpdateInfo info, QString file);

    // Returns once it has decided; a run it starts goes on by itself and
    // settles backgroundRunDone() when it ends.
    QCoro::Task<void> backgroundDownload(UpdateInfo info);
    std::optional<OneShot<bool>> backgroundRunDone() const { return m_backgroundDone; }
    bool isMeteredConnection();
    bool isInBackoff();
    void _recordBackoffFailure(const QString &reason);
    std::optional<qint64> _persistedSnapshotVersionCode();

    // Where a test lets another run start between two steps.
    struct Interleave
    {
        // The ready snapshot is written; its run has not yet re-tested its epoch.
        std::function<void()> afterPersistWrite;
    };
    Interleave interleave;

private:
    struct LoopEnd
    {
        std::optional<QString> file;
        // Every mirror was tried without a usable file.
        bool exhausted = false;
    };
    MirrorHttpClient &clientFor(bool sniBypass);
    QCoro::Task<LoopEnd> mirrorLoop(UpdateInfo info, QList<MirrorUrl> mirrors, QString target,
                                                   QString sha, qint64 epoch, std::function<void(double)> onProgress);
    QCoro::Task<void> runInBackground(UpdateInfo info, OneShot<bool> done);

    UpdateDownloader &m_state;
    MirrorHttpClient &m_shared;
    std::function<MirrorHttpClient &()> m_bypass;
    UpdateDownloadSeams m_seams;
    std::optional<OneShot<bool>> m_backgroundDone;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bw
