#pragma once

// One installation at a time: the move into the applications folder and the
// disk-image installer of self-update both replace the installed bundle, so
// each takes the one lease first and gives way while another holds it.

#include <QString>

#include <memory>
#include <optional>

namespace bw {

struct InstallLease
{
    QString owner;
    // The build number the holder installs.
    qint64 version = 0;
    // The file the holder pins against download clean-up; none for a move.
    std::optional<QString> artifact;
    bool released = false;
};

class InstallLeaseRegistry final
{
public:
    // None while another lease is current; else the new current lease.
    std::shared_ptr<InstallLease> acquireInstallLease(std::optional<QString> artifact, const QString &owner,
                                                      qint64 version);
    // Acts once per lease; clears the current lease only when it is this one.
    void releaseInstallLease(const std::shared_ptr<InstallLease> &lease);
    std::shared_ptr<const InstallLease> current() const { return m_current; }
    bool isArtifactPinned(const QString &path) const;

private:
    std::shared_ptr<InstallLease> m_current;
};

// Made on first use and never replaced.
InstallLeaseRegistry &installLeaseRegistry();

} // namespace bw
