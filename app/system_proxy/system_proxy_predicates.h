#pragma once

// Small readings of the system proxy the diagnosis's system_proxy check
// makes: whether an organisation or a PAC file manages it, the endpoints a
// snapshot shows, and whether a leftover proxy would still win over TUN.

#include "models/records/enums_diagnostics.h"
#include "system_proxy/proxy_inspector.h"
#include "system_proxy/proxy_readers.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

// An automatic configuration URL, or an enabled proxy whose host is not a
// loopback address.
bool snapshotIsManagedElsewhere(const SystemProxySnapshot &snapshot);
// The distinct settings of firstByKind, in map order.
QList<ServiceProxySetting> systemProxyEndpoints(const SystemProxySnapshot &snapshot);
// "host:port", the host in brackets when it holds a ":".
QString formatEndpoint(const ServiceProxySetting &setting);
// affects: automatic configuration or discovery is on, or another enabled
// entry; needsLivenessProbe: only our own loopback entries on the port.
TunResidualVerdict classifyResidualProxy(const ScutilProxyState &state, int port);

// Whether the system still has a proxy that would take traffic from TUN:
// classifyResidualProxy over scutil, with our own entry counted only when
// nothing accepts on 127.0.0.1:port any more.
using ScutilReader = std::function<QCoro::Task<std::optional<ScutilProxyState>>()>;
using DeadPortProbe = std::function<QCoro::Task<bool>(QString host, int port)>;
QCoro::Task<bool> tunShadowedByResidualProxy(int port, ScutilReader read, DeadPortProbe dead);

} // namespace bw
