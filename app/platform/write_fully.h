#pragma once

#include <QByteArray>

namespace bw {

// Writes all of bytes to fd, going on after short and interrupted writes.
// Returns 0, or the errno of the write that failed; the caller words the
// error and decides what becomes of the half-written file.
[[nodiscard]] int writeFully(int fd, const QByteArray &bytes);

} // namespace bw
