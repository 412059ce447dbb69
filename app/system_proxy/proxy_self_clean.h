#pragma once

// Removes, at start, a system proxy that still points at this app's dead
// loopback listener, left behind by an earlier run. Only a proxy that is
// loopback on every entry, that nothing listens on and that the owner marker
// or our mixed port ties to us is cleared; anything else is left alone.

#include "platform/state/provider_container.h"
#include "system_proxy/proxy_readers.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

inline constexpr int kDefaultMixedPort = 7890;
inline constexpr qint64 kDeadPortProbeLimitMs = 1500;

// The mixed port of the core settings; 7890 when missing or below 1.
int currentMixedPort(ProviderContainer &container);

// The stop of every service's proxy, then the read-back; true only when both
// held. One clean-up at a time: a caller during one gets its result.
// `leftovers`: dead loopback proxies the user asked to clean, cleared beside ours.
QCoro::Task<bool> clearResidualProxyOnce(int port, QList<ServiceProxySetting> leftovers = {});

// True when a TCP connect to host:port is refused (or does not open within
// the probe limit).
QCoro::Task<bool> isDeadLoopbackPort(QString host, int port);

// Never fails; a failure is logged and changes nothing.
QCoro::Task<void> silentSelfClean(ProviderContainer &container);

} // namespace bw
