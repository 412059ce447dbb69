#pragma once

// Switching the system proxy off with administrator rights, for Macs where a
// plain clear is refused, and the remembered leftover that sends the user to
// it on a later run. Only the manual proxies (web, secure web, SOCKS) are
// switched off: an automatic proxy configuration is never ours, so it stays.

#include "system_proxy/admin_shell.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace bw {

// Three alarmed networksetup commands per service, every service name
// single-quoted, joined so that one failing command stops neither the rest
// nor the script.
QString buildNetworksetupClearScript(const QStringList &services);

// No services: failed with exit code -1.
QCoro::Task<ElevatedRunResult> runElevatedClear();

// True only when the administrator run succeeded and the read-back shows no
// proxy left. Never throws.
QCoro::Task<bool> elevatedClearSystemProxy();

// The remembered leftover ("client_macos_system_proxy_residual"). A failed
// write is logged; a failed read gives false. Neither throws.
void setMacosSystemProxyResidual(bool value);
bool getMacosSystemProxyResidual();

} // namespace bw
