#pragma once

#include <QtGlobal>

#include <optional>

namespace bw {

// Who is at the other end of a connected Unix-domain socket, as the kernel
// reports it (not as the peer claims).
struct PeerCredentials
{
    qint64 pid = -1; // -1 when the platform does not report it
    qint64 uid = -1;
};

// Nothing when the descriptor is not a Unix-domain socket or the lookup fails.
std::optional<PeerCredentials> peerCredentials(qintptr socketDescriptor);

} // namespace bw
