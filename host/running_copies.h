#pragma once

#include "process_facts.h"

#include <QList>
#include <QString>

#include <optional>

namespace bw::host {

// One running copy of the program as it recorded itself at start.
struct RunningCopy
{
    qint64 pid = 0;
    // The kernel's start time of the process, which tells a reused pid apart.
    quint64 startTime = 0;
    // Standardised bundle folder the copy runs from.
    QString bundlePath;
    std::optional<QString> identifier;
};

// When a live process started, in clock ticks since boot; none when it is gone.
std::optional<quint64> processStartTime(qint64 pid);

// The copies running for this user, kept as one small file per process in the
// private runtime folder beside the reopen sockets, since there is no system
// list of running applications to ask.
class RunningCopyRegistry final
{
public:
    // folder: the private runtime folder (made by the reopen listener's rules);
    // empty: no registry, nothing is recorded or found.
    explicit RunningCopyRegistry(QString folder);

    const QString &folder() const { return m_folder; }

    // Records this process; false when the record could not be written.
    bool recordSelf(const QString &bundlePath, const std::optional<QString> &identifier) const;
    // Removes this process's record.
    void removeSelf() const;

    // Every other live copy, oldest first. Records of dead processes and of
    // pids now held by another process are deleted on the way.
    QList<RunningCopy> others() const;

private:
    QString recordPath(qint64 pid) const;

    QString m_folder;
};

// Clears what runs that ended without their own clean-up (a kill, a crash)
// left in the runtime folder: the records of processes that no longer run,
// the reopen sockets of such processes, and socket files no process holds
// bound, so nothing can answer on them (the core links of those runs).
// A socket file is known by its device and inode, never by the name it was
// bound under: a listener made private binds under a passing name and is
// then renamed into place. boundFiles: every bound socket file; when that
// could not be read only the reopen sockets of dead pids go.
void sweepStaleRuntimeFiles(const QString &folder, const std::optional<QList<SocketFile>> &boundFiles);
// The same with this machine's bound sockets.
void sweepStaleRuntimeFiles(const QString &folder);

} // namespace bw::host
