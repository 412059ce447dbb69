// The stand-in core forwards a real connection on its mixed port; its
// connection list, read twice around that connection, fills the current hour.

#include "core/core_executable.h"
#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_launch.h"
#include "core/core_link.h"
#include "core/core_records.h"
#include "core/core_socket_path.h"
#include "platform/clock.h"
#include "platform/state/provider_container.h"
#include "platform/yaml.h"
#include "stats/connection_classification.h"
#include "stats/traffic_sample_recorder.h"
#include "support/fake_clock.h"
#include "support/free_port.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;
using bw::test::waitUntil;

// Answers each request with a small page and keeps the connection open.
class HoldingServer
{
public:
    // The server runs in the test's own thread, so requests are answered while the test waits in
    // the event loop. The reply does not close the connection, which keeps it in the core's list
    // for the next sample.
    HoldingServer()
    {
        // Port 0 lets the system pick a free port, which the tests read back with serverPort().
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                // The socket is also the context object, so the handler is removed together with
                // it.
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                    if (s->readAll().contains("\r\n\r\n"))
                        s->write("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world");
                });
            }
        });
    }
    QTcpServer server;
};

class UsageFromStandInCoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to be set before the launch. It lives in the process environment and would reach
        // later tests, so TearDown() removes it.
        qputenv(kCorePathEnvironmentVariable, bw::test::coreProgram().toUtf8());
        qunsetenv("BRINDLEWAVE_CORE_FAULTS");
        const QString home = root.file(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(home));
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        // The client is given the address of health, which is declared earlier and therefore
        // destroyed later.
        client = std::make_unique<CoreIpcClient>(path.value(), &health);
        // The application's end of the socket is the listening one, so it must be ready before the
        // core is started and tries to connect.
        ASSERT_TRUE(waitUntil([&] { return client->link().isListening(); }));
        launcher = std::make_unique<CoreLauncher>(*client);
        ASSERT_EQ(runTask(connectCore(*launcher, container, true)), priv::ConnectCoreResult::connected);
        ASSERT_EQ(call(ActionMethod::initClash, Json{{"home-dir", toStd(home)}, {"version", 1}}.dump()), Json(true));

        mixedPort = test::unusedLoopbackPort();
        Json doc = Json::object();
        doc["mixed-port"] = mixedPort;
        // The single rule sends whatever arrives at the mixed port out directly. That is why the
        // tests look for their bytes in direct and expect no remotes.
        doc["rules"] = Json::array({"MATCH,DIRECT"});
        QFile f(QDir(home).filePath(QStringLiteral("config.yaml")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(yaml::write(doc)));
        // Closing flushes the buffered text to disk. The core is told to set up its configuration
        // right after, and could otherwise find a partial file.
        f.close();
        ASSERT_EQ(call(ActionMethod::setupConfig, Json{{"selected-map", Json::object()}, {"test-url", ""}}.dump()),
                  Json(""));
        // Comes last because the port to listen on is part of the configuration.
        ASSERT_EQ(call(ActionMethod::startListener), Json(true));
    }

    // Also runs when an assertion in SetUp() failed halfway. Resetting an empty pointer does
    // nothing, so it does not matter how far SetUp() came. The launcher goes first because it was
    // built on the client.
    void TearDown() override
    {
        launcher.reset();
        client.reset();
        qunsetenv(kCorePathEnvironmentVariable);
    }

    // Runs the coroutine to its end and gives the core 5 seconds. An empty result is not equal to
    // any Json value, so the comparisons in SetUp() fail on it.
    std::optional<Json> call(ActionMethod method, Json data = nullptr)
    {
        InvokeOptions options;
        options.timeoutMs = 5000;
        return runTask(client->invokeCoreWithTimeout(method, std::move(data), options));
    }

    ConnectionsSnapshot snapshot()
    {
        const auto reply = call(ActionMethod::getConnections);
        // A fatal assertion needs a function that returns void, so this one records the failure
        // and carries on. A reply that is missing or not a string is then parsed as an empty
        // payload.
        EXPECT_TRUE(reply && reply->is_string());
        return parseConnectionsPayload(reply && reply->is_string() ? fromStd(reply->get<std::string>()) : QString());
    }

    bw::test::TempAppRoot root;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> client;
    std::unique_ptr<CoreLauncher> launcher;
    ProviderContainer container;
    int mixedPort = 0;
};

TEST_F(UsageFromStandInCoreTest, AConnectionOpenedBetweenTwoSamplesCountsAsDirectTraffic)
{
    UsageHistory history = newUsageHistory(7, bw::clock().nowMs());
    TrafficSamplingState state;
    int dirtyCalls = 0;
    const MarkHistoryDirty markDirty = [&] { ++dirtyCalls; };

    const ConnectionsSnapshot before = snapshot();
    ASSERT_TRUE(before.ok);
    // The first sample is the baseline. No connection is open yet, so there is nothing to count
    // and nothing to write.
    recordConnectionsSnapshot(&history, state, before, markDirty);
    EXPECT_EQ(dirtyCalls, 0);

    HoldingServer page;
    const QByteArray target = "127.0.0.1:" + QByteArray::number(page.server.serverPort());
    QTcpSocket tunnel;
    tunnel.connectToHost(QHostAddress::LocalHost, quint16(mixedPort));
    QByteArray received;
    // Collects replies across both calls, because an answer may arrive in pieces. The marker is
    // searched in all that has come so far.
    auto exchange = [&](const QByteArray &out, const QByteArray &until) {
        tunnel.write(out);
        return waitUntil([&] {
            received += tunnel.readAll();
            return received.contains(until);
        });
    };
    // The tunnel has to be confirmed before the page is requested, since what is sent afterwards
    // is passed on to the page server.
    ASSERT_TRUE(exchange("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n", "\r\n\r\n"));
    ASSERT_TRUE(exchange("GET / HTTP/1.1\r\nHost: " + target + "\r\n\r\n", "hello world"));

    // The tunnel and the page server are both still alive here, so the connection is in the list
    // with its final counters.
    const ConnectionsSnapshot after = snapshot();
    ASSERT_TRUE(after.ok);
    ASSERT_EQ(after.connections.size(), 1);
    const TrackerInfo &held = after.connections.first();
    // Without traffic in both directions, the comparison below could pass with zeros on both
    // sides.
    ASSERT_GT(held.upload, 0);
    ASSERT_GT(held.download, 0);
    recordConnectionsSnapshot(&history, state, after, markDirty);

    ASSERT_FALSE(history.hours.isEmpty());
    const HourBucket &hour = history.hours.last();
    // The connection was absent from the first sample, so its whole counters are the delta, not a
    // difference to an earlier reading.
    EXPECT_EQ(hour.direct, (UpDownBytes{held.upload, held.download}));
    EXPECT_TRUE(hour.remotes.isEmpty());
    EXPECT_EQ(hour.typeUnknownBytes, 0);
    // The core reported no process name for this connection, so it is counted under the
    // placeholder.
    EXPECT_EQ(hour.processes.value(QStringLiteral("(unknown)")).count, 1);
    EXPECT_EQ(dirtyCalls, 1);
}

// The recorder samples the stand-in core on a clock that never moves, so the
// ticks are the test's own; the stop seals the history into the account's file.
TEST_F(UsageFromStandInCoreTest, TheRecorderKeepsAHeldConnectionsBytesAndSealsThemAtStop)
{
    bw::test::FakeClock fakeClock;
    // Installed before the recorder is created and removed after it is destroyed, so the recorder
    // sees the fixed clock for its whole life.
    const ScopedOverride useClock(installedClock(), static_cast<Clock *>(&fakeClock));
    TrafficSampleRecorder recorder;
    recorder.ops.readIsStart = [] { return true; };
    recorder.ops.storageKey = []() -> QCoro::Task<SecretBytes> { co_return SecretBytes::copyOf(QByteArray(32, 'k')); };
    // The captured pointer lives in the lambda object, not in the coroutine's frame. Storing the
    // lambda in recorder.ops keeps it alive while the call is suspended.
    recorder.ops.fetchConnections = [this]() -> QCoro::Task<ConnectionsSnapshot> {
        InvokeOptions options;
        options.timeoutMs = 5000;
        const auto reply = co_await client->invokeCoreWithTimeout(ActionMethod::getConnections, nullptr, options);
        co_return parseConnectionsPayload(reply && reply->is_string() ? fromStd(reply->get<std::string>()) : QString());
    };
    recorder.startTrafficSampling(7, true);
    // Loading the stored history is asynchronous. The first tick waits for it, so that the sample
    // goes into a history that is ready.
    ASSERT_TRUE(waitUntil([&] { return recorder.hydrateState == TrafficHydrateState::ok; }));
    // Baseline tick without a connection. The second one, after the exchange, then finds new
    // bytes.
    runTask(recorder.runSampleTick());

    HoldingServer page;
    const QByteArray target = "127.0.0.1:" + QByteArray::number(page.server.serverPort());
    QTcpSocket tunnel;
    tunnel.connectToHost(QHostAddress::LocalHost, quint16(mixedPort));
    QByteArray received;
    tunnel.write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] {
        received += tunnel.readAll();
        return received.contains("\r\n\r\n");
    }));
    tunnel.write("GET / HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] {
        received += tunnel.readAll();
        return received.contains("hello world");
    }));
    runTask(recorder.runSampleTick());

    ASSERT_TRUE(recorder.history && !recorder.history->hours.isEmpty());
    const UpDownBytes direct = recorder.history->hours.last().direct;
    EXPECT_GT(direct.up, 0);
    EXPECT_GT(direct.down, 0);
    EXPECT_TRUE(recorder.dirty);

    // Sealing and writing continue after this returns, hence the waits below.
    recorder.stopTrafficSampleRecorder();
    const QString dir = runTask(trafficSampleDir());
    const QString file = dir + QStringLiteral("/u7.bin");
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(file); }));
    // The file can exist before the work on it is finished. Its mode and content are checked once
    // no link or background job is left.
    ASSERT_TRUE(waitUntil([&] { return recorder.pendingLinks() == 0 && backgroundJobsInFlight() == 0; }));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // Readable and writable by the owner alone. The directory needs the execute bit too, so that
    // the owner can enter it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Neither the file nor the ciphertext after the nonce starts as gzip.
    EXPECT_NE(bytes.left(2), QByteArray("\x1f\x8b"));
    EXPECT_NE(bytes.mid(12, 2), QByteArray("\x1f\x8b"));
    // The plain JSON would contain both texts: "acct" is one of its keys, and "(unknown)" is the
    // process name recorded for this connection.
    EXPECT_FALSE(bytes.contains("\"acct\""));
    EXPECT_FALSE(bytes.contains("(unknown)"));
}

} // namespace
