#pragma once

#include <QString>

namespace bw {

// The calling thread's stack as text, one frame per line ("#0 name (module+0xoffset)"),
// innermost first, starting at the caller of this function. A frame whose symbol the
// library does not export shows "?", and its module offset still resolves with addr2line.
// For warning lines that support reads; it allocates, so it is not for hot paths.
QString currentStackTrace(int maxFrames = 32);

} // namespace bw
