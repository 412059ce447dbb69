/*
 * Asks the server for a newer build and owns the downloader, the download engine and the
 * installer, each made on first use. checkForUpdateOutcome lets concurrent callers share one
 * request; below it, guardedOutcome weighs a "no update" answer against builds known locally, and
 * fetchLatestUpdateInfo parses and filters the reply. dropStaleSnapshotIfNewerAvailable settles
 * the server's version against the downloader's memory and the stored download record, and tells
 * callers when the local build is the higher one. Installer and engine work on the same
 * downloader, so its phase and active version are the shared state.
 */
#include "update/update_service.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/install_lease.h"
#include "update/installer_fallback.h"
#include "update/update_check_rules.h"
#include "update/update_store.h"

#include <QFileInfo>

namespace bw {

namespace {

// In these phases activeVersion names a build worth keeping. Paused counts too, as a partial file
// can still be resumed.
bool holdsBuild(UpdateDownloadState p)
{
    return p == UpdateDownloadState::downloading || p == UpdateDownloadState::verifying ||
           p == UpdateDownloadState::paused || p == UpdateDownloadState::ready;
}

// Narrower than holdsBuild: paused and ready are left out, because no run is at work on the file
// then.
bool inFlight(UpdateDownloadState p)
{
    return p == UpdateDownloadState::downloading || p == UpdateDownloadState::verifying;
}

} // namespace

UpdateService::UpdateService(ApiClient *client, QObject *parent)
    : QObject(parent), m_client(client), m_package([] { return globalState().packageInfo(); }),
      m_sharedHttp(std::make_unique<TlsMirrorHttpClient>(TlsMirrorHttpClient::Mode::shared))
{
}

UpdateService::~UpdateService()
{
    // The runs hold the downloader; they go first.
    m_engine.reset();
}

ApiClient &UpdateService::client()
{
    return m_client ? *m_client : apiClient();
}

void UpdateService::setRunningPackageSource(std::function<std::optional<PackageInfo>()> source)
{
    m_package = std::move(source);
}

QString UpdateService::runningVersion() const
{
    const std::optional<PackageInfo> info = m_package ? m_package() : std::nullopt;
    return info ? info->version : QString();
}

// Returns 0 when the build is unknown. "120" gives 120, while "120a" fails to parse and " 120" is
// turned away by the trimmed comparison, since toLongLong alone would accept the space.
qint64 UpdateService::runningBuild() const
{
    const std::optional<PackageInfo> info = m_package ? m_package() : std::nullopt;
    if (!info)
        return 0;
    bool ok = false;
    const qint64 build = info->buildNumber.toLongLong(&ok, 10);
    return ok && info->buildNumber.trimmed() == info->buildNumber ? build : 0;
}

UpdateDownloader &UpdateService::downloader()
{
    if (!m_downloader) {
        m_downloader = std::make_unique<UpdateDownloader>([this] { emit changed(); }, [this] { return runningBuild(); },
                                                          installLeaseRegistry());
        // A refusal outlives the run: the start's check would otherwise fetch
        // the same image again.
        m_downloader->refusedVersion = loadRefusedUpdateBuild();
    }
    return *m_downloader;
}

UpdateDownloadEngine &UpdateService::downloadEngine()
{
    if (!m_engine) {
        m_engine = std::make_unique<UpdateDownloadEngine>(
            downloader(), *m_sharedHttp,
            [this]() -> MirrorHttpClient & {
                // The second client is made only when the engine first asks for it, so downloads
                // that never need it do not pay for it.
                if (!m_bypassHttp)
                    m_bypassHttp = std::make_unique<TlsMirrorHttpClient>(TlsMirrorHttpClient::Mode::sniBypass);
                return *m_bypassHttp;
            },
            m_downloadSeams ? *m_downloadSeams : defaultUpdateDownloadSeams());
    }
    return *m_engine;
}

// Call this before the first use of downloadEngine(): the seams are read when the engine is made,
// and an existing engine keeps the ones it has.
void UpdateService::setDownloadSeams(UpdateDownloadSeams seams)
{
    m_downloadSeams = std::move(seams);
}

QCoro::Task<std::optional<QString>> UpdateService::downloadUpdate(UpdateInfo info, std::function<void(double)> onProgress,
                                                                  bool forceFresh)
{
    return downloadEngine().downloadUpdate(std::move(info), std::move(onProgress), forceFresh);
}

QCoro::Task<void> UpdateService::pauseDownload(UpdateInfo info)
{
    return downloadEngine().pauseDownload(std::move(info));
}

QCoro::Task<std::optional<QString>> UpdateService::resumeDownload(UpdateInfo info)
{
    return downloadEngine().resumeDownload(std::move(info));
}

QCoro::Task<void> UpdateService::backgroundDownload(UpdateInfo info)
{
    return downloadEngine().backgroundDownload(std::move(info));
}

UpdateInstaller &UpdateService::installer()
{
    if (!m_installer) {
        InstallerDownloads downloads;
        // These callbacks read the downloader at the moment of the call, so the installer sees the
        // current file and digest and not those from when it was made.
        downloads.readyArtifact = [this] { return downloader().readyFile; };
        downloads.expectedDigest = [this] { return downloader().expectedSha256; };
        downloads.invalidateReadySnapshot = [this](qint64 code) { downloader().invalidateReadySnapshot(code); };
        downloads.dropReady = [this](qint64 code) {
            UpdateDownloader &engine = downloader();
            engine.readyFile.reset();
            // The phase is reset only if the named build is still the active one, so a late call
            // for 125 cannot disturb a ready 126. The version fields change before the phase, so
            // anyone told of the new phase reads settled values.
            if (engine.phase() == UpdateDownloadState::ready && engine.activeVersion == code) {
                engine.droppedVersion = code;
                engine.activeVersion = 0;
                engine.setDownloadPhase(UpdateDownloadState::idle);
            }
        };
        downloads.refuseBuild = [this](qint64 code) { setRefusedBuild(code); };
        m_installer = std::make_unique<UpdateInstaller>(std::move(downloads));
    }
    return *m_installer;
}

// Memory and storage change together, so the refusal holds in this run and is loaded again by
// downloader() in the next. A value of 0 means that no build is refused.
void UpdateService::setRefusedBuild(qint64 versionCode)
{
    downloader().refusedVersion = versionCode;
    saveRefusedUpdateBuild(versionCode);
}

bool UpdateService::isSkippedVersion(const UpdateInfo &info) const
{
    return m_skippedKey && *m_skippedKey == versionKey(info);
}

QCoro::Task<ApiEnvelope<Json>> UpdateService::requestUpdateCheck(ApiQuery query)
{
    ApiEnvelope<Json> envelope = co_await client().getJson(QString::fromLatin1(kUpdateCheckPath), false, std::move(query));
    // A JSON null is treated as absent data, and any other non-object is an error, so callers need
    // only test whether data is set before reading it as an object.
    if (envelope.data && envelope.data->is_null())
        envelope.data.reset();
    if (envelope.data && !envelope.data->is_object())
        throw UpdateFormatError("malformed update info: data is not an object");
    co_return envelope;
}

// Asks for the newest build even if it is the running one, and does not compare versions. Every
// failure gives an empty result.
QCoro::Task<std::optional<UpdateInfo>> UpdateService::fetchLatestInfo()
{
    try {
        const ApiEnvelope<Json> envelope = co_await requestUpdateCheck({{QStringLiteral("include_latest"), QStringLiteral("1")}});
        if (envelope.code != 0 || !envelope.data)
            co_return std::nullopt;
        co_return parseUpdateInfo(*envelope.data);
    } catch (...) {
        appLog(QStringLiteral("[UpdateService] fetchLatestInfo failed: ") + exceptionText(std::current_exception()));
        co_return std::nullopt;
    }
}

// Throws on a refused request or malformed data, which fetchCheckOutcome turns into CheckFailed.
// An empty result means that no update applies.
QCoro::Task<std::optional<UpdateInfo>> UpdateService::fetchLatestUpdateInfo()
{
    const ApiEnvelope<Json> envelope = co_await requestUpdateCheck();
    if (envelope.code != 0)
        throw UpdateCheckError(envelope.message);
    if (!envelope.data)
        co_return std::nullopt;
    const Json &data = *envelope.data;
    const auto hasUpdate = data.find("has_update");
    // A missing has_update, or one that is not a boolean, counts as false.
    if (hasUpdate == data.end() || !hasUpdate->is_boolean() || !hasUpdate->get<bool>()) {
        // Drops a kept download of a build at or below the running one.
        co_await dropStaleSnapshotIfNewerAvailable(runningBuild());
        co_return std::nullopt;
    }
    UpdateInfo info = parseUpdateInfo(data);
    // An installer for the wrong platform ends as an empty result, so callers see "no update" and
    // not an error.
    if (!isInstallerUrlForPlatform(info)) {
        appLog(QStringLiteral("[UpdateService] Platform/binary mismatch — refusing update. platform=macos url=") +
               info.downloadUrl);
        co_return std::nullopt;
    }
    // The answer is not used here, so a lower offer still goes back to the caller; the coordinator
    // asks again itself to learn about a demote.
    co_await dropStaleSnapshotIfNewerAvailable(info.versionCode);
    const int k = compareVersionStrings(info.version, runningVersion());
    // With 2.3.0 build 120 running, 2.4.0 is offered whatever its build and 2.3.0 build 121 is
    // offered, while 2.3.0 build 120 and 2.2.9 are not.
    if (k > 0 || (k == 0 && runningBuild() < info.versionCode))
        co_return info;
    co_return std::nullopt;
}

QCoro::Task<UpdateCheckOutcome> UpdateService::fetchCheckOutcome()
{
    try {
        std::optional<UpdateInfo> info = co_await fetchLatestUpdateInfo();
        if (!info)
            co_return NoUpdate{};
        co_return UpdateAvailable{std::move(*info)};
    } catch (...) {
        const QString error = exceptionText(std::current_exception());
        appLog(QStringLiteral("[UpdateService] checkForUpdateOutcome failed: ") + error);
        co_return CheckFailed{error};
    }
}

QCoro::Task<UpdateCheckOutcome> UpdateService::guardedOutcome()
{
    UpdateCheckOutcome outcome = co_await fetchCheckOutcome();
    if (const auto *available = std::get_if<UpdateAvailable>(&outcome)) {
        m_latestConfirmed = available->info.versionCode;
        // A refusal lasts only while the server keeps offering that build: with 130 refused, an
        // offer of 131 lifts it and another offer of 130 leaves it in place.
        if (const qint64 refused = downloader().refusedVersion; refused != 0 && refused != available->info.versionCode)
            setRefusedBuild(0);
    } else if (std::holds_alternative<NoUpdate>(outcome)) {
        const qint64 build = runningBuild();
        // With build 120 running and a stored hint for 125, "no update" contradicts what is known
        // locally, so the hint and the last confirmed version are left as they are. An unknown
        // running build skips this test.
        if (build > 0 && _hasHigherKnownVersionThan(build)) {
            appLog(QStringLiteral("[UpdateService] checkOutcome: server 无更新,但本地已知更高版本(hint/下载/快照任一,疑 S3 "
                                  "从库延迟)→ NonAuthoritativeDemote,不清红点 / 不归零权威"));
            co_return NonAuthoritativeDemote{};
        }
        m_latestConfirmed = 0;
    }
    co_return outcome;
}

QCoro::Task<UpdateCheckOutcome> UpdateService::checkForUpdateOutcome()
{
    if (m_inFlight) {
        // The shared result is copied first, because the call that started the request empties the
        // member when it ends.
        OneShot<UpdateCheckOutcome> shared = *m_inFlight;
        co_return co_await shared;
    }
    OneShot<UpdateCheckOutcome> pending;
    m_inFlight = pending;
    UpdateCheckOutcome outcome = NoUpdate{};
    try {
        outcome = co_await guardedOutcome();
    } catch (...) {
        const QString error = exceptionText(std::current_exception());
        warn(QStringLiteral("[UpdateService] checkForUpdateOutcome single-flight failed: ") + error);
        // Waiters get an outcome even after an unexpected exception, as the shared result is
        // completed on this path too.
        outcome = CheckFailed{error};
    }
    pending.complete(outcome);
    m_inFlight.reset();
    co_return outcome;
}

bool UpdateService::_hasHigherKnownVersionThan(qint64 build)
{
    try {
        const std::optional<PendingUpdateHint> hint = loadPendingUpdateHint();
        if (hint && hint->versionCode > build)
            return true;
    } catch (...) {
        // A hint that cannot be read is only logged, and the downloads are still looked at below.
        warn(QStringLiteral("[UpdateService] _hasHigherKnownVersionThan: 读 pendingUpdateHint 失败: ") +
             exceptionText(std::current_exception()) + QStringLiteral("(跳过该源,不影响其它源)"));
    }
    return hasPendingDownloadHigherThan(build);
}

bool UpdateService::hasPendingDownloadHigherThan(qint64 build)
{
    try {
        UpdateDownloader &engine = downloader();
        // Memory is asked before storage, because a download that has just begun may not have a
        // record yet.
        if (holdsBuild(engine.phase()) && build < engine.activeVersion)
            return true;
        const std::optional<QString> raw = loadPendingDownloadMeta();
        if (!raw)
            return false;
        const std::optional<PendingDownloadMeta> snap = decodePendingDownloadMeta(*raw);
        if (!snap || build >= snap->versionCode)
            return false;
        // A record whose file is gone proves nothing, so it does not count as a higher build.
        return QFileInfo::exists(snap->filePath);
    } catch (...) {
        warn(QStringLiteral("[UpdateService] hasPendingDownloadHigherThan snapshot read failed: ") +
             exceptionText(std::current_exception()));
        return false;
    }
}

// Returns true only when v is below the build held locally, which tells the caller to leave hint,
// cache and dialog alone. With 125 held, 124 gives true and changes nothing, 125 gives false and
// keeps the download, and 126 gives false after dropping the old one. Errors are logged and also
// give false.
QCoro::Task<bool> UpdateService::dropStaleSnapshotIfNewerAvailable(qint64 v)
{
    try {
        // A version of 0 or less is unknown. This matters for the call that passes runningBuild(),
        // which must not drop a download when the build cannot be read.
        if (v <= 0)
            co_return false;
        UpdateDownloader &engine = downloader();
        if (v < engine.activeVersion && holdsBuild(engine.phase())) {
            appLog(QStringLiteral("[UpdateService] dropStale: 内存 active v%1 > server v%2(state=%3,快照可能未落盘) → "
                                  "非权威 demote,不清、caller 跳过")
                       .arg(engine.activeVersion)
                       .arg(v)
                       .arg(downloadPhaseName(engine.phase())));
            co_return true;
        }
        const std::optional<QString> raw = loadPendingDownloadMeta();
        if (!raw)
            co_return false;
        const std::optional<PendingDownloadMeta> snap = decodePendingDownloadMeta(*raw);
        if (!snap) {
            // A record that cannot be decoded names neither build nor file, so the stored download
            // state is cleared as a whole.
            clearAllPendingDownloadState();
            co_return false;
        }
        const qint64 d = snap->versionCode;
        if (v == d)
            co_return false;
        if (v < d) {
            appLog(QStringLiteral("[UpdateService] dropStale: server v%1 < snapshot v%2(demote → 非权威,可能 S3 "
                                  "从库延迟)→ 不清任何状态,caller 跳过下载/弹窗")
                       .arg(v)
                       .arg(d));
            co_return true;
        }
        appLog(QStringLiteral("[UpdateService] dropStale: server v%1 > (newer,drop stale) snapshot v%2").arg(v).arg(d));
        // The outdated build is still being fetched. It is marked as dropped before the cancel, so
        // code that reacts to the cancel can already see why, and the file handling further down
        // is skipped.
        if (d == engine.activeVersion && inFlight(engine.phase())) {
            appLog(QStringLiteral("[UpdateService] dropStale: v%1 正在下载(state=%2),被更新的 v%3 取代 → 取消在途下载")
                       .arg(d)
                       .arg(downloadPhaseName(engine.phase()))
                       .arg(v));
            engine.droppedVersion = d;
            engine.cancelDownload(false);
            clearAllPendingDownloadState();
            co_return false;
        }
        const QString p = snap->filePath;
        // Two versions may use the same file name. If the record says 125 at this path while the
        // live run for 126 uses the same path, deleting the file would destroy the newer download,
        // so only the old record goes.
        if (d != engine.activeVersion && (engine.run.currentFile == p || engine.readyFile == p)) {
            appLog(QStringLiteral("[UpdateService] dropStale: %1 被别版本(live active=%2 != stale %3)的下载/已就绪文件占用(同文件名跨版本)—— "
                                  "不删文件/不清指针,仅 compare-and-clear 过期 meta")
                       .arg(p)
                       .arg(engine.activeVersion)
                       .arg(d));
            // Clears the record only if it still holds the text read above, so one written for the
            // live build in the meantime survives.
            clearPendingDownloadMetaIfRawEquals(*raw);
            co_return false;
        }
        if (engine.run.currentFile == p && inFlight(engine.phase())) {
            appLog(QStringLiteral("[UpdateService] dropStale: %1 正被在途下载写入(state=%2,同文件名跨版本) — "
                                  "不删,避免毁掉合法下载(交其自己 SHA 校验 / mirror 兜底管理)")
                       .arg(p, downloadPhaseName(engine.phase())));
        } else if (QFileInfo::exists(p)) {
            engine.deleteArtifact(p, QStringLiteral("dropStale server 推新/撤回"));
        }
        if (engine.readyFile == p) {
            engine.readyFile.reset();
            // The file is forgotten in any case, but the phase goes back to idle only if this
            // build was the active one. That step from ready to idle is also what makes the
            // coordinator discard its cached offer.
            if (engine.phase() == UpdateDownloadState::ready && d == engine.activeVersion) {
                engine.droppedVersion = d;
                engine.activeVersion = 0;
                engine.setDownloadPhase(UpdateDownloadState::idle);
            }
        }
        if (engine.run.currentFile == p) {
            // The run's file details are emptied along with the file, so a later resume does not
            // build on a partial download that no longer exists.
            engine.run = DownloadRunFiles{};
            if (engine.phase() == UpdateDownloadState::paused && d == engine.activeVersion) {
                engine.droppedVersion = d;
                engine.activeVersion = 0;
                engine.forceDownloadPhase(UpdateDownloadState::idle, 0);
            }
        }
        // The record is cleared last: if a step above throws, it is still stored and the next
        // check can try the cleanup again.
        clearAllPendingDownloadState();
        co_return false;
    } catch (...) {
        warn(QStringLiteral("[UpdateService] dropStaleSnapshotIfNewerAvailable failed: ") +
             exceptionText(std::current_exception()));
        co_return false;
    }
}

QCoro::Task<bool> UpdateService::openFallbackPage(UpdateInfo info)
{
    co_return co_await openInstallerFallbackPage(std::move(info));
}

UpdateService &updateService()
{
    // Lives for the whole process, as the engine's files and timers may.
    static UpdateService *fallback = new UpdateService;
    return installedUpdateService().currentOr(*fallback);
}

void startSelfUpdateAtLaunch()
{
    // Restoring the kept download is started but not awaited, so launch goes on while it runs.
    QCoro::Task<void> restoring = updateService().downloader().hydrate();
}

} // namespace bw
