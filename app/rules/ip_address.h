#pragma once

#include <QString>

namespace bw {

// True when the text contains ":" and is an IPv6 address in the standard
// textual form (no prefix length, no zone, no brackets).
bool isIPv6Address(const QString &text);

} // namespace bw
