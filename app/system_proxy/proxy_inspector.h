#pragma once

// Runs networksetup and scutil to read the system proxy back, clear it on
// every service and judge a write against our port. Every tool goes through
// the process runner with separate arguments, never a shell.

#include "system_proxy/proxy_readers.h"

#include <QDateTime>
#include <QMap>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr const char *kNetworksetupPath = "/usr/sbin/networksetup";
inline constexpr const char *kScutilPath = "/usr/sbin/scutil";
// networksetup commands that change something, and the plain service listing.
inline constexpr qint64 kNetworksetupLimitMs = 5000;
// Each read of the confirmation, the snapshot and scutil.
inline constexpr qint64 kProxyReadLimitMs = 3000;
inline constexpr qint64 kConfirmClearedLimitMs = 10000;
inline constexpr qint64 kSnapshotLimitMs = 8000;

// The exit code; -1 when it did not exit within 5 s (killed), -2 when it could
// not start. Output is discarded.
QCoro::Task<int> runProcessExitCode(QString program, QStringList arguments);

// The enabled services by -listallnetworkservices (5 s); empty on any failure.
QCoro::Task<QStringList> listNetworkServices();

// Every enabled service's proxies and bypass list off, services one after
// another. True when every state command exited 0; sets the plugin's
// clearNeedsAdmin. The automatic proxy configuration is never touched: the app
// never switches it on, so it is the user's or an organisation's.
QCoro::Task<bool> clearAllSystemProxies();

// True only when every enabled service shows no web, secure web or SOCKS
// proxy; an automatic proxy URL is not ours and does not count.
QCoro::Task<bool> confirmSystemProxyCleared();

QCoro::Task<std::optional<ScutilProxyState>> readScutilProxy();

struct MacosApplyDetail
{
    MacosApplyVerdict verdict = MacosApplyVerdict::notApplied;
    ScutilProxyState state;
};
QCoro::Task<std::optional<MacosApplyDetail>> classifyMacosApplyDetailed(qint64 port);

struct MacosConfirmReadback
{
    qint64 port = 0;
    QDateTime readAt;
    std::optional<MacosApplyVerdict> verdict;
    std::optional<ScutilProxyState> state;
};
QCoro::Task<MacosConfirmReadback> confirmAppliedMacOS(qint64 port);
QCoro::Task<bool> isOurProxyApplied(qint64 port);

struct SystemProxySnapshot
{
    bool anyFound = false;
    // "http", "https", "socks" -> the first service's setting of that kind.
    QMap<QString, ServiceProxySetting> firstByKind;
    std::optional<QString> autoProxyUrl;
    QStringList services;
    QList<ServiceProxySetting> settings;
};
QCoro::Task<SystemProxySnapshot> readSystemProxySnapshot();
// The same within 8 s; the empty snapshot on a time-out or error.
QCoro::Task<SystemProxySnapshot> readSystemProxySnapshotSafe();

} // namespace bw
