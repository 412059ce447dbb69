#include "process_facts.h"

#include "platform/proc_net_tcp.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace bw::host {

namespace proc_text {

namespace {

std::optional<uint64_t> toU64(const QByteArray &field, int base = 10)
{
    bool ok = false;
    const qulonglong v = field.toULongLong(&ok, base);
    return ok ? std::optional<uint64_t>(v) : std::nullopt;
}

// Linux's TCP states as the macOS numbering the reply uses.
int macTcpState(int linuxState)
{
    switch (linuxState) {
    case 0x01: return 4;  // established
    case 0x02: return 2;  // syn sent
    case 0x03: return 3;  // syn received
    case 0x04: return 6;  // fin wait 1
    case 0x05: return 9;  // fin wait 2
    case 0x06: return 10; // time wait
    case 0x07: return 0;  // closed
    case 0x08: return 5;  // close wait
    case 0x09: return 8;  // last ack
    case 0x0A: return kTcpStateListen;
    case 0x0B: return 7;  // closing
    default: return -1;
    }
}

} // namespace

std::optional<StatFields> parseStat(const QByteArray &text)
{
    const qsizetype open = text.indexOf('(');
    const qsizetype close = text.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    StatFields f;
    f.comm = text.mid(open + 1, close - open - 1);
    const QList<QByteArray> rest = text.mid(close + 1).simplified().split(' ');
    // After the name: state, ppid, ... and the start ticks at index 19.
    if (rest.size() < 20 || rest.at(0).size() != 1)
        return std::nullopt;
    f.state = rest.at(0).at(0);
    const auto ppid = toU64(rest.at(1));
    const auto start = toU64(rest.at(19));
    if (!ppid || !start || *ppid > UINT32_MAX)
        return std::nullopt;
    f.ppid = uint32_t(*ppid);
    f.startTicks = *start;
    return f;
}

std::optional<std::pair<uint32_t, uint32_t>> parseStatusUids(const QByteArray &text)
{
    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> f = line.mid(4).simplified().split(' ');
        if (f.size() < 2)
            return std::nullopt;
        const auto real = toU64(f.at(0));
        const auto eff = toU64(f.at(1));
        if (!real || !eff || *real > UINT32_MAX || *eff > UINT32_MAX)
            return std::nullopt;
        return std::make_pair(uint32_t(*real), uint32_t(*eff));
    }
    return std::nullopt;
}

std::optional<uint64_t> parseBootTime(const QByteArray &text)
{
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith("btime "))
            return toU64(line.mid(6).trimmed());
    return std::nullopt;
}

uint32_t statusOfState(char state)
{
    // The macOS process states: idle 1, run 2, sleep 3, stopped 4, zombie 5.
    switch (state) {
    case 'R': return 2;
    case 'S':
    case 'D':
    case 'I':
    case 'W':
    case 'P': return 3;
    case 'T':
    case 't': return 4;
    case 'Z':
    case 'X':
    case 'x': return 5;
    default: return 1;
    }
}

std::optional<InetLine> parseInetLine(const QByteArray &line, bool v6, bool tcp)
{
    const std::optional<proc_net::InetRow> row = proc_net::parseInetRow(line, v6);
    if (!row)
        return std::nullopt;
    InetLine out;
    out.inode = row->inode;
    SockRec &r = out.rec;
    r.soiSo = row->inode;
    r.lport = row->port;
    r.proto = tcp ? kProtoTcp : kProtoUdp;
    r.kind = tcp ? kSockKindTcp : kSockKindIn;
    r.tcpState = tcp ? macTcpState(row->state) : -1;
    if (tcp && row->state == 0x01)
        r.soiState = kSoiConnected;
    r.wildcard = row->isWildcard();
    if (!v6) {
        r.family = QStringLiteral("v4");
        r.laddr = fmtV4(row->v4Word);
    } else {
        r.family = QStringLiteral("v6");
        r.laddr = QStringLiteral("[v6]");
    }
    return out;
}

std::optional<UnixLine> parseUnixLine(const QByteArray &line)
{
    // "Num RefCount Protocol Flags Type St Inode [Path]"
    const QByteArray s = line.trimmed();
    QList<QByteArray> f = s.split(' ');
    f.removeAll(QByteArray());
    if (f.size() < 7 || !f.at(0).endsWith(':'))
        return std::nullopt;
    const auto state = toU64(f.at(5), 16);
    const auto inode = toU64(f.at(6));
    if (!state || *state > 0xFF || !inode)
        return std::nullopt;
    UnixLine out;
    out.state = int(*state);
    out.inode = *inode;
    if (f.size() > 7) {
        // The path is the rest of the line, blanks and all.
        qsizetype at = 0;
        for (int i = 0; i < 7; ++i) {
            at = s.indexOf(f.at(i), at) + f.at(i).size();
        }
        out.path = QString::fromUtf8(s.mid(at).trimmed());
    }
    return out;
}

std::optional<uint64_t> socketInode(const QByteArray &link)
{
    if (!link.startsWith("socket:[") || !link.endsWith(']'))
        return std::nullopt;
    return toU64(link.mid(8, link.size() - 9));
}

QString fmtV4(uint32_t memoryOrder)
{
    unsigned char b[4];
    std::memcpy(b, &memoryOrder, 4);
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

QString cstrN(const char *bytes, qsizetype n)
{
    qsizetype len = 0;
    while (len < n && bytes[len] != '\0')
        ++len;
    return QString::fromUtf8(bytes, len);
}

UnixDiagReply parseUnixDiagReply(const QByteArray &reply)
{
    UnixDiagReply out;
    // The messages are walked in a copy aligned as the macros expect.
    QByteArray bytes(reply.constData(), reply.size());
    unsigned left = unsigned(bytes.size());
    auto *h = reinterpret_cast<nlmsghdr *>(bytes.data());
    for (; NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type == NLMSG_DONE) {
            out.ended = true;
            return out;
        }
        if (h->nlmsg_type == NLMSG_ERROR || h->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) {
            out.failed = true;
            return out;
        }
        unix_diag_msg m{};
        std::memcpy(&m, NLMSG_DATA(h), sizeof(m));
        UnixDiagEntry entry;
        entry.inode = m.udiag_ino;
        entry.state = m.udiag_state;
        int alen = int(h->nlmsg_len) - int(NLMSG_LENGTH(sizeof(m)));
        const auto *first = reinterpret_cast<const rtattr *>(static_cast<const char *>(NLMSG_DATA(h)) + NLMSG_ALIGN(sizeof(m)));
        for (const rtattr *a = first; RTA_OK(a, alen); a = RTA_NEXT(a, alen)) {
            if (a->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(a) >= sizeof(uint32_t)) {
                uint32_t peer = 0;
                std::memcpy(&peer, RTA_DATA(a), sizeof(peer));
                entry.peer = peer;
            } else if (a->rta_type == UNIX_DIAG_VFS && RTA_PAYLOAD(a) >= sizeof(unix_diag_vfs)) {
                unix_diag_vfs vfs{};
                std::memcpy(&vfs, RTA_DATA(a), sizeof(vfs));
                // The kernel gives the device in its own form, 12 bits of
                // major above 20 of minor; stat gives the C library's.
                entry.file = SocketFile{uint64_t(makedev(vfs.udiag_vfs_dev >> 20, vfs.udiag_vfs_dev & 0xFFFFFu)),
                                        vfs.udiag_vfs_ino};
            }
        }
        out.entries.append(entry);
    }
    // What is left is no whole message: a reply the kernel would not send.
    if (left != 0)
        out.failed = true;
    return out;
}

} // namespace proc_text

namespace {

QByteArray readSmall(const QString &path, int *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = errno != 0 ? errno : EACCES;
        return {};
    }
    *error = 0;
    return file.readAll();
}

// A /proc entry that vanished means the process is gone.
int goneAsSrch(int error)
{
    return error == ENOENT ? ESRCH : error;
}

std::optional<QByteArray> readLink(const QString &path, int *error)
{
    QByteArray buf(4096, '\0');
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf.data(), buf.size());
    if (n < 1) {
        *error = goneAsSrch(errno);
        return std::nullopt;
    }
    *error = 0;
    buf.truncate(n);
    return buf;
}

struct UnixDiagDump
{
    QList<proc_text::UnixDiagEntry> entries;
    // The kernel's last message came: no socket is missing.
    bool complete = false;
};

// Every Unix socket of the kernel's socket diagnostics with the parts `show`
// asks for, as far as the dump got; nothing where that interface is not there.
UnixDiagDump unixDiagDump(uint32_t show)
{
    UnixDiagDump dump;
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return dump;
    struct
    {
        nlmsghdr nlh;
        unix_diag_req req;
    } msg{};
    msg.nlh.nlmsg_len = sizeof(msg);
    msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    msg.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    msg.req.sdiag_family = AF_UNIX;
    msg.req.udiag_states = ~0u;
    msg.req.udiag_show = show;
    sockaddr_nl nladdr{};
    nladdr.nl_family = AF_NETLINK;
    if (::sendto(fd, &msg, sizeof(msg), 0, reinterpret_cast<sockaddr *>(&nladdr), sizeof(nladdr)) < 0) {
        ::close(fd);
        return dump;
    }
    QByteArray buf(32768, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::recv(fd, buf.data(), size_t(buf.size()), 0);
        if (n <= 0)
            break;
        proc_text::UnixDiagReply reply = proc_text::parseUnixDiagReply(QByteArray::fromRawData(buf.constData(), n));
        dump.entries.append(std::move(reply.entries));
        if (reply.failed)
            break;
        if (reply.ended) {
            dump.complete = true;
            break;
        }
    }
    ::close(fd);
    return dump;
}

// The peer of every Unix socket; an empty map where that is not known.
QHash<uint64_t, uint64_t> unixPeers()
{
    QHash<uint64_t, uint64_t> peers;
    for (const proc_text::UnixDiagEntry &e : unixDiagDump(UDIAG_SHOW_PEER).entries)
        if (e.peer)
            peers.insert(e.inode, *e.peer);
    return peers;
}

} // namespace

struct LinuxProcessTable::Tables
{
    QHash<uint64_t, SockRec> byInode;
    uint64_t bootTime = 0;
    long ticks = 100;
};

LinuxProcessTable::LinuxProcessTable(QString procRoot) : m_root(std::move(procRoot))
{
    m_tables = std::make_shared<Tables>();
    int error = 0;
    m_tables->bootTime = proc_text::parseBootTime(readSmall(m_root + QStringLiteral("/stat"), &error)).value_or(0);
    const long hz = ::sysconf(_SC_CLK_TCK);
    m_tables->ticks = hz > 0 ? hz : 100;
}

QList<int> LinuxProcessTable::listPids(int room, int *total, int *error)
{
    QList<int> pids;
    QDir dir(m_root);
    if (!dir.exists()) {
        *total = 0;
        *error = ENOENT;
        return pids;
    }
    *error = 0;
    int seen = 0;
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort)) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        if (!ok || pid <= 0)
            continue;
        ++seen;
        if (pids.size() < room)
            pids.append(pid);
    }
    *total = seen;
    return pids;
}

PathRead LinuxProcessTable::path(int pid)
{
    PathRead out;
    const auto link = readLink(QStringLiteral("%1/%2/exe").arg(m_root).arg(pid), &out.error);
    if (link)
        out.path = proc_text::cstrN(link->constData(), link->size());
    // A kernel thread has no executable but is there all the same.
    else if (out.error == ESRCH && QFile::exists(QStringLiteral("%1/%2/stat").arg(m_root).arg(pid)))
        out.error = ENOENT;
    return out;
}

std::optional<BsdRecord> LinuxProcessTable::bsd(int pid, int *error)
{
    const QString base = QStringLiteral("%1/%2/").arg(m_root).arg(pid);
    const QByteArray statText = readSmall(base + QStringLiteral("stat"), error);
    if (*error != 0) {
        *error = goneAsSrch(*error);
        return std::nullopt;
    }
    const QByteArray statusText = readSmall(base + QStringLiteral("status"), error);
    if (*error != 0) {
        *error = goneAsSrch(*error);
        return std::nullopt;
    }
    const auto stat = proc_text::parseStat(statText);
    const auto uids = proc_text::parseStatusUids(statusText);
    if (!stat || !uids) {
        *error = EINVAL;
        return std::nullopt;
    }
    BsdRecord r;
    r.ruid = uids->first;
    r.uid = uids->second;
    r.ppid = stat->ppid;
    r.status = proc_text::statusOfState(stat->state);
    const auto hz = uint64_t(m_tables->ticks);
    r.startSec = m_tables->bootTime + stat->startTicks / hz;
    r.startUsec = (stat->startTicks % hz) * 1000000 / hz;
    r.comm = stat->comm.left(16);
    *error = 0;
    return r;
}

int LinuxProcessTable::fdCount(int pid, int *error)
{
    QDir dir(QStringLiteral("%1/%2/fd").arg(m_root).arg(pid));
    if (!dir.isReadable()) {
        *error = QDir(QStringLiteral("%1/%2").arg(m_root).arg(pid)).exists() ? EACCES : ESRCH;
        return 0;
    }
    // A fresh look at the socket tables for each process read.
    loadSockets();
    *error = 0;
    return int(dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort).size());
}

QList<FdEntry> LinuxProcessTable::fds(int pid, int room, bool *ok, int *error)
{
    QList<FdEntry> out;
    const QString folder = QStringLiteral("%1/%2/fd").arg(m_root).arg(pid);
    QDir dir(folder);
    if (!dir.isReadable()) {
        *ok = false;
        *error = QDir(QStringLiteral("%1/%2").arg(m_root).arg(pid)).exists() ? EACCES : ESRCH;
        return out;
    }
    *ok = true;
    *error = 0;
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort)) {
        if (out.size() >= room)
            break;
        bool num = false;
        const int fd = name.toInt(&num);
        if (!num)
            continue;
        int linkError = 0;
        const auto link = readLink(folder + QLatin1Char('/') + name, &linkError);
        out.append({fd, link && link->startsWith("socket:[")});
    }
    return out;
}

std::optional<SockRec> LinuxProcessTable::socket(int pid, int fd, int *error)
{
    const auto link = readLink(QStringLiteral("%1/%2/fd/%3").arg(m_root).arg(pid).arg(fd), error);
    if (!link)
        return std::nullopt;
    const auto inode = proc_text::socketInode(*link);
    if (!inode) {
        *error = EBADF;
        return std::nullopt;
    }
    const auto it = m_tables->byInode.constFind(*inode);
    if (it == m_tables->byInode.cend()) {
        // A socket of a family the tables do not show (netlink, packet...).
        SockRec other;
        other.soiSo = *inode;
        return other;
    }
    *error = 0;
    return *it;
}

void LinuxProcessTable::loadSockets()
{
    QHash<uint64_t, SockRec> table;
    struct Source
    {
        const char *name;
        bool v6;
        bool tcp;
    };
    static const Source sources[] = {
        {"tcp", false, true}, {"tcp6", true, true}, {"udp", false, false}, {"udp6", true, false}};
    int error = 0;
    for (const Source &s : sources) {
        const QList<QByteArray> lines =
            readSmall(m_root + QStringLiteral("/net/") + QLatin1String(s.name), &error).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (const auto line = proc_text::parseInetLine(lines.at(i), s.v6, s.tcp))
                table.insert(line->inode, line->rec);
    }
    const QHash<uint64_t, uint64_t> peers = unixPeers();
    QHash<uint64_t, QString> unixPaths;
    QList<proc_text::UnixLine> unixLines;
    const QList<QByteArray> lines = readSmall(m_root + QStringLiteral("/net/unix"), &error).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (const auto line = proc_text::parseUnixLine(lines.at(i))) {
            unixLines.append(*line);
            unixPaths.insert(line->inode, line->path);
        }
    for (const proc_text::UnixLine &u : unixLines) {
        SockRec r;
        r.kind = kSockKindUnix;
        r.soiSo = u.inode;
        r.unixLocal = u.path;
        r.unixConnSo = peers.value(u.inode, 0);
        if (r.unixConnSo != 0)
            r.unixPeer = unixPaths.value(r.unixConnSo);
        // The socket states 2 to 4: connecting, connected, disconnecting.
        switch (u.state) {
        case 2: r.soiState = kSoiConnecting; break;
        case 3: r.soiState = kSoiConnected; break;
        case 4: r.soiState = kSoiDisconnecting; break;
        default: break;
        }
        table.insert(u.inode, r);
    }
    m_tables->byInode = std::move(table);
}

std::optional<QList<SocketFile>> boundUnixSocketFiles()
{
    // A socket missing from a dump that broke off would count as unbound.
    const UnixDiagDump dump = unixDiagDump(UDIAG_SHOW_VFS);
    if (!dump.complete)
        return std::nullopt;
    QList<SocketFile> files;
    for (const proc_text::UnixDiagEntry &e : dump.entries)
        if (e.file)
            files.append(*e.file);
    return files;
}

} // namespace bw::host
