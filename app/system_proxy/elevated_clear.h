#pragma once

// Switching the system proxy off with administrator rights, for Macs where a
// plain clear is refused, and the remembered leftover that sends the user to
// it on a later run. Only the manual proxies (web, secure web, SOCKS) are
// switched off: an automatic proxy configuration is never ours, so it stays.

#include "system_proxy/admin_shell.h"
#include "system_proxy/proxy_readers.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace bw {

// Three alarmed networksetup commands per service, every service name
// single-quoted, joined so that one failing command stops neither the rest
// nor the script.
QString buildNetworksetupClearScript(const QStringList &services);

// No services: failed with exit code -1.
// Only the services whose proxy is ours (or one of `leftovers`) are named.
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
