#pragma once

// The clear of the system proxy with administrator rights, for Macs where a
// plain clear is refused, and the remembered leftover that sends the user to
// it on a later run. It carries out the plan the ordinary clear runs
// (kept_service_settings.h), so each service gets back what it held before
// our first write: servers, states and bypass list. Only the manual proxies
// (web, secure web, SOCKS) are touched: an automatic proxy configuration is
// never ours, so it stays.

#include "system_proxy/admin_shell.h"
#include "system_proxy/kept_service_settings.h"
#include "system_proxy/proxy_readers.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace bw {

// The plans as one shell script: every command under the 5 s alarm, every
// value that came from the machine (service names, servers, bypass entries)
// single-quoted, joined so that one failing command stops neither the rest
// nor the script. After the commands of the n-th plan, the script prints the
// line "cleared <n>" when each of them exited 0.
QString buildNetworksetupClearScript(const QList<ServiceClear> &clears);
// The plans whose every command exited 0, by their place in the list, from
// what that script printed.
QList<qsizetype> clearedPlansOf(const QString &output);

// No services: failed with exit code -1.
// Only the services whose proxy is ours (or one of `leftovers`) are named.
// The kept record of a service whose commands all exited 0 is forgotten, as
// the ordinary clear does; after a refused or failed run every record stays.
QCoro::Task<ElevatedRunResult> runElevatedClear(QList<ServiceProxySetting> leftovers = {});

// True only when the administrator run succeeded and the read-back shows no
// proxy left. Never throws.
QCoro::Task<bool> elevatedClearSystemProxy();
// The same, with dead loopback leftovers the user asked to clean.
QCoro::Task<bool> elevatedClearSystemProxyOf(QList<ServiceProxySetting> leftovers);

// The remembered leftover ("client_macos_system_proxy_residual"). A failed
// write is logged; a failed read gives false. Neither throws.
void setMacosSystemProxyResidual(bool value);
bool getMacosSystemProxyResidual();

} // namespace bw
