/*
 * Drives the forensics channel end to end on Linux: the real process table, the signing class
 * pointed at the test tool folder, and a real child process in the part of the core. Calls go
 * through an in-process messenger and are waited for on the event loop. The test process itself
 * plays the GUI, so the Unix socket it holds to the child is what the probe should pair. Beside
 * the full scan, the tests pin down the busy reply, the argument limits and the answer to an
 * unknown method.
 */
#include "core_forensics_channel.h"
#include "forensics_fakes.h"
#include "host_test_support.h"
#include "in_process_messenger.h"
#include "support/build_paths.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace bw;
using namespace bw::host;

namespace {

const QString kChannel = QString::fromLatin1(kCoreForensicsChannel);
const QString kCoreName = QStringLiteral("BrindlewaveCore");

// An invalid QVariant leaves its key out altogether, which is different from sending a wrong
// value; the "no port" case relies on it.
QVariantMap probeArgs(const QVariant &port, const QVariant &names)
{
    QVariantMap args;
    if (port.isValid())
        args.insert(QStringLiteral("port"), port);
    if (names.isValid())
        args.insert(QStringLiteral("accepted_core_basenames"), names);
    return args;
}

// The stand-in core, connected to this process and listening on its mixed port.
class ConnectedCore
{
public:
    // Returns true only once the core has connected back and confirmed that its listener is up, so
    // a probe started afterwards finds both the TCP listener and the Unix link. On false the
    // destructor still cleans up whatever was started.
    bool start(const QString &folder)
    {
        // Binding port 0 lets the system choose a free port. The server must be closed again
        // before the core starts, or the core could not bind that port itself.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        port = probe.serverPort();
        probe.close();
        QFile config(folder + QStringLiteral("/config.yaml"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write("mixed-port: " + QByteArray::number(port) + "\n");
        // Closing writes out the buffered text before the core can read the file.
        config.close();

        const QString name = folder + QStringLiteral("/core.sock");
        // The server has to listen before the child starts, because the child gets this name as
        // its argument and connects to it.
        if (!server.listen(name))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BRINDLEWAVE_CORE_HOME"), folder);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A core of a name no other run on this machine uses: the probe keeps
        // only the first four processes of the accepted names.
        program = folder + QLatin1Char('/') + uniqueName;
        // The copy gets its owner's execute bit explicitly, since it must be startable whatever
        // the source file's permissions were.
        if (!QFile::copy(bw::test::coreProgram(), program)
            || !QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        process.start(program, {name});
        // A started process is not yet a connected one, so this waits first for the launch and
        // then for the connection to arrive.
        if (!process.waitForStarted() || !bw::test::waitUntil([&] { return server.hasPendingConnections(); }))
            return false;
        // The server stays the owner of this socket; it must not be deleted here and is valid only
        // as long as `server`.
        link = server.nextPendingConnection();
        // One JSON request per line. The configuration goes first, as the listener takes its port
        // from it.
        link->write("{\"method\":\"setupConfig\",\"data\":\"{}\",\"id\":\"1\"}\n"
                    "{\"method\":\"startListener\",\"data\":null,\"id\":\"2\"}\n");
        QByteArray seen;
        // A reply may arrive in pieces, so the bytes are gathered until the second id shows up.
        // Only then is the text checked for a true result, so a refused listener fails at once and
        // not by timeout.
        return bw::test::waitUntil([&] {
            seen += link->readAll();
            return seen.contains("\"id\":\"2\"");
        }) && seen.contains("\"data\":true,\"id\":\"2\"");
    }
    // The wait after the kill reaps the child, so the next test does not meet it in the process
    // table and QProcess is not destroyed while it runs.
    ~ConnectedCore()
    {
        process.kill();
        process.waitForFinished();
    }

    // Process id 4321 gives "BwCore4321". The name doubles as the file name of the copy, and so as
    // the accepted name and the expected signing identifier.
    const QString uniqueName = QStringLiteral("BwCore%1").arg(::getpid());
    QString program;
    quint16 port = 0;
    QLocalServer server;
    QLocalSocket *link = nullptr;
    QProcess process;
};

// Wires the channel with real parts, so these tests depend on the machine's process table and must
// tolerate processes they did not start.
class CoreForensicsChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_state.isValid());
        // Set for this fixture only; TearDown() unsets it so that later tests in the same binary
        // do not inherit a folder that is gone.
        qputenv("MACOS_FAKE_DIR", m_state.path().toLocal8Bit());
        auto table = std::make_shared<LinuxProcessTable>();
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        CoreForensicsDeps deps;
        deps.table = table;
        // Signing and probe look at the same table, so a pid means the same process to both.
        deps.signing = std::make_shared<CodesignToolSigning>(*table, bw::test::macosToolDir());
        // Nanoseconds to fractional milliseconds: 2500000 becomes 2.5.
        deps.now = [clock] { return double(clock->nsecsElapsed()) / 1e6; };
        deps.ownPid = int(::getpid());
        // Names this process as the only GUI, since it holds the other end of the core's link.
        deps.guiPids = [] { return QList<int>{int(::getpid())}; };
        m_messenger.setHandler(kChannel,
                               CoreForensicsChannel::handler(std::make_shared<CoreForensicsChannel>(std::move(deps))));
    }
    void TearDown() override { qunsetenv("MACOS_FAKE_DIR"); }

    // Expects a success reply even for refused arguments: the channel reports "bad_args" and
    // "busy" in the map's status, not as a channel error. Without a reply the result is an empty
    // map, so later checks fail without a crash.
    QVariantMap call(const QVariant &args, const QString &method = QStringLiteral("probe"))
    {
        const auto reply = host::test::callAndWait(m_messenger, kChannel, method, args);
        EXPECT_TRUE(reply && reply->kind == MethodReply::Kind::success);
        return reply ? reply->value.toMap() : QVariantMap();
    }

    QTemporaryDir m_state;
    InProcessMessenger m_messenger;
};

// The complete path: start a core, probe for it, and check its identity, listener, signing and
// socket pairing against facts the test knows by itself.
TEST_F(CoreForensicsChannelTest, TheConnectedCoreIsFoundWithItsListenerSigningAndPeer)
{
    QTemporaryDir home;
    ConnectedCore core;
    ASSERT_TRUE(core.start(home.path()));
    const int corePid = int(core.process.processId());

    const QVariantMap reply = call(probeArgs(core.port, QStringList{core.uniqueName}));
    // Setting this variable prints the whole reply, which helps when a field differs on another
    // machine.
    if (qEnvironmentVariableIsSet("BW_PRINT_FORENSICS"))
        std::printf("%s\n", QJsonDocument(QJsonObject::fromVariantMap(reply)).toJson().constData());
    EXPECT_EQ(reply.value(QStringLiteral("status")), QStringLiteral("ok"));
    EXPECT_EQ(reply.value(QStringLiteral("config_port")), core.port);
    EXPECT_EQ(reply.value(QStringLiteral("self")).toMap().value(QStringLiteral("pid")), int(::getpid()));
    EXPECT_EQ(reply.value(QStringLiteral("self")).toMap().value(QStringLiteral("ruid")), qint64(::getuid()));

    // Other runs on this machine may have cores of their own: ours is the one with our child's pid.
    QVariantMap ours;
    for (const QVariant &c : reply.value(QStringLiteral("candidates")).toList())
        if (c.toMap().value(QStringLiteral("pid")) == corePid)
            ours = c.toMap();
    ASSERT_FALSE(ours.isEmpty()) << QJsonDocument(QJsonObject::fromVariantMap(reply)).toJson().toStdString();
    EXPECT_EQ(ours.value(QStringLiteral("identity_status")), QStringLiteral("ok"));
    EXPECT_EQ(ours.value(QStringLiteral("ppid")), qint64(::getpid()));
    // The lists are compared whole, so an extra key in a listener or a second listener fails the
    // test.
    const QVariantMap listener{{QStringLiteral("family"), QStringLiteral("v4")},
                               {QStringLiteral("local_addr"), QStringLiteral("127.0.0.1")},
                               {QStringLiteral("port"), int(core.port)},
                               {QStringLiteral("wildcard"), false},
                               {QStringLiteral("state"), QStringLiteral("LISTEN")}};
    EXPECT_EQ(ours.value(QStringLiteral("tcp_listeners")).toList(), QVariantList{listener});

    // The expected hash is the first 20 bytes of the file's SHA-256, written as 40 hex digits.
    // Hashing the source program works because the running core is a byte-for-byte copy of it.
    QFile exe(bw::test::coreProgram());
    ASSERT_TRUE(exe.open(QIODevice::ReadOnly));
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(exe.readAll(), QCryptographicHash::Sha256).left(20).toHex());
    EXPECT_EQ(ours.value(QStringLiteral("sign_status")), QStringLiteral("ok"));
    EXPECT_EQ(ours.value(QStringLiteral("sign_ident")), core.uniqueName);
    EXPECT_EQ(ours.value(QStringLiteral("sign_cdhash")), hash);
    // An absent team is a missing key, not an empty text.
    EXPECT_FALSE(ours.contains(QStringLiteral("sign_team")));

    // The core's end of the link names the socket this process holds.
    QStringList handles;
    // Both sides are compared as text tokens: handle_token is this process's own socket,
    // conn_token is the peer that the core's socket reports.
    for (const QVariant &g : reply.value(QStringLiteral("gui_unix_sockets")).toList())
        handles.append(g.toMap().value(QStringLiteral("handle_token")).toString());
    bool paired = false;
    for (const QVariant &u : ours.value(QStringLiteral("connected_unix")).toList())
        paired = paired || handles.contains(u.toMap().value(QStringLiteral("conn_token")).toString());
    EXPECT_TRUE(paired) << QJsonDocument(QJsonObject::fromVariantMap(ours)).toJson().toStdString();
    EXPECT_EQ(reply.value(QStringLiteral("any_gui_handle_nonzero")), true);
}

// Both calls are made before the event loop runs again, so the second arrives while the first is
// still unanswered. The different ports show which request each reply belongs to.
TEST_F(CoreForensicsChannelTest, ASecondCallWhileOneRunsIsBusyAndTheFirstStillAnswers)
{
    std::optional<MethodReply> first;
    std::optional<MethodReply> second;
    m_messenger.invoke(kChannel, QStringLiteral("probe"), probeArgs(1080, QStringList{kCoreName}),
                       [&](MethodReply r) { first = std::move(r); });
    m_messenger.invoke(kChannel, QStringLiteral("probe"), probeArgs(2080, QStringList{kCoreName}),
                       [&](MethodReply r) { second = std::move(r); });
    ASSERT_TRUE(bw::test::waitUntil([&] { return first && second; }));
    const QVariantMap busy = second->value.toMap();
    EXPECT_EQ(busy.value(QStringLiteral("status")), QStringLiteral("busy"));
    EXPECT_EQ(busy.value(QStringLiteral("config_port")), 2080);
    // The same size as a bad_args reply below; a key added to these short replies changes both
    // counts.
    EXPECT_EQ(busy.size(), 12);
    EXPECT_EQ(busy.value(QStringLiteral("candidates")).toList().size(), 0);
    const QVariantMap full = first->value.toMap();
    EXPECT_EQ(full.value(QStringLiteral("status")), QStringLiteral("ok"));
    EXPECT_EQ(full.value(QStringLiteral("config_port")), 1080);
    // This key comes from a scan that really ran, which the busy reply never reaches.
    EXPECT_TRUE(full.contains(QStringLiteral("pids_scanned")));

    // Idle again once the reply is in.
    EXPECT_EQ(call(probeArgs(1080, QStringList{kCoreName})).value(QStringLiteral("status")), QStringLiteral("ok"));
}

// Each row is one limit or one wrong type, with the values on both sides of a limit where there is
// one: ports 0, 1, 65535 and 65536, four and five names, 64 and 65 characters.
TEST_F(CoreForensicsChannelTest, BadArgumentsAreRejectedAndEchoThePort)
{
    const QString max64(64, QLatin1Char('a'));
    const QString over64(65, QLatin1Char('a'));
    struct Case
    {
        const char *what;
        QVariant port;
        QVariant names;
        bool passes;
        // The port as the reply repeats it. A number out of range comes back as sent, so 65536
        // stays 65536, while a text or a missing port becomes 0.
        qint64 echoed;
    };
    const QStringList good{kCoreName};
    const Case cases[] = {
        {"port 0", 0, good, false, 0},
        {"port 65536", 65536, good, false, 65536},
        {"port as text", QStringLiteral("80"), good, false, 0},
        {"no port", QVariant(), good, false, 0},
        {"port 1", 1, good, true, 1},
        {"port 65535", 65535, good, true, 65535},
        {"no names", 80, QStringList{}, false, 80},
        {"five names", 80, QStringList{"a", "b", "c", "d", "e"}, false, 80},
        {"four names", 80, QStringList{"a", "b", "c", "d"}, true, 80},
        {"64 characters", 80, QStringList{max64}, true, 80},
        {"65 characters", 80, QStringList{over64}, false, 80},
        {"empty name", 80, QStringList{QString()}, false, 80},
        {"blank", 80, QStringList{QStringLiteral("Brindlewave Core")}, false, 80},
        {"slash", 80, QStringList{QStringLiteral("bin/BrindlewaveCore")}, false, 80},
        {"non-ASCII", 80, QStringList{QStringLiteral("Brindlewavé")}, false, 80},
        {"dots, dashes, underscores", 80, QStringList{QStringLiteral("Core_1.2-x")}, true, 80},
        {"a name that is not text", 80, QVariantList{QVariant(7)}, false, 80},
    };
    for (const Case &c : cases) {
        // Puts the row's name into the message of a failed check, since the rows share the same
        // lines.
        SCOPED_TRACE(c.what);
        const QVariantMap reply = call(probeArgs(c.port, c.names));
        EXPECT_EQ(reply.value(QStringLiteral("status")), c.passes ? QStringLiteral("ok") : QStringLiteral("bad_args"));
        EXPECT_EQ(reply.value(QStringLiteral("config_port")).toLongLong(), c.echoed);
        // Only refused calls have a fixed size; a scan adds keys depending on what it finds.
        if (!c.passes)
            EXPECT_EQ(reply.size(), 12);
    }
    // No argument map at all is handled like bad arguments.
    EXPECT_EQ(call(QVariant()).value(QStringLiteral("status")), QStringLiteral("bad_args"));
}

// An unknown method is answered with notImplemented, which callers can tell from a probe that
// failed.
TEST_F(CoreForensicsChannelTest, OnlyProbeIsServed)
{
    const auto reply = host::test::callAndWait(m_messenger, kChannel, QStringLiteral("scan"), QVariantMap());
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->kind, MethodReply::Kind::notImplemented);
    // The flag was left alone: a probe right after runs.
    EXPECT_EQ(call(probeArgs(80, QStringList{kCoreName})).value(QStringLiteral("status")), QStringLiteral("ok"));
}

} // namespace
