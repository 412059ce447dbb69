#include "process_sockets.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace bw::host {

namespace {

constexpr int kRoomCap = 496;
constexpr int kRoomSlack = 16;
constexpr int kClockEvery = 64;
constexpr int kListCap = 8;
constexpr int kGuiPidCap = 9;
constexpr int kGuiEntryCap = 16;
constexpr int kPathChars = 104;
// Any of these state bits counts a Unix socket as connected.
constexpr uint16_t kConnectedStateMask = 0x783E;

bool sameStart(const std::optional<BsdRecord> &a, const std::optional<BsdRecord> &b)
{
    return a && b && a->startSec == b->startSec && a->startUsec == b->startUsec;
}

QVariantMap inetEntry(const SockRec &r, bool listener)
{
    QVariantMap m{{QStringLiteral("family"), cutChars(r.family, 8)},
                  {QStringLiteral("local_addr"), cutChars(r.laddr, 64)},
                  {QStringLiteral("port"), r.lport},
                  {QStringLiteral("wildcard"), r.wildcard}};
    if (listener)
        m.insert(QStringLiteral("state"), QStringLiteral("LISTEN"));
    return m;
}

} // namespace

QString cutChars(const QString &text, int n)
{
    if (text.size() <= n)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count == n)
            return text.left(finder.position());
    }
    return text;
}

QString handleToken(uint64_t handle)
{
    return QString::number(qulonglong(handle), 16);
}

GuiEnds guiEndsOf(const GuiSockets &gui)
{
    GuiEnds ends;
    for (const QVariant &entry : gui.entries) {
        const QVariantMap m = entry.toMap();
        const QString handle = m.value(QStringLiteral("handle_token")).toString();
        if (!handle.isEmpty() && handle != QLatin1String("0"))
            ends.handles.insert(handle);
        const QString path = m.value(QStringLiteral("local_path")).toString();
        if (!path.isEmpty())
            ends.paths.insert(path);
    }
    return ends;
}

bool holdsAppLink(const QList<SockRec> &records, const GuiEnds &ends, int port)
{
    for (const SockRec &r : records) {
        if (r.kind == kSockKindTcp && r.tcpState == kTcpStateListen && port > 0 && r.lport == port)
            return true;
        if (r.kind != kSockKindUnix || (r.soiState & kConnectedStateMask) == 0)
            continue;
        if (r.unixConnSo != 0 && ends.handles.contains(handleToken(r.unixConnSo)))
            return true;
        if (!r.unixPeer.isEmpty() && ends.paths.contains(cutChars(r.unixPeer, kPathChars)))
            return true;
    }
    return false;
}

SocketRead readSockets(ProcessTable &table, int pid, const BudgetSpent &spent)
{
    SocketRead out;
    int error = 0;
    const int count = table.fdCount(pid, &error);
    if (count < 1) {
        out.status = QStringLiteral("denied");
        out.fdListErrno = error;
        return out;
    }
    const int room = std::min(count + count / 4, kRoomCap) + kRoomSlack;
    bool ok = false;
    const QList<FdEntry> entries = table.fds(pid, room, &ok, &error);
    if (!ok || entries.isEmpty()) {
        out.status = QStringLiteral("denied");
        out.fdListErrno = error;
        return out;
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i % kClockEvery == 0 && spent()) {
            out.status = QStringLiteral("partial");
            return out;
        }
        if (!entries.at(i).socket)
            continue;
        int sockError = 0;
        const auto rec = table.socket(pid, entries.at(i).fd, &sockError);
        if (!rec) {
            ++out.failCount;
            if (out.firstErrno == 0)
                out.firstErrno = sockError;
            continue;
        }
        if (rec->kind == kSockKindUnix || rec->kind == kSockKindIn || rec->kind == kSockKindTcp)
            out.records.append(*rec);
    }
    out.status = (room <= entries.size() || out.failCount > 0) ? QStringLiteral("partial")
                                                               : QStringLiteral("complete");
    return out;
}

void addSocketLists(QVariantMap &candidate, const QList<SockRec> &records)
{
    QVariantList listeners;
    QVariantList udp;
    bool truncated = false;
    for (const SockRec &r : records) {
        if (r.kind == kSockKindTcp && r.tcpState == kTcpStateListen) {
            if (listeners.size() >= kListCap)
                truncated = true;
            else
                listeners.append(inetEntry(r, true));
        } else if (r.kind == kSockKindIn && r.proto == kProtoUdp) {
            if (udp.size() >= kListCap)
                truncated = true;
            else
                udp.append(inetEntry(r, false));
        }
    }
    candidate.insert(QStringLiteral("tcp_listeners"), listeners);
    candidate.insert(QStringLiteral("udp_bindings"), udp);
    candidate.insert(QStringLiteral("listeners_truncated"), truncated);

    QVariantList connected;
    int count = 0;
    bool connectedTruncated = false;
    for (const SockRec &r : records) {
        if (r.kind != kSockKindUnix || (r.soiState & kConnectedStateMask) == 0)
            continue;
        ++count;
        if (connected.size() >= kListCap) {
            connectedTruncated = true;
            continue;
        }
        connected.append(QVariantMap{{QStringLiteral("soi_state_raw"), int(r.soiState)},
                                     {QStringLiteral("conn_token"), handleToken(r.unixConnSo)},
                                     {QStringLiteral("local_path"), cutChars(r.unixLocal, kPathChars)},
                                     {QStringLiteral("peer_path"), cutChars(r.unixPeer, kPathChars)}});
    }
    candidate.insert(QStringLiteral("connected_unix"), connected);
    candidate.insert(QStringLiteral("connected_unix_count"), count);
    candidate.insert(QStringLiteral("connected_unix_truncated"), connectedTruncated);
}

GuiSockets collectGuiSockets(ProcessTable &table, const QList<int> &guiPids, const BudgetSpent &spent)
{
    GuiSockets out;
    const QList<int> pids = guiPids.mid(0, kGuiPidCap);
    out.status = pids.size() < guiPids.size() ? QStringLiteral("partial") : QStringLiteral("complete");
    for (int pid : pids) {
        if (spent()) {
            out.status = QStringLiteral("partial");
            return out;
        }
        int error = 0;
        const auto before = table.bsd(pid, &error);
        const SocketRead read = readSockets(table, pid, spent);
        const auto after = table.bsd(pid, &error);
        if (!sameStart(before, after)) {
            // Gone or replaced while we looked: its sockets belong to nobody we know.
            out.status = QStringLiteral("partial");
            continue;
        }
        if (read.status != QLatin1String("complete"))
            out.status = QStringLiteral("partial");
        for (const SockRec &r : read.records) {
            if (r.kind != kSockKindUnix)
                continue;
            if (out.entries.size() >= kGuiEntryCap) {
                out.status = QStringLiteral("partial");
                break;
            }
            out.entries.append(QVariantMap{{QStringLiteral("pid"), pid},
                                           {QStringLiteral("start_tvsec"), qint64(before->startSec)},
                                           {QStringLiteral("start_tvusec"), qint64(before->startUsec)},
                                           {QStringLiteral("soi_state_raw"), int(r.soiState)},
                                           {QStringLiteral("local_path"), cutChars(r.unixLocal, kPathChars)},
                                           {QStringLiteral("handle_token"), handleToken(r.soiSo)}});
            if (r.soiSo != 0)
                out.anyHandleNonzero = true;
        }
    }
    return out;
}

} // namespace bw::host
