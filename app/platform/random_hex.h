#pragma once

// Random lower-case hex names for the storage files, from the secure source.

#include <QString>

namespace bw {

// Two lower-case hex digits of a byte value (10 gives "0a").
QString hexByte(int value);

// 64, 24 and 32 hex digits (32, 12 and 16 random bytes).
QString randomHex64();
QString randomHex24();
QString randomHex32();

} // namespace bw
