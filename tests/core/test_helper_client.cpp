// The privileged helper client against the stand-in helper, run in-process.

#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_launch.h"
#include "core/core_link.h"
#include "core/core_socket_path.h"
#include "core/helper_client.h"
#include "helper_service.h"
#include "models/records/app_log.h"
#include "platform/general_user_agent.h"
#include "platform/state/provider_container.h"
#include "support/free_port.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::helper::HelperOptions;
using bw::helper::HelperService;
using bw::helper::ScriptedAnswer;
using bw::test::runTask;
using bw::test::waitUntil;

// Builds a scripted reply for any endpoint: the tests below use it for /start and /stop as well as
// /ping. The headers are a list of pairs, not a map, so one name can occur twice, which the
// duplicated owner case depends on.
ScriptedAnswer pingAnswer(int status, QByteArray body, QList<std::pair<QByteArray, QByteArray>> headers)
{
    ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    a.headers = std::move(headers);
    return a;
}

class HelperClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The variable and the options below name the same core program. The lane test later
        // compares the path sent to /start with this program.
        qputenv(kCorePathEnvironmentVariable, bw::test::coreProgram().toUtf8());
        setAppLogListSink([this](const Log &l) { logs.append(l); });
        HelperOptions options;
        options.coreExecutable = bw::test::coreProgram();
        service = std::make_unique<HelperService>(options);
        ASSERT_NE(service->start(0), 0);
        transport = std::make_unique<LoopbackHelperTransport>(service->port());
        helper =
            std::make_unique<HelperClient>(*transport, [] { return std::optional<QString>(QStringLiteral("sha")); });
    }

    // The sink captures this fixture, so it must go before the fixture does. The variable belongs
    // to the whole process and would otherwise carry over into later tests.
    void TearDown() override
    {
        setAppLogListSink({});
        qunsetenv(kCorePathEnvironmentVariable);
    }

    bool logged(const QString &part) const
    {
        return std::any_of(logs.begin(), logs.end(), [&](const Log &l) { return l.payload.contains(part); });
    }

    bw::test::TempAppRoot root;
    std::unique_ptr<HelperService> service;
    // The client is built over this object, so it is declared before helper and destroyed after
    // it.
    std::unique_ptr<LoopbackHelperTransport> transport;
    std::unique_ptr<HelperClient> helper;
    // Declared last and so destroyed first, before the helper and the service. TearDown has
    // removed the sink by then, so nothing logged during their destruction is appended to a dead
    // list.
    QList<Log> logs;
};

TEST_F(HelperClientTest, ClassifiesPings)
{
    using C = HelperCapability;
    const QByteArray owner = kHelperOwnerProtocolHeader, epoch = kHelperBootEpochHeader;
    struct Case
    {
        const char *name;
        ScriptedAnswer answer;
        // In order: capability, boot epoch, whether the ping counts as answered, and the detail
        // text.
        HelperPingResult expected;
    };
    // The token is judged before the headers: body "x" gives token-mismatch and answered = false
    // even though its headers are those of the v2 case. The later rows have a good token, so they
    // stay answered although the capability is indeterminate. An epoch of 0 is not a usable epoch,
    // and an owner header sent twice is unreadable even when both values agree.
    const Case cases[] = {
        {"v2", pingAnswer(200, {}, {{owner, "1"}, {epoch, "7"}}), {C::v2, 7, true, "owner-protocol=1"}},
        {"legacy", pingAnswer(200, {}, {}), {C::legacy, std::nullopt, true, "no owner header"}},
        {"token mismatch",
         pingAnswer(200, "x", {{owner, "1"}, {epoch, "7"}}),
         {C::indeterminate, std::nullopt, false, "token-mismatch"}},
        {"boot epoch 0",
         pingAnswer(200, {}, {{owner, " 1 "}, {epoch, "0"}}),
         {C::indeterminate, std::nullopt, true, "boot-epoch=0"}},
        {"duplicated owner",
         pingAnswer(200, {}, {{owner, "1"}, {owner, "1"}, {epoch, "7"}}),
         {C::indeterminate, std::nullopt, true, "capability header unreadable (duplicated?)"}},
        {"other protocol",
         pingAnswer(200, {}, {{owner, "2"}}),
         {C::indeterminate, std::nullopt, true, "owner-protocol=2"}},
        {"status", pingAnswer(503, {}, {}), {C::indeterminate, std::nullopt, false, "status=503"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service->script(QStringLiteral("/ping"), c.answer);
        const HelperPingResult got = runTask(helper->pingHelper());
        // Compared field by field so that a failure names the field, with the case name added by
        // the trace above.
        EXPECT_EQ(got.capability, c.expected.capability);
        EXPECT_EQ(got.bootEpoch, c.expected.bootEpoch);
        EXPECT_EQ(got.answered, c.expected.answered);
        EXPECT_EQ(got.detail, c.expected.detail);
    }
    // Values are trimmed before they are judged, whoever delivered them.
    EXPECT_EQ(
        classifyHelperPing(std::nullopt, 200, {}, {QStringLiteral(" 1 "), false}, {QStringLiteral("0"), false}).detail,
        QStringLiteral("boot-epoch=0"));
}

TEST_F(HelperClientTest, APingThatNeverArrivesOrCannotBeSent)
{
    // Nothing listens on this port, so the connection fails before a request is sent. That is
    // reported as neverReached, apart from the noUsableAnswer of the hang-up below, where the
    // request may have had an effect.
    const quint16 closedPort = test::unusedLoopbackPort();
    LoopbackHelperTransport nowhere(closedPort);
    HelperClient unreachable(nowhere, [] { return std::optional<QString>(QStringLiteral("sha")); });
    EXPECT_EQ(runTask(unreachable.pingHelper()),
              (HelperPingResult{HelperCapability::indeterminate, std::nullopt, false, "transport=neverReached"}));

    // A helper that hangs up without an answer: it may have seen the request.
    service->script(QStringLiteral("/ping"), [] {
        ScriptedAnswer a;
        a.hangUp = true;
        return a;
    }());
    EXPECT_EQ(runTask(helper->pingHelper()).detail, QStringLiteral("transport=noUsableAnswer"));

    // An identity callback without a value makes the ping fail before the transport is used. The
    // unchanged request count proves it; a snapshot is needed because the service keeps the
    // requests of the earlier pings.
    HelperClient noIdentity(*transport, [] { return std::optional<QString>(); });
    const qsizetype before = service->requests().size();
    EXPECT_EQ(runTask(noIdentity.pingHelper()).detail, QStringLiteral("core sha unavailable"));
    EXPECT_EQ(service->requests().size(), before);
}

TEST_F(HelperClientTest, RequestsCarryTheGeneralUserAgent)
{
    // A bare TCP server, so that the test sees the request's bytes as sent. Its slots run on this
    // thread, while runTask drives the event loop for the client.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QByteArray seen;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket *peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer, &seen] {
            // The request may arrive in several pieces, so they are collected until the blank line
            // that ends the headers. Answering sooner could let send() finish before the
            // User-Agent line was read.
            seen += peer->readAll();
            if (seen.contains("\r\n\r\n")) {
                peer->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                peer->disconnectFromHost();
            }
        });
    });
    LoopbackHelperTransport local(server.serverPort());
    ASSERT_TRUE(runTask(local.send("POST", QStringLiteral("/stop"), "{}")).has_value());
    // The line breaks on both sides pin a whole header line, so a longer value that merely
    // contains the agent would not match.
    EXPECT_TRUE(seen.contains("\r\nUser-Agent: " + QByteArray(kGeneralClientUserAgent) + "\r\n")) << seen.toStdString();
}

// The guard the launcher hands the lane for launch generation g.
HelperClient::LaunchGuard laneGuard(const CoreLauncher &launcher, qint64 g)
{
    // Holds the launcher by reference, so the launcher must outlive the guard. For an overtaken
    // generation the call throws StaleLaunch, which the lane lets through to its caller.
    return [&launcher, g](const QString &where) { launcher.guardLaunchCurrent(g, where); };
}

TEST_F(HelperClientTest, TheLaneBlocksOnAnUntrustedPingAndFallsBackOnARejectedStart)
{
    auto path = makeCoreSocketPath(root.path(), root.path());
    ASSERT_TRUE(path.hasValue());
    CoreInvokeHealth health;
    CoreIpcClient client(path.value(), &health);
    CoreLauncher launcher(client, helper.get());

    // Body "x" fails the token check, so the lane is blocked: it neither takes a lease nor allows
    // the fallback.
    service->script(QStringLiteral("/ping"), pingAnswer(200, "x", {}));
    EXPECT_EQ(runTask(helper->probeHelperLane(laneGuard(launcher, launcher.launchGeneration()), path.value())),
              HelperLaneOutcome::blocked);
    EXPECT_FALSE(helper->helperLease().has_value());

    // A legacy helper that answers /start with a body has not started anything.
    service->script(QStringLiteral("/ping"), pingAnswer(200, {}, {}));
    service->script(QStringLiteral("/start"), pingAnswer(200, "busy", {}));
    EXPECT_EQ(runTask(helper->probeHelperLane(laneGuard(launcher, launcher.launchGeneration()), path.value())),
              HelperLaneOutcome::fallbackAllowed);
    // The lease is held although the start was declined, so a later stop still has something to
    // act on.
    ASSERT_TRUE(helper->helperLease().has_value());
    const Json sent = Json::parse(service->lastStartBody().toStdString());
    EXPECT_EQ(sent["path"], bw::test::coreProgram().toStdString());
    EXPECT_EQ(sent["arg"], toStd(path.value()));

    // An overtaken launch sends nothing after the ping.
    const qsizetype before = service->requests().size();
    // The coroutine reaches its captures through the lambda object, so the lambda is kept in a
    // named local that lives until runTask returns.
    auto overtaken = [&]() -> QCoro::Task<bool> {
        try {
            co_await helper->probeHelperLane(laneGuard(launcher, launcher.launchGeneration() - 1), path.value());
        } catch (const StaleLaunch &) {
            co_return true;
        }
        co_return false;
    };
    EXPECT_TRUE(runTask(overtaken()));
    // One more request than before, the ping. The guard threw before a /start could follow.
    EXPECT_EQ(service->requests().size(), before + 1);
}

TEST_F(HelperClientTest, StopsOnlyWhatItsLeaseHolds)
{
    auto path = makeCoreSocketPath(root.path(), root.path());
    ASSERT_TRUE(path.hasValue());
    CoreInvokeHealth health;
    CoreIpcClient client(path.value(), &health);
    CoreLauncher launcher(client, helper.get());

    // Without a lease there is nothing to stop, and the helper is not even contacted.
    EXPECT_EQ(runTask(helper->stopHelperChildForFallback()), HelperStopVerdict::nothingHeld);
    EXPECT_TRUE(service->requests().isEmpty());

    service->script(QStringLiteral("/ping"), pingAnswer(200, {}, {}));
    service->script(QStringLiteral("/start"), pingAnswer(200, "busy", {}));
    // A declined start is the short way to a lease: the lane keeps it and no core has to run.
    runTask(helper->probeHelperLane(laneGuard(launcher, launcher.launchGeneration()), path.value()));
    const auto lease = helper->helperLease();
    ASSERT_TRUE(lease.has_value());
    // Clearing needs the token of the current lease. Any other token returns false and leaves the
    // lease alone, so a late caller cannot drop a newer lease.
    EXPECT_FALSE(helper->clearHelperLease(QStringLiteral("an older lease")));
    EXPECT_EQ(helper->helperLease(), lease);

    // A stop that may still land: unconfirmed, and the helper is quarantined.
    service->script(QStringLiteral("/stop"), [] {
        ScriptedAnswer a;
        a.hangUp = true;
        return a;
    }());
    // An unconfirmed stop keeps the lease, which is what lets the stop further down try again.
    EXPECT_EQ(runTask(helper->stopHelperChildForFallback()), HelperStopVerdict::unconfirmed);
    EXPECT_TRUE(helper->helperQuarantined());
    EXPECT_EQ(helper->helperLease(), lease);

    // Status 200 is not enough for a stop to succeed: a reply with the body "no" counts as failed.
    service->script(QStringLiteral("/stop"), pingAnswer(200, "no", {}));
    EXPECT_EQ(runTask(helper->stopCoreByHelper()), HelperStopOutcome::failed);

    // Brings back the service's own replies, so this stop is really carried out. Only now is the
    // lease cleared.
    service->clearScripts();
    EXPECT_EQ(runTask(helper->stopHelperChildForFallback()), HelperStopVerdict::confirmedGone);
    EXPECT_FALSE(helper->helperLease().has_value());
    EXPECT_TRUE(logged(QStringLiteral("[core-helper-owner] lease cleared (v1 stop confirmed)")));
}

TEST_F(HelperClientTest, TheStandInHelperStartsOnlyItsConfiguredCore)
{
    auto path = makeCoreSocketPath(root.path(), root.path());
    ASSERT_TRUE(path.hasValue());
    CoreInvokeHealth health;
    CoreIpcClient client(path.value(), &health);
    // The core has to connect back to this socket, so the client must be listening before any
    // start.
    ASSERT_TRUE(waitUntil([&] { return client.link().isListening(); }));

    // Sent any other program, it answers 403 and starts nothing.
    LoopbackHelperTransport raw(service->port());
    const auto refused =
        runTask(raw.send("POST", QStringLiteral("/start"), QByteArray(R"({"path": "/bin/sh", "arg": "-c true"})")));
    ASSERT_TRUE(refused.hasValue());
    EXPECT_EQ(refused.value().status, 403);
    EXPECT_FALSE(service->coreRunning());

    // Through the whole lane: the helper starts the core and it connects back.
    CoreLauncher launcher(client, helper.get());
    launcher.setHelperLaneAvailable([] { return true; });
    ProviderContainer container;
    EXPECT_EQ(runTask(connectCore(launcher, container, true)), priv::ConnectCoreResult::connected);
    EXPECT_TRUE(service->coreRunning());
    // The core runs as the helper's child, so the launcher holds no process. The second launch
    // below shows the reverse.
    EXPECT_FALSE(launcher.hasCoreProcess());
    EXPECT_TRUE(logged(QStringLiteral("[core-start] core connected back via helper")));
    EXPECT_EQ(runTask(helper->stopCoreByHelper()), HelperStopOutcome::stopped);
    EXPECT_FALSE(service->coreRunning());

    // A helper that declines the start leaves the launch to the app itself.
    runTask(launcher.shutdownCore(false));
    // Only /start is scripted; /ping is still answered by the service itself, so the lane gets as
    // far as the start before it falls back.
    service->script(QStringLiteral("/start"), pingAnswer(200, "busy", {}));
    EXPECT_EQ(runTask(connectCore(launcher, container, true)), priv::ConnectCoreResult::connected);
    EXPECT_TRUE(launcher.hasCoreProcess());
    EXPECT_FALSE(service->coreRunning());
    EXPECT_TRUE(helper->helperLease().has_value());
}

} // namespace
