// Who listens on a loopback port, from Linux's socket tables: the shared
// table parser, a /proc tree of the test's own (a listener and its owning
// process, a table that cannot be read), this process's own listener, and
// the connection kinds with their "vpn" from the interface names.

#include "platform/listening_port_probe.h"
#include "platform/network_connectivity.h"
#include "platform/proc_net_tcp.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace bw {
namespace {

const QByteArray kV4Header =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
// A header alone is a valid table without sockets, and ProcTree uses it that way for tcp6; an
// empty text is refused.
const QByteArray kV6Header = "  sl  local_address                         remote_address                        st "
                             "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

QByteArray v4Row(const char *address, const char *port, const char *state, int inode)
{
    return QByteArray("   0: ") + address + ':' + port + " 00000000:0000 " + state +
           " 00000000:00000000 00:00000000 00000000  1000        0 " + QByteArray::number(inode) +
           " 1 0000000000000000 100 0 0 10 0\n";
}

// An IPv6 address is printed as four 32-bit words, each in host order, so ::1 ends in 01000000 and
// not in 00000001.
QByteArray v6Row(const char *address, const char *port, const char *state, int inode)
{
    return QByteArray("   0: ") + address + ':' + port + " 00000000000000000000000000000000:0000 " + state +
           " 00000000:00000000 00:00000000 00000000  1000        0 " + QByteArray::number(inode) +
           " 1 0000000000000000 100 0 0 10 0\n";
}

TEST(ProcNetTcp, LoopbackAndWildcardListenersOnThePortOnly)
{
    // Port 0x1ED2 is 7890.
    const QByteArray v4 = kV4Header + v4Row("0100007F", "1ED2", "0A", 11) + v4Row("00000000", "1ED2", "0A", 12) +
                          v4Row("0101A8C0", "1ED2", "0A", 13) + v4Row("0100007F", "1ED2", "01", 14) +
                          v4Row("0100007F", "1ED3", "0A", 15);
    // The flag selects the address width: false for IPv4's 8 hex digits, true for IPv6's 32.
    const auto rows = proc_net::parseInetTable(v4, false);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(proc_net::loopbackListeners(*rows, 7890), (QList<uint64_t>{11, 12}))
        << "192.168.1.1, an established socket and another port do not count";

    // Loopback ::1 and the wildcard :: count, while the third row, a link-local fe80 address, does
    // not.
    const QByteArray v6 = kV6Header + v6Row("00000000000000000000000001000000", "1ED2", "0A", 21) +
                          v6Row("00000000000000000000000000000000", "1ED2", "0A", 22) +
                          v6Row("000080FE00000000FF00000001000000", "1ED2", "0A", 23);
    const auto rows6 = proc_net::parseInetTable(v6, true);
    ASSERT_TRUE(rows6.has_value());
    EXPECT_EQ(proc_net::loopbackListeners(*rows6, 7890), (QList<uint64_t>{21, 22}));

    // One bad row fails the whole table even under a good header: a port beyond 16 bits, or an
    // address of the wrong length. The empty optional keeps "cannot be read" apart from an empty
    // list, which means that nobody listens.
    for (const QByteArray &bad : {QByteArray(), QByteArray("garbage\n"), kV4Header + "   0: zz\n",
                                  kV4Header + v4Row("0100007F", "FFFFF", "0A", 1), kV4Header + v6Row("0", "1ED2", "0A", 1)})
        EXPECT_FALSE(proc_net::parseInetTable(bad, false).has_value()) << bad.toStdString();
}

class ProcTree : public ::testing::Test
{
protected:
    // Creates missing parent directories and replaces an existing file, which lets a test swap a
    // good table for a bad one. A failed assertion leaves only this helper, not the calling test.
    void write(const QString &name, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(root.filePath(name)).path());
        QFile f(root.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Mirrors a descriptor entry under /proc, a symbolic link whose target text is "socket:[555]"
    // for inode 555. No such file exists, so the link has to be read, not followed.
    void socketLink(int pid, int fd, int inode)
    {
        QDir().mkpath(root.filePath(QStringLiteral("%1/fd").arg(pid)));
        ASSERT_TRUE(QFile::link(QStringLiteral("socket:[%1]").arg(inode), root.filePath(QStringLiteral("%1/fd/%2").arg(pid).arg(fd))));
    }
    QTemporaryDir root;
};

TEST_F(ProcTree, AListenerNamesItsProcessAndABadTableIsProbeFailed)
{
    using State = ListeningPortAnswer::State;
    // Port 0xBB78 is 47992, and inode 555 is the one that process 4242 holds below.
    write(QStringLiteral("net/tcp"), kV4Header + v4Row("0100007F", "BB78", "0A", 555));
    write(QStringLiteral("net/tcp6"), kV6Header);
    // A process with an unrelated socket, so that the answer 4242 must come from matching the
    // inode and not from taking the first process found.
    socketLink(31, 3, 444);
    socketLink(4242, 7, 555);
    EXPECT_EQ(readProcListeningPort(root.path(), 47992), (ListeningPortAnswer{State::occupied, 4242, std::nullopt}));
    EXPECT_EQ(readProcListeningPort(root.path(), 47993).state, State::free);

    // The IPv4 table still lists the listener on 47992, yet a table that cannot be parsed turns
    // the whole answer into probeFailed.
    write(QStringLiteral("net/tcp6"), "not a table");
    const ListeningPortAnswer bad = readProcListeningPort(root.path(), 47992);
    EXPECT_EQ(bad.state, State::probeFailed);
    EXPECT_EQ(bad.reason, QStringLiteral("unparsable tcp6"));

    QFile::remove(root.filePath(QStringLiteral("net/tcp")));
    EXPECT_EQ(readProcListeningPort(root.path(), 47992).state, State::probeFailed);
}

TEST(ListeningPortProbe, FindsThisProcessListening)
{
    QTcpServer server;
    // Port 0 lets the system pick a free port, which is why the probe is given serverPort().
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // Every process's descriptors are walked: on a loaded machine that can
    // outlast the product's bound, which is not what this checks.
    ProcListeningPortProbe probe(QStringLiteral("/proc"), 60'000);
    // The outer wait is 10 s longer than the probe's own bound, so the probe can report its result
    // before the wait gives up.
    const ListeningPortAnswer answer = test::runTask(probe.probe(server.serverPort()), 70'000);
    EXPECT_EQ(answer.state, ListeningPortAnswer::State::occupied);
    EXPECT_EQ(answer.pid, QCoreApplication::applicationPid());
}

TEST(Connectivity, KindsFromTheMediumAndTheVpnInterfaces)
{
    EXPECT_EQ(connectivityKinds(QStringLiteral("WiFi"), true, {"lo", "wlan0"}), QStringList{"wifi"});
    // The lists are compared in order: the medium comes first and "vpn" after it.
    EXPECT_EQ(connectivityKinds(QStringLiteral("Ethernet"), true, {"eth0", "wg0"}), (QStringList{"ethernet", "vpn"}));
    // An unknown medium becomes "other", and two VPN interfaces still add a single "vpn".
    EXPECT_EQ(connectivityKinds(QStringLiteral("Unknown"), true, {"utun3", "tun0"}), (QStringList{"other", "vpn"}));
    // With the second argument false the medium is dropped, but a VPN interface still counts.
    EXPECT_EQ(connectivityKinds(QStringLiteral("Cellular"), false, {"ppp0"}), QStringList{"vpn"});
    // With nothing to report the result is "none", not an empty list, which fits the check below
    // that kinds() is not empty.
    EXPECT_EQ(connectivityKinds(QStringLiteral("WiFi"), false, {}), QStringList{"none"});
    EXPECT_FALSE(isVpnInterfaceName(QStringLiteral("eth0")));
    // The system's own source answers something on this machine.
    EXPECT_FALSE(connectivitySource().kinds().isEmpty());
}

} // namespace
} // namespace bw
