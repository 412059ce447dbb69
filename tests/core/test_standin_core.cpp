// The stand-in core program as the app sees it: started by the launcher,
// spoken to over the link, and forwarding real traffic on its mixed port to a
// local test server.

#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_launch.h"
#include "core/core_link.h"
#include "core/core_socket_path.h"
#include "models/records/app_log.h"
#include "platform/state/provider_container.h"
#include "platform/yaml.h"
#include "storage/vault/handoff_pack.h"
#include "support/free_port.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using namespace bw;
using bw::test::runTask;
using bw::test::waitUntil;

// Answers every request with a small page, then closes.
class PageServer
{
public:
    // Port 0 picks a free port, so several servers can run side by side. One newConnection may
    // stand for more than one waiting socket, hence the loop until nextPendingConnection() returns
    // null.
    PageServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                    // The blank line ends the request head. Method, path and headers have no
                    // effect on the answer, so a proxied GET and a delay test get the same page.
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    // The length, 11, is that of "hello world"; change the two together.
                    s->write("HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\nhello world");
                    // Closes after the pending bytes are written, so the page is not cut off.
                    s->disconnectFromHost();
                });
                // Frees each socket when it closes rather than keeping it until the server is
                // destroyed.
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
    QTcpServer server;
};

// Talks to the mixed port without blocking the loop the page server needs.
class ProxyClient
{
public:
    // Returns before the connection is up. The first exchange may still write straight away, as
    // the socket holds the bytes until it is connected.
    explicit ProxyClient(int port) { socket.connectToHost(QHostAddress::LocalHost, quint16(port)); }
    // Sends out and collects input until the marker appears, the peer closes or the wait gives up.
    // It returns whatever came and does not report which of these happened, so callers check the
    // content.
    QByteArray exchange(const QByteArray &out, const QByteArray &until)
    {
        socket.write(out);
        waitUntil([&] {
            received += socket.readAll();
            return received.contains(until) || socket.state() == QAbstractSocket::UnconnectedState;
        });
        // Picks up bytes that arrived together with the close.
        received += socket.readAll();
        // Hands over the whole buffer and leaves it empty, so the next exchange does not match its
        // marker in old input.
        return std::exchange(received, {});
    }
    // For binary replies of known length, such as those of SOCKS5. Anything beyond count stays in
    // received for the next exchange; a peer that closes early gives a shorter result.
    QByteArray exchangeBytes(const QByteArray &out, qsizetype count)
    {
        socket.write(out);
        waitUntil([&] {
            received += socket.readAll();
            return received.size() >= count || socket.state() == QAbstractSocket::UnconnectedState;
        });
        const QByteArray head = received.left(count);
        received.remove(0, head.size());
        return head;
    }
    QTcpSocket socket;
    QByteArray received;
};

// Each test gets its own core process, already connected and initialised with an empty home
// directory. No configuration is applied and no listener started; a test that needs traffic calls
// setupConfig and then startListener.
class StandInCoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The environment has to be complete before the launcher starts the core, because a child
        // process takes its copy at that moment.
        qputenv(kCorePathEnvironmentVariable, bw::test::coreProgram().toUtf8());
        qputenv("BRINDLEWAVE_CORE_CONTROL", root.file(QStringLiteral("control")).toUtf8());
        // Keeps a value from the surrounding environment out of the core under test.
        qunsetenv("BRINDLEWAVE_CORE_FAULTS");
        home = root.file(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(home));
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        client = std::make_unique<CoreIpcClient>(path.value(), &health);
        client->setEventHandler([this](const CoreEvent &e) { events.append(e); });
        // The app's end of the link is the one that listens, so it has to be ready before the core
        // is started.
        ASSERT_TRUE(waitUntil([&] { return client->link().isListening(); }));
        launcher = std::make_unique<CoreLauncher>(*client);
        ASSERT_EQ(runTask(connectCore(*launcher, container, true)), priv::ConnectCoreResult::connected);
        // The argument is JSON sent as text, hence dump(). Most methods called in these tests take
        // their data in this form.
        const auto init = call(ActionMethod::initClash, Json{{"home-dir", toStd(home)}, {"version", 1}}.dump());
        ASSERT_EQ(init, Json(true));
    }

    void TearDown() override
    {
        // The launcher was built on a reference to the client, so it goes first.
        launcher.reset();
        client.reset();
        qunsetenv(kCorePathEnvironmentVariable);
        qunsetenv("BRINDLEWAVE_CORE_CONTROL");
    }

    // Runs the event loop until the reply comes. An empty optional means no reply within
    // timeoutMs; a reply that reports an error still has a value, often a text.
    std::optional<Json> call(ActionMethod method, Json data = nullptr, qint64 timeoutMs = 5000)
    {
        InvokeOptions options;
        options.timeoutMs = timeoutMs;
        return runTask(client->invokeCoreWithTimeout(method, std::move(data), options));
    }

    void writeControl(const QByteArray &text)
    {
        // Truncating makes each call replace every earlier knob, and empty text clears them all.
        // The file is flushed and closed on return, before the next request can make the core read
        // it.
        QFile f(root.file(QStringLiteral("control")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // hk-1 comes first in the group on purpose: setupData selects jp-1, so a test can tell the
    // saved choice from the default.
    QByteArray configYaml(int port) const
    {
        Json doc = Json::object();
        doc["mixed-port"] = port;
        doc["proxies"] = Json::array({Json{{"name", "hk-1"}, {"type", "ss"}}, Json{{"name", "jp-1"}, {"type", "ss"}}});
        doc["proxy-groups"] =
            Json::array({Json{{"name", "Proxy"}, {"type", "select"}, {"proxies", Json::array({"hk-1", "jp-1"})}}});
        doc["proxy-providers"] = Json{{"sub", Json{{"type", "http"}, {"path", "./providers/sub.yaml"}}}};
        doc["rules"] = Json::array({"MATCH,Proxy"});
        return QByteArray::fromStdString(yaml::write(doc));
    }

    // Writes the plaintext file that setupConfig reads when its parameters carry no handoff, or
    // falls back to when the handoff cannot be opened.
    void writeFixed(int port)
    {
        QFile f(QDir(home).filePath(QStringLiteral("config.yaml")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(configYaml(port));
    }

    // Writes a sealed pack into the home directory; its descriptor.
    Json writePack(int port, const QString &name, qint64 gen, QString *key = nullptr)
    {
        const HandoffPack pack = packTextForHandoff(QString::fromUtf8(configYaml(port)));
        // ASSERT macros need a function that returns void, so EXPECT is used here.
        EXPECT_TRUE(pack.payload.has_value());
        QFile f(QDir(home).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(pack.payload->sealed);
        if (key)
            *key = pack.payload->key;
        // The core needs the key to open the sealed file, and the descriptor brings it along. gen
        // orders the handoffs: one that was already consumed is refused, so each new attempt in a
        // test takes a higher number.
        return Json{{"v", 1},
                    {"name", toStd(name)},
                    {"format", "gzip-aesgcm-v1"},
                    {"key", toStd(pack.payload->key)},
                    {"session", "0123456789abcdef01234567"},
                    {"gen", gen}};
    }

    // Without a descriptor the key is left out altogether, which sends the core to the plaintext
    // file. The argument is taken as optional so that both routes share the same selection and
    // test URL.
    static Json setupData(std::optional<Json> handoff = std::nullopt)
    {
        Json params{{"selected-map", Json{{"Proxy", "jp-1"}}}, {"test-url", "http://127.0.0.1/"}};
        if (handoff)
            params["handoff"] = *handoff;
        return params.dump();
    }

    // Declared first and so destroyed last, after the client whose socket path was made from it.
    bw::test::TempAppRoot root;
    QString home;
    // The client is given a pointer to this, so it has to be declared before the client.
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> client;
    std::unique_ptr<CoreLauncher> launcher;
    ProviderContainer container;
    QList<CoreEvent> events;
};

TEST_F(StandInCoreTest, AppliesThePlaintextFileAndReportsItsGroups)
{
    const auto isInit = call(ActionMethod::getIsInit, "{\"caps\":1}");
    ASSERT_TRUE(isInit.has_value());
    EXPECT_EQ((*isInit)["init"], true);
    EXPECT_EQ((*isInit)["caps"]["handoff"], Json::array({2}));

    // setupConfig answers with an empty string on success and with a message on failure.
    EXPECT_NE(call(ActionMethod::setupConfig, setupData()), Json("")); // no file yet: an error text
    writeFixed(test::unusedLoopbackPort());
    EXPECT_EQ(call(ActionMethod::setupConfig, setupData()), Json(""));

    const auto proxies = call(ActionMethod::getProxies);
    ASSERT_TRUE(proxies.has_value());
    // jp-1 comes from the selected-map in setupData; by order alone it would be hk-1.
    EXPECT_EQ((*proxies)["proxies"]["Proxy"]["now"], "jp-1");
    EXPECT_EQ((*proxies)["proxies"]["Proxy"]["type"], "Selector");
    EXPECT_EQ((*proxies)["proxies"]["Proxy"]["all"], Json::array({"hk-1", "jp-1"}));

    EXPECT_EQ(call(ActionMethod::changeProxy, Json{{"group-name", "Proxy"}, {"proxy-name", "hk-1"}}.dump()), Json(""));
    EXPECT_NE(call(ActionMethod::changeProxy, Json{{"group-name", "Proxy"}, {"proxy-name", "nope"}}.dump()), Json(""));
    // The refused change to an unknown name leaves the earlier choice in place.
    EXPECT_EQ((*call(ActionMethod::getProxies))["proxies"]["Proxy"]["now"], "hk-1");

    const auto providers = call(ActionMethod::getExternalProviders);
    ASSERT_TRUE(providers.has_value() && providers->is_string());
    // This reply is a string that holds JSON, so it is parsed a second time, unlike the proxies
    // reply above.
    const Json list = Json::parse(providers->get<std::string>());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "sub");
    EXPECT_EQ(list[0]["vehicle-type"], "HTTP");
}

TEST_F(StandInCoreTest, ReportsEachProxyUnderItsNameWithItsTypeCapitalised)
{
    // A name read as a number is its source text, a leading byte order
    // mark is dropped, a name given twice is reported once; a type's first
    // letter goes to upper case, also beyond ASCII.
    QFile f(QDir(home).filePath(QStringLiteral("config.yaml")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("mixed-port: " + QByteArray::number(test::unusedLoopbackPort()) +
            "\nproxies:\n"
            "  - {name: 007, type: ss}\n"
            "  - {name: \"\\uFEFFmarked\", type: vmess}\n"
            "  - {name: 香港 01, type: éclair}\n"
            "  - {name: 香港 01, type: trojan}\n"
            "  - {name: plain, type: 1x}\n"
            "  - {name: 123, type: ss}\n"
            "proxy-groups:\n"
            "  - {name: Proxy, type: select, proxies: [007, 香港 01, 123]}\n");
    // f is still in scope, so it has to be closed by hand to get its bytes on disk before the core
    // reads them.
    f.close();
    ASSERT_EQ(call(ActionMethod::setupConfig, setupData()), Json(""));

    const auto proxies = call(ActionMethod::getProxies);
    ASSERT_TRUE(proxies.has_value());
    // A vector, not a map, because the order counts too: the two built-in entries, then the
    // proxies as written, then the group. Of the two entries named 香港 01 the first wins, which
    // gives Éclair and not Trojan.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"DIRECT", "Direct"}, {"REJECT", "Reject"}, {"007", "Ss"}, {"marked", "Vmess"},
        {"香港 01", "Éclair"}, {"plain", "1x"},     {"123", "Ss"}, {"Proxy", "Selector"}};
    std::vector<std::pair<std::string, std::string>> reported;
    for (auto it = (*proxies)["proxies"].begin(); it != (*proxies)["proxies"].end(); ++it)
        reported.emplace_back(it.key(), it.value().value("type", std::string()));
    EXPECT_EQ(reported, expected);
    EXPECT_EQ((*proxies)["all"], Json::array({"DIRECT", "REJECT", "007", "marked", "香港 01", "plain", "123", "Proxy"}));
    EXPECT_EQ((*proxies)["proxies"]["007"]["name"], "007");
    // Members too are named as written, and can be chosen by that name.
    EXPECT_EQ((*proxies)["proxies"]["Proxy"]["all"], Json::array({"007", "香港 01", "123"}));
    // The saved choice jp-1 is no member of this group, so the first member becomes current.
    EXPECT_EQ((*proxies)["proxies"]["Proxy"]["now"], "007");
    // 007 is current already, so 123 is chosen first; the change back to 007 then proves something
    // as well.
    for (const char *member : {"123", "007"}) {
        EXPECT_EQ(call(ActionMethod::changeProxy, Json{{"group-name", "Proxy"}, {"proxy-name", member}}.dump()), Json(""));
        EXPECT_EQ((*call(ActionMethod::getProxies))["proxies"]["Proxy"]["now"], member);
    }
}

TEST_F(StandInCoreTest, AnswersTheHandoffMarkers)
{
    const int port = test::unusedLoopbackPort();
    const QString name = QStringLiteral(".handoff-0123456789abcdef01234567.bin");
    const Json descriptor = writePack(port, name, 1);
    // Generation 1 is accepted once. Sending the same descriptor again is answered as superseded,
    // not applied twice.
    EXPECT_EQ(call(ActionMethod::setupConfig, setupData(descriptor)), Json("@handoff:v1:consumed"));
    EXPECT_EQ(call(ActionMethod::setupConfig, setupData(descriptor)), Json("@handoff:v1:superseded"));

    Json wrongKey = writePack(port, name, 2);
    // A well-formed key of 32 bytes that is not the pack's own, so the failure comes from opening
    // the seal and not from decoding the key.
    wrongKey["key"] = toStd(QString::fromLatin1(QByteArray(32, 'k').toBase64()));
    EXPECT_EQ(call(ActionMethod::setupConfig, setupData(wrongKey)), Json("@handoff:v1:legacy-required"));
    // With the fixed file on disk the failed envelope falls back to it.
    writeFixed(port);
    // A higher number again, so that the answer cannot come from the generation check.
    wrongKey["gen"] = 3;
    EXPECT_EQ(call(ActionMethod::setupConfig, setupData(wrongKey)), Json(""));

    // A name that leaves the home directory is never opened.
    Json escape = writePack(port, name, 4);
    escape["name"] = "../config.yaml";
    // With the plaintext file in place the core would fall back to it and answer with an empty
    // string, hiding the refusal of the name.
    QFile::remove(QDir(home).filePath(QStringLiteral("config.yaml")));
    EXPECT_EQ(call(ActionMethod::setupConfig, setupData(escape)), Json("@handoff:v1:legacy-required"));
}

TEST_F(StandInCoreTest, ReadsAVaultDescriptorAndAPathForGetConfig)
{
    const int port = test::unusedLoopbackPort();
    const QString name = QStringLiteral(".handoff-aaaaaaaaaaaaaaaaaaaaaaaa.bin");
    const Json descriptor = writePack(port, name, 1);
    // Unlike a handoff, a vault descriptor has no session or generation, so reading it is not
    // bound to a single use. The key is the one from the pack written above.
    const Json vault{
        {"vault", Json{{"v", 1}, {"name", toStd(name)}, {"format", "gzip-aesgcm-v1"}, {"key", descriptor["key"]}}}};
    InvokeOptions options;
    options.timeoutMs = 5000;
    // Uses the call that keeps the result type, because call() returns the data alone and could
    // not tell success from error.
    auto fromVault = runTask(client->invokeCoreForResult(ActionMethod::getConfig, vault.dump(), options));
    ASSERT_TRUE(fromVault.has_value());
    ASSERT_EQ(fromVault->type, ResultType::success);
    EXPECT_EQ((*fromVault->data)["mixed-port"], port);
    // The rule list comes back under "rule", after the other keys, as the
    // real core's own record names and orders it.
    std::vector<std::string> keys;
    // Collected by iterating, since looking up each key would not show the order.
    for (auto it = fromVault->data->begin(); it != fromVault->data->end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"mixed-port", "proxies", "proxy-groups", "proxy-providers", "rule"}));
    EXPECT_EQ((*fromVault->data)["rule"], Json::array({"MATCH,Proxy"}));
    EXPECT_EQ((*fromVault->data)["proxies"][1], (Json{{"name", "jp-1"}, {"type", "ss"}}));

    auto missing =
        runTask(client->invokeCoreForResult(ActionMethod::getConfig, root.file("none.yaml").toStdString(), options));
    ASSERT_TRUE(missing.has_value());
    // A path with no file is an error reply, not a missing one.
    EXPECT_EQ(missing->type, ResultType::error);
    EXPECT_EQ(call(ActionMethod::validateConfig, root.file("none.yaml").toStdString()) == Json(""), false);
}

TEST_F(StandInCoreTest, ForwardsHttpConnectPlainHttpAndSocks5ToALocalServer)
{
    PageServer page;
    const int port = test::unusedLoopbackPort();
    writeFixed(port);
    ASSERT_EQ(call(ActionMethod::setupConfig, setupData()), Json(""));
    // Log events are among those awaited at the end of this test, so logging is switched on before
    // any traffic.
    ASSERT_EQ(call(ActionMethod::startLog), Json(true));
    ASSERT_EQ(call(ActionMethod::startListener), Json(true));
    const QByteArray target = "127.0.0.1:" + QByteArray::number(page.port());
    const QByteArray get = "GET / HTTP/1.1\r\nHost: " + target + "\r\n\r\n";

    {
        // A plain proxy request carries the full URL in its request line; the proxy has to take
        // the host and port from there.
        ProxyClient plain(port);
        EXPECT_TRUE(plain
                        .exchange("GET http://" + target + "/ HTTP/1.1\r\nHost: " + target +
                                      "\r\nProxy-Connection: keep-alive\r\n\r\n",
                                  "hello world")
                        .contains("hello world"));
    }
    {
        // The reply to CONNECT ends at its blank line. After that the same socket carries raw
        // bytes to the page server, so the second exchange sends an ordinary GET.
        ProxyClient tunnel(port);
        EXPECT_TRUE(tunnel.exchange("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n", "\r\n\r\n")
                        .startsWith("HTTP/1.1 200"));
        EXPECT_TRUE(tunnel.exchange(get, "hello world").contains("hello world"));
    }
    {
        ProxyClient socks(port);
        // The SOCKS5 greeting: version 5, one method offered, method 0 for no authentication. The
        // core answers with version 5 and the method it chose. The explicit lengths are needed
        // because of the zero bytes.
        EXPECT_EQ(socks.exchangeBytes(QByteArray("\x05\x01\x00", 3), 2), QByteArray("\x05\x00", 2));
        // Version 5, command 1 for connect, a reserved zero, address type 1 for IPv4, then
        // 127.0.0.1.
        QByteArray request("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
        // The port goes in network order, high byte first: 8080, or 0x1f90, is sent as 1f 90.
        request.append(char(page.port() >> 8)).append(char(page.port() & 0xff));
        // The reply has 4 bytes of header, 4 of address and 2 of port. All ten are taken so that
        // none of them ends up in front of the page; the first two say version 5 and success.
        EXPECT_EQ(socks.exchangeBytes(request, 10).left(2), QByteArray("\x05\x00", 2));
        EXPECT_TRUE(socks.exchange(get, "hello world").contains("hello world"));
    }
    {
        // Never dials out of this machine.
        ProxyClient remote(port);
        EXPECT_TRUE(remote.exchange("CONNECT 192.0.2.1:80 HTTP/1.1\r\n\r\n", "\r\n\r\n").startsWith("HTTP/1.1 403"));
    }

    const auto total = call(ActionMethod::getTotalTraffic, false);
    ASSERT_TRUE(total.has_value() && total->is_string());
    // The pages fetched above have been counted by now, so the total cannot be zero.
    EXPECT_GT(Json::parse(total->get<std::string>())["down"].get<qint64>(), 0);
    const auto connections = call(ActionMethod::getConnections);
    ASSERT_TRUE(connections.has_value() && connections->is_string());
    EXPECT_TRUE(Json::parse(connections->get<std::string>()).contains("connections"));

    const auto delay = call(
        ActionMethod::asyncTestDelay,
        Json{{"proxy-name", "hk-1"}, {"timeout", 5000}, {"test-url", "http://" + target.toStdString() + "/"}}.dump());
    ASSERT_TRUE(delay.has_value() && delay->is_string());
    EXPECT_GT(Json::parse(delay->get<std::string>())["value"].get<qint64>(), 0);

    // Events arrive on their own, not as part of a reply, so the loop has to run until one of each
    // type is there.
    EXPECT_TRUE(waitUntil([&] {
        return std::any_of(events.begin(), events.end(),
                           [](const CoreEvent &e) { return e.type == CoreEventType::request; }) &&
               std::any_of(events.begin(), events.end(),
                           [](const CoreEvent &e) { return e.type == CoreEventType::log; });
    }));
    EXPECT_EQ(call(ActionMethod::stopListener), Json(true));
    ProxyClient closed(port);
    // Nothing accepts on the port any more, so the new connection attempt must end unconnected.
    EXPECT_TRUE(waitUntil([&] { return closed.socket.state() == QAbstractSocket::UnconnectedState; }));
}

// A run maps some names to loopback (the support chat's, say): the core
// resolves those, as a real core resolves real names, and still refuses
// every other name and every address off this machine.
class StandInCoreWithHostRules : public StandInCoreTest
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp, which starts the core and with it fixes the environment the
        // core sees. The rules are split by a comma, a space or both. remote.test is mapped to an
        // address off this machine to show that a rule alone does not open the way.
        qputenv("BRINDLEWAVE_CORE_HOST_RULES", "*.chat.test=127.0.0.1, exact.test=127.0.0.1 remote.test=192.0.2.1");
        StandInCoreTest::SetUp();
    }
    void TearDown() override
    {
        // The core goes first, then the variable, so that later fixtures start their core without
        // these rules.
        StandInCoreTest::TearDown();
        qunsetenv("BRINDLEWAVE_CORE_HOST_RULES");
    }
};

TEST_F(StandInCoreWithHostRules, ResolvesOnlyTheNamesTheRunMapsToLoopback)
{
    PageServer page;
    const int port = test::unusedLoopbackPort();
    writeFixed(port);
    ASSERT_EQ(call(ActionMethod::setupConfig, setupData()), Json(""));
    ASSERT_EQ(call(ActionMethod::startListener), Json(true));
    const QByteArray pagePort = QByteArray::number(page.port());
    // go.chat.test needs the wildcard, and EXACT.test shows that case is ignored.
    for (const QByteArray &host : {QByteArray("go.chat.test"), QByteArray("EXACT.test")}) {
        SCOPED_TRACE(host.toStdString());
        ProxyClient tunnel(port);
        EXPECT_TRUE(tunnel.exchange("CONNECT " + host + ":" + pagePort + " HTTP/1.1\r\n\r\n", "\r\n\r\n")
                        .startsWith("HTTP/1.1 200"));
        EXPECT_TRUE(tunnel.exchange("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "hello world").contains("hello world"));
    }
    {
        ProxyClient socks(port);
        EXPECT_EQ(socks.exchangeBytes(QByteArray("\x05\x01\x00", 3), 2), QByteArray("\x05\x00", 2));
        const QByteArray name = "client.chat.test";
        QByteArray request("\x05\x01\x00\x03", 4);
        // Address type 3 sends a name: one length byte, here 16, then the name without a
        // terminator, then the port. The core has to resolve it, as this client never does.
        request.append(char(name.size())).append(name).append(char(page.port() >> 8)).append(char(page.port() & 0xff));
        EXPECT_EQ(socks.exchangeBytes(request, 10).left(2), QByteArray("\x05\x00", 2));
    }
    // Refused for three reasons: chat.test lacks the label that the wildcard asks for, other.test
    // has no rule, and remote.test maps to an address that is not loopback.
    for (const QByteArray &host : {QByteArray("chat.test"), QByteArray("other.test"), QByteArray("remote.test")}) {
        SCOPED_TRACE(host.toStdString());
        ProxyClient refused(port);
        EXPECT_TRUE(refused.exchange("CONNECT " + host + ":" + pagePort + " HTTP/1.1\r\n\r\n", "\r\n\r\n")
                        .startsWith("HTTP/1.1 403"));
    }
}

TEST_F(StandInCoreTest, ProxyKnobsAnswerOneProxysDelayTestsTheirOwnWay)
{
    PageServer page;
    const std::string url = "http://127.0.0.1:" + std::to_string(page.port()) + "/";
    // The core may take 5000 ms for the test, but the call gives up after 1500, which is all the
    // silent proxy costs.
    const auto test = [&](const char *proxy) {
        return call(ActionMethod::asyncTestDelay,
                    Json{{"proxy-name", proxy}, {"timeout", 5000}, {"test-url", url}}.dump(), 1500);
    };
    // Dereferences the reply, so it is for proxies that answer; the silent one is checked with
    // has_value() instead.
    const auto value = [](const std::optional<Json> &reply) {
        return Json::parse(reply->get<std::string>())["value"].get<qint64>();
    };
    // Proxy names may contain colons. hk:1 is a whole name, while us:2:321 is split at its last
    // colon into the proxy us:2 and a delay of 321 ms. A dead proxy is reported as -1.
    writeControl("dead-proxy=hk:1\nsilent-proxy=jp-1\nproxy-delay=us:2:321\n");
    EXPECT_EQ(value(test("hk:1")), -1);
    EXPECT_FALSE(test("jp-1").has_value());
    EXPECT_EQ(value(test("us:2")), 321);
    // No configuration was applied in this test, so a delay test does not need the proxy to be
    // known.
    EXPECT_GT(value(test("sg-1")), 0); // others are measured
    // Re-read before every request: without the line the proxy is measured.
    writeControl("silent-proxy=jp-1\n");
    EXPECT_GT(value(test("hk:1")), 0);
}

// A run by hand keeps the app's default test URL, which this stand-in does
// not dial; the run names a local page to measure instead.
class StandInCoreWithTestUrl : public StandInCoreTest
{
protected:
    void SetUp() override
    {
        // The page is a member and so is listening before SetUp runs; its port is known in time
        // for the core's start.
        qputenv("BRINDLEWAVE_CORE_TEST_URL", "http://127.0.0.1:" + QByteArray::number(page.port()) + "/generate_204");
        StandInCoreTest::SetUp();
    }
    void TearDown() override
    {
        StandInCoreTest::TearDown();
        qunsetenv("BRINDLEWAVE_CORE_TEST_URL");
    }
    PageServer page;
};

TEST_F(StandInCoreWithTestUrl, MeasuresAnUnreachableTestUrlAgainstTheRunsPage)
{
    const auto test = [&](const std::string &url) {
        const auto reply = call(ActionMethod::asyncTestDelay,
                                Json{{"proxy-name", "hk-1"}, {"timeout", 5000}, {"test-url", url}}.dump());
        return reply ? Json::parse(reply->get<std::string>()) : Json();
    };
    // A public name and a reserved address: neither can be dialled by this core, so both are
    // measured against the page.
    for (const std::string url : {"https://www.gstatic.com/generate_204", "http://192.0.2.1/generate_204"}) {
        SCOPED_TRACE(url);
        const Json answer = test(url);
        // The fallback of -1 makes an answer without a value fail.
        EXPECT_GT(answer.value("value", qint64(-1)), 0);
        // The answer names the URL that was asked for, not the page that was measured in its
        // place.
        EXPECT_EQ(answer.value("url", std::string()), url);
    }
    // A knob still answers for its proxy.
    writeControl("dead-proxy=hk-1\n");
    // Here the fallback is 0, so a missing value cannot pass for the -1 of a dead proxy.
    EXPECT_EQ(test("https://www.gstatic.com/generate_204").value("value", qint64(0)), -1);
}

TEST_F(StandInCoreTest, ClosesEveryForwardedConnectionAndAnswersAReset)
{
    PageServer page;
    const int port = test::unusedLoopbackPort();
    writeFixed(port);
    ASSERT_EQ(call(ActionMethod::setupConfig, setupData()), Json(""));
    ASSERT_EQ(call(ActionMethod::startListener), Json(true));
    const QByteArray target = "127.0.0.1:" + QByteArray::number(page.port());
    // The tunnel is opened but no request is sent through it. The page server closes after
    // answering, so a GET would end the connection before it could be listed.
    ProxyClient tunnel(port);
    ASSERT_TRUE(tunnel.exchange("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n", "\r\n\r\n")
                    .startsWith("HTTP/1.1 200"));
    auto listed = [&] {
        const auto reply = call(ActionMethod::getConnections);
        // A missing or unexpected reply counts as 0, which the check for one connection then
        // catches.
        return reply && reply->is_string() ? Json::parse(reply->get<std::string>())["connections"].size() : 0;
    };
    EXPECT_EQ(listed(), 1u);

    EXPECT_EQ(call(ActionMethod::closeConnections), Json(true));
    // The client's own socket has to see the close; an emptied list would not prove that the
    // connection ended.
    EXPECT_TRUE(waitUntil([&] { return tunnel.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(listed(), 0u);
    EXPECT_EQ(call(ActionMethod::resetConnections), Json(true));
    // Closing and resetting act on connections, so a new one must still get through on the same
    // port.
    ProxyClient again(port);
    EXPECT_TRUE(again.exchange("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n", "\r\n\r\n")
                    .startsWith("HTTP/1.1 200"))
        << "the listener stays";
}

TEST_F(StandInCoreTest, ListsExtraConnectionsFromOtherAddressesAndClosesOneById)
{
    PageServer page;
    const int port = test::unusedLoopbackPort();
    writeFixed(port);
    ASSERT_EQ(call(ActionMethod::setupConfig, setupData()), Json(""));
    ASSERT_EQ(call(ActionMethod::startListener), Json(true));
    // The knob may be repeated and its lines add up. The first asks for two connections; the
    // second has no count and gives one. The brackets keep the colons of an IPv6 address apart
    // from a count, and the reported address comes without them.
    writeControl("extra-connections=192.168.1.20:2\nextra-connections=[fd00::5]\n");
    const QByteArray target = "127.0.0.1:" + QByteArray::number(page.port());
    ProxyClient tunnel(port);
    ASSERT_TRUE(tunnel.exchange("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n", "\r\n\r\n")
                    .startsWith("HTTP/1.1 200"));
    // Source address -> connection ids.
    auto listed = [&] {
        std::map<std::string, std::vector<std::string>> bySource;
        const auto reply = call(ActionMethod::getConnections);
        const Json parsed = reply && reply->is_string() ? Json::parse(reply->get<std::string>()) : Json::object();
        if (parsed.contains("connections"))
            for (const Json &c : parsed["connections"])
                bySource[c["metadata"]["sourceIP"].get<std::string>()].push_back(c["id"].get<std::string>());
        return bySource;
    };
    auto before = listed();
    // Indexing the map with an address that is not there gives an empty list, so the check fails
    // on the size.
    ASSERT_EQ(before["192.168.1.20"].size(), 2u);
    ASSERT_EQ(before["fd00::5"].size(), 1u);
    ASSERT_EQ(before["127.0.0.1"].size(), 1u);

    // Both closes use this one id, so the second shows that a closed connection is no longer
    // known. The knob still asks for two, yet the closed one does not come back: the later list
    // has one.
    const std::string extra = before["192.168.1.20"].front();
    EXPECT_EQ(call(ActionMethod::closeConnection, extra), Json(true));
    EXPECT_EQ(call(ActionMethod::closeConnection, extra), Json(false)) << "closed already";
    EXPECT_EQ(call(ActionMethod::closeConnection, "no-such-id"), Json(false));
    EXPECT_EQ(call(ActionMethod::closeConnection, before["127.0.0.1"].front()), Json(true));
    EXPECT_TRUE(waitUntil([&] { return tunnel.socket.state() == QAbstractSocket::UnconnectedState; }));
    auto after = listed();
    EXPECT_EQ(after["192.168.1.20"].size(), 1u);
    // count() rather than indexing, which would insert the very address being looked for.
    EXPECT_EQ(after.count("127.0.0.1"), 0u);

    // The extra-connections line is repeated because writing replaces the whole file. no-reply
    // makes the core stay silent for this one method, so the call ends at its 500 ms limit with no
    // value.
    writeControl("extra-connections=192.168.1.20:2\nno-reply=closeConnection\n");
    EXPECT_FALSE(call(ActionMethod::closeConnection, after["192.168.1.20"].front(), 500).has_value());
    writeControl({});
}

TEST_F(StandInCoreTest, FaultKnobsFromTheControlFile)
{
    // An empty expectData or expectCrash means that the case does not check it, not that none may
    // come.
    struct Case
    {
        const char *name;
        QByteArray control;
        qint64 timeoutMs;
        bool expectReply;
        std::optional<Json> expectData;
        std::optional<QString> expectCrash;
    };
    // The cases without a reply wait 500 ms in full, so their limit is short. late-reply takes its
    // delay after the colon, 300 ms, well within its limit of 3000. A closed socket and an exit
    // look alike to the app: both end in a crash event that says "socket done".
    const Case cases[] = {
        {"no reply", "no-reply=getIsInit", 500, false, std::nullopt, std::nullopt},
        {"late reply", "late-reply=getIsInit:300", 3000, true, std::nullopt, std::nullopt},
        {"wrong types", "wrong-types=getIsInit", 3000, true, Json(42), std::nullopt},
        {"crash event", "crash-event=getIsInit", 3000, true, std::nullopt, QStringLiteral("stand-in crash")},
        {"close socket", "close-socket=getIsInit", 500, false, std::nullopt, QStringLiteral("socket done")},
        {"exit", "exit=getIsInit", 500, false, std::nullopt, QStringLiteral("socket done")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a fresh core: some end the one before.
        writeControl({});
        // The control file is emptied first, so a knob left from the case before cannot disturb
        // this shutdown or the new start.
        runTask(launcher->shutdownCore(false));
        ASSERT_EQ(runTask(connectCore(*launcher, container, true)), priv::ConnectCoreResult::connected);
        // Written after connecting, so the fault hits the getIsInit below and not the connection.
        writeControl(c.control);
        // Drops what the earlier cases and this restart have sent; an old crash event would
        // otherwise satisfy the wait below.
        events.clear();
        QElapsedTimer elapsed;
        // Started right before the call, so that the time measured covers the core's delay.
        elapsed.start();
        const auto reply = call(ActionMethod::getIsInit, "{\"caps\":1}", c.timeoutMs);
        EXPECT_EQ(reply.has_value(), c.expectReply);
        if (c.expectData)
            EXPECT_EQ(reply, c.expectData);
        // Compared as a QByteArray because c.name is a char pointer, and == on pointers would
        // compare addresses.
        if (QByteArray(c.name) == "late reply")
            EXPECT_GE(elapsed.elapsed(), 300);
        if (c.expectCrash)
            EXPECT_TRUE(waitUntil([&] {
                // The crash event may come after the reply, or after the call has timed out, so it
                // is awaited rather than looked up once.
                return std::any_of(events.begin(), events.end(), [&](const CoreEvent &e) {
                    return e.type == CoreEventType::crash && e.data == Json(toStd(*c.expectCrash));
                });
            }));
        writeControl({});
    }
}

} // namespace

TEST_F(StandInCoreTest, ReportsItsMemoryAndCollectsGarbage)
{
    const auto memory = call(ActionMethod::getMemory);
    ASSERT_TRUE(memory && memory->is_string());
    bool ok = false;
    // The reply is a decimal number sent as a string; ok tells a real number from a text that
    // would convert to 0.
    const qint64 bytes = QString::fromStdString(memory->get<std::string>()).toLongLong(&ok);
    EXPECT_TRUE(ok);
    EXPECT_GT(bytes, 0);

    // A knob without a value. The core then answers with an empty string, which is still a reply
    // and not a timeout.
    writeControl("empty-memory");
    EXPECT_EQ(call(ActionMethod::getMemory), Json(""));
    writeControl({});

    EXPECT_EQ(call(ActionMethod::forceGc), Json(true));
}
