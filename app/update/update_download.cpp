/*
 * Fetches an update's package from a list of mirrors, checks its SHA-256 and records enough to
 * pause and resume it. downloadUpdate screens a request, opens a run and hands it to mirrorLoop,
 * which tries mirrors through _downloadOneAttempt until a file passes verification; resumeDownload
 * continues a paused file with a Range request or falls back to a fresh run. Runs share the
 * UpdateDownloader state, so a run keeps its epoch and compares it with s.runEpoch before
 * publishing a file. A copy of m_alive tells a suspended coroutine whether the engine still
 * exists.
 */
#include "update/update_download.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/install_lease.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/process_runner.h"
#include "platform/tool_locator.h"
#include "shell/connectivity_watch.h"
#include "update/update_digest.h"
#include "update/update_store.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

namespace bw {

namespace {

constexpr qint64 kHeadProbeMs = 5000;
constexpr qint64 kPauseSettleMs = 120;
// Longest single sleep in sleepUnlessCancelled, and so roughly the longest a cancellation goes
// unnoticed there.
constexpr qint64 kSleepSliceMs = 500;
// Minutes to wait after the first, second and third failure. _recordBackoffFailure indexes it by
// the number of earlier failures, so it needs at least kBackoffStopAfter entries.
constexpr qint64 kBackoffDelaysMin[] = {5, 30, 120};

// Latin-1 turns each byte into one character, so an ETag or date survives unchanged and can later
// be compared for equality. An absent header stays distinct from an empty one.
std::optional<QString> textHeader(const MirrorHttpResponse &r, const QByteArray &name)
{
    const std::optional<QByteArray> v = r.header(name);
    if (!v)
        return std::nullopt;
    return QString::fromLatin1(*v);
}

// Tells that a token ended the request, not whose wish it was: a watchdog stall and a user's
// cancel look the same here, and _downloadOneAttempt separates them through fired().
bool isCancelError(const MirrorHttpError &e)
{
    return e.kind == MirrorHttpErrorKind::cancelled;
}

// Keeps a token's callback only for as long as the scope lives.
struct CancelLink
{
    std::shared_ptr<ApiCancelToken> token;
    int id = -1;
    // Without this, each attempt would leave one more callback on the run token, which lives
    // across all mirrors. An id of -1 means nothing was registered.
    ~CancelLink()
    {
        if (token && id >= 0)
            token->removeCallback(id);
    }
};

} // namespace

// Waits in slices and looks at the token between them, so 1200 ms is slept as 500, 500 and 200.
// Gives true when the whole time passed without a cancel; a null token makes it a plain sleep. The
// deadline uses the monotonic clock, so a change of the wall clock does not alter the wait.
QCoro::Task<bool> sleepUnlessCancelled(qint64 ms, std::shared_ptr<ApiCancelToken> token)
{
    const qint64 deadline = clock().monotonicMs() + ms;
    for (;;) {
        if (token && token->isCancelled())
            co_return false;
        const qint64 left = deadline - clock().monotonicMs();
        if (left <= 0)
            co_return !(token && token->isCancelled());
        co_await clock().sleep(std::min(left, kSleepSliceMs));
    }
}

DownloadSpeedWatchdog::DownloadSpeedWatchdog(std::shared_ptr<ApiCancelToken> attemptToken,
                                             const DownloadStallSettings &settings)
    : m_token(std::move(attemptToken)), m_settings(settings)
{
}

// Judges the average speed over a sliding window and fires when it falls below stallKbps. It only
// runs when the transfer reports progress, so a transfer that goes silent is left to checkSilence.
void DownloadSpeedWatchdog::onProgress(qint64 received, qint64 total)
{
    if (m_fired)
        return;
    const qint64 now = clock().monotonicMs();
    // Only growth counts as a sign of life; a repeated report of the same byte count must not push
    // the silence deadline back.
    if (received > m_received)
        m_lastByteAt = now;
    m_received = received;
    m_total = total;
    // At most one sample per 500 ms, which bounds the list however often progress is reported. The
    // first report is always sampled.
    if (!m_samples.isEmpty() && now - m_lastSampleAt < 500)
        return;
    m_lastSampleAt = now;
    m_samples.append({now, received});
    const qint64 windowStart = now - m_settings.windowMs;
    // Drops the oldest sample only while the next one is also older than the window, so the one
    // kept still spans it. With a 10000 ms window and samples every 500 ms, at 10500 the window
    // starts at 500: the sample at 0 stays and the span is 10.5 s.
    while (m_samples.size() >= 2 && m_samples.at(1).first < windowStart)
        m_samples.removeFirst();
    // No verdict until the samples cover a full window, so a slow start alone cannot count as a
    // stall.
    if (m_samples.size() < 2 || now - m_samples.first().first < m_settings.windowMs)
        return;
    // Below minProgress a slow transfer is tolerated. When the total is unknown the share cannot
    // be computed and the speed test applies at once.
    if (total > 0 && double(received) / double(total) < m_settings.minProgress)
        return;
    const double span = double(now - m_samples.first().first) / 1000.0;
    // Bytes gained in the window, in KiB per second: 1075200 bytes over 10.5 s are 1050 KiB, so
    // 100. The span cannot be zero as long as windowMs is positive.
    const double speed = double(received - m_samples.first().second) / 1024.0 / span;
    if (speed >= double(m_settings.stallKbps))
        return;
    fire(speed, span, received, total);
}

// Arms the silence timer and counts from now, so a connection that never delivers a byte is also
// caught after one window.
void DownloadSpeedWatchdog::watchForSilence()
{
    m_lastByteAt = clock().monotonicMs();
    m_silence = clock().singleShot(m_settings.windowMs, [this] { checkSilence(); });
}

// Fires when no new byte came for a full window, whatever share is already loaded. One timer is
// re-armed for the remainder instead of being restarted at each byte: with a 10000 ms window and
// the last byte at 4000, the check at 10000 finds 6000 ms of quiet and comes back 4000 ms later.
void DownloadSpeedWatchdog::checkSilence()
{
    if (m_fired)
        return;
    const qint64 quiet = clock().monotonicMs() - m_lastByteAt;
    if (quiet < m_settings.windowMs) {
        m_silence = clock().singleShot(m_settings.windowMs - quiet, [this] { checkSilence(); });
        return;
    }
    fire(0, double(quiet) / 1000.0, m_received, m_total);
}

void DownloadSpeedWatchdog::fire(double speed, double span, qint64 received, qint64 total)
{
    // Set before the cancel, because the attempt reads fired() once its request ends to tell a
    // stall from a user's cancel. It also makes later progress reports and silence checks return
    // at once, so the token is cancelled here at most once.
    m_fired = true;
    const QString progress =
        total > 0 ? QString::number(double(received) / double(total) * 100.0, 'f', 1) : QStringLiteral("?");
    appLog(QStringLiteral("[DownloadSpeedWatchdog] stall detected: %1 KB/s (threshold %2KB/s, window %3s, span %4s, "
                          "progress %5%)")
               .arg(QString::number(speed, 'f', 2))
               .arg(m_settings.stallKbps)
               .arg(m_settings.windowMs / 1000)
               .arg(QString::number(span, 'f', 1), progress));
    try {
        if (!m_token->isCancelled())
            m_token->cancel();
    } catch (...) {
        appLog(QStringLiteral("[DownloadSpeedWatchdog] cancel race: ") + exceptionText(std::current_exception()));
    }
}

// Reads the failure count out of the stored record. Text that does not parse, is not an object or
// has no integer count gives 0, so a damaged record counts as no earlier failures; parsing is told
// not to throw.
qint64 backoffRecordCount(const QString &text)
{
    const Json record = Json::parse(text.toStdString(), nullptr, false);
    if (!record.is_object())
        return 0;
    const auto count = record.find("count");
    return count != record.end() && count->is_number_integer() ? count->get<qint64>() : 0;
}

// Whether the record forbids a background download now. A damaged record does not block.
bool backoffRecordBlocks(const QString &text, qint64 nowMs)
{
    const Json record = Json::parse(text.toStdString(), nullptr, false);
    if (!record.is_object())
        return false;
    const auto count = record.find("count");
    // Has to come before the time test: once the count passes the limit, _recordBackoffFailure
    // stores a next retry of 0, which the test below would read as no block at all.
    if (count != record.end() && count->is_number_integer() && count->get<qint64>() > kBackoffStopAfter)
        return true;
    const auto next = record.find("next_retry_at_ms");
    // The block ends at the stored moment itself: with a next retry at 5000, a time of 4999 is
    // blocked and 5000 is not. This uses wall-clock time, since the record outlives the process.
    if (next != record.end() && next->is_number_integer() && next->get<qint64>() > 0)
        return nowMs < next->get<qint64>();
    return false;
}

// Reads the stored backoff record. An empty value and a failing store both count as no record, so
// trouble with the preferences does not hold up downloads.
std::optional<QString> loadPendingDownloadFailure()
{
    try {
        const std::optional<QString> text = preferences().getString(QString::fromLatin1(kPendingDownloadFailureKey));
        if (!text || text->isEmpty())
            return std::nullopt;
        return text;
    } catch (...) {
        return std::nullopt;
    }
}

// Stores the backoff record without ever failing the caller: a refused write and an exception are
// both only logged, and the earlier record, if there is one, then keeps deciding.
void savePendingDownloadFailureRaw(const QString &text)
{
    try {
        if (!preferences().setString(QString::fromLatin1(kPendingDownloadFailureKey), text))
            warn(QStringLiteral("[secure-storage] savePendingDownloadFailureRaw persist failed: the preference store "
                                "refused the write"));
    } catch (...) {
        warn(QStringLiteral("[secure-storage] savePendingDownloadFailureRaw persist failed: ") +
             exceptionText(std::current_exception()));
    }
}

// Wires the engine to the app's own services. Each entry looks its service up when it is called,
// so the settings and connection kinds are those of that moment and not of construction. The
// jitter lies between 0 and 59999 ms.
UpdateDownloadSeams defaultUpdateDownloadSeams()
{
    UpdateDownloadSeams seams;
    seams.resolveHosts = [] { return dlEndpointResolver().resolve(); };
    seams.rememberStickyHost = [](const QString &host) { dlEndpointResolver().rememberStickyHost(host); };
    seams.stallSettings = [] { return downloadStallSettings(dlEndpointResolver().catalog()); };
    seams.connectionKinds = [] { return currentConnectionKinds(); };
    seams.backoffJitterMs = [] { return qint64(QRandomGenerator::global()->bounded(60000)); };
    return seams;
}

// Keeps references to the state and the shared client, so both must outlive the engine. The bypass
// client comes through a function and is asked for only when a mirror needs it.
UpdateDownloadEngine::UpdateDownloadEngine(UpdateDownloader &state, MirrorHttpClient &shared,
                                           std::function<MirrorHttpClient &()> bypass, UpdateDownloadSeams seams)
    : m_state(state), m_shared(shared), m_bypass(std::move(bypass)), m_seams(std::move(seams))
{
}

// Coroutines may still be suspended when the engine goes. They hold their own copy of this shared
// flag and test it after waiting, before they use members again.
UpdateDownloadEngine::~UpdateDownloadEngine()
{
    *m_alive = false;
}

MirrorHttpClient &UpdateDownloadEngine::clientFor(bool sniBypass)
{
    return sniBypass ? m_bypass() : m_shared;
}

// Asks sysctl whether the hardware is arm64, which also holds for an x86_64 process under
// translation. Output other than "1" means amd64, including the empty output where the key does
// not exist. If the tool fails to start, crashes or exceeds 2 s, arm64 is assumed.
QCoro::Task<QString> UpdateDownloadEngine::detectArch()
{
    ProcessRequest request;
    request.program = toolPath(Tool::Sysctl);
    request.arguments = {QStringLiteral("-n"), QStringLiteral("hw.optional.arm64")};
    request.timeoutMs = 2000;
    const ProcessResult result = co_await processRunner().run(request);
    if (result.failedToStart || result.timedOut || result.crashed)
        co_return QStringLiteral("arm64");
    co_return QString::fromUtf8(result.standardOutput).trimmed() == u"1" ? QStringLiteral("arm64")
                                                                          : QStringLiteral("amd64");
}

// Picks the package built for this machine's architecture. An empty result is not an error: it
// tells downloadUpdate to use the main package, and it comes back for no list, no matching entry,
// an entry without a URL or an exception.
QCoro::Task<std::optional<ArchDownload>> UpdateDownloadEngine::resolveArchDownload(UpdateInfo info)
{
    if (info.archDownloads.isEmpty())
        co_return std::nullopt;
    try {
        const QString arch = co_await detectArch();
        const auto it = info.archDownloads.constFind(arch);
        if (it != info.archDownloads.cend() && !it->url.isEmpty())
            co_return *it;
        warn(QStringLiteral("[UpdateService] arch miss: 本机 arch=%1,服务端只发了 %2 ⇒ 回退主包(该 arch 可能装不上)")
                 .arg(arch, info.archDownloads.keys().join(QStringLiteral(", "))));
    } catch (...) {
        appLog(QStringLiteral("[UpdateService] arch resolve failed: ") + exceptionText(std::current_exception()));
    }
    co_return std::nullopt;
}

// Gives the path of a verified file, or nothing when the request is refused, already running,
// cancelled, superseded or failed; the phase tells these apart. The path can belong to a higher
// version than the one asked for. Arguments are taken by value because the coroutine may outlive
// the caller's own.
QCoro::Task<std::optional<QString>> UpdateDownloadEngine::downloadUpdate(UpdateInfo info,
                                                                         std::function<void(double)> onProgress,
                                                                         bool forceFresh)
{
    UpdateDownloader &s = m_state;
    const qint64 code = info.versionCode;
    // Comes before everything else, so even forceFresh cannot fetch a refused build again. A
    // version code of 0 never matches.
    if (code != 0 && code == s.refusedVersion) {
        appLog(QStringLiteral("[UpdateService] downloadUpdate: v%1 was refused at install (its image is not signed by "
                              "our team) — not fetching it again until a check brings another build")
                   .arg(code));
        co_return std::nullopt;
    }
    const UpdateDownloadState phase = s.phase();
    // The file may have been removed behind the app's back, so the ready phase alone is not enough
    // to reuse it.
    if (!forceFresh && phase == UpdateDownloadState::ready && s.activeVersion == code && s.readyFile &&
        QFileInfo::exists(*s.readyFile)) {
        appLog(QStringLiteral("[UpdateService] downloadUpdate: v%1 already ready on disk — reusing, skipping re-download")
                   .arg(code));
        co_return s.readyFile;
    }
    const bool holdsReady = phase == UpdateDownloadState::ready && s.readyFile.has_value();
    const bool holdsRun = phase == UpdateDownloadState::downloading || phase == UpdateDownloadState::verifying ||
                          phase == UpdateDownloadState::paused;
    // A lower version never displaces a higher one that is ready or under way, and forceFresh does
    // not change that. With 120 ready, a request for 110 gets the file of 120; with 120 still
    // downloading or paused it gets nothing and the run goes on.
    if (s.activeVersion != 0 && code < s.activeVersion && (holdsReady || holdsRun)) {
        appLog(QStringLiteral("[UpdateService] downloadUpdate 拒绝降级:info v%1 < active v%2(state=%3,疑 S3 从库延迟经 "
                              "banner/forceCheck route)— 绝不毁掉更高版本;")
                   .arg(code)
                   .arg(s.activeVersion)
                   .arg(downloadPhaseName(phase)) +
               (holdsReady ? QStringLiteral("返回手里的高版本 ready 文件") : QStringLiteral("保住在传/暂停高版本(返回 null)")));
        co_return holdsReady ? s.readyFile : std::nullopt;
    }
    std::optional<QString> staleFile;
    if (phase == UpdateDownloadState::downloading) {
        // The same build is already on its way, so a second run is not started over the same
        // target file. The caller gets nothing, and the run in progress keeps reporting through
        // the shared state.
        if (s.activeVersion == code)
            co_return std::nullopt;
        appLog(QStringLiteral("[UpdateService] new version %1 arrived while downloading %2 — cancelling stale attempt")
                   .arg(code)
                   .arg(s.activeVersion));
        s.cancelDownload();
    } else if (phase == UpdateDownloadState::ready && s.activeVersion != 0 && s.activeVersion != code) {
        appLog(QStringLiteral("[UpdateService] new version %1 arrived while ready=%2 — dropping stale ready file")
                   .arg(code)
                   .arg(s.activeVersion));
        // Only remembered here: whether it may be deleted depends on the new target path, which is
        // known further down.
        staleFile = s.readyFile;
        clearAllPendingDownloadState();
    }
    // The caller found the file on disk unusable, so the stored snapshot must not offer it again.
    // The file itself is removed by mirrorLoop if it lies at the new target.
    if (forceFresh) {
        appLog(QStringLiteral("[UpdateService] downloadUpdate(forceFresh): v%1 的盘上 artifact 已被判定不可用,作废 ready "
                              "快照并真下一份")
                   .arg(code));
        clearAllPendingDownloadState();
    }

    // From here on this run owns the shared state for as long as s.runEpoch equals epoch. A later
    // run changes that number, which is how this one learns that it was superseded.
    const qint64 epoch = s.beginRun(info);
    // Copied into the coroutine frame, because m_alive itself may not be read once the engine is
    // destroyed.
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<ArchDownload> arch = co_await resolveArchDownload(info);
    if (!*alive)
        co_return std::nullopt;
    const QString url = arch && !arch->url.isEmpty() ? arch->url : info.downloadUrl;
    const QString sha = arch && !arch->sha256.isEmpty() ? arch->sha256 : info.sha256;
    const QStringList listed = arch && !arch->mirrors.isEmpty() ? arch->mirrors : info.mirrors;
    // Marks the run as failed only while it still owns the state; otherwise it would overwrite the
    // phase of a newer run. It captures locals by reference, so it must not leave this coroutine.
    const auto failRun = [&] {
        if (s.runEpoch == epoch)
            s.setDownloadPhase(UpdateDownloadState::failed);
    };
    // Kept for pauseDownload, which writes them into its snapshot. Finding the architecture was a
    // wait, so ownership is checked again first.
    if (s.runEpoch == epoch) {
        s.expectedSha256 = sha;
        s.versionName = info.version;
    }
    if (url.isEmpty()) {
        failRun();
        co_return std::nullopt;
    }
    const QList<MirrorUrl> mirrors = resolveMirrorUrls(url, listed, m_seams.resolveHosts);
    if (mirrors.isEmpty()) {
        failRun();
        co_return std::nullopt;
    }
    // Without an expected digest nothing could tell a good file from a damaged one, so the run
    // fails before a byte is transferred.
    if (sha.isEmpty()) {
        appLog(QStringLiteral("[UpdateService] expectedSha empty for %1 (usePortable=false, archResolved=%2). Refusing "
                              "download — main link requires SHA256 hard contract.")
                   .arg(url, boolText(arch.has_value())));
        failRun();
        co_return std::nullopt;
    }
    QString dirError;
    const std::optional<QString> dir = updateDownloadDir(&dirError);
    if (!dir) {
        failRun();
        co_return std::nullopt;
    }
    const QString name = artifactFileName(url, info.version);
    QString target = *dir + u'/' + name;
    // mirrorLoop deletes the target before each attempt, which would pull the file from under a
    // running install. The version code makes another name: for code 120, "app.dmg" becomes
    // "v120_app.dmg".
    if (s.isArtifactPinned(target)) {
        const QString detour = *dir + QStringLiteral("/v") + QString::number(code) + u'_' + name;
        const auto lease = installLeaseRegistry().current();
        appLog(QStringLiteral("[UpdateService] download target %1 被在途安装(%2)钉住 → 改道到 %3,不覆盖钉住 artifact")
                   .arg(target, lease ? lease->owner : QString(), detour));
        target = detour;
    }
    // Runs only after the new target is settled. When both paths are the same, mirrorLoop clears
    // the file before its first attempt.
    if (staleFile && *staleFile != target)
        s.deleteArtifact(*staleFile, QStringLiteral("stale ready 被更新版本取代"));

    const LoopEnd end = co_await mirrorLoop(info, mirrors, target, sha, epoch, onProgress);
    if (!*alive)
        co_return std::nullopt;
    // Only a run that tried every mirror fails; a cancelled or superseded one
    // leaves the phase to whoever ended it.
    if (end.exhausted)
        failRun();
    co_return end.file;
}

// Tries the mirrors in order until one yields a file that matches the digest. The end carries
// either a file, or exhausted when all mirrors were used up, or neither when the run was cancelled
// or superseded; downloadUpdate turns only exhausted into the failed phase.
QCoro::Task<UpdateDownloadEngine::LoopEnd> UpdateDownloadEngine::mirrorLoop(UpdateInfo info, QList<MirrorUrl> mirrors,
                                                                     QString target, QString sha, qint64 epoch,
                                                                     std::function<void(double)> onProgress)
{
    UpdateDownloader &s = m_state;
    const std::shared_ptr<bool> alive = m_alive;
    // Held locally, so this loop keeps asking about its own run even if a newer one puts another
    // token into s.runToken.
    const std::shared_ptr<ApiCancelToken> runToken = s.runToken;
    const qint64 code = info.versionCode;
    const auto cancelledEnd = [&] {
        if (s.runEpoch == epoch)
            s.setDownloadPhase(UpdateDownloadState::idle);
    };
    const qsizetype n = mirrors.size();
    for (qsizetype j = 0; j < n; ++j) {
        const MirrorUrl &m = mirrors.at(j);
        // Checked before s.run and the target are touched, since both may already serve a newer
        // run.
        if (s.runEpoch != epoch)
            co_return LoopEnd{};
        // Starts each mirror with empty facts. Otherwise a pause could store the ETag or length of
        // the previous mirror with the URL of this one, and the resume checks would compare the
        // wrong values.
        s.run = DownloadRunFiles{};
        s.run.currentFile = target;
        s.run.currentMirrorUrl = m.url;
        s.run.currentMirrorSniBypass = m.sniBypass;
        appLog(QStringLiteral("[UpdateService] Trying mirror %1/%2: %3").arg(j + 1).arg(n).arg(m.url));
        // A fresh attempt starts at offset 0, so nothing of an earlier file may remain.
        s.deleteFileIfExists(target);
        try {
            DownloadAttemptResult result =
                co_await _downloadOneAttempt(onProgress, runToken, m.sniBypass, target, m.url, epoch);
            if (!*alive)
                co_return LoopEnd{};
            // The partial file is left in place on purpose: a pause also arrives here as a cancel,
            // and pauseDownload measures that file for its snapshot.
            if (result == DownloadAttemptResult::cancelled) {
                cancelledEnd();
                co_return LoopEnd{};
            }
            // The watchdog cancelled only this attempt's token, so the run goes on with the next
            // mirror from offset 0.
            if (result == DownloadAttemptResult::stalled) {
                appLog(QStringLiteral("[UpdateService] Mirror %1 stalled (watchdog cancelled); switching to next mirror")
                           .arg(m.url));
                s.deleteFileIfExists(target);
                continue;
            }
            // The attempt has already waited out the Retry-After time, so the same URL is tried
            // once more right away. A second 503 has waited as well before it moves on to the next
            // mirror.
            if (result == DownloadAttemptResult::retryable503) {
                s.deleteFileIfExists(target);
                appLog(QStringLiteral("[UpdateService] Mirror %1 returned 503; partial deleted, retrying same URL from "
                                      "offset 0")
                           .arg(m.url));
                result = co_await _downloadOneAttempt(onProgress, runToken, m.sniBypass, target, m.url, epoch);
                if (!*alive)
                    co_return LoopEnd{};
                if (result == DownloadAttemptResult::cancelled) {
                    cancelledEnd();
                    co_return LoopEnd{};
                }
                if (result == DownloadAttemptResult::retryable503) {
                    s.deleteFileIfExists(target);
                    appLog(QStringLiteral("[UpdateService] Mirror %1 503 twice; moving on").arg(m.url));
                    continue;
                }
                if (result == DownloadAttemptResult::stalled) {
                    appLog(QStringLiteral("[UpdateService] Mirror %1 stalled on 503 retry; switching to next mirror")
                               .arg(m.url));
                    s.deleteFileIfExists(target);
                    continue;
                }
            }
            // Reached by the first attempt and by the 503 retry alike; past this point only
            // success is left.
            if (result == DownloadAttemptResult::failure) {
                s.deleteFileIfExists(target);
                continue;
            }
            // The transfer can finish after a newer run has begun. Its bytes must then neither be
            // verified under the newer run's phase nor become the ready file.
            if (s.runEpoch != epoch) {
                appLog(QStringLiteral("[UpdateService] download run superseded (epoch %1 != current %2) — discarding v%3 "
                                      "bytes, not claiming ready")
                           .arg(epoch)
                           .arg(s.runEpoch)
                           .arg(code));
                s.discardRunArtifact(target, QStringLiteral("run superseded pre-verify"));
                co_return LoopEnd{};
            }
            // Success so far means only that the server answered 200. Hashing a large file takes
            // time and suspends this coroutine, hence the separate phase and the checks repeated
            // after it.
            s.setDownloadPhase(UpdateDownloadState::verifying);
            const bool matches = co_await verifySha256(target, sha);
            if (!*alive)
                co_return LoopEnd{};
            // A file that could not be read for hashing lands here too, since verifySha256 gives
            // false for both. One bad mirror does not end the run.
            if (!matches) {
                appLog(QStringLiteral("[UpdateService] SHA256 mismatch from mirror %1").arg(m.url));
                s.deleteFileIfExists(target);
                // The next mirror runs under the same epoch, still downloading.
                if (s.runEpoch == epoch && !runToken->isCancelled())
                    s.setDownloadPhase(UpdateDownloadState::downloading);
                continue;
            }
            // Publishing needs both: a run cancelled during hashing may still own the epoch, and a
            // superseded run may have a token nobody cancelled.
            if (!runToken->isCancelled() && s.runEpoch == epoch) {
                // Set before the phase, so whoever reacts to ready already finds the path.
                s.readyFile = target;
                s.setDownloadPhase(UpdateDownloadState::ready);
                co_await persistDownloadSnapshot(info, target, sha, epoch);
                if (!*alive)
                    co_return LoopEnd{};
                // Ownership can be lost while the snapshot is written. The host is remembered only
                // after this check, so a mirror earns preference by a file that was verified and
                // still wanted.
                if (s.isRunCurrent(epoch, info)) {
                    if (m.host && m_seams.rememberStickyHost)
                        m_seams.rememberStickyHost(*m.host);
                    co_return LoopEnd{target};
                }
                appLog(QStringLiteral("[UpdateService] download v%1 superseded during persist — returning null instead of "
                                      "the stale file")
                           .arg(code));
                co_return LoopEnd{};
            }
            appLog(QStringLiteral("[UpdateService] download not published — ") +
                   (runToken->isCancelled() ? QStringLiteral("cancelled by user during SHA verify")
                                            : QStringLiteral("superseded (epoch %1 != %2)").arg(epoch).arg(s.runEpoch)) +
                   QStringLiteral("; discarding v%1").arg(code));
            s.discardRunArtifact(target, QStringLiteral("run superseded/cancelled post-verify"));
            co_return LoopEnd{};
        } catch (const MirrorHttpError &e) {
            // _downloadOneAttempt turns the errors of its GET into results, so these handlers
            // serve what else escapes, such as an error thrown while choosing the client. A cancel
            // ends the run; other errors cost only this mirror.
            if (isCancelError(e)) {
                cancelledEnd();
                co_return LoopEnd{};
            }
            appLog(QStringLiteral("[UpdateService] Mirror %1 failed: %2").arg(m.url, e.toString()));
            s.deleteFileIfExists(target);
        } catch (...) {
            appLog(QStringLiteral("[UpdateService] Mirror %1 failed: %2").arg(m.url, exceptionText(std::current_exception())));
            s.deleteFileIfExists(target);
        }
    }
    // The flag separates a list that was used up from the early returns above, where no file comes
    // back either but the phase must stay as it is.
    co_return LoopEnd{std::nullopt, true};
}

// Makes one HEAD and one GET against one mirror and maps the outcome to a result. It leaves
// deleting the file, choosing the next mirror and changing the phase to mirrorLoop. A 503 is
// reported only after its waiting time is over.
QCoro::Task<DownloadAttemptResult> UpdateDownloadEngine::_downloadOneAttempt(std::function<void(double)> onProgress,
                                                                            std::shared_ptr<ApiCancelToken> runToken,
                                                                            bool sniBypass, QString file, QString url,
                                                                            qint64 epoch)
{
    UpdateDownloader &s = m_state;
    const std::shared_ptr<bool> alive = m_alive;
    // Each attempt has a token of its own, so that the watchdog can end a stalled transfer without
    // cancelling the run. Cancels pass from the run to the attempt, never back.
    auto attemptToken = std::make_shared<ApiCancelToken>();
    if (runToken->isCancelled())
        co_return DownloadAttemptResult::cancelled;
    // The callback holds the attempt's token weakly, so the registration does not keep it alive,
    // and link takes the callback off the run token on every way out.
    CancelLink link{runToken, runToken->onCancel([weak = std::weak_ptr<ApiCancelToken>(attemptToken)] {
                        if (auto t = weak.lock(); t && !t->isCancelled())
                            t->cancel(); // user-cancel-propagated
                    })};
    auto watchdog = std::make_shared<DownloadSpeedWatchdog>(
        attemptToken, m_seams.stallSettings ? m_seams.stallSettings() : DownloadStallSettings{});
    MirrorHttpClient &client = clientFor(sniBypass);
    const auto ours = [&s, epoch] { return s.runEpoch == epoch; };
    // Stores what a later resume needs to recognise the same file. ETag and date are replaced even
    // when absent, while a known length survives a response without one. A superseded run writes
    // nothing.
    const auto learn = [&](const MirrorHttpResponse &r) {
        if (!ours())
            return;
        s.run.etag = textHeader(r, "etag");
        s.run.lastModified = textHeader(r, "last-modified");
        if (const std::optional<qint64> length = parseContentLength(r.header("content-length")))
            s.run.contentLength = length;
    };

    // Asks for the metadata before the body, because the headers of the GET are learnt only once
    // it has finished. Without this, a pause in the middle of the transfer would have no length or
    // ETag to store.
    MirrorHttpRequest head;
    head.method = "HEAD";
    head.url = QUrl(url);
    head.cancelToken = attemptToken;
    head.totalTimeoutMs = kHeadProbeMs;
    try {
        const MirrorHttpResponse r = co_await client.send(head);
        if (!*alive)
            co_return DownloadAttemptResult::cancelled;
        if (r.status >= 200 && r.status <= 299)
            learn(r);
    } catch (const MirrorHttpError &e) {
        if (!*alive)
            co_return DownloadAttemptResult::cancelled;
        // A slow HEAD does not count against the mirror: its own timeout, with the token still
        // uncancelled, just means going on without metadata. So do other errors, unless a token
        // was cancelled.
        if (e.kind == MirrorHttpErrorKind::timedOut && !attemptToken->isCancelled()) {
            appLog(QStringLiteral("[UpdateService] HEAD pre-probe %1 timed out at 5s (download continues without resume "
                                  "metadata)")
                       .arg(url));
        } else if (runToken->isCancelled() || attemptToken->isCancelled()) {
            co_return DownloadAttemptResult::cancelled;
        } else {
            appLog(QStringLiteral("[UpdateService] HEAD pre-probe %1 failed: %2 (download continues without resume "
                                  "metadata)")
                       .arg(url, e.toString()));
        }
    }

    MirrorHttpRequest get;
    get.url = QUrl(url);
    get.outputFile = file;
    get.cancelToken = attemptToken;
    get.onProgress = [&s, alive, watchdog, onProgress, ours](qint64 received, qint64 total) {
        if (!*alive)
            return;
        // Fed before the other checks, since the watchdog must see transfers of unknown size as
        // well, for which no fraction can be reported.
        watchdog->onProgress(received, total);
        if (total <= 0 || !ours())
            return;
        const double fraction = double(received) / double(total);
        s.setDownloadProgress(fraction);
        // The callback gets a value between 0 and 1 even if the server sends more than it
        // announced: 105 of 100 bytes arrive as 1.0.
        if (onProgress)
            onProgress(std::clamp(fraction, 0.0, 1.0));
    };
    // Started only now, so the time spent on the HEAD is not counted as silence.
    watchdog->watchForSilence();
    try {
        const MirrorHttpResponse r = co_await client.send(get);
        // The wait after a 503 can be longer than the stall window; a timer left running would
        // then report a stall while nothing is being transferred.
        watchdog->stopWatching();
        // A response that completes just as the user cancels still counts as cancelled, so it is
        // not verified or published.
        if (!*alive || runToken->isCancelled())
            co_return DownloadAttemptResult::cancelled;
        if (r.status >= 200 && r.status <= 299)
            learn(r);
        // Only 200 carries the whole file. Other 2xx answers, such as 204 or 206, end as a failure
        // below.
        if (r.status == 200)
            co_return DownloadAttemptResult::success;
        if (r.status == 503) {
            const std::optional<QByteArray> header = r.header("retry-after");
            const qint64 seconds = retryAfterSeconds(header);
            appLog(QStringLiteral("[UpdateService] %1 503 received, sleeping %2s (Retry-After=%3)")
                       .arg(url)
                       .arg(seconds)
                       .arg(header ? QString::fromLatin1(*header) : QStringLiteral("60")));
            // Waits on the run's token, so a user's cancel ends the pause within about one slice.
            const bool slept = co_await sleepUnlessCancelled(seconds * 1000, runToken);
            co_return slept ? DownloadAttemptResult::retryable503 : DownloadAttemptResult::cancelled;
        }
        appLog(QStringLiteral("[UpdateService] %1 unexpected status %2").arg(url).arg(r.status));
        co_return DownloadAttemptResult::failure;
    } catch (const MirrorHttpError &e) {
        // Both causes arrive as the same error. fired() decides: a stall lets mirrorLoop try the
        // next mirror, a cancel ends the run.
        if (isCancelError(e))
            co_return watchdog->fired() ? DownloadAttemptResult::stalled : DownloadAttemptResult::cancelled;
        appLog(QStringLiteral("[UpdateService] HTTP client transfer error for %1: %2").arg(url, e.toString()));
        co_return DownloadAttemptResult::failure;
    } catch (...) {
        appLog(QStringLiteral("[UpdateService] _downloadOneAttempt(%1) error: %2")
                   .arg(url, exceptionText(std::current_exception())));
        co_return DownloadAttemptResult::failure;
    }
}

// Records the finished file as a snapshot that can be read back later. An error is only logged:
// the file stays ready in memory, just without a valid snapshot. The caller checks ownership again
// afterwards, because this returns normally when the run was superseded.
QCoro::Task<void> UpdateDownloadEngine::persistDownloadSnapshot(UpdateInfo info, QString file, QString sha, qint64 epoch)
{
    UpdateDownloader &s = m_state;
    const qint64 code = info.versionCode;
    try {
        if (!s.isRunCurrent(epoch, info)) {
            appLog(QStringLiteral("[UpdateService] persist skipped: run superseded before write (v%1, owner epoch %2 != %3 "
                                  "or active %4)")
                       .arg(code)
                       .arg(epoch)
                       .arg(s.runEpoch)
                       .arg(s.activeVersion));
            co_return;
        }
        const qint64 length = QFileInfo(file).size();
        if (!s.isRunCurrent(epoch, info)) {
            appLog(QStringLiteral("[UpdateService] persist skipped: run superseded after size read (v%1)").arg(code));
            co_return;
        }
        PendingDownloadMeta meta;
        meta.versionCode = code;
        meta.versionName = info.version;
        meta.expectedSha256 = sha;
        meta.filePath = file;
        meta.fileSize = length;
        meta.completedAtMs = clock().nowMs();
        const QString text = pendingDownloadMetaText(meta);
        savePendingDownloadMetaRaw(text);
        // A hook that can run other code between the write and the check below, where a newer run
        // could take over.
        if (interleave.afterPersistWrite)
            interleave.afterPersistWrite();
        if (!s.isRunCurrent(epoch, info)) {
            // Compares the stored text with what was written here, so a snapshot that a newer run
            // has stored meanwhile is left alone.
            clearPendingDownloadMetaIfRawEquals(text);
            appLog(QStringLiteral("[UpdateService] persist: superseded post-write (v%1) — cleared meta only if still our "
                                  "stale snapshot")
                       .arg(code));
            co_return;
        }
        // A completed download ends the backoff, so the next failure counts as the first again.
        // The paused offset goes too, since the file is now whole.
        clearPendingDownloadFailure();
        clearPendingDownloadPausedOffset();
        appLog(QStringLiteral("[UpdateService] persisted download snapshot: ") + describeSnapshot(meta));
    } catch (...) {
        warn(QStringLiteral("[UpdateService] persist snapshot failed: ") + exceptionText(std::current_exception()));
    }
}

// Stops the running transfer and stores what is needed to continue it. It acts only while
// downloading, so a pause during verification does nothing. With no bytes on disk or no active
// version there is nothing to continue, and it becomes a cancel.
QCoro::Task<void> UpdateDownloadEngine::pauseDownload(UpdateInfo info)
{
    UpdateDownloader &s = m_state;
    if (s.phase() != UpdateDownloadState::downloading || !s.run.currentFile)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    // The phase changes before the token is cancelled, so code that reacts to the cancel already
    // sees a pause. The reason below is set first for the same purpose.
    s.setDownloadPhase(UpdateDownloadState::paused);
    if (s.runToken && !s.runToken->isCancelled()) {
        s.runCancelReason = QStringLiteral("User paused");
        s.runToken->cancel();
    }
    // Gives the cancelled transfer time to let go of the file. The size read next must be the
    // final one, because checkResumePreconditions later demands exactly that many bytes.
    co_await clock().sleep(kPauseSettleMs);
    if (!*alive || !s.run.currentFile)
        co_return;
    const QString file = *s.run.currentFile;
    qint64 offset = 0;
    try {
        const QFileInfo facts(file);
        offset = facts.exists() ? facts.size() : 0;
    } catch (...) {
        warn(QStringLiteral("[UpdateService] pause: partial length() read failed: %1 (offset defaults 0 → degrades to "
                            "cancel)")
                 .arg(exceptionText(std::current_exception())));
        offset = 0;
    }
    // A snapshot needs both: at offset 0 a resume would save nothing, and without a version
    // resumeDownload could not match it to an offer.
    if (offset > 0 && s.activeVersion > 0) {
        PendingDownloadMeta meta;
        meta.versionCode = s.activeVersion;
        meta.versionName = s.versionName.isEmpty() ? info.version : s.versionName;
        meta.expectedSha256 = s.expectedSha256.isEmpty() ? info.sha256 : s.expectedSha256;
        meta.filePath = file;
        // This is the full size expected, or 0 if unknown; the bytes already there go into
        // pausedOffset. Paused at 30 of 100 bytes, the snapshot holds a file size of 100 and an
        // offset of 30.
        meta.fileSize = s.run.contentLength.value_or(0);
        meta.completedAtMs = clock().nowMs();
        meta.pausedOffset = offset;
        meta.expectedContentLength = s.run.contentLength;
        meta.etag = s.run.etag;
        meta.lastModified = s.run.lastModified;
        // The resume goes back to this same mirror, since the ETag and date stored above were
        // issued by it.
        meta.lastMirrorUrl = s.run.currentMirrorUrl;
        meta.lastMirrorSniBypass = s.run.currentMirrorSniBypass;
        try {
            savePendingDownloadMeta(meta);
        } catch (...) {
            warn(QStringLiteral("[UpdateService] pause persist failed: %1 — resume will fall back to fresh")
                     .arg(exceptionText(std::current_exception())));
        }
        appLog(QStringLiteral("[UpdateService] paused at %1 bytes for v%2 (%3, sniBypass=%4, etag=%5)")
                   .arg(offset)
                   .arg(s.activeVersion)
                   .arg(s.run.currentMirrorUrl.value_or(QStringLiteral("no-mirror")), boolText(s.run.currentMirrorSniBypass),
                        s.run.etag.value_or(QStringLiteral("none"))));
        co_return;
    }
    appLog(QStringLiteral("[UpdateService] pause: nothing-to-resume (offset=%1, version=%2) — degrading to cancel")
               .arg(offset)
               .arg(s.activeVersion));
    // Leaves no trace of the attempt: partial file, run facts, phase and stored state all go, so a
    // later resume starts afresh.
    s.deleteFileIfExists(file);
    s.run.currentFile.reset();
    s.forceDownloadPhase(UpdateDownloadState::idle, 0);
    clearAllPendingDownloadState();
}

// Continues a paused download where that is possible and otherwise starts over through
// downloadUpdate, so the caller gets the same kind of result either way. It does not trust the
// snapshot alone: the server is asked first whether the file is still the same.
QCoro::Task<std::optional<QString>> UpdateDownloadEngine::resumeDownload(UpdateInfo info)
{
    UpdateDownloader &s = m_state;
    if (s.phase() != UpdateDownloadState::paused)
        co_return co_await downloadUpdate(info);
    std::optional<PendingDownloadMeta> snap;
    if (const std::optional<QString> raw = loadPendingDownloadMeta())
        snap = decodePendingDownloadMeta(*raw);
    // The offset must lie strictly inside the file: 40 of 100 bytes can continue, while at 100 of
    // 100 there is no byte left to ask for. The version must match as well, or the bytes of one
    // build would be joined to another.
    const bool possible = snap && snap->pausedOffset && *snap->pausedOffset > 0 && snap->versionCode == info.versionCode &&
                          snap->lastMirrorUrl && !snap->lastMirrorUrl->isEmpty() && snap->expectedContentLength &&
                          *snap->expectedContentLength > 0 && *snap->pausedOffset < *snap->expectedContentLength;
    if (possible) {
        const QString file = snap->filePath;
        if (co_await checkResumePreconditions(*snap, file))
            co_return co_await resumeViaRange(info, *snap, file);
        appLog(QStringLiteral("[UpdateService] resume: HEAD preconditions failed, falling back to fresh"));
        // The partial file no longer fits what the server offers, so it goes together with the
        // snapshot that describes it.
        s.deleteFileIfExists(file);
        clearAllPendingDownloadState();
        s.forceDownloadPhase(UpdateDownloadState::idle, 0);
        co_return co_await downloadUpdate(info);
    }
    appLog(QStringLiteral("[UpdateService] resume: snapshot inadequate for Range resume, running fresh download instead"));
    s.forceDownloadPhase(UpdateDownloadState::idle, 0);
    co_return co_await downloadUpdate(info);
}

// Checks, without changing anything, that the partial file and the server's copy still fit the
// snapshot. A doubt or an exception gives false, which costs a full download but never joins
// pieces of different files.
QCoro::Task<bool> UpdateDownloadEngine::checkResumePreconditions(PendingDownloadMeta snap, QString file)
{
    try {
        const QFileInfo facts(file);
        if (!facts.exists())
            co_return false;
        // The range starts at the recorded offset while the data is appended at the end of the
        // file. With an offset of 1000 and 1200 bytes on disk, 200 bytes would appear twice.
        if (facts.size() != snap.pausedOffset.value_or(0)) {
            appLog(QStringLiteral("[UpdateService] resume HEAD: partial size %1 != snapshot.pausedOffset %2")
                       .arg(facts.size())
                       .arg(snap.pausedOffset.value_or(0)));
            co_return false;
        }
        if (snap.lastMirrorSniBypass && snap.expectedSha256.isEmpty()) {
            appLog(QStringLiteral("[UpdateService] resume HEAD: naked-IP mirror without SHA256, refusing splice (fresh "
                                  "download instead)"));
            co_return false;
        }
        MirrorHttpRequest head;
        head.method = "HEAD";
        head.url = QUrl(snap.lastMirrorUrl.value_or(QString()));
        head.totalTimeoutMs = kHeadProbeMs;
        const MirrorHttpResponse r = co_await clientFor(snap.lastMirrorSniBypass).send(head);
        if (r.status != 200) {
            appLog(QStringLiteral("[UpdateService] resume HEAD: status %1").arg(r.status));
            co_return false;
        }
        if (!acceptsByteRanges(r.header("accept-ranges"))) {
            appLog(QStringLiteral("[UpdateService] resume HEAD: server lacks bytes Range support"));
            co_return false;
        }
        const std::optional<QByteArray> lengthText = r.header("content-length");
        const std::optional<qint64> length = parseContentLength(lengthText);
        // A snapshot without a length compares as -1, so it is refused rather than matched by
        // accident.
        if (!length || *length != snap.expectedContentLength.value_or(-1)) {
            appLog(QStringLiteral("[UpdateService] resume HEAD: Content-Length %1 != snapshot %2")
                       .arg(lengthText ? QString::fromLatin1(*lengthText) : QStringLiteral("null"))
                       .arg(snap.expectedContentLength.value_or(0)));
            co_return false;
        }
        const QString etag = snap.etag.value_or(QString());
        const QString lastModified = snap.lastModified.value_or(QString());
        // The ETag decides when the snapshot has one; the date is looked at only without it. A
        // header the server no longer sends reads as empty and so counts as changed.
        if (!etag.isEmpty()) {
            const QString now = textHeader(r, "etag").value_or(QString());
            if (now != etag) {
                appLog(QStringLiteral("[UpdateService] resume HEAD: ETag changed (%1 vs snapshot %2)").arg(now, etag));
                co_return false;
            }
        } else if (!lastModified.isEmpty()) {
            const QString now = textHeader(r, "last-modified").value_or(QString());
            if (now != lastModified) {
                appLog(QStringLiteral("[UpdateService] resume HEAD: Last-Modified changed (%1 vs snapshot %2)")
                           .arg(now, lastModified));
                co_return false;
            }
        } else {
            // Equal length alone does not show that the content is the same, so without either
            // validator the pieces are not joined.
            appLog(QStringLiteral("[UpdateService] resume HEAD: neither ETag nor Last-Modified available — refusing "
                                  "splice (fresh download instead)"));
            co_return false;
        }
        co_return true;
    } catch (...) {
        warn(QStringLiteral("[UpdateService] resume HEAD threw: ") + exceptionText(std::current_exception()));
        co_return false;
    }
}

// Appends the rest of the file, verifies the whole and publishes it as mirrorLoop does. A refused
// response or a transfer error leads to a fresh download; a cancel or a newer run ends it with
// nothing. The caller must have checked the offset and length, since the length is a divisor here.
QCoro::Task<std::optional<QString>> UpdateDownloadEngine::resumeViaRange(UpdateInfo info, PendingDownloadMeta snap,
                                                                         QString file)
{
    UpdateDownloader &s = m_state;
    const std::shared_ptr<bool> alive = m_alive;
    const qint64 code = info.versionCode;
    // The pause cancelled the old run's token, so continuing needs a new run with its own epoch
    // and token.
    const qint64 epoch = s.beginRun(info);
    const std::shared_ptr<ApiCancelToken> token = s.runToken;
    const qint64 offset = snap.pausedOffset.value_or(0);
    const qint64 total = snap.expectedContentLength.value_or(0);
    const QString url = snap.lastMirrorUrl.value_or(QString());
    // Puts the facts of the paused run back, because pauseDownload reads them if the user pauses
    // again.
    s.run = DownloadRunFiles{file, url, snap.lastMirrorSniBypass, snap.expectedContentLength, snap.etag,
                             snap.lastModified};
    s.expectedSha256 = snap.expectedSha256;
    s.versionName = snap.versionName;
    // Shows the earlier progress at once: 30 of 100 bytes gives 0.3 instead of a jump back to 0.
    s.setDownloadProgress(double(offset) / double(total));
    QString why;
    try {
        MirrorHttpRequest get;
        get.url = QUrl(url);
        // An open range from the first missing byte to the end: with 30 bytes present it asks for
        // "bytes=30-", as offsets count from 0.
        get.headers = {{"Range", "bytes=" + QByteArray::number(offset) + '-'}};
        get.outputFile = file;
        get.append = true;
        get.cancelToken = token;
        get.onProgress = [&s, alive, offset, total, epoch](qint64 received, qint64) {
            // The transfer counts only the bytes of this response, so the offset is added: 20
            // received after 30 of 100 gives 0.5.
            if (*alive && s.runEpoch == epoch)
                s.setDownloadProgress(std::clamp(double(received + offset) / double(total), 0.0, 1.0));
        };
        const MirrorHttpResponse r = co_await clientFor(snap.lastMirrorSniBypass).send(get);
        if (!*alive)
            co_return std::nullopt;
        const std::optional<QByteArray> range = r.header("content-range");
        // A 200 would carry the whole file and append it behind the partial one. In this chain why
        // collects the reason for a refusal, and the fallback below then deletes the file.
        if (r.status != 206) {
            why = QStringLiteral("[UpdateService] resume: expected 206, got %1").arg(r.status);
        } else if (r.header("content-type").value_or(QByteArray()).toLower().contains("text/html")) {
            why = QStringLiteral("[UpdateService] resume: Content-Type=text/html, refusing");
        } else if (!contentRangeStartsAt(range, offset)) {
            why = QStringLiteral("[UpdateService] resume: bad Content-Range \"%1\" (expected start at %2)")
                      .arg(range ? QString::fromLatin1(*range) : QStringLiteral("null"))
                      .arg(offset);
        } else {
            s.setDownloadPhase(UpdateDownloadState::verifying);
            if (snap.expectedSha256.isEmpty()) {
                why = QStringLiteral("[UpdateService] resume: expectedSha256 missing — fresh fallback");
            } else if (!co_await verifySha256(file, snap.expectedSha256)) {
                if (!*alive)
                    co_return std::nullopt;
                why = QStringLiteral("[UpdateService] resume: SHA256 mismatch on spliced file — deleting and falling back");
            } else {
                if (!*alive)
                    co_return std::nullopt;
                // Same rule as in mirrorLoop: after the wait for the digest, a cancelled or
                // superseded run must not publish its file.
                if (!token->isCancelled() && s.runEpoch == epoch) {
                    s.readyFile = file;
                    s.setDownloadPhase(UpdateDownloadState::ready);
                    co_await persistDownloadSnapshot(info, file, snap.expectedSha256, epoch);
                    if (!*alive)
                        co_return std::nullopt;
                    if (s.isRunCurrent(epoch, info)) {
                        appLog(QStringLiteral("[UpdateService] resume: success v%1 via Range").arg(code));
                        co_return file;
                    }
                    appLog(QStringLiteral("[UpdateService] resume v%1 superseded during persist — returning null instead "
                                          "of the stale file")
                               .arg(code));
                    co_return std::nullopt;
                }
                appLog(QStringLiteral("[UpdateService] resume not published — ") +
                       (token->isCancelled() ? QStringLiteral("cancelled by user during SHA verify")
                                             : QStringLiteral("superseded (epoch %1 != %2)").arg(epoch).arg(s.runEpoch)) +
                       QStringLiteral("; discarding v%1 spliced file").arg(code));
                s.discardRunArtifact(file, QStringLiteral("resume superseded/cancelled post-verify"));
                co_return std::nullopt;
            }
        }
    } catch (const MirrorHttpError &e) {
        // Returns without the fallback, which would delete the partial file; after another pause
        // that file is what the next resume builds on.
        if (!*alive || isCancelError(e))
            co_return std::nullopt;
        warn(QStringLiteral("[UpdateService] resume: HTTP client error: ") + e.toString());
        // The error is already logged, so the common exit below has nothing to add.
        why.clear();
    } catch (...) {
        if (!*alive)
            co_return std::nullopt;
        warn(QStringLiteral("[UpdateService] resume threw: ") + exceptionText(std::current_exception()));
    }
    if (!why.isEmpty())
        appLog(why);
    // A run that lost its epoch meanwhile leaves the engine to the newer one.
    if (s.runEpoch != epoch)
        co_return std::nullopt;
    // Placed after the handlers because co_await is not allowed inside a catch block.
    co_return co_await resumeFreshFallback(info, file);
}

// Throws away the partial file and its snapshot and starts again. The phase has to be idle before
// the call: while it reads downloading for this same version, downloadUpdate takes the build to be
// under way and returns nothing.
QCoro::Task<std::optional<QString>> UpdateDownloadEngine::resumeFreshFallback(UpdateInfo info, QString file)
{
    m_state.deleteFileIfExists(file);
    clearAllPendingDownloadState();
    m_state.forceDownloadPhase(UpdateDownloadState::idle, 0);
    co_return co_await downloadUpdate(info);
}

// Metered means mobile without wifi or ethernet beside it: "mobile" alone is, "mobile" with "wifi"
// is not. No known connection, an unset seam or a failing probe all count as not metered.
bool UpdateDownloadEngine::isMeteredConnection()
{
    try {
        const QStringList kinds = m_seams.connectionKinds ? m_seams.connectionKinds() : QStringList{};
        if (!kinds.contains(QStringLiteral("mobile")))
            return false;
        return !kinds.contains(QStringLiteral("wifi")) && !kinds.contains(QStringLiteral("ethernet"));
    } catch (...) {
        warn(QStringLiteral("[UpdateService] connectivity probe failed (%1), assuming non-metered")
                 .arg(exceptionText(std::current_exception())));
        return false;
    }
}

// Asks the stored record, so a backoff outlasts a restart of the app. No record means no backoff.
bool UpdateDownloadEngine::isInBackoff()
{
    try {
        const std::optional<QString> text = loadPendingDownloadFailure();
        return text && backoffRecordBlocks(*text, clock().nowMs());
    } catch (...) {
        return false;
    }
}

// Counts one more background failure and stores when the next try may start. With a limit of 3,
// the first three failures wait 5, 30 and 120 minutes plus jitter; the fourth stores no time, and
// the count alone then blocks in backoffRecordBlocks.
void UpdateDownloadEngine::_recordBackoffFailure(const QString &reason)
{
    try {
        const std::optional<QString> text = loadPendingDownloadFailure();
        // A negative stored count is raised to 0, since this value is the index into the delay
        // table.
        const qint64 previous = text ? std::max<qint64>(0, backoffRecordCount(*text)) : 0;
        const qint64 count = previous + 1;
        qint64 next = 0;
        if (count > kBackoffStopAfter) {
            warn(QStringLiteral("[UpdateService] background backoff: count=%1 exceeds 3, stopping until next cold start "
                                "(reason=%2)")
                     .arg(count)
                     .arg(reason));
        } else {
            const qint64 delay = kBackoffDelaysMin[previous];
            // Held under a minute whatever the seam returns. For a second failure with a jitter of
            // 15000, the next try is 30 * 60000 + 15000 = 1815000 ms away.
            const qint64 jitter = m_seams.backoffJitterMs ? std::clamp<qint64>(m_seams.backoffJitterMs(), 0, 59999) : 0;
            next = clock().nowMs() + delay * 60000 + jitter;
            appLog(QStringLiteral("[UpdateService] background backoff: count=%1, next retry in ~%2min, reason=%3")
                       .arg(count)
                       .arg(delay)
                       .arg(reason));
        }
        const Json record{{"count", count}, {"next_retry_at_ms", next}, {"last_reason", toStd(reason)}};
        savePendingDownloadFailureRaw(fromStd(record.dump()));
    } catch (...) {
        warn(QStringLiteral("[UpdateService] _recordBackoffFailure failed: ") + exceptionText(std::current_exception()));
    }
}

// The version of the stored snapshot, finished or paused. A missing, undecodable or unreadable one
// gives nothing, which lets backgroundDownload pass its downgrade check instead of blocking on bad
// data.
std::optional<qint64> UpdateDownloadEngine::_persistedSnapshotVersionCode()
{
    try {
        const std::optional<QString> raw = loadPendingDownloadMeta();
        if (!raw)
            return std::nullopt;
        const std::optional<PendingDownloadMeta> snap = decodePendingDownloadMeta(*raw);
        if (snap && snap->versionCode >= 1)
            return snap->versionCode;
    } catch (...) {
        warn(QStringLiteral("[UpdateService] _persistedSnapshotVersionCode read failed: %1 (兜底门放行,不拦下载)")
                 .arg(exceptionText(std::current_exception())));
    }
    return std::nullopt;
}

// Starts a download nobody is waiting for, once its checks pass, and returns without waiting for
// it to end. A refusal here does not count as a failure, so it does not lengthen the backoff.
QCoro::Task<void> UpdateDownloadEngine::backgroundDownload(UpdateInfo info)
{
    UpdateDownloader &s = m_state;
    const qint64 code = info.versionCode;
    if (s.phase() == UpdateDownloadState::ready && s.activeVersion == code) {
        if (s.readyFile && QFileInfo::exists(*s.readyFile))
            co_return;
        appLog(QStringLiteral("[UpdateService] background: v%1 marked ready but file missing (%2) — downgrading phantom "
                              "ready + re-download")
                   .arg(code)
                   .arg(s.readyFile.value_or(QStringLiteral("null"))));
        // The version is cleared along with the file, because the downgrade check in
        // downloadUpdate goes by activeVersion and this one no longer has a file behind it.
        s.readyFile.reset();
        s.activeVersion = 0;
        s.setDownloadPhase(UpdateDownloadState::idle);
        clearPendingDownloadMeta();
    }
    const UpdateDownloadState phase = s.phase();
    // A download paused for this same version stays paused, so the background does not undo the
    // user's choice. One paused for another version does not stop here.
    if (phase == UpdateDownloadState::downloading || phase == UpdateDownloadState::verifying ||
        (phase == UpdateDownloadState::paused && s.activeVersion == code))
        co_return;
    // Looks at what is stored, since activeVersion may not reflect a snapshot from an earlier
    // session. With 120 stored, an offer of 118 is dropped, while 120 itself goes on.
    if (const std::optional<qint64> persisted = _persistedSnapshotVersionCode(); persisted && code < *persisted) {
        appLog(QStringLiteral("[UpdateService] background: v%1 低于已持久化快照 v%2 — 拒绝降级预下载(caller demote gate "
                              "兜底,保护高版本进度)")
                   .arg(code)
                   .arg(*persisted));
        co_return;
    }
    if (isMeteredConnection()) {
        appLog(QStringLiteral("[UpdateService] background download skipped: metered network (will retry next cold start "
                              "on Wi-Fi)"));
        co_return;
    }
    if (isInBackoff()) {
        appLog(QStringLiteral("[UpdateService] background download skipped: in backoff"));
        co_return;
    }
    appLog(QStringLiteral("[UpdateService] background download starting for v%1 (%2)").arg(code).arg(info.version));
    OneShot<bool> done;
    m_backgroundDone = done;
    // The coroutine starts at once, and destroying the task object at the end of this scope does
    // not stop it.
    QCoro::Task<void> running = runInBackground(info, done); // goes on by itself
}

// Runs the download and completes done on both paths, even if the engine is gone by then, so
// whoever waits on it is not left hanging. Nothing escapes as an exception, because no one awaits
// this task.
QCoro::Task<void> UpdateDownloadEngine::runInBackground(UpdateInfo info, OneShot<bool> done)
{
    const std::shared_ptr<bool> alive = m_alive;
    try {
        const std::optional<QString> file = co_await downloadUpdate(info, [](double) {});
        // An empty result alone is not a failure, since a cancel and a newer run give one too.
        // Only the failed phase, still held by this version, adds to the backoff.
        if (*alive && !file && m_state.phase() == UpdateDownloadState::failed && m_state.activeVersion == info.versionCode)
            _recordBackoffFailure(QStringLiteral("all mirrors failed"));
        done.complete(file.has_value());
    } catch (...) {
        const QString error = exceptionText(std::current_exception());
        if (*alive) {
            warn(QStringLiteral("[UpdateService] background download threw: ") + error);
            _recordBackoffFailure(QStringLiteral("exception: ") + error);
        }
        done.complete(false);
    }
}

} // namespace bw
