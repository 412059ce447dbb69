// The core link end to end: the app listens, an in-process peer plays the
// core, and every wait runs on a fake clock.

#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_line_reader.h"
#include "core/core_socket_path.h"
#include "models/records/app_log.h"
#include "models/records/apply_outcomes.h"
#include "support/core_test_peer.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace bw;
using bw::test::CoreTestPeer;
using bw::test::runTaskWithFakeClock;
using bw::test::waitUntil;

// Drives the link and its client from both ends. Calls go out through the client, a test peer
// answers, stays silent or breaks the rules, and what comes back is judged by the result, the log,
// the events and the recorded health outcomes. The link takes one connection at a time, so a test
// that needs another peer resets the link first. The run helper moves the fake clock while a call
// waits, which lets limits be checked to the millisecond, while waitUntil covers real socket
// traffic. The last tests leave the fixture aside and look at the socket's path and at a bind that
// fails.
class CoreLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLogListSink([this](const Log &l) { logs.append(l); });
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        client = std::make_unique<CoreIpcClient>(path.value(), &health);
        // No wait is needed here: the link is already listening when the client's constructor
        // returns.
        ASSERT_TRUE(client->link().isListening());
        client->setEventHandler([this](const CoreEvent &e) { events.append(e); });
    }

    // The client is declared before the log list and so outlives it. The sink must be gone before
    // the members are destroyed, or a late log line would be written to a dead list.
    void TearDown() override { setAppLogListSink({}); }

    // Connects a peer and waits until the link has accepted it.
    void connect(CoreTestPeer &peer)
    {
        // A failed ASSERT in a helper ends the helper, not the test that called it.
        ASSERT_TRUE(peer.connectTo(client->link().socketPath()));
        ASSERT_TRUE(waitUntil([&] { return client->link().isConnected(); }));
    }

    std::optional<Json> call(ActionMethod method, qint64 timeoutMs, Json data = nullptr)
    {
        InvokeOptions options;
        options.timeoutMs = timeoutMs;
        // An empty result means that no usable reply came, be it a timeout, a dropped line or a
        // null reply.
        return runTaskWithFakeClock(*clock, client->invokeCoreWithTimeout(method, std::move(data), options));
    }

    int countLogs(const QString &prefix, std::optional<LogLevel> level = std::nullopt) const
    {
        int n = 0;
        // Payloads carry "[APP] " in front, so callers pass the text that follows it. Without a
        // level, lines of any level count.
        for (const Log &l : logs)
            if (l.payload.startsWith(QStringLiteral("[APP] ") + prefix) && (!level || l.logLevel == *level))
                ++n;
        return n;
    }

    test::TempAppRoot root;
    // Comes before the client, so the fake time is in place when the client is built and still
    // there when it is destroyed.
    test::ScopedFakeClock clock;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> client;
    QList<Log> logs;
    QList<CoreEvent> events;
};

TEST_F(CoreLinkTest, AnswersACallAndRefusesASecondConnection)
{
    CoreTestPeer core;
    core.setReply(ActionMethod::getConnections, "{}");
    connect(core);

    // The reply is a text of two characters, not an empty object.
    EXPECT_EQ(call(ActionMethod::getConnections, 10000), Json("{}"));
    ASSERT_EQ(core.requests().size(), 1);
    const CoreTestPeer::Request &sent = core.requests().front();
    EXPECT_TRUE(sent.data.is_null());
    // The method's name, a hash sign, the time in microseconds and eight letters: the name makes a
    // logged id readable, and the rest keeps two calls of one method apart.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^getConnections#[0-9]{13,}[a-z]{8}$")).match(sent.id).hasMatch())
        << sent.id.toStdString();
    EXPECT_EQ(health.outcomes(), (QList<InvokeOutcome>{{"getConnections", true}}));
    EXPECT_EQ(client->pendingRequestCount(), 0);

    CoreTestPeer second;
    ASSERT_TRUE(second.connectTo(client->link().socketPath()));
    // The link closes the newcomer and keeps the first connection.
    EXPECT_TRUE(second.waitForDisconnected());
    EXPECT_EQ(countLogs("[core-start] rejecting stale/late socket accept (staleGen=false, alreadyConnected=true, "
                        "onPipe=false)",
                        LogLevel::warning),
              1);
    // The first connection is untouched.
    EXPECT_EQ(call(ActionMethod::getConnections, 10000), Json("{}"));
}

TEST_F(CoreLinkTest, RequestLineKeepsKeyOrderAndOneLineFeed)
{
    CoreTestPeer core;
    connect(core);
    // No reply was set for this method, so false is what the peer answers by itself.
    EXPECT_EQ(call(ActionMethod::getIsInit, 5000, R"({"caps":1})"), Json(false));
    ASSERT_EQ(core.requests().size(), 1);
    const QByteArray line = core.requests().front().line;
    // The data is a text that happens to hold JSON, so its quotes arrive escaped and it is not
    // unfolded into an object. The keys stand in the order method, data, id, with no spaces
    // between them.
    const QByteArray expected = R"({"method":"getIsInit","data":"{\"caps\":1}","id":")" +
                                core.requests().front().id.toUtf8() + R"("})";
    EXPECT_EQ(line, expected);
}

TEST_F(CoreLinkTest, SilentPeerYieldsNothingAtTheLimitAndForgetsTheRequest)
{
    CoreTestPeer core;
    core.setSilent(true);
    connect(core);

    const qint64 start = clock->monotonicMs();
    EXPECT_EQ(call(ActionMethod::getConnections, 3000), std::nullopt);
    EXPECT_EQ(clock->monotonicMs() - start, 3000);
    // A request that gave up must leave the pending table, or its entry would stay there and a
    // late reply could still find it.
    EXPECT_EQ(client->pendingRequestCount(), 0);
    EXPECT_FALSE(health.outcomes().back().ok);

    // A reply that comes after the call gave up matches nothing, quietly.
    ASSERT_EQ(core.requests().size(), 1);
    // Counted before the late reply is sent, so that any log line about it would show.
    const int before = int(logs.size());
    core.reply(core.requests().front(), "late");
    core.setSilent(false);
    core.setReply(ActionMethod::getMemory, "next");
    // Lines are read in order, so once this reply is in, the late one was seen.
    EXPECT_EQ(call(ActionMethod::getMemory, 3000), Json("next"));
    EXPECT_EQ(logs.size(), before);
}

TEST_F(CoreLinkTest, CallWithoutCoreGivesUpWithinItsOwnLimit)
{
    struct Row
    {
        qint64 timeoutMs;
        qint64 waitedMs;
    };
    // Waiting for a connection has a limit of its own of 10 seconds, and the shorter limit wins: a
    // call with 3000 ms waits 3000, one with 180000 ms waits 10000.
    for (const Row row : {Row{3000, 3000}, Row{180000, 10000}}) {
        SCOPED_TRACE(row.timeoutMs);
        // Keeps the count below to the lines of this row.
        logs.clear();
        const qint64 start = clock->monotonicMs();
        EXPECT_EQ(call(ActionMethod::getConnections, row.timeoutMs), std::nullopt);
        EXPECT_EQ(clock->monotonicMs() - start, row.waitedMs);
        EXPECT_EQ(countLogs("Invoke pre getConnections timeout ", LogLevel::error), 1);
        EXPECT_FALSE(health.outcomes().back().ok);
    }
}

TEST_F(CoreLinkTest, RepliesParseUnderEveryFraming)
{
    for (auto framing : {CoreTestPeer::Framing::lf, CoreTestPeer::Framing::crlf, CoreTestPeer::Framing::cr}) {
        SCOPED_TRACE(int(framing));
        // The peer of the round before may still count as connected, and the next one would then
        // be refused as a second connection.
        client->link().resetConnection();
        CoreTestPeer core;
        core.setFraming(framing);
        // The spaces are inside the text and must survive, unlike those around the line.
        core.setReply(ActionMethod::getMemory, " 42 MB ");
        core.setHandler(ActionMethod::getProxies, [](const CoreTestPeer::Request &r, CoreTestPeer &peer) {
            // Surrounding white space is trimmed before parsing.
            peer.sendRaw("   ");
            peer.reply(r, Json::object({{"all", Json::array()}}));
            // An empty result, since the handler has sent its answer itself.
            return std::optional<Json>();
        });
        connect(core);
        logs.clear();
        EXPECT_EQ(call(ActionMethod::getMemory, 5000), Json(" 42 MB "));
        EXPECT_EQ(call(ActionMethod::getProxies, 5000), Json::object({{"all", Json::array()}}));
        EXPECT_EQ(countLogs("[core-ipc] transport line dispatch failed"), 0);
    }
}

TEST_F(CoreLinkTest, InvalidLinesAreDroppedAndTheLinkReadsOn)
{
    // The lines fail at different depths: no JSON, no object, a method that is unknown or absent,
    // a code or id that does not fit, and last a message whose data is no known event.
    const char *invalid[] = {
        "not json",
        "",
        "[1,2]",
        R"({"method":"noSuchMethod","data":"x","id":"i"})",
        R"({"data":"x","id":"i"})",
        R"({"method":"getMemory","data":"x","id":"i","code":1})",
        R"({"method":"getMemory","data":"x","id":7})",
        R"({"method":"message","data":{"type":"nope","data":1},"id":""})",
        R"({"method":"message","data":"not an event","id":""})",
    };
    CoreTestPeer core;
    core.setHandler(ActionMethod::getMemory, [&](const CoreTestPeer::Request &r, CoreTestPeer &peer) {
        // The bad lines come before the real reply on the same connection, so the call can succeed
        // only if the link has read past them all.
        for (const char *line : invalid)
            peer.sendLine(line);
        peer.reply(r, "12 MB");
        return std::optional<Json>();
    });
    connect(core);
    EXPECT_EQ(call(ActionMethod::getMemory, 5000), Json("12 MB"));
    // Each bad line gives one warning, the empty one included.
    EXPECT_EQ(countLogs("[core-ipc] transport line dispatch failed (line dropped): ", LogLevel::warning),
              int(std::size(invalid)));
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(CoreLinkTest, MalformedUtf8IsAStreamErrorNotARepair)
{
    CoreTestPeer core;
    core.setHandler(ActionMethod::getMemory, [](const CoreTestPeer::Request &r, CoreTestPeer &peer) {
        // A reply whose text holds a lone continuation byte: repaired with a
        // replacement character it would parse and complete the call.
        const QByteArray bad = QByteArray::fromStdString(
            Json{{"method", "getMemory"}, {"data", "x"}, {"id", r.id.toStdString()}}.dump());
        // The first x in the line is the one in the data: the method's name has none, and the id,
        // whose random letters might hold one, comes later.
        peer.sendLine(bad.left(bad.indexOf("x")) + "\x80" + bad.mid(bad.indexOf("x") + 1));
        return std::optional<Json>();
    });
    connect(core);
    // With its line dropped, the call finds no reply and ends at its limit.
    EXPECT_EQ(call(ActionMethod::getMemory, 2000), std::nullopt);
    EXPECT_EQ(countLogs("[core-ipc] socket inbound stream error: ", LogLevel::warning), 1);

    // The connection reads on.
    core.setReply(ActionMethod::getMemory, "ok");
    EXPECT_EQ(call(ActionMethod::getMemory, 2000), Json("ok"));
}

TEST_F(CoreLinkTest, ReplyCodesAndNullData)
{
    struct Row
    {
        const char *what;
        Json data;
        std::optional<int> code;
        std::optional<Json> plain;               // invokeCoreWithTimeout
        std::optional<Result<Json>> asResult;    // invokeCoreForResult
    };
    const Json object = Json::object({{"a", 1}});
    // The plain call ignores the code and returns whatever data came. The other form turns code -1
    // into an error whose text is the data, with null written as "null".
    const Row rows[] = {
        {"error code still hands over the data", "bad", -1, Json("bad"), Result<Json>::error("bad")},
        {"error with null data", nullptr, -1, std::nullopt, Result<Json>::error("null")},
        {"success with an object", object, 0, object, Result<Json>::success(object)},
        {"no code reads as success", object, std::nullopt, object, Result<Json>::success(object)},
    };
    CoreTestPeer core;
    connect(core);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        core.setReply(ActionMethod::getConfig, row.data, row.code);
        InvokeOptions options;
        options.timeoutMs = 2000;
        EXPECT_EQ(call(ActionMethod::getConfig, 2000), row.plain);
        EXPECT_EQ(runTaskWithFakeClock(*clock, client->invokeCoreForResult(ActionMethod::getConfig, nullptr, options)),
                  row.asResult);
    }
    // A null reply cannot be told from none: it counts as a failure.
    EXPECT_FALSE(health.outcomes()[2].ok);
}

TEST_F(CoreLinkTest, ReplyOfTheWrongFormNeverReachesTheCaller)
{
    CoreTestPeer core;
    core.setReply(ActionMethod::getConnections, Json::object());
    connect(core);
    InvokeOptions options;
    options.timeoutMs = 2000;
    // Applied to the reply as its line is dispatched. A refused reply is dropped like a malformed
    // line, so the caller sees a timeout and not a value of the wrong kind.
    options.accepts = [](const Json &data) { return data.is_string(); };
    EXPECT_EQ(
        runTaskWithFakeClock(*clock, client->invokeCoreWithTimeout(ActionMethod::getConnections, nullptr, options)),
        std::nullopt);
    EXPECT_EQ(countLogs("[core-ipc] transport line dispatch failed (line dropped): "), 1);
}

TEST_F(CoreLinkTest, EventsReachTheHandlerAndACloseIsACrash)
{
    CoreTestPeer core;
    connect(core);
    core.pushEvent(CoreEventType::loaded, "p1");
    core.pushEvent(CoreEventType::log, Json::object({{"LogLevel", "info"}, {"Payload", "hi"}}));
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[0], (CoreEvent{CoreEventType::loaded, "p1"}));
    EXPECT_EQ(events[1].type, CoreEventType::log);

    core.close();
    ASSERT_TRUE(waitUntil([&] { return events.size() == 3; }));
    // The close itself becomes an event, in the same stream as those the core sends.
    EXPECT_EQ(events[2], (CoreEvent{CoreEventType::crash, "socket done"}));
    // Still reported as connected until the link is reset, though no core is
    // linked any more.
    EXPECT_TRUE(client->link().isConnected());
    EXPECT_FALSE(client->link().hasOpenConnection());
    // Taken before the reset, after which the link has no token.
    const auto old = client->link().connectionToken();
    client->link().resetConnection();
    EXPECT_FALSE(client->link().isConnected());
    EXPECT_FALSE(client->link().connectionToken().has_value());

    CoreTestPeer next;
    connect(next);
    ASSERT_TRUE(client->link().connectionToken().has_value());
    // Tokens tell connections apart, so work tied to the old one cannot pass for work on the new
    // one.
    EXPECT_NE(client->link().connectionToken(), old);
    // Neither the reset nor the new connection adds an event; the crash was told once.
    EXPECT_EQ(events.size(), 3);
}

TEST_F(CoreLinkTest, ALinePastTheCapDropsTheLinkAsABrokenCoresClose)
{
    CoreTestPeer core;
    core.setReply(ActionMethod::getMemory, "1");
    connect(core);
    // Shows that the link works before the long line arrives, so the close below is due to that
    // line.
    EXPECT_EQ(call(ActionMethod::getMemory, 3000), Json("1"));

    // One byte past the cap and no line end, so the reader can neither finish the line nor keep
    // it.
    core.sendRaw(QByteArray(CoreLineReader::kMaxLineBytes + 1, 'x'));
    // This wait runs in real time and has a long limit because the whole capped length has to pass
    // through the socket.
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }, 30000));
    EXPECT_EQ(events, (QList<CoreEvent>{CoreEvent{CoreEventType::crash, "socket done"}}));
    EXPECT_FALSE(client->link().hasOpenConnection());
    EXPECT_EQ(countLogs("[core-ipc] the core sent ", LogLevel::warning), 1);
    EXPECT_TRUE(core.waitForDisconnected(30000));
}

TEST_F(CoreLinkTest, AReplyForARetiredConnectionCompletesNothing)
{
    CoreTestPeer core;
    core.setHandler(ActionMethod::getMemory, [this](const CoreTestPeer::Request &r, CoreTestPeer &peer) {
        // Retires the connection while its own request is still open. The reply then goes out on a
        // socket the link no longer listens to.
        client->link().resetConnection();
        peer.reply(r, "late");
        return std::optional<Json>();
    });
    connect(core);
    EXPECT_EQ(call(ActionMethod::getMemory, 2000), std::nullopt);
    // The old socket's close arrives after the reset and is logged and dropped, so it cannot touch
    // the state of a later connection.
    EXPECT_EQ(countLogs("[core-ipc] stale transport disconnect dropped", LogLevel::warning), 1);
    // Retiring a connection is not a crash of the core.
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(CoreLinkTest, AShutdownHearsItsRetiredConnectionClose)
{
    CoreTestPeer core;
    connect(core);
    const CoreConnectionToken token = *client->link().connectionToken();
    auto retire = [&]() -> QCoro::Task<bool> {
        // Started before the reset and awaited after it. That way the wait is already in place
        // when the retired connection closes, and the close cannot slip by in between.
        auto closed = client->waitForRetiredClose(token, 6000);
        client->link().resetConnection();
        co_return co_await closed;
    };
    EXPECT_TRUE(runTaskWithFakeClock(*clock, retire()));
    // Nobody retired the next connection: waiting for it ends at the limit.
    CoreTestPeer next;
    connect(next);
    EXPECT_FALSE(runTaskWithFakeClock(*clock, client->waitForRetiredClose(token, 1000)));
}

TEST_F(CoreLinkTest, ACallThatYieldsNothingSaysWhy)
{
    struct Row
    {
        const char *name;
        // Leaves the link as the row needs it.
        std::function<void(std::unique_ptr<CoreTestPeer> &)> arrange;
        CoreCallMiss miss;
        qint64 waitedMs;
    };
    // The middle row does not wait at all: the link still counts as connected, so there is no
    // connection to wait for, but nothing can be written to it. The other two use up the full 3000
    // ms, one waiting for a connection and one for a reply.
    const Row rows[] = {
        {"no core ever connected", [](std::unique_ptr<CoreTestPeer> &) {}, CoreCallMiss::noConnection, 3000},
        {"the core went after connecting",
         [this](std::unique_ptr<CoreTestPeer> &peer) {
             peer = std::make_unique<CoreTestPeer>();
             connect(*peer);
             peer->close();
             ASSERT_TRUE(waitUntil([&] { return !client->link().hasOpenConnection(); }));
         },
         CoreCallMiss::notWritten, 0},
        {"a silent core",
         [this](std::unique_ptr<CoreTestPeer> &peer) {
             peer = std::make_unique<CoreTestPeer>();
             peer->setSilent(true);
             connect(*peer);
         },
         CoreCallMiss::noReply, 3000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the state the row before left behind, such as a link that still reports a closed
        // connection.
        client->link().resetConnection();
        // Owned here and not in the arranging lambda, so the connection lasts until the call has
        // ended.
        std::unique_ptr<CoreTestPeer> peer;
        row.arrange(peer);
        std::optional<CoreCallMiss> miss;
        InvokeOptions options;
        options.timeoutMs = 3000;
        options.onMiss = [&miss](CoreCallMiss why) { miss = why; };
        const qint64 start = clock->monotonicMs();
        EXPECT_EQ(runTaskWithFakeClock(*clock, client->invokeCoreWithTimeout(ActionMethod::getConfig, "p", options)),
                  std::nullopt);
        // The result is empty in all three rows, so this callback is what tells the reasons apart.
        EXPECT_EQ(miss, row.miss);
        EXPECT_EQ(clock->monotonicMs() - start, row.waitedMs);
        EXPECT_FALSE(health.outcomes().back().ok);
    }
}

// Which send guard refused a call, if any.
QCoro::Task<QString> refusal(QCoro::Task<std::optional<Json>> call)
{
    // Turns the refusal into its text so that a test can compare it. The call's own result is not
    // looked at, and an empty text means that no guard spoke up.
    try {
        co_await call;
    } catch (const AppException &e) {
        co_return e.toString();
    }
    co_return QString();
}

TEST_F(CoreLinkTest, SendGuardsRefuseBeforeWriting)
{
    CoreTestPeer core;
    connect(core);
    const auto captured = client->link().connectionToken();

    InvokeOptions notOwner;
    // The token still matches here, so the owner check alone must be what refuses the call.
    notOwner.expectedConnectionToken = captured;
    notOwner.stillOwner = [] { return false; };
    EXPECT_TRUE(runTaskWithFakeClock(*clock, refusal(client->invokeCoreWithTimeout(ActionMethod::setupConfig, "{}",
                                                                                   notOwner)))
                    .startsWith("HandoffOwnerLostException(setupConfig)"));

    client->link().resetConnection();
    CoreTestPeer next;
    next.setReply(ActionMethod::getMemory, "m");
    connect(next);
    InvokeOptions stale;
    // Belongs to the connection that was just reset. The link is connected again, but to another
    // peer, and the call must not reach it.
    stale.expectedConnectionToken = captured;
    bool sent = false;
    stale.onSend = [&] { sent = true; };
    EXPECT_TRUE(runTaskWithFakeClock(*clock, refusal(client->invokeCoreWithTimeout(ActionMethod::setupConfig, "{}",
                                                                                   stale)))
                    .startsWith("HandoffNotSentException(setupConfig)"));
    // The refusal comes before the send callback, so a caller that takes onSend as proof of
    // sending is not misled.
    EXPECT_FALSE(sent);
    // Refusals at the send point are not link failures.
    EXPECT_TRUE(health.outcomes().isEmpty());

    // Only the request after the refusals reaches a core.
    EXPECT_EQ(call(ActionMethod::getMemory, 2000), Json("m"));
    // The two refused calls were aimed at different moments of the link, and neither peer saw
    // them.
    EXPECT_TRUE(core.requests().isEmpty());
    ASSERT_EQ(next.requests().size(), 1);
    EXPECT_EQ(next.requests().front().method, "getMemory");
}

TEST_F(CoreLinkTest, OnlyTheLaunchedCoreMayConnect)
{
    struct Row
    {
        const char *what;
        std::optional<qint64> expectedPid;
        bool accepted;
    };
    const Row rows[] = {
        {"no launch known: our own user", std::nullopt, true},
        {"the launched core", qint64(::getpid()), true},
        {"another process", qint64(::getpid()) + 100000, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        client->link().resetConnection();
        // Set before the peer connects, since the check is made when the connection is accepted.
        client->link().setExpectedPeerPid(row.expectedPid);
        logs.clear();
        CoreTestPeer peer;
        ASSERT_TRUE(peer.connectTo(client->link().socketPath()));
        if (row.accepted) {
            EXPECT_TRUE(waitUntil([&] { return client->link().isConnected(); }));
        } else {
            EXPECT_TRUE(peer.waitForDisconnected());
            EXPECT_FALSE(client->link().isConnected());
            EXPECT_EQ(countLogs("[core-ipc] refusing socket peer (pid=", LogLevel::warning), 1);
        }
    }
}

TEST(CoreSocketPath, LiesInAPrivateDirectoryAndIsOwnerOnly)
{
    test::TempAppRoot root;
    const QString runtime = root.file("run");
    ASSERT_TRUE(QDir().mkpath(runtime));
    const QString temp = root.file("tmp");
    ASSERT_TRUE(QDir().mkpath(temp));
    struct Row
    {
        const char *what;
        QString runtimeDir;
        QString expectedDirPrefix;
        bool dirOutlivesTheProcess;
    };
    // With a runtime directory the socket lies in a fixed subdirectory that stays. Without one it
    // gets a directory of its own under the temporary path, which goes away together with the
    // socket.
    const Row rows[] = {
        {"runtime directory", runtime, runtime + "/brindlewave", true},
        {"no runtime directory", QString(), temp + "/brindlewave-", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const auto path = makeCoreSocketPath(row.runtimeDir, temp);
        ASSERT_TRUE(path.hasValue()) << path.error().toStdString();
        const QFileInfo info(path.value());
        EXPECT_TRUE(info.absolutePath().startsWith(row.expectedDirPrefix)) << path.value().toStdString();
        // The number runs from 0 to 9999 and has no leading zeros.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^VornellSocket_(0|[1-9][0-9]{0,3})\\.sock$"))
                        .match(info.fileName())
                        .hasMatch());
        // The word struct is needed because the function stat hides the type of the same name.
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(info.absolutePath()).constData(), &st), 0);
        // The mask keeps the permission bits and drops the file type, so this compares access
        // rights alone: the owner has all, others none.
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        CoreIpcClient client(path.value(), nullptr);
        ASSERT_TRUE(client.link().isListening());
        ASSERT_EQ(::stat(QFile::encodeName(path.value()).constData(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        // The socket itself is closed to others too, not just the directory around it.
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        // At the process's end, with the link still bound.
        removeCoreSocket(path.value());
        EXPECT_FALSE(QFileInfo::exists(path.value()));
        EXPECT_EQ(QFileInfo::exists(info.absolutePath()), row.dirOutlivesTheProcess);
    }

    // A file that is not a socket, and the directory holding it, stay.
    const QString dir = temp + QStringLiteral("/brindlewave-kept");
    ASSERT_TRUE(QDir().mkpath(dir));
    // The name has the form of a real socket's, so removal has to look at the kind of file and not
    // at the name.
    const QString notASocket = dir + QStringLiteral("/VornellSocket_1.sock");
    QFile file(notASocket);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    removeCoreSocket(notASocket);
    EXPECT_TRUE(QFileInfo::exists(notASocket));
}

} // namespace

namespace {

// Gives the link a path whose directory does not exist, so every bind fails, and checks that it
// gives up with one clear message.
TEST(CoreLinkBind, GivesUpAfterThreeAttempts)
{
    using namespace bw;
    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    QList<Log> logs;
    setAppLogListSink([&](const Log &l) { logs.append(l); });
    CoreLink link(root.file("missing/VornellSocket_1.sock"));
    const qint64 start = clock->monotonicMs();
    EXPECT_FALSE(test::runTaskWithFakeClock(*clock, link.startLink()));
    // The sink writes to a local list, so it is taken away before the test can return.
    setAppLogListSink({});
    EXPECT_FALSE(link.isListening());
    // Two waits lie between three attempts and add up to 400 ms. The exact comparison leaves no
    // room for jitter in the bind's delays.
    EXPECT_EQ(clock->monotonicMs() - start, 400);
    ASSERT_FALSE(logs.isEmpty());
    // The message ends in the text that the retry helper throws once its attempts are used up.
    EXPECT_EQ(logs.back().payload, "[APP] [core-ipc] cannot listen on the core socket: retry error");
}

} // namespace
