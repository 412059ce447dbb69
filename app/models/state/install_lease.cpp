/*
 * Grants a single lease by keeping one shared pointer: while it is set, further requests get null,
 * and releasing that lease makes room for the next.
 */
#include "models/state/install_lease.h"

namespace bw {

std::shared_ptr<InstallLease> InstallLeaseRegistry::acquireInstallLease(std::optional<QString> artifact,
                                                                        const QString &owner, qint64 version)
{
    if (m_current)
        return nullptr;
    m_current = std::make_shared<InstallLease>(InstallLease{owner, version, std::move(artifact), false});
    return m_current;
}

void InstallLeaseRegistry::releaseInstallLease(const std::shared_ptr<InstallLease> &lease)
{
    // The flag stays on the lease itself, so a holder releasing late or twice cannot clear a
    // successor's lease.
    if (!lease || lease->released)
        return;
    lease->released = true;
    if (m_current == lease)
        m_current.reset();
}

bool InstallLeaseRegistry::isArtifactPinned(const QString &path) const
{
    // Paths are compared as plain text, so another spelling of the same file does not match.
    return m_current && m_current->artifact && *m_current->artifact == path;
}

InstallLeaseRegistry &installLeaseRegistry()
{
    static InstallLeaseRegistry *registry = new InstallLeaseRegistry;
    return *registry;
}

} // namespace bw
