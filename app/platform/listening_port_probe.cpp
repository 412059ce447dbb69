/*
 * Tells whether a loopback listener holds a TCP port, and which process owns it, from the proc
 * files under a given root. readProcListeningPort gathers the socket inodes of matching listeners
 * from the IPv4 and IPv6 tables, then ownerOf searches the processes' open descriptors for one of
 * them. The probe runs this blocking work in the background under a time limit. A table that
 * cannot be read or parsed, an exception or a timeout is reported as probeFailed rather than as a
 * free port.
 */
#include "platform/listening_port_probe.h"

#include "platform/background.h"
#include "platform/proc_net_tcp.h"
#include "platform/with_timeout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace bw {

namespace {

std::optional<QByteArray> readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// The first process holding one of the inodes as "socket:[inode]".
std::optional<qint64> ownerOf(const QString &procRoot, const QSet<uint64_t> &inodes)
{
    const QStringList pids = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : pids) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        // Skips entries such as "net" or "self", which are not process folders.
        if (!isPid)
            continue;
        const QDir fds(procRoot + QLatin1Char('/') + name + QStringLiteral("/fd"));
        // Socket links point at no real file, and QDir lists such broken links only with the
        // System flag. A folder that cannot be read lists as empty, so its process is passed over.
        for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
            const QString link = target.isEmpty() ? QFile::symLinkTarget(fds.filePath(fd)) : target;
            // Searched for anywhere in the text, because Qt may resolve the link to an absolute
            // path with the descriptor folder in front.
            const qsizetype open = link.indexOf(QStringLiteral("socket:["));
            if (open < 0 || !link.endsWith(QLatin1Char(']')))
                continue;
            bool ok = false;
            // The prefix "socket:[" is 8 characters and the closing bracket one more. For
            // "socket:[345]", open is 0 and the size 12, so mid(8, 3) yields "345".
            const uint64_t inode = link.mid(open + 8, link.size() - open - 9).toULongLong(&ok);
            if (ok && inodes.contains(inode))
                return pid;
        }
    }
    return std::nullopt;
}

} // namespace

ListeningPortAnswer readProcListeningPort(const QString &procRoot, int port)
{
    using State = ListeningPortAnswer::State;
    QSet<uint64_t> inodes;
    for (const auto &[name, v6] : {std::pair{"tcp", false}, std::pair{"tcp6", true}}) {
        const QString path = procRoot + QStringLiteral("/net/") + QLatin1String(name);
        const std::optional<QByteArray> text = readAll(path);
        if (!text) {
            // A system without IPv6 has no tcp6; the IPv4 table still tells.
            if (v6 && !QFile::exists(path))
                continue;
            return {State::probeFailed, std::nullopt, QStringLiteral("unreadable ") + QLatin1String(name)};
        }
        const auto rows = proc_net::parseInetTable(*text, v6);
        if (!rows)
            return {State::probeFailed, std::nullopt, QStringLiteral("unparsable ") + QLatin1String(name)};
        for (uint64_t inode : proc_net::loopbackListeners(*rows, port))
            inodes.insert(inode);
    }
    if (inodes.isEmpty())
        return {State::free, std::nullopt, std::nullopt};
    // The port counts as occupied even when no owner turns up, for instance because another user's
    // descriptors are unreadable.
    return {State::occupied, ownerOf(procRoot, inodes), std::nullopt};
}

QCoro::Task<ListeningPortAnswer> ProcListeningPortProbe::probe(int port)
{
    // Copied so that the job holds no pointer to this probe and does not depend on its lifetime.
    const QString root = m_root;
    auto job = [root, port] {
        try {
            return readProcListeningPort(root, port);
        } catch (...) {
            return ListeningPortAnswer{ListeningPortAnswer::State::probeFailed, std::nullopt,
                                       QStringLiteral("read threw")};
        }
    };
    const std::optional<ListeningPortAnswer> answer = co_await withTimeout(runInBackground(std::move(job)), m_limitMs);
    if (!answer)
        co_return ListeningPortAnswer{ListeningPortAnswer::State::probeFailed, std::nullopt, QStringLiteral("timeout")};
    co_return *answer;
}

ListeningPortProbe &listeningPortProbe()
{
    // Static because the function may return a reference to it.
    static ProcListeningPortProbe probe;
    return installedListeningPortProbe().currentOr(probe);
}

} // namespace bw
