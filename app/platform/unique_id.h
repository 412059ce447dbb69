#pragma once

#include <QString>

namespace bw {

// Decimal microseconds since the Unix epoch followed by 8 lower-case letters
// from the secure random source, so ids taken in the same microsecond still
// differ. Request ids of the core link and unique suffixes elsewhere.
QString uniqueId();

// A random version-4 UUID in lower-case hexadecimal, 8-4-4-4-12.
QString uuidV4();

} // namespace bw
