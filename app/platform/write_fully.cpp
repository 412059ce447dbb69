/*
 * Repeats write until all bytes are out or a real error ends it.
 */
#include "platform/write_fully.h"

#include <cerrno>
#include <unistd.h>

namespace bw {

int writeFully(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            // Nothing was written, so the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        left -= n;
    }
    return 0;
}

} // namespace bw
