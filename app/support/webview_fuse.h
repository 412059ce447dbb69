#pragma once

// The support web view's crash fuse and the per-user support gate.
//
// An embedded web view that crashes takes the whole app with it. While one is
// alive a marker file holds its creation stamp; a marker found at start-up
// means the last run died with the chat open, and counts as a suspected
// crash. Two within 24 h, or three within 7 days, burn the fuse: realtime
// support stays off on this machine until the user re-enables it. A machine
// that kept a ready chat alive is "safe"; only there may the chat keep
// running hidden, and only for a user whose last support activity is at most
// 72 h old.

#include "platform/one_shot.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline const QString kFuseDisabledKey = QStringLiteral("webview2_fuse_disabled_v3");
inline const QString kFuseSafeKey = QStringLiteral("webview2_safe_v1");
inline const QString kFuseCrashTimesKey = QStringLiteral("webview2_fuse_crash_ts_v3");
inline const QString kFuseLastCountedRunKey = QStringLiteral("webview2_fuse_last_counted_run_v3");

inline constexpr qint64 kFuseCrashKeepMs = 7LL * 24 * 60 * 60 * 1000;
inline constexpr int kFuseBurstLimit = 2;
inline constexpr int kFuseWeeklyLimit = 3;
inline constexpr qint64 kSupportActiveFreshMs = 72LL * 60 * 60 * 1000;

// The stored crash times after one more crash at nowMs: entries that do not
// parse or are more than 7 days old are dropped, now is appended, and the
// counts decide whether the fuse burns.
struct CrashTally
{
    QList<qint64> kept;
    int burst = 0;
    int weekly = 0;
    bool burns = false;
    QStringList stored() const;
};
CrashTally tallyCrashTimes(const QStringList &stored, qint64 nowMs);

// The run id a marker's bytes carry: its whole text.
QString markerRunId(const QByteArray &bytes);

class WebviewFuse final
{
public:
    // Loads the fuse and counts a marker the last run left behind; does
    // nothing once done. A call that arrives while another runs waits for
    // that one, so one marker is counted once. Never throws; after a failure
    // the fuse stays uninitialised and the next call tries again.
    QCoro::Task<> initAtStartup();
    void markSafe();
    void reenable();
    void writeActiveMarker(const QString &stamp);
    void deleteActiveMarker();
    // Where the marker lives, or nothing without a support folder; with
    // create the folder is made first. Remembered for the exit's clean-up.
    std::optional<QString> supportMarkerPath(bool create);
    // The clean exit's step: deletes the marker at the path this process
    // computed, synchronously; nothing when none was computed. Errors are
    // ignored.
    void deleteSupportMarkerOnExit();

    bool disabled() const { return m_disabled; }
    bool safe() const { return m_safe; }
    bool initialized() const { return m_initialized; }

private:
    QCoro::Task<> runInit();
    void recordSuspectedCrash();

    bool m_disabled = false;
    bool m_safe = false;
    bool m_initialized = false;
    std::optional<OneShot<bool>> m_running;
    QString m_lastMarkerPath;
};

// "support_active_v1_brindlewave_<user id>".
QString supportActiveKey(const QString &userId);

class SupportGate final
{
public:
    explicit SupportGate(WebviewFuse &fuse) : m_fuse(fuse) {}
    bool isRealtimeAllowed() const;
    void markSupportActive(const QString &userId);
    bool isSupportActive(const QString &userId) const;
    void clearSupportActive(const QString &userId);

private:
    bool readSupportActive(const QString &userId) const;
    WebviewFuse &m_fuse;
};

// The process-wide fuse and gate, created on first use.
WebviewFuse &webviewFuse();
SupportGate &supportGate();

} // namespace bw
