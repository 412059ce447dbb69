#pragma once

#include <QSet>
#include <QString>

namespace bw {

// True when the text contains ":" and is an IPv6 address in the standard
// textual form (no prefix length, no zone, no brackets).
bool isIPv6Address(const QString &text);

// True when a connection's source address belongs to another machine: not
// empty, not one of this machine's own addresses, not "::1", and for a dotted
// quad not loopback (127/8), not link-local (169.254/16) and not in the core's
// fake-IP range (198.18.0.0 to 198.19.255.255). Any other text counts unless
// it starts with "fe80:" in any case.
bool isRemoteClientAddress(const QString &ip, const QSet<QString> &localAddresses);

} // namespace bw
