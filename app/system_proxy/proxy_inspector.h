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

// A service's bypass list by -getproxybypassdomains; none when it cannot be read.
QCoro::Task<std::optional<QStringList>> readBypassDomains(QString service);
// One of a service's manual proxies, switched on or not; none when it cannot
// be read.
QCoro::Task<std::optional<ProxySlot>> readProxySlot(QString service, ProxyKind kind);

// The port our proxy is at when the caller does not know it: the one this
// process last wrote, else the owner marker's, else the default mixed port.
qint64 ourProxyPort();
// The port of our proxy state, for a clear that comes without one (the
// administrator clear of the notice); 0 forgets it.
void noteOurProxyPort(qint64 port);
// A service's proxy is ours when it points at our port on loopback, or where
// the owner marker records we wrote it; any other belongs to someone else.
// `leftovers` are dead loopback proxies the user asked to clean up, counted
// as ours for that clean.
bool isOurProxySetting(const ServiceProxySetting &setting, qint64 port,
                       const QList<ServiceProxySetting> &leftovers = {});
// Those of the services whose web, secure web or SOCKS proxy is ours; a
// service whose proxies cannot be read is left out.
QCoro::Task<QStringList> servicesWithOurProxy(QStringList services, qint64 port,
                                              QList<ServiceProxySetting> leftovers = {});

// On every enabled service whose proxy is ours (another program's proxy stays
// exactly as it was), services one after another: each proxy of ours goes
// back to what the service had before our first write (kept_service_settings.h),
// else off, and so does the bypass list. True when every state command exited
// 0; sets the plugin's clearNeedsAdmin. The automatic proxy configuration is never touched: the app
// never switches it on, so it is the user's or an organisation's.
QCoro::Task<bool> clearAllSystemProxies(qint64 port = ourProxyPort(), QList<ServiceProxySetting> leftovers = {});

// True only when no enabled service shows a web, secure web or SOCKS proxy of
// ours; an automatic proxy URL or another program's proxy does not count.
QCoro::Task<bool> confirmSystemProxyCleared(qint64 port = ourProxyPort(),
                                            QList<ServiceProxySetting> leftovers = {});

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
