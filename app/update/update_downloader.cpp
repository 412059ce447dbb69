#include "update/update_downloader.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/install_lease.h"
#include "models/values/enum_support.h"
#include "update/update_digest.h"
#include "update/update_store.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace bw {

namespace {

constexpr qint64 kDeferredDeleteMs = 300;

bool inFlight(UpdateDownloadState p)
{
    return p == UpdateDownloadState::downloading || p == UpdateDownloadState::verifying;
}

} // namespace

QString downloadPhaseName(UpdateDownloadState phase)
{
    const std::string_view name = memberName(phase);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

UpdateDownloader::UpdateDownloader(std::function<void()> onChange, std::function<qint64()> runningBuild,
                                   InstallLeaseRegistry &leases)
    : m_onChange(std::move(onChange)), m_runningBuild(std::move(runningBuild)), m_leases(leases)
{
}

UpdateDownloader::~UpdateDownloader()
{
    *m_alive = false;
}

void UpdateDownloader::notify()
{
    if (m_onChange)
        m_onChange();
}

void UpdateDownloader::setDownloadPhase(UpdateDownloadState phase)
{
    if (phase == m_phase)
        return;
    // Only a cancel or a pause with nothing to keep may end a pause.
    if (m_phase == UpdateDownloadState::paused && phase == UpdateDownloadState::idle)
        return;
    m_phase = phase;
    if (phase == UpdateDownloadState::idle || phase == UpdateDownloadState::failed)
        m_progress = 0;
    else if (phase == UpdateDownloadState::ready)
        m_progress = 1;
    notify();
}

void UpdateDownloader::forceDownloadPhase(UpdateDownloadState phase, std::optional<double> progress)
{
    m_phase = phase;
    if (progress)
        m_progress = std::clamp(*progress, 0.0, 1.0);
    notify();
}

void UpdateDownloader::setDownloadProgress(double fraction)
{
    const double x = std::clamp(fraction, 0.0, 1.0);
    if (std::abs(x - m_progress) < 0.001)
        return;
    m_progress = x;
    notify();
}

bool UpdateDownloader::isRunCurrent(qint64 epoch, const UpdateInfo &info) const
{
    return epoch == runEpoch && activeVersion == info.versionCode;
}

qint64 UpdateDownloader::beginRun(const UpdateInfo &info)
{
    activeVersion = info.versionCode;
    if (activeVersion == droppedVersion)
        droppedVersion = 0;
    readyFile.reset();
    setDownloadPhase(UpdateDownloadState::downloading);
    runToken = std::make_shared<ApiCancelToken>();
    runCancelReason.clear();
    return ++runEpoch;
}

bool UpdateDownloader::takenOver(qint64 epoch, const QString &stage) const
{
    if (epoch == runEpoch && !inFlight(m_phase))
        return false;
    appLog(QStringLiteral("[UpdateService] hydrate %1 aborted: a download run took over mid-hydrate (epoch/state "
                          "changed) — leaving file + prefs to it")
               .arg(stage));
    return true;
}

void UpdateDownloader::wipe(const PendingDownloadMeta &snap)
{
    deleteFileIfExists(snap.filePath);
    clearAllPendingDownloadState();
}

QCoro::Task<void> UpdateDownloader::hydrate()
{
    if (inFlight(m_phase))
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    try {
        const qint64 epoch = runEpoch;
        clearPendingDownloadFailure();
        const std::optional<QString> raw = loadPendingDownloadMeta();
        if (!raw)
            co_return;
        const std::optional<PendingDownloadMeta> decoded = decodePendingDownloadMeta(*raw);
        if (!decoded) {
            appLog(QStringLiteral("[UpdateService] hydrate: snapshot JSON invalid/schema-mismatch, wiping prefs (fresh "
                                  "download will run next check)"));
            if (!takenOver(epoch, QStringLiteral("invalid-snapshot")))
                clearAllPendingDownloadState();
            co_return;
        }
        const PendingDownloadMeta snap = *decoded;
        const QString path = snap.filePath;
        if (!QFileInfo::exists(path)) {
            appLog(QStringLiteral("[UpdateService] hydrate: file missing %1, wiping prefs").arg(path));
            if (!takenOver(epoch, QStringLiteral("file-missing")))
                clearAllPendingDownloadState();
            co_return;
        }
        const qint64 build = m_runningBuild ? m_runningBuild() : 0;
        const bool upgradedPast = build >= 1 && build >= snap.versionCode;
        const auto readLength = [&](const QString &stage) {
            const qint64 length = QFileInfo(path).size();
            if (interleave.hydrateRead)
                interleave.hydrateRead(stage);
            return length;
        };

        if (!snap.pausedOffset || *snap.pausedOffset <= 0) {
            const QString stage = QStringLiteral("ready");
            if (takenOver(epoch, stage))
                co_return;
            if (upgradedPast) {
                appLog(QStringLiteral("[UpdateService] hydrate ready: snapshot v%1 <= current build, user already "
                                      "upgraded out-of-band, wiping")
                           .arg(snap.versionCode));
                wipe(snap);
                co_return;
            }
            const qint64 length = readLength(stage);
            if (takenOver(epoch, stage))
                co_return;
            if (length != snap.fileSize) {
                appLog(QStringLiteral("[UpdateService] hydrate ready: size mismatch (disk=%1, snap=%2), wiping")
                           .arg(length)
                           .arg(snap.fileSize));
                wipe(snap);
                co_return;
            }
            const bool matches = co_await verifySha256(path, snap.expectedSha256);
            if (!*alive || takenOver(epoch, stage))
                co_return;
            if (!matches) {
                appLog(QStringLiteral("[UpdateService] hydrate ready: SHA256 mismatch for %1, binary tampered or "
                                      "partially written — wiping")
                           .arg(describeSnapshot(snap)));
                wipe(snap);
                co_return;
            }
            readyFile = path;
            activeVersion = snap.versionCode;
            // The installer checks the file against it once more.
            expectedSha256 = snap.expectedSha256;
            versionName = snap.versionName;
            setDownloadPhase(UpdateDownloadState::ready);
            appLog(QStringLiteral("[UpdateService] hydrate: restored ready for ") + describeSnapshot(snap));
            co_return;
        }

        const QString stage = QStringLiteral("paused");
        if (takenOver(epoch, stage))
            co_return;
        if (upgradedPast) {
            appLog(QStringLiteral("[UpdateService] hydrate paused: snapshot v%1 <= current build, user already "
                                  "upgraded, wiping orphan partial")
                       .arg(snap.versionCode));
            wipe(snap);
            co_return;
        }
        const qint64 length = readLength(stage);
        if (takenOver(epoch, stage))
            co_return;
        if (length != *snap.pausedOffset) {
            appLog(QStringLiteral("[UpdateService] hydrate paused: partial size %1 != snapshot.pausedOffset %2, wiping")
                       .arg(length)
                       .arg(*snap.pausedOffset));
            wipe(snap);
            co_return;
        }
        readyFile.reset();
        activeVersion = snap.versionCode;
        run.currentFile = path;
        run.currentMirrorUrl = snap.lastMirrorUrl;
        run.currentMirrorSniBypass = snap.lastMirrorSniBypass;
        run.contentLength = snap.expectedContentLength;
        run.etag = snap.etag;
        run.lastModified = snap.lastModified;
        expectedSha256 = snap.expectedSha256;
        versionName = snap.versionName;
        std::optional<double> progress;
        if (snap.expectedContentLength && *snap.expectedContentLength > 0)
            progress = std::clamp(double(*snap.pausedOffset) / double(*snap.expectedContentLength), 0.0, 1.0);
        forceDownloadPhase(UpdateDownloadState::paused, progress);
        appLog(QStringLiteral("[UpdateService] hydrate: restored paused for ") + describeSnapshot(snap));
    } catch (...) {
        if (*alive)
            warn(QStringLiteral("[UpdateService] hydrate failed: ") + exceptionText(std::current_exception()));
    }
}

void UpdateDownloader::invalidateReadySnapshot(qint64 versionCode)
{
    if (activeVersion != versionCode) {
        appLog(QStringLiteral("[UpdateService] invalidateReadySnapshot skipped: asked for v%1 but active is v%2 — not "
                              "ours to drop")
                   .arg(versionCode)
                   .arg(activeVersion));
        return;
    }
    clearAllPendingDownloadState();
    warn(QStringLiteral("[UpdateService] ready snapshot for v%1 invalidated — the installer proved this artifact "
                        "unusable; a restart must not resurrect it as \"立即安装\"")
             .arg(versionCode));
}

void UpdateDownloader::cancelDownload(bool wipe)
{
    if (runToken && !runToken->isCancelled()) {
        runCancelReason = QStringLiteral("User cancelled");
        runToken->cancel();
    }
    if (run.currentFile) {
        const QString path = *run.currentFile;
        m_deferredDeletes.erase(std::remove_if(m_deferredDeletes.begin(), m_deferredDeletes.end(),
                                               [](const std::unique_ptr<Timer> &t) { return !t->isActive(); }),
                                m_deferredDeletes.end());
        m_deferredDeletes.push_back(clock().singleShot(kDeferredDeleteMs, [this, path] { cancelPartialDeferredDelete(path); }));
    }
    run.currentFile.reset();
    if (m_phase != UpdateDownloadState::idle)
        forceDownloadPhase(UpdateDownloadState::idle, 0);
    if (wipe)
        clearAllPendingDownloadState();
}

bool UpdateDownloader::isArtifactPinned(const QString &path) const
{
    return m_leases.isArtifactPinned(path);
}

void UpdateDownloader::deleteFileIfExists(const QString &path)
{
    if (QFileInfo::exists(path))
        QFile::remove(path);
}

void UpdateDownloader::deleteArtifact(const QString &path, const QString &reason)
{
    const auto pinnedLine = [&](const QString &why) {
        const auto lease = m_leases.current();
        appLog(QStringLiteral("[UpdateService] %1: %2 被在途安装(%3)钉住 — 跳过删除,待安装完成/失败释放后由下次同版本下载或 "
                              "OS temp 清理回收")
                   .arg(why, path, lease ? lease->owner : QString()));
    };
    if (isArtifactPinned(path)) {
        pinnedLine(reason);
        return;
    }
    if (!QFileInfo::exists(path))
        return;
    if (interleave.afterExists)
        interleave.afterExists(path);
    if (isArtifactPinned(path)) {
        pinnedLine(reason + QStringLiteral("(exists 后复查命中,TOCTOU 收口)"));
        return;
    }
    QFile file(path);
    if (!file.remove()) {
        warn(QStringLiteral("[UpdateService] %1: 删除 %2 失败(降级=保留文件,待下次同版本下载 truncate / OS temp 清理回收):%3")
                 .arg(reason, path, file.errorString()));
    }
}

void UpdateDownloader::discardRunArtifact(const QString &path, const QString &reason)
{
    if (run.currentFile == path || readyFile == path) {
        appLog(QStringLiteral("[UpdateService] %1 but %2 is now claimed by the live download (same filename across "
                              "versions) — not deleting, to avoid clobbering the newer run (orphan reaped by next "
                              "truncate/OS cleaner)")
                   .arg(reason, path));
        return;
    }
    deleteFileIfExists(path);
}

void UpdateDownloader::cancelPartialDeferredDelete(const QString &path)
{
    if (run.currentFile == path)
        return;
    if (readyFile == path) {
        appLog(QStringLiteral("[UpdateService] cancel partial deferred-delete skipped: %1 已被新一轮下载 publish 为 "
                              "ready(同文件名跨版本) — 不删,交其 ready 态管理")
                   .arg(path));
        return;
    }
    if (isArtifactPinned(path)) {
        appLog(QStringLiteral("[UpdateService] cancel partial deferred-delete skipped: %1 被安装租约 pin(已提交安装占用)— 不删")
                   .arg(path));
        return;
    }
    if (!QFileInfo::exists(path))
        return;
    if (interleave.afterExists)
        interleave.afterExists(path);
    if (isArtifactPinned(path)) {
        appLog(QStringLiteral("[UpdateService] cancel partial deferred-delete skipped (post-exists 重核):%1 被安装租约 pin")
                   .arg(path));
        return;
    }
    QFile file(path);
    if (!file.remove()) {
        warn(QStringLiteral("[UpdateService] cancel partial deferred-delete failed: %1 (orphan left at %2; reaped by "
                            "next same-version download or OS temp cleaner)")
                 .arg(file.errorString(), path));
    }
}

} // namespace bw
