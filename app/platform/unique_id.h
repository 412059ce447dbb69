#pragma once

#include <QString>

namespace bw {

// Decimal microseconds since the Unix epoch followed by 8 lower-case letters
// from the secure random source, so ids taken in the same microsecond still
// differ. Request ids of the core link and unique suffixes elsewhere.
QString uniqueId();

} // namespace bw
