/*
 * Counts a marker file left behind by an earlier run as a suspected crash and disables realtime
 * support once there are too many. writeActiveMarker() leaves the marker, and deleteActiveMarker()
 * or deleteSupportMarkerOnExit() takes it away; initAtStartup() picks up one that is still there,
 * tallies it and may burn the fuse. SupportGate combines the fuse's flags with a time stamp per
 * user to answer whether realtime support may run. The flags live in memory and in the
 * preferences, and initAtStartup() has to succeed before the gate allows anything.
 */
#include "support/webview_fuse.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/background.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "shell/support_chat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace bw {

namespace {

const QString kRefusedWrite = QStringLiteral("prefs flush returned false");

void storeOrThrow(bool kept)
{
    // Turns a refused write into an exception, which ends runInit() before it sets m_initialized.
    if (!kept)
        throw std::runtime_error(kRefusedWrite.toStdString());
}

// What start-up found of the last run's marker.
struct Leftover
{
    bool found = false;
    QString runId;
    QString deleteError;
};

Leftover takeLeftover(const QString &path)
{
    // Called through runInBackground(), so it works from the path alone and hands back plain
    // values. A marker that exists but cannot be opened still counts as found, with an empty run
    // id.
    Leftover leftover;
    QFile file(path);
    if (!file.exists())
        return leftover;
    leftover.found = true;
    if (file.open(QIODevice::ReadOnly)) {
        leftover.runId = markerRunId(file.readAll());
        file.close();
    }
    if (!file.remove())
        leftover.deleteError = file.errorString();
    return leftover;
}

} // namespace

QStringList CrashTally::stored() const
{
    QStringList texts;
    texts.reserve(kept.size());
    for (const qint64 at : kept)
        texts.append(QString::number(at));
    return texts;
}

CrashTally tallyCrashTimes(const QStringList &stored, qint64 nowMs)
{
    // The list is rebuilt without unreadable or expired entries, and the present crash is added
    // before counting. If 4000 ms lies within the keep time, stored "abc" and "5000" at nowMs 9000
    // leave 5000 and 9000, so weekly is 2. Either limit alone burns the fuse.
    CrashTally tally;
    for (const QString &text : stored) {
        bool ok = false;
        const qint64 at = text.toLongLong(&ok);
        // Compared on this side so that a damaged entry far in the past
        // cannot overflow the difference.
        if (ok && at >= nowMs - kFuseCrashKeepMs)
            tally.kept.append(at);
    }
    tally.kept.append(nowMs);
    for (const qint64 at : tally.kept)
        if (isWithinCrashBurst(at, nowMs))
            ++tally.burst;
    tally.weekly = int(tally.kept.size());
    tally.burns = tally.burst >= kFuseBurstLimit || tally.weekly >= kFuseWeeklyLimit;
    return tally;
}

QString markerRunId(const QByteArray &bytes) { return QString::fromUtf8(bytes); }

std::optional<QString> WebviewFuse::supportMarkerPath(bool create)
{
    try {
        const QString support = Paths::appSupportDir();
        if (support.isEmpty())
            return std::nullopt;
        const QString folder = QDir(support).filePath(QStringLiteral("runtime_logs"));
        // Only the writer passes create, so looking for a marker or deleting one makes no folder.
        // The path is remembered below for deleteSupportMarkerOnExit(), which then need not work
        // it out again.
        if (create && !QFileInfo::exists(folder))
            (void)ensurePrivateDir(folder);
        m_lastMarkerPath = QDir(folder).filePath(QStringLiteral("webview2_support_active"));
        return m_lastMarkerPath;
    } catch (...) {
        return std::nullopt;
    }
}

void WebviewFuse::writeActiveMarker(const QString &stamp)
{
    const std::optional<QString> path = supportMarkerPath(true);
    if (!path)
        return;
    // The stamp is what takeLeftover() reads back as the run id, so two leftovers in a row with
    // the same stamp count as one crash.
    const IoResult written = atomicReplace(*path, stamp.toUtf8(), true);
    if (!written)
        appLog(QStringLiteral("[webview-fuse] write active marker failed: ") + written.error);
}

void WebviewFuse::deleteActiveMarker()
{
    const std::optional<QString> path = supportMarkerPath(false);
    if (!path)
        return;
    QFile file(*path);
    if (file.exists() && !file.remove())
        appLog(QStringLiteral("[webview-fuse] clean-dispose marker delete failed: ") + file.errorString());
}

void WebviewFuse::deleteSupportMarkerOnExit()
{
    try {
        if (m_lastMarkerPath.isEmpty() || !QFileInfo::exists(m_lastMarkerPath))
            return;
        (void)QFile::remove(m_lastMarkerPath);
    } catch (...) {
    }
}

QCoro::Task<> WebviewFuse::initAtStartup()
{
    if (m_initialized)
        co_return;
    if (m_running) {
        const OneShot<bool> running = *m_running;
        (void)co_await running;
        co_return;
    }
    OneShot<bool> running;
    m_running = running;
    co_await runInit();
    // Cleared before completing, so after a failed attempt a later call starts afresh. Callers
    // that joined hold their own copy of the OneShot and are not affected by the reset.
    m_running.reset();
    running.complete(m_initialized);
}

QCoro::Task<> WebviewFuse::runInit()
{
    try {
        Preferences &prefs = preferences();
        m_disabled = prefs.getBool(kFuseDisabledKey).value_or(false);
        m_safe = prefs.getBool(kFuseSafeKey).value_or(false);

        Leftover leftover;
        if (const std::optional<QString> path = supportMarkerPath(false)) {
            try {
                auto take = [p = *path] { return takeLeftover(p); };
                leftover = co_await runInBackground(std::move(take));
            } catch (...) {
                leftover = {};
            }
        }
        if (!leftover.deleteError.isEmpty())
            warn(QStringLiteral("[webview-fuse] residue marker delete failed: ") + leftover.deleteError +
                 QStringLiteral(" (runId dedupe prevents double counting)"));
        if (leftover.found) {
            const QString lastCounted = prefs.getString(kFuseLastCountedRunKey).value_or(QString());
            // If run r1 was counted but its marker could not be deleted, a start that finds r1
            // again skips it. A marker without a run id cannot be matched and is counted each time
            // it is found.
            if (!leftover.runId.isEmpty() && leftover.runId == lastCounted) {
                appLog(QStringLiteral("[webview-fuse] residue marker for already-counted run ") + leftover.runId +
                       QStringLiteral(" — skipped (stuck marker, not a new crash)"));
            } else {
                // The crash is stored before the run id. The other way round, a failed tally would
                // leave the run noted as counted, and a marker still on disk would be skipped next
                // time.
                recordSuspectedCrash();
                if (!leftover.runId.isEmpty())
                    storeOrThrow(prefs.setString(kFuseLastCountedRunKey, leftover.runId));
            }
        }
        // Not reached when a write was refused; until it is, isRealtimeAllowed() answers false,
        // whatever the stored flags say.
        m_initialized = true;
    } catch (...) {
        warn(QStringLiteral("[webview-fuse] initAtStartup failed: ") + exceptionText(std::current_exception()) +
             QStringLiteral(" (fail-open, fuse state kept)"));
    }
}

void WebviewFuse::recordSuspectedCrash()
{
    Preferences &prefs = preferences();
    const CrashTally tally = tallyCrashTimes(prefs.getStringList(kFuseCrashTimesKey).value_or(QStringList()),
                                             clock().nowMs());
    storeOrThrow(prefs.setStringList(kFuseCrashTimesKey, tally.stored()));
    warn(QStringLiteral("[webview-fuse] suspected WebView2 crash recorded (burst=%1/%2, weekly=%3/%4)")
             .arg(tally.burst)
             .arg(kFuseBurstLimit)
             .arg(tally.weekly)
             .arg(kFuseWeeklyLimit));
    if (!tally.burns)
        return;
    // Memory first: the flag then holds for this run even if the write is refused and throws.
    m_disabled = true;
    storeOrThrow(prefs.setBool(kFuseDisabledKey, true));
    m_safe = false;
    storeOrThrow(prefs.setBool(kFuseSafeKey, false));
    warn(QStringLiteral("[webview-fuse] fuse BURNED — realtime support disabled on this machine, falling back to "
                        "browser (user can re-enable in settings)"));
}

void WebviewFuse::markSafe()
{
    m_safe = true;
    if (preferences().setBool(kFuseSafeKey, true))
        appLog(QStringLiteral("[webview-fuse] machine marked webview_safe"));
    else
        appLog(QStringLiteral("[webview-fuse] markSafe persist failed: ") + kRefusedWrite +
               QStringLiteral(" (in-memory only)"));
}

void WebviewFuse::reenable()
{
    // m_safe is not restored, so after a burn isSupportActive() stays false until markSafe() is
    // called.
    m_disabled = false;
    Preferences &prefs = preferences();
    // Both writes are tried before either result is looked at. The times go too, because old
    // crashes left in the list would count towards the limits at the next one.
    const bool flag = prefs.setBool(kFuseDisabledKey, false);
    const bool times = prefs.setStringList(kFuseCrashTimesKey, {});
    if (flag && times)
        appLog(QStringLiteral("[webview-fuse] manually re-enabled, counters reset"));
    else
        appLog(QStringLiteral("[webview-fuse] reenable persist failed: ") + kRefusedWrite);
}

QString supportActiveKey(const QString &userId)
{
    // The user id is part of the key, so accounts on one machine keep separate stamps.
    return QStringLiteral("support_active_v1_") + kSupportSiteWord + QLatin1Char('_') + userId;
}

bool SupportGate::isRealtimeAllowed() const { return m_fuse.initialized() && !m_fuse.disabled(); }

void SupportGate::markSupportActive(const QString &userId)
{
    if (userId.isEmpty())
        return;
    // Stores the time rather than a flag, so the mark lapses by itself in readSupportActive().
    if (!preferences().setInt(supportActiveKey(userId), clock().nowMs()))
        appLog(QStringLiteral("[support-gate] markSupportActive failed: ") + kRefusedWrite +
               QStringLiteral(" (fail-open)"));
}

bool SupportGate::isSupportActive(const QString &userId) const
{
    if (!isRealtimeAllowed() || !m_fuse.initialized() || !m_fuse.safe())
        return false;
    return readSupportActive(userId);
}

bool SupportGate::readSupportActive(const QString &userId) const
{
    if (userId.isEmpty())
        return false;
    try {
        const std::optional<qint64> at = preferences().getInt(supportActiveKey(userId));
        // A stamp exactly kSupportActiveFreshMs old still counts; a missing one does not.
        return at && clock().nowMs() - *at <= kSupportActiveFreshMs;
    } catch (...) {
        appLog(QStringLiteral("[support-gate] support-active read failed: ") +
               exceptionText(std::current_exception()) + QStringLiteral(" (treated as inactive)"));
        return false;
    }
}

void SupportGate::clearSupportActive(const QString &userId)
{
    if (userId.isEmpty())
        return;
    if (!preferences().remove(supportActiveKey(userId)))
        appLog(QStringLiteral("[support-gate] clearSupportActive(") + kSupportSiteWord + QLatin1Char('/') + userId +
               QStringLiteral(") failed: ") + kRefusedWrite);
}

WebviewFuse &webviewFuse()
{
    static WebviewFuse fuse;
    return fuse;
}

SupportGate &supportGate()
{
    // Calling webviewFuse() here finishes the fuse's construction first, so at exit it is
    // destroyed after the gate.
    static SupportGate gate(webviewFuse());
    return gate;
}

} // namespace bw
