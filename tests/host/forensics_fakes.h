/*
 * Serves process, descriptor and socket facts from a map the test fills, and a fixed signing
 * answer, so that a probe runs against a made-up machine. Tests build entries with add() and
 * give() and may edit them while a scan runs. Each table read first goes through call(), so an
 * onCall hook can move a clock or record the order of reads before the answer is worked out.
 * Failures come back as errno values in the out parameters, nothing is thrown.
 */
#pragma once

#include "code_signing.h"
#include "process_facts.h"

#include <QHash>
#include <QMap>

#include <cerrno>
#include <functional>

namespace bw::host::test {

// One process as the fake table serves it.
struct FakeProcess
{
    QString path;
    // Served only while `path` is empty; a process with a path reads with error 0.
    int pathError = EACCES;
    BsdRecord bsd;
    // After this many identity reads the process is gone; -1: never.
    int bsdReadsLeft = -1;
    // A descriptor listed here without an entry in `sockets` is how a test makes one whose details
    // fail with EBADF.
    QList<FdEntry> fds;
    QHash<int, SockRec> sockets;
    // Non-zero makes fdCount() fail with this errno; fds() does not look at it.
    int fdListError = 0;
    // What the descriptor count says; -1: the real number.
    int reportedFdCount = -1;
};

// A process table the test writes; onCall sees every read before it answers.
class FakeProcessTable final : public ProcessTable
{
public:
    // Sorted by pid, so without `order` a walk meets the processes in ascending order.
    QMap<int, FakeProcess> processes;
    // The order the list gives; empty: the map's order.
    QList<int> order;
    // The list grows by this many between the size and the read.
    int growBy = 0;
    std::function<void(const char *call, int pid)> onCall;

    // On a pid already present this resets the path and identity fields but keeps its descriptors,
    // sockets and bsdReadsLeft, so remove the entry first for a fresh start.
    FakeProcess &add(int pid, const QString &path = QString())
    {
        FakeProcess &p = processes[pid];
        p.path = path;
        p.pathError = path.isEmpty() ? EACCES : 0;
        p.bsd.startSec = 1000 + uint64_t(pid);
        p.bsd.ruid = 501;
        p.bsd.uid = 501;
        p.bsd.ppid = 1;
        p.bsd.status = 2;
        // The last path component cut to 16 bytes: "/usr/bin/other" gives "other". A path without
        // a slash is used whole, since lastIndexOf() returns -1 and the cut starts at 0.
        p.bsd.comm = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toUtf8().left(16);
        return p;
    }

    static SockRec listener(int port)
    {
        SockRec r;
        r.kind = kSockKindTcp;
        r.proto = kProtoTcp;
        r.tcpState = kTcpStateListen;
        r.family = QStringLiteral("v4");
        r.laddr = QStringLiteral("127.0.0.1");
        r.lport = port;
        return r;
    }
    static SockRec unixSocket(uint64_t handle, uint16_t state, uint64_t peer = 0)
    {
        SockRec r;
        r.kind = kSockKindUnix;
        r.soiSo = handle;
        r.soiState = state;
        r.unixConnSo = peer;
        return r;
    }
    static void give(FakeProcess &p, const SockRec &r)
    {
        // Numbers start at 3 and follow the list's size, so a second socket gets 4.
        const int fd = int(p.fds.size()) + 3;
        p.fds.append({fd, true});
        p.sockets.insert(fd, r);
    }

    QList<int> listPids(int room, int *total, int *error) override
    {
        call("list", 0);
        *error = 0;
        QList<int> all = order.isEmpty() ? processes.keys() : order;
        // A sizing call with room 0 sees the list before it grows; a call with room sees it after.
        // One process and growBy 100 give a total of 1, then 101.
        if (room > 0)
            for (int i = 0; i < growBy; ++i)
                all.append(100000 + i);
        *total = int(all.size());
        return all.mid(0, room);
    }
    PathRead path(int pid) override
    {
        call("path", pid);
        const auto it = processes.constFind(pid);
        if (it == processes.cend())
            return {QString(), ESRCH};
        return {it->path, it->path.isEmpty() ? it->pathError : 0};
    }
    std::optional<BsdRecord> bsd(int pid, int *error) override
    {
        call("bsd", pid);
        auto it = processes.find(pid);
        // With bsdReadsLeft 1 the first read answers and lowers it to 0, and the next one fails. A
        // negative value is never lowered.
        if (it == processes.end() || it->bsdReadsLeft == 0) {
            *error = ESRCH;
            return std::nullopt;
        }
        if (it->bsdReadsLeft > 0)
            --it->bsdReadsLeft;
        *error = 0;
        return it->bsd;
    }
    int fdCount(int pid, int *error) override
    {
        call("fdCount", pid);
        const auto it = processes.constFind(pid);
        if (it == processes.cend() || it->fdListError != 0) {
            *error = it == processes.cend() ? ESRCH : it->fdListError;
            return 0;
        }
        return it->reportedFdCount >= 0 ? it->reportedFdCount : int(it->fds.size());
    }
    QList<FdEntry> fds(int pid, int room, bool *ok, int *error) override
    {
        call("fds", pid);
        *ok = processes.contains(pid);
        *error = *ok ? 0 : ESRCH;
        // An unknown pid yields a default entry here, hence an empty list.
        return processes.value(pid).fds.mid(0, room);
    }
    std::optional<SockRec> socket(int pid, int fd, int *error) override
    {
        call("socket", pid);
        const auto it = processes.constFind(pid);
        if (it == processes.cend() || !it->sockets.contains(fd)) {
            *error = EBADF;
            return std::nullopt;
        }
        return it->sockets.value(fd);
    }

private:
    void call(const char *what, int pid)
    {
        if (onCall)
            onCall(what, pid);
    }
};

// Gives the same identity for any pid; `calls` lets a test prove that signing was skipped.
class FakeSigning final : public CodeSigning
{
public:
    SigningIdentity result{QStringLiteral("ok"), QStringLiteral("TEAM1"), QStringLiteral("core"),
                           QStringLiteral("0a")};
    int calls = 0;
    SigningIdentity staticSigning(int) override
    {
        ++calls;
        return result;
    }
};

} // namespace bw::host::test
