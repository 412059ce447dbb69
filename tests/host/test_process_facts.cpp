#include "process_facts.h"
#include "process_sockets.h"
#include "running_copies.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QUdpSocket>

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

using namespace bw::host;

namespace {

TEST(ProcTextTest, TheStatNameRunsToTheLastParenthesis)
{
    const QByteArray tail = " 12 13 13 0 -1 4194560 1 0 0 0 1 2 0 0 20 0 1 0 98765 1000 10";
    for (const QByteArray &name : {QByteArray("BrindlewaveCore"), QByteArray("a) b"), QByteArray("x) S 1 2 ("),
                                   QByteArray(" spaced  out "), QByteArray()}) {
        SCOPED_TRACE(name.toStdString());
        const auto stat = proc_text::parseStat("4242 (" + name + ") S" + tail);
        ASSERT_TRUE(stat.has_value());
        EXPECT_EQ(stat->comm, name);
        EXPECT_EQ(stat->state, 'S');
        EXPECT_EQ(stat->ppid, 12u);
        EXPECT_EQ(stat->startTicks, 98765u);
    }
    EXPECT_FALSE(proc_text::parseStat("4242 (short) S 1 2").has_value());
    EXPECT_FALSE(proc_text::parseStat("no parentheses").has_value());
}

TEST(ProcTextTest, SocketTableLinesGiveAddressesInNetworkOrder)
{
    const auto listen = proc_text::parseInetLine(
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 4711 1 0", false, true);
    ASSERT_TRUE(listen.has_value());
    EXPECT_EQ(listen->inode, 4711u);
    EXPECT_EQ(listen->rec.laddr, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(listen->rec.lport, 8080);
    EXPECT_EQ(listen->rec.tcpState, kTcpStateListen);
    EXPECT_FALSE(listen->rec.wildcard);

    const auto any = proc_text::parseInetLine(
        "   1: 00000000:0035 00000000:0000 07 00000000:00000000 00:00000000 00000000 0 0 99 2", false, false);
    ASSERT_TRUE(any.has_value());
    EXPECT_EQ(any->rec.laddr, QStringLiteral("0.0.0.0"));
    EXPECT_TRUE(any->rec.wildcard);
    EXPECT_EQ(any->rec.kind, kSockKindIn);
    EXPECT_EQ(any->rec.proto, kProtoUdp);

    const auto v6 = proc_text::parseInetLine("   2: 00000000000000000000000001000000:1F90 "
                                             "00000000000000000000000000000000:0000 01 0:0 0:0 0 0 0 77 1",
                                             true, true);
    ASSERT_TRUE(v6.has_value());
    EXPECT_EQ(v6->rec.laddr, QStringLiteral("[v6]"));
    EXPECT_FALSE(v6->rec.wildcard);
    EXPECT_NE(v6->rec.tcpState, kTcpStateListen);
    EXPECT_EQ(v6->rec.soiState, kSoiConnected);

    const auto unix = proc_text::parseUnixLine("0000000000000000: 00000003 00000000 00000000 0001 03 31337 /tmp/a b.sock");
    ASSERT_TRUE(unix.has_value());
    EXPECT_EQ(unix->inode, 31337u);
    EXPECT_EQ(unix->state, 3);
    EXPECT_EQ(unix->path, QStringLiteral("/tmp/a b.sock"));
    EXPECT_EQ(proc_text::socketInode("socket:[31337]"), 31337u);
    EXPECT_FALSE(proc_text::socketInode("pipe:[31337]").has_value());
}

TEST(LinuxProcessTableTest, ReadsThisProcessAndItsSocketsAndTellsAGoneOne)
{
    LinuxProcessTable table;
    const int self = int(::getpid());
    EXPECT_EQ(table.path(self).path, QCoreApplication::applicationFilePath());
    int error = 0;
    const auto rec = table.bsd(self, &error);
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->ruid, ::getuid());
    EXPECT_EQ(rec->ppid, uint32_t(::getppid()));
    EXPECT_EQ(rec->status, 2u);
    // Within a clock tick of what the registry's start-time reader sees.
    const auto ticks = processStartTime(self);
    ASSERT_TRUE(ticks.has_value());
    const long hz = ::sysconf(_SC_CLK_TCK);
    EXPECT_EQ(rec->startUsec, (*ticks % uint64_t(hz)) * 1000000 / uint64_t(hz));

    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(table.bsd(child, &error).has_value());
    EXPECT_EQ(error, ESRCH);
    EXPECT_EQ(table.path(child).error, ESRCH);

    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::Any, 0));
    QUdpSocket udp;
    ASSERT_TRUE(udp.bind(QHostAddress::LocalHost, 0));
    QLocalServer server;
    ASSERT_TRUE(server.listen(QStringLiteral("bw-facts-%1").arg(self)));
    QLocalSocket client;
    client.connectToServer(server.fullServerName());
    ASSERT_TRUE(client.waitForConnected(2000));
    ASSERT_TRUE(server.waitForNewConnection(2000));
    QLocalSocket *accepted = server.nextPendingConnection();

    const SocketRead read = readSockets(table, self, [] { return false; });
    EXPECT_EQ(read.status, QStringLiteral("complete"));
    bool sawListener = false;
    bool sawUdp = false;
    QHash<uint64_t, uint64_t> peerOf;
    for (const SockRec &r : read.records) {
        if (r.kind == kSockKindTcp && r.lport == listener.serverPort()) {
            sawListener = r.tcpState == kTcpStateListen && r.wildcard;
        }
        if (r.kind == kSockKindIn && r.lport == udp.localPort())
            sawUdp = r.laddr == QStringLiteral("127.0.0.1");
        if (r.kind == kSockKindUnix && r.soiState == kSoiConnected)
            peerOf.insert(r.soiSo, r.unixConnSo);
    }
    EXPECT_TRUE(sawListener);
    EXPECT_TRUE(sawUdp);
    // The two ends of the connection name each other.
    bool paired = false;
    for (auto it = peerOf.cbegin(); it != peerOf.cend(); ++it)
        paired = paired || (it.value() != 0 && peerOf.value(it.value()) == it.key());
    EXPECT_TRUE(paired);
    delete accepted;
}

} // namespace
