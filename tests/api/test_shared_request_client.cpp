// The public-IP race over the general client against local HTTP services:
// the first good answer wins and stops the rest, failures of every kind add
// up to "no answer", an outside cancellation ends it, and the general client
// sends its browser User-Agent.

#include "api/shared_request_client.h"

#include "api/public_ip_check.h"
#include "models/state/app_state_providers.h"
#include "platform/general_user_agent.h"
#include "platform/state/provider_container.h"
#include "support/fake_clock.h"
#include "support/local_http_server.h"
#include "support/run_task.h"

#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::runTask;
using test::waitUntil;

// A canned reply for one path. The defaults describe an empty 200, so a test names only the fields
// that matter to it.
struct Answer
{
    int status = 200;
    QByteArray body;
    // Never answers: the request hangs until it is stopped.
    bool hang = false;
};

// Answers each path with its canned reply, remembering every request head.
class LocalServices final : public QObject
{
public:
    LocalServices()
    {
        // Port 0 lets the system choose a free port, which url() reads back; tests running side by
        // side do not collide.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // drained.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                // A later socket may be made at this one's address: its
                // buffer goes with it, or that socket would be served this
                // one's request.
                connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    // Counts a connection's end whichever side closed it, so a finished reply and
                    // an aborted request both add one.
                    ++closed;
                    m_buffers.remove(socket);
                    // The socket is emitting this very signal, so its deletion is left to the
                    // event loop.
                    socket->deleteLater();
                });
            }
        });
    }

    QString url(const QString &path) const
    {
        // Nothing is put between port and path, so the path has to bring its own leading slash.
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }

    QHash<QString, Answer> answers;
    QList<QByteArray> heads;
    int closed = 0;

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        // A request head may arrive in pieces; they are collected per socket until the blank line
        // that ends the head.
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        // Recorded before the hang check, so a test can wait for a request to arrive even when it
        // will never be answered.
        heads.append(buffer);
        // The second word of the request line is the key: "GET /good HTTP/1.1" gives "/good". A
        // query string would be part of it. A path without an entry gets a 404.
        const QString path = QString::fromLatin1(buffer.split(' ').value(1));
        const Answer answer = answers.value(path, Answer{404, "{}"});
        if (answer.hang)
            return;
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: application/json\r\n"
                      "Connection: close\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n" +
                      answer.body);
        // Closes only after the pending bytes are written, so the reply is not cut short.
        socket->disconnectFromHost();
    }

    // Before the server: its sockets still report their close while it goes.
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QTcpServer server;
};

using P = IpLookupParser;

// Each test's clients end with it, inside the application's lifetime.
class PublicIpRace : public ::testing::Test
{
protected:
    SharedRequestClient clients;
    // Declared after clients and therefore destroyed first: the installed pointer is taken back
    // before the object it points to goes.
    ScopedOverride<SharedRequestClient *> useClients{installedSharedRequestClient(), &clients};
};

TEST_F(PublicIpRace, TheFirstGoodAnswerWinsAndStopsTheRest)
{
    LocalServices local;
    local.answers.insert(QStringLiteral("/slow"), Answer{200, {}, true});
    // A 200 with valid JSON that must still lose: the address is a number where a string is
    // needed.
    local.answers.insert(QStringLiteral("/bad"), Answer{200, R"({"ip": 1, "country_code": "HK"})"});
    // The same facts under other field names, which is why this row is read with another parser
    // than the two before it.
    local.answers.insert(QStringLiteral("/good"), Answer{200, R"({"query": "203.0.113.7", "countryCode": "HK"})"});
    const QList<IpLookupService> table = {{local.url(QStringLiteral("/slow")), P::A},
                                          {local.url(QStringLiteral("/bad")), P::A},
                                          {local.url(QStringLiteral("/good")), P::C}};
    // The override keeps the address of the table, so the table has to outlive it; being declared
    // earlier, it does.
    const ScopedOverride use(installedIpLookupServices(), &table);
    auto token = std::make_shared<ApiCancelToken>();
    const PublicIpCheck result = runTask(raceIpLookups(token), 15000);
    ASSERT_TRUE(result.info);
    EXPECT_EQ(*result.info, (IpInfo{QStringLiteral("203.0.113.7"), QStringLiteral("HK")}));
    // The race cancels the caller's token itself to stop the losers, yet the result must not count
    // as cancelled, because nobody outside asked for it.
    EXPECT_FALSE(result.cancelled);
    // The hanging lookup is dropped once the race is over.
    EXPECT_TRUE(token->isCancelled());
    // All three connections end: two were answered and closed by the server, and the hanging one
    // can close only through the client's abort.
    EXPECT_TRUE(waitUntil([&] { return local.closed >= 3; }));
    ASSERT_FALSE(local.heads.isEmpty());
    for (const QByteArray &head : local.heads)
        EXPECT_TRUE(head.contains("User-Agent: " + QByteArray(kGeneralClientUserAgent) + "\r\n")) << head.toStdString();
}

TEST_F(PublicIpRace, EveryFailureAddsUpToNoAnswer)
{
    LocalServices local;
    // The body alone would be a good answer, so this row fails by its status.
    local.answers.insert(QStringLiteral("/error"), Answer{500, R"({"ip": "203.0.113.7", "cc": "HK"})"});
    local.answers.insert(QStringLiteral("/empty"), Answer{200, {}});
    // A bare address is not the JSON object the parser reads, even though the text itself is a
    // valid IP.
    local.answers.insert(QStringLiteral("/text"), Answer{200, "203.0.113.7"});
    // The address is fine but the country is a number, and half an answer counts as none.
    local.answers.insert(QStringLiteral("/fields"), Answer{200, R"({"ip": "203.0.113.7", "country": 344})"});
    const QList<IpLookupService> table = {{local.url(QStringLiteral("/error")), P::B},
                                          {local.url(QStringLiteral("/empty")), P::A},
                                          {local.url(QStringLiteral("/text")), P::A},
                                          {local.url(QStringLiteral("/fields")), P::D},
                                          // Nothing listens on port 1.
                                          {QStringLiteral("http://127.0.0.1:1/json?key=secret"), P::A}};
    const ScopedOverride use(installedIpLookupServices(), &table);
    // An empty token is accepted: a race that nobody can cancel from outside.
    const PublicIpCheck result = runTask(raceIpLookups({}), 15000);
    EXPECT_FALSE(result.info);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.toString(), QStringLiteral("none"));
}

TEST_F(PublicIpRace, AnOutsideCancellationEndsTheRace)
{
    LocalServices local;
    local.answers.insert(QStringLiteral("/slow"), Answer{200, {}, true});
    const QList<IpLookupService> table = {{local.url(QStringLiteral("/slow")), P::A},
                                          {local.url(QStringLiteral("/slow")), P::B}};
    const ScopedOverride use(installedIpLookupServices(), &table);
    auto token = std::make_shared<ApiCancelToken>();
    auto race = raceIpLookups(token);
    // The race is already under way while this loop spins. Waiting for both heads makes the
    // cancellation hit two running requests and not ones still to be sent.
    ASSERT_TRUE(waitUntil([&] { return local.heads.size() == 2; }));
    token->cancel();
    const PublicIpCheck result = runTask(std::move(race), 15000);
    // Here the token was cancelled from outside before any answer, and the result tells this apart
    // from "none", the text for a race that merely failed.
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.info);
    EXPECT_EQ(result.toString(), QStringLiteral("error: cancelled"));
}

// The card's check over the race: what it shows, and when it sends nothing.
class PublicIpCheckTest : public PublicIpRace
{
protected:
    // The checker does nothing until this flag is true, so every test starts from an initialised
    // app; the one that needs the opposite resets it.
    void SetUp() override { container.set(initProvider, true); }

    void serveTable(const QList<IpLookupService> &services)
    {
        // Callers pass temporary lists while the override holds only a pointer, so the list is
        // copied into the fixture first.
        table = services;
        useTable.emplace(installedIpLookupServices(), &table);
    }
    NetworkDetectionState shown() { return container.read(networkDetectionProvider); }

    LocalServices local;
    ProviderContainer container;
    // Holds on to the container and so is declared after it. In the same way useTable follows
    // table, so that the override ends before its list.
    PublicIpChecker checker{container};
    QList<IpLookupService> table;
    std::optional<ScopedOverride<const QList<IpLookupService> *>> useTable;
    const IpInfo hk{QStringLiteral("203.0.113.7"), QStringLiteral("HK")};
};

TEST_F(PublicIpCheckTest, TheFastestAnswerIsShownAndTheSlowRequestIsClosed)
{
    local.answers.insert(QStringLiteral("/slow"), Answer{200, {}, true});
    local.answers.insert(QStringLiteral("/good"), Answer{200, R"({"ip": "203.0.113.7", "cc": "HK"})"});
    serveTable({{local.url(QStringLiteral("/slow")), P::A}, {local.url(QStringLiteral("/good")), P::B}});
    runTask(checker.checkPublicIp(), 15000);
    // The first value is the loading flag: false together with an address is a finished check.
    EXPECT_EQ(shown(), (NetworkDetectionState{false, hk}));
    ASSERT_TRUE(checker.latestStartMs());
    // Both connections end: the good one answered, the slow one was aborted.
    EXPECT_TRUE(waitUntil([&] { return local.closed >= 2; }));
}

TEST_F(PublicIpCheckTest, WhenEveryServiceFailsTheCardKeepsLoading)
{
    // Starts from an address already shown, so the test also proves that a new check takes the old
    // one away and does not leave it standing when all services fail.
    container.set(networkDetectionProvider, NetworkDetectionState{false, hk});
    local.answers.insert(QStringLiteral("/error"), Answer{503, R"({"ip": "203.0.113.7", "cc": "HK"})"});
    serveTable({{local.url(QStringLiteral("/error")), P::B}, {QStringLiteral("http://127.0.0.1:1/"), P::A}});
    runTask(checker.checkPublicIp(), 15000);
    EXPECT_EQ(shown(), (NetworkDetectionState{true, std::nullopt}));
}

TEST_F(PublicIpCheckTest, ARecheckCancelsTheRunningLookupsAndShowsTheNewerResult)
{
    local.answers.insert(QStringLiteral("/a"), Answer{200, {}, true});
    serveTable({{local.url(QStringLiteral("/a")), P::A}});
    bool firstDone = false;
    // The checker and the flag are parameters and not captures: the lambda is a temporary that
    // dies at the end of this statement, while the coroutine frame keeps its parameters, here
    // references to objects that live as long as the test.
    auto first = [](PublicIpChecker &c, bool &done) -> QCoro::Task<> {
        co_await c.checkPublicIp();
        done = true;
    }(checker, firstDone);
    // The first check has to be waiting on the server before its answer is replaced, or it could
    // receive the new one.
    ASSERT_TRUE(waitUntil([&] { return local.heads.size() == 1; }));
    EXPECT_EQ(shown(), (NetworkDetectionState{true, std::nullopt}));

    // The server looks up the answer when a request arrives, so the first request stays hung and
    // only the recheck gets this reply.
    local.answers.insert(QStringLiteral("/a"), Answer{200, R"({"ip": "203.0.113.7", "country_code": "HK"})"});
    runTask(checker.checkPublicIp(), 15000);
    EXPECT_TRUE(firstDone) << "the older check ends as soon as its lookups are cancelled";
    EXPECT_EQ(shown(), (NetworkDetectionState{false, hk}));
    // One close comes from the cancelled lookup and one from the answered recheck.
    EXPECT_TRUE(waitUntil([&] { return local.closed >= 2; }));
}

TEST_F(PublicIpCheckTest, StoppedTwiceWithAnAddressShownTheSecondCheckSendsNothing)
{
    local.answers.insert(QStringLiteral("/a"), Answer{200, R"({"ip": "203.0.113.7", "country_code": "HK"})"});
    serveTable({{local.url(QStringLiteral("/a")), P::A}});
    runTask(checker.checkPublicIp(), 15000);
    ASSERT_EQ(local.heads.size(), 1);
    // The proxy is not running and an address is already on the card, so the check returns without
    // a request and the server's count stays at one.
    runTask(checker.checkPublicIp(), 15000);
    EXPECT_EQ(local.heads.size(), 1);
    EXPECT_EQ(shown(), (NetworkDetectionState{false, hk}));

    // Once the proxy runs, the way out may have changed: it checks again.
    container.set(runTimeProvider, std::optional<qint64>(1));
    runTask(checker.checkPublicIp(), 15000);
    // The run time is now set, which lifts the shortcut even though the address is still shown:
    // one request before, two after.
    EXPECT_EQ(local.heads.size(), 2);
}

TEST_F(PublicIpCheckTest, NothingRunsBeforeTheAppIsInitialised)
{
    container.set(initProvider, false);
    // The path has no canned answer, but even a 404 would leave a head behind, so an empty list
    // proves that no request was made.
    serveTable({{local.url(QStringLiteral("/a")), P::A}});
    runTask(checker.checkPublicIp(), 15000);
    EXPECT_TRUE(local.heads.isEmpty());
    // The early return comes before a start time is recorded, so a skipped check leaves no trace
    // of having begun.
    EXPECT_FALSE(checker.latestStartMs());
}

TEST(AppHttpClient, FailuresNameTheHostOnly)
{
    NetworkAppHttpClient client({});
    const AppHttpResult refused =
        runTask(client.get(QUrl(QStringLiteral("http://127.0.0.1:1/sub?token=secret")), 5000, nullptr), 10000);
    ASSERT_FALSE(refused.hasValue());
    EXPECT_EQ(refused.error().kind, AppHttpFailure::Kind::network);
    // The message ends at the host: port, path and query are left out, so a token in an address
    // does not reach logs or the screen through the error.
    EXPECT_TRUE(refused.error().message.endsWith(QStringLiteral("http://127.0.0.1"))) << refused.error().message.toStdString();
    EXPECT_FALSE(refused.error().message.contains(QStringLiteral("secret")));
}

// Past its limit a reply goes on while its body keeps coming: a slow line
// brings it all, a drip and a server that never answers end at the limit.
TEST(AppHttpClient, ASlowBodyOutlastsTheLimitWhileADripEndsAtIt)
{
    // 120 KiB at 8 KiB/s takes 15 seconds, longer than the lookup limit. At a byte a second the
    // same body would need 122,880 seconds, so that row can only end by the timeout.
    const QByteArray body(120 * 1024, 'x');
    struct Row
    {
        const char *name;
        double bytesPerSecond;
        bool stall;
        bool arrives;
    };
    const Row rows[] = {
        {"8 KiB/s, 15 s", 8 * 1024, false, true},
        {"a byte a second", 1, false, false},
        {"no answer", 0, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own clock and server, so time spent in one does not carry over into
        // the next.
        test::ScopedFakeClock fake;
        test::LocalHttpServer server;
        test::HttpRoute route;
        route.body = body;
        route.bytesPerSecond = row.bytesPerSecond;
        route.stall = row.stall;
        server.setRoute(QStringLiteral("/ip"), route);
        NetworkAppHttpClient client({});
        // Read before the request starts, so the measured time covers the whole call.
        const qint64 started = fake->monotonicMs();
        QCoro::Task<AppHttpResult> running = client.get(QUrl(server.url(QStringLiteral("/ip"))), kIpLookupTimeoutMs, nullptr);
        // The connection is made in Qt's own thread: until the server has the
        // request, an idle loop does not mean the clock may move.
        ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));
        // Fake time moves on only while the loop is idle, so the 15 seconds pass without a real
        // wait.
        const AppHttpResult reply = test::runTaskWhenQuiet(*fake, std::move(running), 30, 60000);
        const qint64 took = fake->monotonicMs() - started;
        if (row.arrives) {
            ASSERT_TRUE(reply.hasValue()) << reply.error().message.toStdString() << " after " << took << " ms";
            EXPECT_EQ(reply.value().body, body);
            // Strictly longer than the limit: a body that arrived sooner would not show that the
            // limit was outlived.
            EXPECT_GT(took, kIpLookupTimeoutMs);
            continue;
        }
        ASSERT_FALSE(reply.hasValue());
        EXPECT_EQ(reply.error().kind, AppHttpFailure::Kind::timeout);
        // Exact equality is possible because the clock is fake: the drip's trickle of bytes does
        // not buy even a millisecond beyond the limit.
        EXPECT_EQ(took, kIpLookupTimeoutMs);
    }
}

} // namespace
} // namespace bw
