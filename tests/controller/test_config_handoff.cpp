// The encrypted road of an apply against a core peer: what is staged for the
// core, which request it gets, how its reply moves the hand-off state, and
// that the same apply falls back to the fixed file when the descriptor cannot
// be used.

#include "controller/config_apply.h"
#include "controller/config_handoff.h"
#include "core/core_client.h"
#include "core/core_init.h"
#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "models/state/global_state.h"
#include "models/state/shared_helpers.h"
#include "platform/background.h"
#include "platform/clock.h"
#include "storage/files/storage_paths.h"
#include "storage/files/vault_file_ops.h"
#include "storage/vault/handoff_capability.h"
#include "storage/vault/handoff_store.h"
#include "storage/storage_test_support.h"
#include "support/core_test_peer.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <memory>

namespace {

using namespace bw;
using bw::test::CoreTestPeer;

// Both fixtures apply under this id. Their getProfile stubs ignore the request and return the same
// document, so the number is never looked up.
constexpr qint64 kHandoffProfileId = 77;

// The rule names proxy "a", so the two entries have to be changed together.
Json handoffFixtureDocument()
{
    return Json::parse(R"({
        "proxies": [{"name": "a", "type": "ss", "server": "192.0.2.1", "port": 8388, "password": "pw"}],
        "rules": ["MATCH,a"]})");
}

// A null pointer gives an empty text, so an apply that unexpectedly succeeds shows up as a failed
// comparison with the expected message.
QString failureText(const std::exception_ptr &error) { return error ? exceptionText(error) : QString(); }

// Removes fail, so a stale file stays where it is.
class StuckRemoves final : public VaultFileOps
{
public:
    // Writes still reach the disk, which lets an apply overwrite the file it could not delete.
    QCoro::Task<IoResult> write(QString path, QByteArray bytes, FileWriteMode mode, bool createParents) override
    {
        co_return co_await m_real.write(path, bytes, mode, createParents);
    }
    // Reports the failure as a result rather than an exception, and leaves the file untouched.
    QCoro::Task<FileRemoveResult> remove(QString) override { co_return FileRemoveResult{13, QStringLiteral("EACCES")}; }

private:
    PosixVaultFileOps m_real;
};

class ConfigHandoffTest : public ::testing::Test
{
protected:
    // One setup request together with what was on disk when it reached the peer. The apply cleans
    // its files up before it returns, so these facts cannot be checked afterwards.
    struct Sent
    {
        Json request;
        bool fixedAtSend = false;
        // Stays false for a request without a descriptor.
        bool handoffFileAtSend = false;
    };

    void SetUp() override
    {
        // This state is shared by the whole process, so a value left by an earlier test would
        // otherwise leak into this one.
        globalState().lastSetupState.reset();
        QDir().mkpath(appDataDirPath());
        auto path = makeCoreSocketPath(root.path(), root.path());
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may rely on ipc
        // and client being set.
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        connectPeer(first);
    }
    void TearDown() override
    {
        // Background jobs can outlast the apply that started them. They have to finish while the
        // members they may use still exist.
        EXPECT_TRUE(test::waitUntil([] { return backgroundJobsInFlight() == 0; }));
        // Handling one event can post another, so the queue is drained in several rounds.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
        globalState().lastSetupState.reset();
    }

    // Installs the scripted setup handler on the peer, connects it to the app's socket and returns
    // once the client has a new connection token. The handler comes first so that no request can
    // arrive before it is in place.
    void connectPeer(CoreTestPeer &peer)
    {
        // Empty on the first connection. On a reconnect it lets the wait below tell the new token
        // from the old one.
        const std::optional<CoreConnectionToken> before = client->connectionToken();
        peer.setHandler(ActionMethod::setupConfig, [this](const CoreTestPeer::Request &request, CoreTestPeer &) {
            Sent s;
            // The request's data is a string that itself holds JSON, hence the second parse.
            s.request = Json::parse(request.data.get<std::string>());
            // The disk has to be looked at here, before the reply is given, since the reply lets
            // the apply go on to its clean-up.
            s.fixedAtSend = QFile::exists(configYamlPath());
            if (s.request.contains("handoff"))
                s.handoffFileAtSend = QFile::exists(
                    QDir(appDataDirPath()).filePath(fromStd(s.request["handoff"]["name"].get<std::string>())));
            sent.append(s);
            // Runs after the request is recorded and before a reply is chosen, so a test can
            // change the connection or the replies at this point.
            if (onRequest)
                onRequest();
            if (replies.isEmpty())
                return std::optional<Json>(Json(""));
            // An empty entry means that the peer stays silent, while an entry holding "" is a
            // real, empty reply. The two lead to different results: a timeout against a legacy
            // success.
            const std::optional<QString> next = replies.takeFirst();
            if (!next)
                return std::optional<Json>();
            return std::optional<Json>(Json(toStd(*next)));
        });
        ASSERT_TRUE(peer.connectTo(ipc->link().socketPath()));
        ASSERT_TRUE(test::waitUntil([&] { return client->connectionToken() && client->connectionToken() != before; }));
    }

    // The link forgets its connection and the second peer takes over.
    void reconnect()
    {
        // The old link goes first. connectPeer() then waits for the new token, so connection()
        // already gives the new serial when this returns.
        ipc->link().resetConnection();
        connectPeer(second);
    }

    // Needs a live connection, because the token is dereferenced unchecked.
    qint64 connection() const { return qint64(client->connectionToken()->serial); }
    // Drops the state, capabilities and capable token learned so far. inputs() reads the pointer
    // anew for each apply, so the next one uses the new store.
    void freshStore() { store = std::make_unique<HandoffStore>(); }
    // The declaration is tied to the serial of the present connection, so after reconnect() it has
    // to be made again to count.
    void declareCaps() { store->setCoreCapabilities(CoreCapabilities{connection(), {2}, {1}}); }

    // Builds inputs for one apply. They point into the fixture, so the task has to finish before
    // the store or client is replaced.
    SetupConfigInputs inputs()
    {
        SetupConfigInputs in;
        in.client = client.get();
        in.store = store.get();
        in.profileId = kHandoffProfileId;
        in.authGen = 7;
        in.seq = 1;
        in.isAuthOwnerCurrent = [this](qint64 gen) {
            // Counts down to a reconnect in the middle of an apply. Set to 5, four calls just
            // lower it to 1 and the fifth brings it to 0 and reconnects; at 0 it is idle. The
            // owner check still answers true afterwards, so the connection is the one thing that
            // changed.
            if (ownerCallsUntilReconnect > 0 && --ownerCallsUntilReconnect == 0)
                reconnect();
            return gen == authGen;
        };
        in.getProfile = [](GetProfileRequest) -> QCoro::Task<Json> { co_return handoffFixtureDocument(); };
        return in;
    }
    ConfigApplyReceipt apply() { return test::runTaskWithFakeClock(*clock, doSetupConfig(inputs())); }
    // Hands the thrown error back as a value, so a test can check its text or type and then go on
    // to inspect the store and the log.
    std::exception_ptr applyFailure()
    {
        return test::runTaskWithFakeClock(*clock, test::caughtFailureOf(doSetupConfig(inputs()))).error;
    }

    bool handoffFilesLeft() const
    {
        // The names start with a dot, which makes them hidden on Unix. Without QDir::Hidden the
        // list would be empty and every check for leftovers would pass.
        return !QDir(appDataDirPath()).entryList({QStringLiteral(".handoff-*")}, QDir::Files | QDir::Hidden).isEmpty();
    }
    // Searches the log for the key of each descriptor still in sent, so it has to be called before
    // sent is cleared.
    bool keyLogged() const
    {
        for (const Sent &s : sent) {
            if (!s.request.contains("handoff"))
                continue;
            const QString key = fromStd(s.request["handoff"]["key"].get<std::string>());
            for (const QString &line : log.lines)
                if (line.contains(key))
                    return true;
        }
        return false;
    }

    // Members are destroyed in reverse order. The root comes first so that the temporary directory
    // outlives the rest, and ipc stands before client because the client holds a reference to it.
    test::TempAppRoot root;
    test::LogCapture log;
    test::ScopedFakeClock clock;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    CoreTestPeer first;
    CoreTestPeer second;
    std::unique_ptr<HandoffStore> store = std::make_unique<HandoffStore>();
    qint64 authGen = 7;
    int ownerCallsUntilReconnect = 0;
    // Replies in order; none leaves a request unanswered; "" once used up.
    QList<std::optional<QString>> replies;
    std::function<void()> onRequest;
    QList<Sent> sent;
};

TEST_F(ConfigHandoffTest, TheCoresDeclarationOrAConsumedPackMakesTheApplyDescriptorOnly)
{
    // Each row applies twice on the same connection: the first apply shows what the declaration
    // changes, the second what a consumed pack has proved.
    for (const bool caps : {true, false}) {
        SCOPED_TRACE(caps ? "caps declared" : "no caps");
        freshStore();
        if (caps)
            declareCaps();
        sent.clear();
        replies = {kHandoffConsumed, kHandoffConsumed};

        EXPECT_EQ(apply().outcome, ConfigApplyOutcome::appliedHandoff);
        ASSERT_EQ(sent.size(), 1);
        ASSERT_TRUE(sent[0].request.contains("handoff"));
        EXPECT_TRUE(sent[0].handoffFileAtSend);
        // Without a declaration the core may still need the plaintext file.
        EXPECT_EQ(sent[0].fixedAtSend, !caps);
        EXPECT_EQ(sent[0].request["handoff"]["format"], "gzip-aesgcm-v1");
        EXPECT_EQ(sent[0].request["handoff"]["key"].get<std::string>().size(), 44u);
        // The consumed reply makes the state capable, and the store remembers for which connection
        // that holds.
        EXPECT_EQ(store->handoffState(), HandoffState::capable);
        EXPECT_EQ(store->capableToken(), connection());
        EXPECT_FALSE(QFile::exists(configYamlPath()));
        EXPECT_FALSE(handoffFilesLeft());

        EXPECT_EQ(apply().outcome, ConfigApplyOutcome::appliedHandoff);
        ASSERT_EQ(sent.size(), 2);
        EXPECT_TRUE(sent[1].request.contains("handoff"));
        // Holds in the row without caps too: the first consumed pack is proof enough for this
        // connection.
        EXPECT_FALSE(sent[1].fixedAtSend);
        // The seq and authGen inputs are the same in both applies, so the rising number has to
        // come from elsewhere.
        EXPECT_GT(sent[1].request["handoff"]["gen"], sent[0].request["handoff"]["gen"]);
        EXPECT_FALSE(handoffFilesLeft());
    }
    // sent was last cleared in the row without caps, so the keys looked for are those of its two
    // applies.
    EXPECT_FALSE(keyLogged());

    // A new connection has to prove itself again.
    reconnect();
    sent.clear();
    replies = {kHandoffConsumed};
    EXPECT_EQ(apply().outcome, ConfigApplyOutcome::appliedHandoff);
    EXPECT_EQ(log.count(QStringLiteral("connection generation changed")), 1);
    ASSERT_EQ(sent.size(), 1);
    // The last store had no declaration, and its capable token belongs to the old connection. The
    // apply therefore writes both forms again, and the consumed reply moves the token to the new
    // connection.
    EXPECT_TRUE(sent[0].fixedAtSend);
    EXPECT_EQ(store->capableToken(), connection());
}

TEST_F(ConfigHandoffTest, AStaleFixedFileIsDeletedOrRefreshedByADualWrite)
{
    for (const bool deletable : {true, false}) {
        SCOPED_TRACE(deletable ? "deletable" : "stuck");
        // With caps declared the apply would write no fixed file of its own, so a file seen at
        // send time comes from the stale one.
        declareCaps();
        QFile stale(configYamlPath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("mixed-port: 1\n");
        stale.close();
        StuckRemoves stuck;
        // Declared after stuck, so the override is lifted before the object it points to is
        // destroyed.
        std::optional<ScopedOverride<VaultFileOps *>> useStuck;
        if (!deletable)
            useStuck.emplace(installedVaultFileOps(), &stuck);
        sent.clear();
        replies = {kHandoffConsumed};

        EXPECT_EQ(apply().outcome, ConfigApplyOutcome::appliedHandoff);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_TRUE(sent[0].request.contains("handoff"));
        // A stale file that can be deleted is gone before the send. One that cannot has to be
        // rewritten, so it is still there when the request arrives.
        EXPECT_EQ(sent[0].fixedAtSend, !deletable);
        // The override is still in force here, so in the stuck row the file has to go by some way
        // other than remove().
        EXPECT_FALSE(QFile::exists(configYamlPath()));
    }
}

TEST_F(ConfigHandoffTest, TheReplyDecidesTheReceiptAndTheState)
{
    struct Case
    {
        const char *name;
        bool caps;
        QString reply;
        std::optional<ConfigApplyOutcome> outcome; // none: the apply throws
        HandoffState state;
    };
    // The same "bad rule" text gives two states. With caps the core is known to read descriptors,
    // so the error leaves the state alone. Without them the descriptor itself may be at fault, and
    // the hand-off is switched off.
    const Case cases[] = {
        {"empty to a descriptor", false, QString(), ConfigApplyOutcome::appliedLegacy, HandoffState::disabled},
        {"superseded", true, kHandoffSuperseded, ConfigApplyOutcome::superseded, HandoffState::untried},
        {"error with caps", true, QStringLiteral("bad rule"), std::nullopt, HandoffState::untried},
        {"error without caps", false, QStringLiteral("bad rule"), std::nullopt, HandoffState::disabled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        store->setCoreCapabilities(std::nullopt);
        if (c.caps)
            declareCaps();
        replies = {c.reply};
        qint64 generation = 0;
        int refreshes = 0;
        // Stands in for the refresh that follows an apply and just counts its calls.
        auto refresh = [&refreshes](std::function<bool()>) -> QCoro::Task<void> {
            ++refreshes;
            co_return;
        };
        // A coroutine lambda reads its captures from the lambda object, so it needs a name that
        // lives until the task is done. A temporary would be gone after the first suspension.
        const auto run = [&]() -> QCoro::Task<std::optional<ConfigApplyReceipt>> {
            co_return co_await setupConfig(inputs(), generation, refresh);
        };
        if (c.outcome) {
            const std::optional<ConfigApplyReceipt> receipt = test::runTaskWithFakeClock(*clock, run());
            ASSERT_TRUE(receipt);
            EXPECT_EQ(receipt->outcome, *c.outcome);
            EXPECT_FALSE(receipt->reason);
            // A superseded apply changed nothing that would need a refresh; the applied one
            // refreshes once.
            EXPECT_EQ(refreshes, *c.outcome == ConfigApplyOutcome::superseded ? 0 : 1);
        } else {
            const std::exception_ptr failure = test::runTaskWithFakeClock(*clock, test::caughtFailureOf(run())).error;
            // The core's own text has to reach the caller unchanged.
            EXPECT_EQ(failureText(failure), c.reply);
        }
        EXPECT_EQ(store->handoffState(), c.state);
        // Polled rather than checked once, since the file may be removed after setupConfig() has
        // returned.
        EXPECT_TRUE(test::waitUntil([] { return !QFile::exists(configYamlPath()); }));
    }
}

TEST_F(ConfigHandoffTest, LegacyRequiredIsAnsweredWithOneLegacySendInTheSameApply)
{
    declareCaps();
    // The first entry answers the descriptor, the second the legacy request sent after it.
    replies = {kHandoffLegacyRequired, QString()};
    EXPECT_EQ(apply().outcome, ConfigApplyOutcome::appliedLegacy);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].request.contains("handoff"));
    EXPECT_FALSE(sent[0].fixedAtSend);
    EXPECT_FALSE(sent[1].request.contains("handoff"));
    EXPECT_TRUE(sent[1].fixedAtSend);
    // Asking for legacy is neither proof nor failure, so a later apply may try the descriptor
    // again, as the second half does.
    EXPECT_EQ(store->handoffState(), HandoffState::untried);
    EXPECT_FALSE(QFile::exists(configYamlPath()));

    sent.clear();
    replies = {kHandoffLegacyRequired, kHandoffLegacyRequired};
    const std::exception_ptr failure = applyFailure();
    // The message says that the core still answered legacy-required after the legacy resend,
    // although the fixed file had just been written. The count of two shows that the apply gives
    // up here instead of looping.
    EXPECT_EQ(failureText(failure), QStringLiteral("重发 legacy 之后 core 仍回 legacy-required(固定文件刚写好)"));
    EXPECT_EQ(sent.size(), 2);
    EXPECT_FALSE(handoffFilesLeft());
}

TEST_F(ConfigHandoffTest, AReconnectBetweenPreparationAndSendIsCaughtAndResentAsLegacy)
{
    struct Case
    {
        const char *gate;
        const char *line;
    };
    const Case cases[] = {{"gate A", "闸 A"}, {"gate B", "闸 B 否决"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gate);
        // The previous row left this peer connected, and it has to be free before reconnect() can
        // use it again.
        second.close();
        // Made for the connection in place before packing, so the reconnect below turns it stale.
        declareCaps();
        sent.clear();
        const bool gateA = QLatin1String(c.gate) == QLatin1String("gate A");
        // Gate A: the link changes while packing; gate B: at the send guard,
        // the fifth owner check after packing.
        const HandoffPackWorker packAndMaybeReconnect = [this, gateA](QString yaml) -> QCoro::Task<HandoffPack> {
            // The count has to follow the apply code: one owner check more or fewer after packing
            // would move the reconnect away from the send guard, and gate B would no longer be the
            // one tested.
            if (gateA)
                reconnect();
            else
                ownerCallsUntilReconnect = 5;
            co_return packTextForHandoff(yaml);
        };
        const ScopedOverride usePack(handoffPackWorkerHook(), packAndMaybeReconnect);

        EXPECT_EQ(apply().outcome, ConfigApplyOutcome::appliedLegacy);
        EXPECT_EQ(log.count(QString::fromUtf8(c.line)), 1);
        // A single request means that the descriptor was dropped before it was sent, not sent and
        // then refused.
        ASSERT_EQ(sent.size(), 1);
        EXPECT_FALSE(sent[0].request.contains("handoff"));
        EXPECT_TRUE(sent[0].fixedAtSend);
        EXPECT_FALSE(QFile::exists(configYamlPath()));
        EXPECT_FALSE(handoffFilesLeft());
        // Cleared so that the count of exactly one gate line holds for each row by itself.
        log.lines.clear();
        // Back on the first peer for the next row.
        ipc->link().resetConnection();
        first.close();
        connectPeer(first);
    }
}

TEST_F(ConfigHandoffTest, ADescriptorWithoutReplyTripsTheFuseOnlyOnTheCurrentConnection)
{
    declareCaps();
    replies = {std::nullopt};
    std::exception_ptr failure = applyFailure();
    EXPECT_THROW(std::rethrow_exception(failure), TimeoutError);
    // Silence on the connection that got the descriptor is held against the descriptor, and the
    // hand-off is switched off.
    EXPECT_EQ(store->handoffState(), HandoffState::disabled);
    EXPECT_EQ(log.count(QStringLiteral("disabled reason=no_reply")), 1);

    // A disabled store would send no descriptor, so the second half needs a new one.
    freshStore();
    declareCaps();
    replies = {std::nullopt};
    // The core goes away while the app waits for the reply.
    onRequest = [this] { QTimer::singleShot(0, [this] { reconnect(); }); };
    // The zero timer lets the peer's handler return before reconnect() runs. The timeout then
    // belongs to a connection that is no longer current and must not switch off the hand-off for
    // the new one.
    failure = applyFailure();
    EXPECT_THROW(std::rethrow_exception(failure), TimeoutError);
    EXPECT_EQ(store->handoffState(), HandoffState::untried);
    EXPECT_EQ(log.count(QStringLiteral("ignore stale no-reply fuse update (ownerCurrent=true connectionCurrent=false)")),
              1);
}

TEST_F(ConfigHandoffTest, PackingGatesFallBackToTheFixedFile)
{
    struct Case
    {
        const char *name;
        HandoffPackWorker worker;
        HandoffState state;
    };
    const Case cases[] = {
        {"refused by its size gates",
         [](QString) -> QCoro::Task<HandoffPack> {
             // The figures are plain message text. A set refusal is what turns the pack down, and
             // as it concerns this one document the state stays untried.
             HandoffPack refused;
             refused.refusal = QStringLiteral("compressed 2000000 B > 1048576 B");
             co_return refused;
         },
         HandoffState::untried},
        {"over its window",
         [](QString yaml) -> QCoro::Task<HandoffPack> {
             // The name has to be qualified, because the fixture's own member clock would hide the
             // function. The pack returned afterwards is a normal one, so its lateness alone
             // causes the fallback.
             co_await bw::clock().sleep(2500);
             co_return packTextForHandoff(yaml);
         },
         HandoffState::disabled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        sent.clear();
        const ScopedOverride usePack(handoffPackWorkerHook(), c.worker);
        EXPECT_EQ(apply().outcome, ConfigApplyOutcome::appliedLegacy);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_FALSE(sent[0].request.contains("handoff"));
        EXPECT_TRUE(sent[0].fixedAtSend);
        EXPECT_EQ(store->handoffState(), c.state);
    }
    // Counted over both rows, so it also shows that the size refusal logs no such line.
    EXPECT_EQ(log.count(QStringLiteral("disabled reason=crypto_timeout")), 1);
}

TEST_F(ConfigHandoffTest, OnceDisabledNothingIsPackedAndTheStateStaysOff)
{
    disableHandoff(*store, QStringLiteral("error"));
    disableHandoff(*store, QStringLiteral("no_reply"));
    // The second call finds the hand-off already off and logs nothing, so the first reason is the
    // one on record.
    EXPECT_EQ(log.count(QStringLiteral("[handoff] disabled reason=")), 1);
    int packs = 0;
    const HandoffPackWorker counting = [&packs](QString yaml) -> QCoro::Task<HandoffPack> {
        ++packs;
        co_return packTextForHandoff(yaml);
    };
    const ScopedOverride usePack(handoffPackWorkerHook(), counting);
    // Even a fresh declaration does not bring a disabled hand-off back.
    declareCaps();
    EXPECT_EQ(apply().outcome, ConfigApplyOutcome::appliedLegacy);
    EXPECT_EQ(packs, 0);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_FALSE(sent[0].request.contains("handoff"));
    // The text tells the user that this session has fallen back to the compatible channel, because
    // the encrypted hand-off failed once and the configuration now goes through the plaintext
    // file.
    EXPECT_EQ(handoffRoutingStatus(*store, connection()).compat,
              QStringLiteral("本次会话已回退到兼容通道(加密交接失败过一次,配置改走明文文件)"));
}

TEST(ClassifySetupReply, MovesTheStateOnlyForTheConnectionTheDescriptorWasMadeFor)
{
    test::TempAppRoot root;
    const CoreConnectionToken mine{5};
    const CoreConnectionToken other{6};
    // An empty descriptor is enough here: the rows differ by whether one was sent, not by what is
    // in it.
    HandoffPreparation descriptorSend;
    descriptorSend.descriptor = HandoffDescriptor{};
    descriptorSend.connectionToken = mine;
    HandoffPreparation legacySend;
    legacySend.fixedOwnerToken = 1;
    legacySend.connectionToken = mine;

    struct Case
    {
        const char *name;
        const HandoffPreparation *preparation;
        QString reply;
        // The connection at the time of the reply, to be compared with the one stored in the
        // preparation.
        CoreConnectionToken current;
        bool caps;
        HandoffReply kind;
        HandoffState state;
    };
    // The kind follows from the reply and from what was sent; the state also depends on the
    // connections. In the row with caps on another connection they are stored for serial 5 while
    // serial 6 is current, so they do not count and the error disables, just as it would without
    // caps.
    const Case cases[] = {
        {"consumed, current", &descriptorSend, kHandoffConsumed, mine, false, HandoffReply::consumed,
         HandoffState::capable},
        {"consumed, other connection", &descriptorSend, kHandoffConsumed, other, true, HandoffReply::consumed,
         HandoffState::untried},
        {"legacy-required", &descriptorSend, kHandoffLegacyRequired, mine, false, HandoffReply::legacyRequired,
         HandoffState::untried},
        {"error, caps on another connection", &descriptorSend, QStringLiteral("x"), other, true, HandoffReply::error,
         HandoffState::disabled},
        {"legacy empty", &legacySend, QString(), mine, false, HandoffReply::markerAbsent, HandoffState::untried},
        {"legacy error", &legacySend, QStringLiteral("x"), mine, false, HandoffReply::error, HandoffState::untried},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HandoffStore store;
        // Always stored for serial 5, even in rows where serial 6 is current.
        if (c.caps)
            store.setCoreCapabilities(CoreCapabilities{qint64(mine.serial), {2}, {}});
        EXPECT_EQ(classifySetupReply(store, c.reply, *c.preparation, c.current), c.kind);
        EXPECT_EQ(store.handoffState(), c.state);
    }

    HandoffStore disabled;
    disableHandoff(disabled, QStringLiteral("error"));
    EXPECT_EQ(classifySetupReply(disabled, kHandoffConsumed, descriptorSend, mine), HandoffReply::consumed);
    // The reply is still read as consumed, but a disabled state is not lifted by it.
    EXPECT_EQ(disabled.handoffState(), HandoffState::disabled);
}

} // namespace

namespace {

// Two applies in a row against the stand-in core program, which really opens
// the pack; a real clock, since a child process is involved.
class ConfigHandoffWithCore : public ::testing::Test
{
protected:
    // Starts the core program and repeats the start-up handshake. An empty caps leaves the program
    // to its default declaration, while a value is passed on through the environment.
    void start(const std::optional<QString> &caps)
    {
        QDir().mkpath(appDataDirPath());
        auto socket = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(socket.hasValue());
        ipc = std::make_unique<CoreIpcClient>(socket.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BRINDLEWAVE_CORE_HOME"), appDataDirPath());
        // The environment is inherited, so a setting from the developer's shell could otherwise
        // change the result.
        env.remove(QStringLiteral("BRINDLEWAVE_CORE_FAULTS"));
        if (caps)
            env.insert(QStringLiteral("BRINDLEWAVE_CORE_CAPS"), *caps);
        else
            env.remove(QStringLiteral("BRINDLEWAVE_CORE_CAPS"));
        core.setProcessEnvironment(env);
        core.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        core.start(bw::test::coreProgram(), {socket.value()});
        ASSERT_TRUE(core.waitForStarted(5000));
        // A started process is not yet a connected one, so the token gets its own, longer wait.
        ASSERT_TRUE(test::waitUntil([&] { return client->connectionToken().has_value(); }, 10000));
        // What the start-up's handshake does with the core's answer.
        const CoreInitStatus status = parseCoreInitStatus(test::runTask(client->getIsInit()));
        // Without caps in the answer nothing is published, and the store treats the core as
        // undeclared.
        if (status.caps)
            publishCaps(store, PublishedCoreCaps{*client->connectionToken(), *status.caps});
    }
    void TearDown() override
    {
        // The child goes first, then the jobs, then the client before the ipc it refers to.
        // Resetting these two here also ends the link while store is still alive.
        core.kill();
        core.waitForFinished(5000);
        EXPECT_TRUE(test::waitUntil([] { return backgroundJobsInFlight() == 0; }));
        client.reset();
        ipc.reset();
        globalState().lastSetupState.reset();
    }

    // Whether the apply wrote the fixed file.
    bool applyWroteFixedFile()
    {
        // The file itself is gone once the apply returns, so the store's count of writes is
        // compared instead.
        const qint64 before = store.fixedWriteCount();
        SetupConfigInputs in;
        in.client = client.get();
        in.store = &store;
        in.profileId = kHandoffProfileId;
        in.authGen = 1;
        in.isAuthOwnerCurrent = [](qint64) { return true; };
        in.getProfile = [](GetProfileRequest) -> QCoro::Task<Json> { co_return handoffFixtureDocument(); };
        // A dual write also ends as appliedHandoff when the core takes the descriptor, so the
        // outcome alone cannot tell the two ways apart.
        EXPECT_EQ(test::runTask(doSetupConfig(std::move(in))).outcome, ConfigApplyOutcome::appliedHandoff);
        EXPECT_FALSE(QFile::exists(configYamlPath()));
        EXPECT_TRUE(
            QDir(appDataDirPath()).entryList({QStringLiteral(".handoff-*")}, QDir::Files | QDir::Hidden).isEmpty());
        return store.fixedWriteCount() > before;
    }

    test::TempAppRoot root;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    // Kept across the applies of a test, so the second one builds on what the first has learned.
    HandoffStore store;
    QProcess core;
};

TEST_F(ConfigHandoffWithCore, DeclaredCapsSendOnlyTheDescriptorFromTheFirstApply)
{
    start(std::nullopt);
    EXPECT_FALSE(applyWroteFixedFile());
    EXPECT_FALSE(applyWroteFixedFile());
    EXPECT_EQ(store.handoffState(), HandoffState::capable);
}

TEST_F(ConfigHandoffWithCore, WithoutCapsTheFirstApplyIsADualWriteAndTheNextDescriptorOnly)
{
    start(QStringLiteral("none"));
    // The core opens the pack although it declared nothing, and that consumed reply is what spares
    // the second apply the plaintext file.
    EXPECT_TRUE(applyWroteFixedFile());
    EXPECT_FALSE(applyWroteFixedFile());
}

} // namespace
