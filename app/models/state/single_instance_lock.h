#pragma once

// The single-instance lock's process-wide holder and how a failed lock
// attempt is read. The attempt itself belongs to the shell.

#include "models/records/enums_shell.h"

#include <QString>

#include <exception>
#include <optional>

namespace bw {

// The open lock file, kept for the life of the process once taken.
struct SingleInstanceLockHolder
{
    // The descriptor holding the lock; none until the lock is taken.
    std::optional<int> handle;
};

// Made on first use and never replaced.
SingleInstanceLockHolder &singleInstanceLockHolder();

// Set when the start-up went on without the lock (an environment error rather
// than another copy) and never cleared in the process, even once the lock is
// recovered: a second writer may have shared the data meanwhile, so the
// traffic recorder stays off for the session.
bool lockAuthorityUncertain();
void markLockAuthorityUncertain();

// "Brindlewave.lock": the product's name followed by ".lock".
QString singleInstanceLockFileName();

// Contended when the failure is a file-system error whose operating-system
// code says another process holds the lock (11, 13, 33 or 35 across the
// platforms' codes for "would block", "access denied" and "lock violation");
// error for everything else, a file-system error without a code included.
SingleInstanceLockResult classifyLockFailure(const std::exception &failure);

} // namespace bw
