// The typed core operations against an in-process core, and the reading of
// the records the core reports.

#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "core/decode_json_adaptive.h"
#include "models/records/app_log.h"
#include "support/core_test_peer.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace bw;
using bw::test::CoreTestPeer;
using bw::test::runTaskWithFakeClock;
using bw::test::waitUntil;

// One connection as the core lists it.
Json connection(const char *id, const char *metadataType = "HTTP")
{
    // The upload of 12.7 and the nine-digit fraction of the start let the tests see how numbers
    // and times are cut. The type is placed between quotes, so an empty argument gives an empty
    // type and not a missing one.
    return Json::parse(R"({"id":")" + std::string(id) + R"(","upload":12.7,"download":3,
        "start":"2026-01-01T08:00:00.123456789+08:00",
        "metadata":{"network":"tcp","type":")" + metadataType + R"(","sourceIP":"127.0.0.1","sourcePort":"50000",
                    "host":"example.test","dnsMode":"fake-ip","uid":501},
        "chains":["DIRECT"],"rule":"MATCH","rulePayload":"","downloadSpeed":null})");
}

// Builds the text of a whole reply, with the connections in the order given. Repeated ids are
// kept, since the items go into an array.
QString connectionsText(const std::vector<Json> &list)
{
    Json items = Json::array();
    for (const Json &j : list)
        items.push_back(j);
    return fromStd(Json{{"connections", items}}.dump());
}

// Joins a real client to a peer that plays the core over a local socket, on a fake clock. A test
// sets the peer's reply, runs an operation through run() and then looks at the result, at the
// requests the peer received and at the collected log lines.
class CoreClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sink captures this fixture, so TearDown must clear it before the members are
        // destroyed.
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        // The gate is shared by all callers in the process. Without the reset, a warning raised by
        // an earlier test could keep the first one here from being logged.
        connectionsDegradedGate().reset();
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        // The peer connects to the path that the client's link holds, so the client side has to
        // exist first.
        ASSERT_TRUE(core.connectTo(ipc->link().socketPath()));
        // The connection is completed by the event loop; an operation sent before that would not
        // find a connected core.
        ASSERT_TRUE(waitUntil([&] { return client->isCoreConnected(); }));
    }
    void TearDown() override { setAppLogListSink({}); }

    // Drives a task to its end on the fake clock, so a wait of 180000 ms passes without real time
    // being spent and can be measured exactly.
    template <class T>
    T run(QCoro::Task<T> task)
    {
        return runTaskWithFakeClock(*clock, std::move(task));
    }

    // Keeps only the warnings about a degraded reply, so that other application log lines do not
    // disturb the comparison.
    QStringList degradedLines() const
    {
        return logs.filter(QStringLiteral("[APP] [conn-poll] getConnections degraded: "));
    }

    // The order of these members matters: ipc is given the address of health, and client is built
    // on ipc. Members are destroyed in reverse, so each goes before the one it was built on.
    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    CoreTestPeer core;
    QStringList logs;
};

TEST_F(CoreClientTest, GetConnectionsReadsEveryFormOfReply)
{
    // One readable connection beside an unreadable one. The reply is refused as a whole, so the
    // row expects 0 connections and not 1.
    const QString badElement = fromStd(Json{{"connections", Json::array({connection("a"), Json{{"id", 5}}})}}.dump());
    // Past the size at which the reply is read off the event loop.
    std::vector<Json> many(300, connection("m"));
    const QString large = connectionsText(many);
    many.push_back(Json{{"id", 5}});
    // The same bad element closes the large list, so a failure found off the event loop must come
    // back in the same form as one found on it.
    const QString largeBad = connectionsText(many);
    // Proves that the list really passes the size limit. If that limit were raised, the rows for
    // large lists would no longer test the background path, and this check would say so.
    EXPECT_TRUE(decodesInBackground(large));
    struct Row
    {
        const char *what;
        std::optional<QString> reply; // none: the core never answers
        bool ok;
        int connections;
        QString warning; // empty: none
    };
    // The len in a warning counts the characters of the reply: {"connections":{}} has 18. The
    // broken text has 16, and its error is reported at offset 17, just past the end. An empty
    // reply and no answer share one warning.
    const Row rows[] = {
        {"empty text", QString(), false, 0,
         QStringLiteral("empty payload: core busy (single-flight shed) or not ready")},
        {"no answer", std::nullopt, false, 0,
         QStringLiteral("empty payload: core busy (single-flight shed) or not ready")},
        {"null list", QStringLiteral(R"({"connections":null})"), true, 0, QString()},
        {"no key", QStringLiteral("{}"), false, 0, QStringLiteral("payload missing connections key len=2")},
        {"object list", QStringLiteral(R"({"connections":{}})"), false, 0,
         QStringLiteral("connections field is object len=18")},
        {"one bad element", badElement, false, 0,
         QStringLiteral("decode failed len=%1 type=JsonRecordError").arg(badElement.size())},
        {"broken JSON", QStringLiteral(R"({"connections":[)"), false, 0,
         QStringLiteral("decode failed len=16 type=JsonParseError offset=17")},
        {"a list", connectionsText({connection("a"), connection("b", "")}), true, 2, QString()},
        {"a large list", large, true, 300, QString()},
        {"a large list with one bad element", largeBad, false, 0,
         QStringLiteral("decode failed len=%1 type=JsonRecordError").arg(largeBad.size())},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The gate holds back repeats within its window and most rows take no fake time, so
        // without a reset only the first failing row would be logged.
        connectionsDegradedGate().reset();
        logs.clear();
        core.setSilent(!r.reply);
        if (r.reply)
            core.setReply(ActionMethod::getConnections, toStd(*r.reply));
        // The wait is measured as a difference on the fake clock, because the clock runs on from
        // row to row.
        const qint64 before = clock->monotonicMs();
        const ConnectionsSnapshot snapshot = run(client->getConnections());
        EXPECT_EQ(snapshot.ok, r.ok);
        EXPECT_EQ(snapshot.connections.size(), r.connections);
        if (r.warning.isEmpty())
            EXPECT_TRUE(degradedLines().isEmpty()) << degradedLines().join('\n').toStdString();
        else
            EXPECT_EQ(degradedLines(), QStringList{QStringLiteral("[APP] [conn-poll] getConnections degraded: ") + r.warning});
        // With no answer, the operation has to give up exactly at its own limit, not before and
        // not after.
        if (!r.reply)
            EXPECT_EQ(clock->monotonicMs() - before, CoreClient::kConnectionsTimeoutMs);
    }
    // The operation takes no argument, so its request carries null data.
    EXPECT_EQ(core.requests().last().method, QStringLiteral("getConnections"));
    EXPECT_TRUE(core.requests().last().data.is_null());
}

TEST_F(CoreClientTest, ConnectionsCarryTheirRecordsAndTypes)
{
    Json noId = connection("x");
    noId.erase("id");
    // Goes straight to the reading of the payload, with no request to the peer. The first and
    // third connections share the id "a" to show which type is kept.
    const ConnectionsSnapshot snapshot = parseConnectionsPayload(
        connectionsText({connection("a"), connection("b", ""), connection("a", "SOCKS5")}));
    ASSERT_TRUE(snapshot.ok);
    ASSERT_EQ(snapshot.connections.size(), 3);
    const TrackerInfo &first = snapshot.connections.first();
    // The fraction is cut and not rounded: 12.7 reads as 12, not 13.
    EXPECT_EQ(first.upload, 12);
    // One speed is null in the reply and the other is absent. Both read as no value, which stays
    // distinct from a speed of 0.
    EXPECT_EQ(first.downloadSpeed, std::nullopt);
    EXPECT_EQ(first.uploadSpeed, std::nullopt);
    // The start keeps milliseconds only: .123456789 becomes .123, with the rest cut off.
    EXPECT_EQ(first.start, QDateTime::fromString("2026-01-01T08:00:00.123+08:00", Qt::ISODateWithMs));
    EXPECT_EQ(first.metadata.dnsMode, DnsMode::fakeIp);
    EXPECT_EQ(first.metadata.uid, 501);
    // The key is absent here, and an absent list reads as an empty one.
    EXPECT_EQ(first.metadata.sourceGeoIP, QList<QString>());
    // A later id overwrites; an empty type is left out though its connection is listed.
    EXPECT_EQ(snapshot.metadataTypeById, (QHash<QString, QString>{{"a", "SOCKS5"}}));

    Json tun = connection("t");
    tun["metadata"]["dnsMode"] = "tun";
    Json badChain = connection("c");
    badChain["chains"] = Json::array({1});
    // Each of these breaks one rule of the record: a dnsMode outside the known names, a chain that
    // is not text, and no id. One such fault refuses the whole connection.
    for (const Json &bad : {tun, badChain, noId}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_FALSE(fromJson<TrackerInfo>(bad).hasValue());
    }
    // Written back with the keys in table order and the start as ISO 8601 text.
    const Json written = toJson(first);
    // An object with sorted keys would begin with "chains", so this shows that the order of
    // writing is kept.
    EXPECT_EQ(written.begin().key(), "id");
    EXPECT_EQ(written["start"], "2026-01-01T08:00:00.123+08:00");
    EXPECT_EQ(written["metadata"]["dnsMode"], "fake-ip");
}

// The first text is cut short. The other two follow the JSON grammar but hold numbers too large
// for a double, a case that must also end in a snapshot that is not ok and one log line.
TEST(ConnectionsWarning, AReplyThatIsNotJsonIsDegradedNeverThrown)
{
    test::ScopedFakeClock clock;
    QStringList logs;
    setAppLogListSink([&](const Log &l) { logs.append(l.payload); });
    for (const char *text : {"{\"connections\": [", "{\"connections\": [{\"upload\": 1e400}]}", "-1e999"}) {
        SCOPED_TRACE(text);
        // The fake clock stands still between the texts, so the second and third would only be
        // counted if the gate were not reset.
        connectionsDegradedGate().reset();
        logs.clear();
        EXPECT_FALSE(parseConnectionsPayload(QString::fromLatin1(text)).ok);
        ASSERT_EQ(logs.size(), 1);
        EXPECT_TRUE(logs.first().contains("decode failed"));
    }
    // The sink holds a reference to the local list, so it has to go before the list does.
    setAppLogListSink({});
}

// The first warning, at 0 ms, is logged. The one at 10000 ms falls in the same window and is
// counted. The one at 60000 ms opens a new window, so it is logged again with the count of 1 added
// to the line.
TEST(ConnectionsWarning, RepeatsWithinAMinuteAreOnlyCounted)
{
    test::ScopedFakeClock clock;
    QStringList logs;
    setAppLogListSink([&](const Log &l) { logs.append(l.payload); });
    connectionsDegradedGate().reset();
    const QString line = QStringLiteral("[APP] [conn-poll] getConnections degraded: payload missing connections key len=2");
    EXPECT_FALSE(parseConnectionsPayload("{}").ok);
    clock->advance(10000);
    EXPECT_FALSE(parseConnectionsPayload("{}").ok);
    EXPECT_EQ(logs, QStringList{line});
    clock->advance(50000);
    EXPECT_FALSE(parseConnectionsPayload("{}").ok);
    EXPECT_EQ(logs, (QStringList{line, line + " (+1 more in last window)"}));
    setAppLogListSink({});
}

TEST_F(CoreClientTest, GetExternalProviderReadsOneProviderOrNone)
{
    core.setReply(ActionMethod::getExternalProvider, "");
    // An empty reply is a successful read that found no provider. It is kept apart from a failed
    // read, so the result has two layers: hasValue() for the read and has_value() for the
    // provider.
    auto none = run(client->getExternalProvider("p"));
    ASSERT_TRUE(none.hasValue());
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(core.requests().last().data, "p");

    // A list, a text that is not JSON, and an object lacking required fields all count as failures
    // and never as "no provider".
    for (const char *bad : {"[]", "not json", R"({"name":"p"})"}) {
        SCOPED_TRACE(bad);
        core.setReply(ActionMethod::getExternalProvider, bad);
        EXPECT_FALSE(run(client->getExternalProvider("p")).hasValue());
    }

    core.setReply(ActionMethod::getExternalProvider,
                  R"({"name":"p","type":"Proxy","count":3.9,"subscription-info":{"Upload":1,"Total":10},)"
                  R"("vehicle-type":"HTTP","update-at":"2026-01-01T08:00:00.123456789Z"})");
    auto read = run(client->getExternalProvider("p"));
    ASSERT_TRUE(read.hasValue() && read->has_value());
    const ExternalProvider &p = **read;
    // The reply has no path, which reads as no value and does not refuse the provider.
    EXPECT_EQ(p.path, std::nullopt);
    // A count with a fraction is cut as well: 3.9 becomes 3.
    EXPECT_EQ(p.count, 3);
    // The reply gives only Upload 1 and Total 10; the two fields left out read as 0.
    EXPECT_EQ(p.subscriptionInfo, (SubscriptionInfo{1, 0, 10, 0}));
    EXPECT_TRUE(p.updateAt.isValid());
}

// Each operation sends its action with its data and waits its own time.
TEST_F(CoreClientTest, OperationsSendTheirDataAndWaitTheirTime)
{
    using Call = std::function<QCoro::Task<>(CoreClient &)>;
    // One operation, the request it must send and how long it must wait for a core that stays
    // silent.
    struct Row
    {
        const char *method;
        Call call;
        // Where an operation takes a record, its data is one JSON text and not a nested object, so
        // the order of the keys and the spacing count in the comparison. A flag goes as a boolean,
        // and the 42 given to macosClearSystemProxy goes as text.
        Json data;
        // The wait of validateConfig is the caller's own 3000. asyncTestDelay sends the core a
        // timeout of 5000 but waits 6000, which leaves the core 1000 ms to report after its own
        // limit.
        qint64 timeoutMs;
    };
    // clang-format off
    const Row rows[] = {
        {"initClash", [](CoreClient &c) -> QCoro::Task<> { EXPECT_FALSE(co_await c.initClash({"/home", 14})); },
         R"({"home-dir":"/home","version":14})", 5000},
        {"getIsInit", [](CoreClient &c) -> QCoro::Task<> { co_await c.getIsInit(); }, R"({"caps":1})", 5000},
        {"validateConfig", [](CoreClient &c) -> QCoro::Task<> { co_await c.validateConfig("v", 3000); }, "v", 3000},
        {"getConfig", [](CoreClient &c) -> QCoro::Task<> { co_await c.getConfig("/p"); }, "/p", 10000},
        {"setupConfig", [](CoreClient &c) -> QCoro::Task<> { co_await c.setupConfig("{}"); }, "{}", 30000},
        {"asyncTestDelay", [](CoreClient &c) -> QCoro::Task<> { co_await c.asyncTestDelay("p", "http://t"); },
         R"({"proxy-name":"p","timeout":5000,"test-url":"http://t"})", 6000},
        {"getConnections", [](CoreClient &c) -> QCoro::Task<> { co_await c.getConnections(); }, nullptr, 10000},
        {"macosSetSystemProxy", [](CoreClient &c) -> QCoro::Task<> { co_await c.macosSetSystemProxy("x"); }, "x", 12000},
        {"macosClearSystemProxy", [](CoreClient &c) -> QCoro::Task<> { co_await c.macosClearSystemProxy(42); }, "42", 12000},
        {"getTraffic", [](CoreClient &c) -> QCoro::Task<> { EXPECT_EQ(co_await c.getTraffic(true), ""); }, true, 180000},
        {"getTotalTraffic", [](CoreClient &c) -> QCoro::Task<> { co_await c.getTotalTraffic(false); }, false, 180000},
        {"changeProxy", [](CoreClient &c) -> QCoro::Task<> { co_await c.changeProxy({"G", "p"}); },
         R"({"group-name":"G","proxy-name":"p"})", 180000},
        {"updateGeoData", [](CoreClient &c) -> QCoro::Task<> { co_await c.updateGeoData({"GEOIP", "GEOIP.dat"}); },
         R"({"geo-type":"GEOIP","geo-name":"GEOIP.dat"})", 180000},
        {"sideLoadExternalProvider",
         [](CoreClient &c) -> QCoro::Task<> { co_await c.sideLoadExternalProvider("p", "body"); },
         R"({"providerName":"p","data":"body"})", 180000},
        {"deleteFile", [](CoreClient &c) -> QCoro::Task<> { EXPECT_EQ(co_await c.deleteFile("/f"), ""); }, "/f", 180000},
        {"closeConnection", [](CoreClient &c) -> QCoro::Task<> { co_await c.closeConnection("id1"); }, "id1", 180000},
        {"startListener", [](CoreClient &c) -> QCoro::Task<> { co_await c.startListener(); }, nullptr, 180000},
    };
    // clang-format on
    core.setSilent(true);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.method);
        const qint64 before = clock->monotonicMs();
        // The core never answers, so each call can end only by its timeout. The rows that look at
        // a result show the fallback: false for initClash and an empty text for getTraffic.
        run(r.call(*client));
        EXPECT_EQ(clock->monotonicMs() - before, r.timeoutMs);
        // Asking an empty list for its last element is not allowed, so the test stops here if
        // nothing was sent.
        ASSERT_FALSE(core.requests().isEmpty());
        EXPECT_EQ(core.requests().last().method, QString::fromUtf8(r.method));
        EXPECT_EQ(core.requests().last().data, r.data);
    }
}

TEST_F(CoreClientTest, RepliesReachTheCallerInTheirForm)
{
    // Starting from false lets the getIsInit below show that initClash took effect in the peer.
    core.initialised = false;
    EXPECT_TRUE(run(client->initClash({"/h", 1})));
    EXPECT_EQ(run(client->getIsInit()), Json(true));
    EXPECT_EQ(run(client->startListener()), true);

    core.setReply(ActionMethod::asyncTestDelay, R"({"name":"p","url":"http://t","value":400})");
    EXPECT_EQ(run(client->asyncTestDelay("p", "http://t")), (Delay{"p", "http://t", 400}));
    core.setReply(ActionMethod::getTraffic, R"({"up":1.5,"down":2})");
    // The operation hands over the text as it came; turning it into numbers is a separate step
    // that can fail by itself.
    const auto traffic = readTrafficText(run(client->getTraffic(false)));
    ASSERT_TRUE(traffic.hasValue());
    // 1.5 stays a floating-point number and 2 stays an integer, so writing the record back gives 2
    // and not 2.0.
    EXPECT_EQ(*traffic, (Traffic{Number(1.5), Number(qint64(2))}));
    EXPECT_EQ(toJson(*traffic).dump(), R"({"up":1.5,"down":2})");
    core.setReply(ActionMethod::getConfig, nullptr, -1);
    // A reply marked -1 still reaches the caller as a result, and its null data turns into the
    // text "null". No value would mean that no usable reply came.
    const auto config = run(client->getConfig("/p"));
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->message, "null");

    // A reply of another form than the operation reads does not reach it.
    core.setReply(ActionMethod::closeConnections, "yes");
    // A text where a boolean is expected gives no value; below, an object where text is expected
    // gives an empty text, the same result a silent core leaves.
    EXPECT_EQ(run(client->closeConnections()), std::nullopt);
    core.setReply(ActionMethod::getMemory, Json::object());
    EXPECT_EQ(run(client->getMemory()), "");
}

// These calls return nothing to await. The core is silent and the clock is not moved, so the test
// could not get past a call that waited for a reply.
TEST_F(CoreClientTest, FireAndForgetOperationsDoNotWait)
{
    core.setSilent(true);
    client->resetTraffic();
    client->startLog();
    client->stopLog();
    // The requests leave through the event loop, so they are waited for before the list is read.
    ASSERT_TRUE(core.waitForRequests(3));
    QStringList methods;
    for (const auto &r : core.requests())
        methods.append(r.method);
    // The list holds these three and nothing else, in the order of the calls, so connecting sends
    // no request of its own.
    EXPECT_EQ(methods, (QStringList{"resetTraffic", "startLog", "stopLog"}));
    EXPECT_TRUE(core.requests().first().data.is_null());
}

} // namespace
