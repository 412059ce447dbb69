/*
 * Asks the kernel for the pid and uid of a socket's peer: in one lookup on Linux, in two on macOS.
 * Other platforms give no answer.
 */
#include "core/peer_credentials.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#if defined(Q_OS_MACOS)
#include <sys/un.h>
#endif

namespace bw {

std::optional<PeerCredentials> peerCredentials(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return std::nullopt;
    const int fd = int(socketDescriptor);
#if defined(Q_OS_LINUX)
    struct ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return std::nullopt;
    return PeerCredentials{qint64(cred.pid), qint64(cred.uid)};
#elif defined(Q_OS_MACOS)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) != 0)
        return std::nullopt;
    pid_t pid = -1;
    socklen_t len = sizeof(pid);
    // The uid is already known here, so a failed pid lookup leaves the pid at -1 and the result is
    // still returned.
    if (::getsockopt(fd, SOL_LOCAL, LOCAL_PEERPID, &pid, &len) != 0)
        pid = -1;
    return PeerCredentials{qint64(pid), qint64(uid)};
#else
    Q_UNUSED(fd);
    return std::nullopt;
#endif
}

} // namespace bw
