#pragma once

// Small probes of what listens on a loopback port, for the environment checks.

#include "models/records/enums_system_proxy.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr qint64 kHelperPingLimitMs = 1500;
inline constexpr qint64 kNetstatLimitMs = 1500;

// GET http://127.0.0.1:<port>/ping: 200 with the helper's owner-protocol 1 and
// a boot epoch gives ownHelper, another 200 unknown, any other status
// foreign, a connection that does not open in time blocked, one that opens
// but does not answer in time suspect, anything else unknown.
QCoro::Task<HelperPingVerdict> pingHelperLoopback(int port);

using PortListenState = PortProbeKind;

struct PortListenResult
{
    PortListenState state = PortListenState::probeFailed;
    std::optional<qint64> pid;
    std::optional<QString> reason;
};

// Reads a Windows "netstat -ano -p TCP" table for a listener on port.
PortListenResult parseWindowsListeningPorts(const QString &table, int port);
// Runs netstat (a Windows command; on macOS it fails) within 1.5 s.
QCoro::Task<PortListenResult> listWindowsListeningPorts(int port);

} // namespace bw
