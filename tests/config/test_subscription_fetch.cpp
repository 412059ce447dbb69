// One subscription fetch from the stand-in service to the committed, applied
// profile, with the core's validation played by the in-process core peer:
// the first fetch, coalescing, session switches before and after the commit,
// the readiness gate, the apply observations and the service's own codes.

#include "config/subscription_service.h"
#include "config/subscription_transform.h"

#include "service.h"
#include "service_client.h"

#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "platform/credential_store.h"
#include "platform/crypto.h"
#include "platform/gzip.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "rules/chain_exit_file.h"
#include "rules/proxy_chain_service.h"
#include "storage/files/storage_paths.h"
#include "storage/vault/handoff_store.h"
#include "storage/vault/profile_files.h"
#include "storage/vault/sealed_blob.h"
#include "storage/vault/storage_key.h"
#include "storage/storage_test_support.h"
#include "support/core_test_peer.h"
#include "support/peer_core.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/memory_profile_store.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace bw {
namespace {

using test::CoreTestPeer;
using test::HttpReply;
using test::ServiceClient;
using test::runTask;
using test::waitUntil;

// Shared by the sign-in in SetUp and by the config request. configRequests looks only for the tail
// of that request's path in the log, so a new prefix here needs no change there.
const QString kApi = QStringLiteral("/client-api/v1");
// The two regional indicator symbols for H and K, written as escapes because editors may draw them
// as one flag. The first-fetch test expects them, then a space, in front of a node's name.
const QString kHkFlag = QString::fromUtf8("\U0001F1ED\U0001F1F0");

// A file that cannot be opened reads as empty, just like an empty file. Before comparing contents,
// make sure that the file exists, or two missing files will compare equal.
QByteArray readFetchedFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The client API, the controller and the neighbours as the fetch meets them.
class Neighbours final : public SubscriptionNeighbours
{
public:
    // Plays the API reply with a real request to the test service. The request goes out before the
    // gate is looked at, so a fetch held at the gate has already been counted in the service's
    // log, even if its result is thrown away later.
    QCoro::Task<SubscriptionEnvelope> getClashConfig() override
    {
        const HttpReply reply = client->get(kApi + QStringLiteral("/subscription/clash-config"));
        if (gate) {
            // The coroutine waits on its own copy, which shares its completion with the member the
            // test completes. Resetting the optional while a fetch is suspended here therefore
            // leaves nothing dangling.
            const OneShot<bool> wait = *gate;
            co_await wait;
        }
        SubscriptionEnvelope envelope;
        envelope.code = reply.code();
        envelope.message = fromStd(reply.json.value("message", std::string()));
        // A null "data" is treated like a missing one, so envelope.data stays empty instead of
        // holding a JSON null.
        if (reply.json.contains("data") && !reply.json["data"].is_null())
            envelope.data = reply.json["data"];
        // The replacement goes inside data that really arrived; the rest of the reply stays as the
        // service sent it. A reply without data, such as a refusal, ignores replaceConfig.
        if (envelope.data && replaceConfig)
            (*envelope.data)["config"] = *replaceConfig;
        // A missing "meta" yields a null Json, which fails is_object, so the revision stays unset.
        // The order of the two checks matters little, but both must pass before the index is read.
        if (const Json meta = reply.json.value("meta", Json()); meta.is_object() && meta.contains("subscription_revision"))
            envelope.subscriptionRevision = meta["subscription_revision"].get<qint64>();
        co_return envelope;
    }
    QString startupStateName() const override { return ready ? QStringLiteral("Ready") : QStringLiteral("Failed"); }
    bool isStartupReady() const override { return ready; }
    CoreStatus coreStatus() const override { return status; }
    // Records the reason and gives the scripted answer. It does not touch ready, so a test that
    // wants the restart to help has to change that flag as well.
    QCoro::Task<bool> restartStartup(QString reason) override
    {
        restartReasons.append(reason);
        co_return restartAnswer;
    }
    bool isControllerAttached() const override { return true; }
    bool isApplyLockHeld() const override { return lockHeld; }
    QCoro::Task<ConfigApplyReceipt> applyProfile(FetchApplyRequest request) override
    {
        // Requests are kept in order of arrival, so an empty list proves that a fetch ended before
        // its apply, and a size of one that it applied once.
        applies.append(request);
        co_return receipt;
    }
    // Answers as a queued apply that ran would: a fetch must not wait for it.
    OneShot<std::optional<ConfigApplyReceipt>> applyProfileDebounced(bool) override
    {
        ++debounced;
        OneShot<std::optional<ConfigApplyReceipt>> ran;
        // Completed before it is returned, with a receipt that says applied by default. If a fetch
        // did wait for it, it would report applied rather than notObserved, and the held-lock test
        // would fail.
        ran.complete(receipt);
        return ran;
    }
    // The service calls this once the commit is done and before it applies, which makes it the
    // place where a test can slip a session switch between the two steps.
    void invalidateDelayTestSession() override
    {
        if (betweenCommitAndApply)
            betweenCommitAndApply();
    }

    // Borrowed from the fixture's api member and set in SetUp once the sign-in has succeeded. It
    // is dereferenced without a check, so no fetch may start before that.
    ServiceClient *client = nullptr;
    std::optional<OneShot<bool>> gate;
    std::optional<Json> replaceConfig;
    bool ready = true;
    CoreStatus status = CoreStatus::connected;
    bool restartAnswer = true;
    QStringList restartReasons;
    bool lockHeld = false;
    // The default outcome is the one a fetch reports as ApplyObservation::applied; tests for other
    // observations change only receipt.outcome.
    ConfigApplyReceipt receipt{ConfigApplyOutcome::appliedHandoff, std::nullopt, 0, 1, std::nullopt};
    QList<FetchApplyRequest> applies;
    int debounced = 0;
    std::function<void()> betweenCommitAndApply;
};

// Builds one complete path for each test: a running test service, a signed-in client, a connected
// core peer and a SubscriptionService over in-memory stores. Neighbours joins the service under
// test to the client, and validate answers as the core, recording what it was given.
class SubscriptionFetch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The credential store is a member and so is new for each test. The storage key is dropped
        // here and again in TearDown so that no test works with a key that belongs to another
        // test's store.
        resetStorageKeyForTesting();
        service::ServiceOptions options;
        options.stateDir = root.file(QStringLiteral("service"));
        stand = std::make_unique<service::Service>(options);
        QString error;
        ASSERT_TRUE(stand->start(&error)) << error.toStdString();
        // The port and the CA path are read from the service only after start has succeeded.
        api = std::make_unique<ServiceClient>(stand->port(), stand->caPath());
        const HttpReply login = api->post(kApi + "/auth/login", {{"email", service::kDefaultDemoEmail},
                                                                {"password", service::kDefaultDemoPassword}});
        ASSERT_EQ(login.code(), 0) << login.body.toStdString();
        api->accessToken = fromStd(login.data()["access_token"].get<std::string>());
        neighbours.client = api.get();

        ASSERT_TRUE(core.connect(root.path()));
        // Installed before the service under test exists, so its first validation already finds a
        // handler. The lambda holds this, which is why TearDown closes the core while the fixture
        // is still whole.
        core.peer.setHandler(ActionMethod::validateConfig, [this](const CoreTestPeer::Request &r, CoreTestPeer &) {
            return validate(r);
        });
        subscription = std::make_unique<SubscriptionService>(container, store);
    }

    void TearDown() override
    {
        // The order is deliberate: the subscription service goes first, while the core and the
        // client it reaches are still there, and the client goes before the service it talks to.
        subscription.reset();
        core.close();
        api.reset();
        stand.reset();
        resetStorageKeyForTesting();
    }

    // The core opens the pack it was handed and judges the document.
    std::optional<Json> validate(const CoreTestPeer::Request &request)
    {
        // The request carries one string in either of two forms: JSON text naming a sealed file
        // and its key, or a plain path. A leading brace tells them apart.
        const QString data = fromStd(request.data.get<std::string>());
        // Noted before the hold below, so a held request appears in viaVault but not in validated.
        // After one hold the two lists differ in length by one.
        viaVault.append(data.startsWith(QLatin1Char('{')));
        if (holdNextVaultValidation && viaVault.back()) {
            // Cleared before returning, so exactly one request goes unanswered. A plain path never
            // uses up the hold, because the condition also asks for the vault form.
            holdNextVaultValidation = false;
            return std::nullopt;
        }
        if (data.startsWith(QLatin1Char('{'))) {
            const Json vault = Json::parse(data.toStdString())["vault"];
            // The vault entry gives a name, not a path; it is resolved under the app data
            // directory. The key travels as base64 in the same JSON.
            const QString file = QDir(appDataDirPath()).filePath(fromStd(vault["name"]));
            const QByteArray key = QByteArray::fromBase64(QByteArray::fromStdString(vault["key"]));
            auto compressed = decryptConfigBlob(readFetchedFile(file), key);
            // Left in place when either decryption or decompression fails. The failure then shows
            // up as wrong content in validated, while the number of entries stays what it would be
            // on success.
            QByteArray plain("open failed");
            if (compressed)
                if (auto unpacked = gzipDecompress(*compressed))
                    plain = *unpacked;
            validated.append(plain);
        } else {
            validated.append(readFetchedFile(data));
        }
        // The answer is the same for every document, including one that failed to open, so tests
        // must check validated to learn what the core was really shown.
        return Json("");
    }

    // Goes through the coalescing entry point, so it starts a request of its own only when no
    // other fetch is in flight.
    SubscriptionFetchResult fetch() { return runTask(subscription->fetchSubscriptionCoalesced(), 20000); }

    QStringList profileFiles() const
    {
        // Sorted by name, which puts the pair in a fixed order: for id 7 that is 7.bin, then
        // 7.raw.bin. Hidden files are listed too, so the emptiness checks also cover those.
        return QDir(profilesDirPath()).entryList({QStringLiteral("*.bin")}, QDir::Files | QDir::Hidden, QDir::Name);
    }

    int configRequests() const
    {
        // Counts on the service's side, where a joined fetch leaves no trace of its own. A log
        // that does not exist yet gives zero.
        int n = 0;
        for (const QByteArray &line : readFetchedFile(stand->requestLogPath()).split('\n'))
            n += line.contains("/subscription/clash-config") ? 1 : 0;
        return n;
    }

    // Declared first and so destroyed last: the members below may still use paths under this root
    // while they go away.
    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore credentials;
    // Each override is declared after the object it points to. Members are destroyed in reverse
    // order, so the previous pointer is back in place before the object disappears.
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ScopedOverride<CredentialStore *> useCredentials{installedCredentialStore(), &credentials};
    test::LogCapture log;
    std::unique_ptr<service::Service> stand;
    std::unique_ptr<ServiceClient> api;
    Neighbours neighbours;
    ScopedOverride<SubscriptionNeighbours *> useNeighbours{installedSubscriptionNeighbours(), &neighbours};
    test::PeerCore core;
    // The plain documents the core peer was shown, one for each answered validation. Tests use its
    // size to tell whether a document was turned away before it reached the core.
    QList<QByteArray> validated;
    QList<bool> viaVault;
    // The core leaves the next vault validation unanswered, as it would while
    // busy with a hostile document.
    bool holdNextVaultValidation = false;
    ProviderContainer container;
    test::MemoryProfileStore store;
    std::unique_ptr<SubscriptionService> subscription;
};

TEST_F(SubscriptionFetch, FirstFetchCommitsSelectsAndApplies)
{
    const SubscriptionFetchResult result = fetch();
    // An empty message means success throughout these tests; a refusal always carries a text,
    // which the failure output prints.
    ASSERT_FALSE(result.message) << result.message->toStdString();
    EXPECT_EQ(result.observation, ApplyObservation::applied);
    EXPECT_TRUE(result.appliedEntryIps) << "the stand-in's subscription must transform without degrading";
    EXPECT_TRUE(result.responseRevision);

    const std::optional<qint64> id = prefs.getInt(QStringLiteral("client_profile_id"));
    ASSERT_TRUE(id);
    // A commit leaves two files for the profile, the rewritten document and the raw copy, and the
    // exact comparison also rules out temporary leftovers ending in .bin.
    EXPECT_EQ(profileFiles(), QStringList({QStringLiteral("%1.bin").arg(*id), QStringLiteral("%1.raw.bin").arg(*id)}));
    EXPECT_EQ(container.read(currentProfileIdProvider), id);
    EXPECT_TRUE(store.profiles.contains(*id));
    EXPECT_TRUE(prefs.getInt(QStringLiteral("client_last_config_refresh")));
    ASSERT_EQ(neighbours.applies.size(), 1);
    EXPECT_TRUE(neighbours.applies[0].fromFetch);

    // The core judged the rewritten document: flags on, information nodes gone, LAN rules first.
    ASSERT_EQ(validated.size(), 1);
    const QString doc = QString::fromUtf8(validated[0]);
    EXPECT_TRUE(doc.contains(kHkFlag + QStringLiteral(" 香港"))) << doc.left(400).toStdString();
    EXPECT_FALSE(doc.contains(QStringLiteral("剩余流量")));
    EXPECT_TRUE(doc.contains(QStringLiteral("IP-CIDR,192.168.0.0/16,DIRECT,no-resolve")));
    // Neither the access token nor any text of the document may reach the log; "proxies:" serves
    // as the sign of the latter.
    for (const QString &line : log.lines)
        EXPECT_FALSE(line.contains(api->accessToken) || line.contains(QStringLiteral("proxies:")))
            << line.toStdString();
}

TEST_F(SubscriptionFetch, TwoCallersShareOneRequest)
{
    // With the reply held back, the first fetch cannot have finished when the second call arrives,
    // so the second has to join it. Without the gate the result would depend on timing.
    neighbours.gate.emplace();
    auto first = subscription->fetchSubscriptionCoalesced();
    auto second = subscription->fetchSubscriptionCoalesced();
    neighbours.gate->complete(true);
    const SubscriptionFetchResult a = runTask(std::move(first), 20000);
    const SubscriptionFetchResult b = runTask(std::move(second), 20000);
    EXPECT_FALSE(a.message);
    EXPECT_FALSE(a.joinedInFlight);
    EXPECT_FALSE(b.message);
    EXPECT_TRUE(b.joinedInFlight);
    EXPECT_EQ(configRequests(), 1);
    EXPECT_TRUE(0 < log.count(QStringLiteral("[subscription] fetch coalesced — joining in-flight future")));
}

TEST_F(SubscriptionFetch, SessionSwitchDuringTheReplyWritesNothing)
{
    neighbours.gate.emplace();
    auto running = subscription->fetchSubscriptionCoalesced();
    // The fetch cannot be past its reply here, because the gate is still closed. The switch must
    // then be noticed after the reply comes in and before anything is written.
    subscription->invalidateSession();
    neighbours.gate->complete(true);
    const SubscriptionFetchResult result = runTask(std::move(running), 20000);
    EXPECT_EQ(result.message, QStringLiteral("会话已切换"));
    EXPECT_EQ(result.code, -1);
    EXPECT_TRUE(profileFiles().isEmpty());
    EXPECT_FALSE(prefs.contains(QStringLiteral("client_profile_id")));

    // The next caller starts a request of its own.
    neighbours.gate.reset();
    EXPECT_FALSE(fetch().message);
    // Two, because the abandoned request did reach the service; the second one shows that the new
    // caller did not join it.
    EXPECT_EQ(configRequests(), 2);
}

TEST_F(SubscriptionFetch, SwitchAfterTheCommitRollsItBack)
{
    // Runs from invalidateDelayTestSession, so files, row and stored id already exist and have to
    // be taken back, unlike in the test above where nothing was written.
    neighbours.betweenCommitAndApply = [this] { subscription->invalidateSession(); };
    const SubscriptionFetchResult result = fetch();
    EXPECT_EQ(result.message, QStringLiteral("会话已切换"));
    EXPECT_TRUE(profileFiles().isEmpty());
    // The files are gone by the time the fetch returns, but the row is awaited, since its removal
    // may finish later than the fetch.
    EXPECT_TRUE(waitUntil([&] { return store.profiles.isEmpty(); }));
    EXPECT_FALSE(prefs.contains(QStringLiteral("client_profile_id")));
    EXPECT_FALSE(subscription->profileId());
    EXPECT_TRUE(neighbours.applies.isEmpty());
    EXPECT_TRUE(0 < log.count(QStringLiteral("rollback_dispatched")));
}

TEST_F(SubscriptionFetch, KnownIdWithoutItsFileCreatesANewProfile)
{
    // There is an id but no 42.bin in the fresh root. The service must not trust the preference
    // alone: it creates a profile, and the new id replaces 42.
    ASSERT_TRUE(prefs.setInt(QStringLiteral("client_profile_id"), 42));
    const SubscriptionFetchResult result = fetch();
    EXPECT_FALSE(result.message);
    EXPECT_TRUE(0 < log.count(QStringLiteral("kind=create]")));
    EXPECT_NE(prefs.getInt(QStringLiteral("client_profile_id")), 42);

    // A second fetch updates the profile the first one made.
    const std::optional<qint64> id = prefs.getInt(QStringLiteral("client_profile_id"));
    EXPECT_FALSE(fetch().message);
    EXPECT_TRUE(0 < log.count(QStringLiteral("kind=update]")));
    EXPECT_EQ(prefs.getInt(QStringLiteral("client_profile_id")), id);
}

TEST_F(SubscriptionFetch, HeldApplyLockIsNotObservedAndAdvancesTheTimestamp)
{
    neighbours.lockHeld = true;
    const SubscriptionFetchResult result = fetch();
    EXPECT_FALSE(result.message);
    // Although the queued apply would have answered applied, the fetch reports that it did not see
    // the outcome. It still counts as a refresh, so the timestamp is written.
    EXPECT_EQ(result.observation, ApplyObservation::notObserved);
    EXPECT_EQ(neighbours.debounced, 1);
    EXPECT_TRUE(prefs.getInt(QStringLiteral("client_last_config_refresh")));
}

TEST_F(SubscriptionFetch, UnconfirmedAppliesSucceedWithoutTimestamp)
{
    for (const auto &[outcome, observation] :
         {std::pair{ConfigApplyOutcome::indeterminate, ApplyObservation::indeterminate},
          std::pair{ConfigApplyOutcome::notApplied, ApplyObservation::notApplied}}) {
        // Written anew on each pass. The value is far from any present time, so a refresh written
        // by mistake would show in the comparison below.
        ASSERT_TRUE(prefs.setInt(QStringLiteral("client_last_config_refresh"), 1000));
        neighbours.receipt.outcome = outcome;
        const SubscriptionFetchResult result = fetch();
        // The commit itself succeeded, so there is no message; only the observation and the
        // untouched timestamp tell that the apply was not confirmed.
        EXPECT_FALSE(result.message);
        EXPECT_EQ(result.observation, observation);
        EXPECT_EQ(prefs.getInt(QStringLiteral("client_last_config_refresh")), 1000);
    }
}

TEST_F(SubscriptionFetch, RefusedRestartEndsTheFetch)
{
    neighbours.ready = false;
    neighbours.restartAnswer = false;
    const SubscriptionFetchResult result = fetch();
    EXPECT_EQ(result.message, QStringLiteral("应用启动较慢，建议关闭并重新打开应用"));
    EXPECT_EQ(neighbours.restartReasons, QStringList({QStringLiteral("subscription-fetch-gate")}));
    // The readiness gate comes before any write, so a refused restart leaves no profile file
    // behind.
    EXPECT_TRUE(profileFiles().isEmpty());
}

TEST_F(SubscriptionFetch, ServiceCodeComesBackWithItsMessage)
{
    // The account is disabled through the control port after SetUp has signed in. The client still
    // holds its token, so it is the config request that meets the refusal.
    const HttpReply patched = ServiceClient::plain(
        stand->controlPort(), QStringLiteral("POST"), QStringLiteral("/accounts"),
        QByteArray::fromStdString(Json{{"email", service::kDefaultDemoEmail}, {"status", "disabled"}}.dump()));
    ASSERT_EQ(patched.status, 200) << patched.body.toStdString();
    const SubscriptionFetchResult result = fetch();
    EXPECT_EQ(result.code, 1005);
    EXPECT_EQ(result.message, QStringLiteral("账号已被停用，请前往官网查看"));
    EXPECT_EQ(result.observation, ApplyObservation::notApplied);
}

TEST_F(SubscriptionFetch, DocumentsThatAreNotUsable)
{
    // An empty text is refused before validation. The count of one further down confirms it: only
    // the document that follows was ever shown to the core.
    neighbours.replaceConfig = Json("");
    EXPECT_EQ(fetch().message, QStringLiteral("配置内容为空"));

    // A document the transform cannot work on still commits, unchanged and without an applied pool.
    const char *listName = "proxies:\n- {name: [1], type: ss, server: 192.0.2.1, port: 1, cipher: aes-128-gcm, "
                           "password: p}\nproxy-groups: []\n";
    neighbours.replaceConfig = Json(listName);
    const SubscriptionFetchResult degraded = fetch();
    EXPECT_FALSE(degraded.message);
    EXPECT_FALSE(degraded.appliedEntryIps);
    ASSERT_EQ(validated.size(), 1);
    // Compared byte for byte, since a document that was parsed and written out again could mean
    // the same and still differ.
    EXPECT_EQ(validated[0], QByteArray(listName));

    // A "config" that is not text is thrown to the callers, and the next fetch starts anew.
    neighbours.replaceConfig = Json(5);
    // The service comes in as a parameter and nothing is captured, so the coroutine does not
    // depend on the lambda object staying alive.
    const auto throwsTypeError = [](SubscriptionService &service) -> QCoro::Task<bool> {
        try {
            co_await service.fetchSubscriptionCoalesced();
        } catch (const SubscriptionConfigTypeError &) {
            co_return true;
        }
        co_return false;
    };
    EXPECT_TRUE(runTask(throwsTypeError(*subscription)));
    neighbours.replaceConfig.reset();
    // The exception must also clear the fetch in flight; otherwise this call would join the failed
    // one instead of sending a request.
    EXPECT_FALSE(fetch().message);
}

TEST_F(SubscriptionFetch, OutOfRangeStoredRefreshIsALoggedErrorThenNone)
{
    // The range is closed at both ends: limit and -limit load as they are, while one step beyond
    // either is an error.
    const qint64 limit = 8'640'000'000'000'000;
    for (const qint64 inRange : {limit, -limit}) {
        ASSERT_TRUE(prefs.setInt(QStringLiteral("client_last_config_refresh"), inRange));
        // The result has two layers. The outer one says whether loading worked, the inner one
        // whether a time is stored, so a missing value is not an error.
        EXPECT_EQ(*subscription->loadLastRefreshPref(), std::optional<qint64>(inRange));
    }
    for (const qint64 outOfRange : {limit + 1, -limit - 1}) {
        ASSERT_TRUE(prefs.setInt(QStringLiteral("client_last_config_refresh"), outOfRange));
        EXPECT_FALSE(subscription->loadLastRefreshPref().hasValue()) << outOfRange;
    }

    ASSERT_TRUE(prefs.setInt(QStringLiteral("client_last_config_refresh"), std::numeric_limits<qint64>::max()));
    QList<Log> logged;
    // The sink refers to the local list and is taken out again right after the load, before that
    // list can go out of scope.
    setAppLogListSink([&](const Log &l) { logged.append(l); });
    subscription->_loadState();
    setAppLogListSink({});
    // A bad timestamp does not stop the loading of the state: it is logged, the time stays unset,
    // and the fetch below puts a usable one in its place.
    EXPECT_TRUE(subscription->stateLoaded());
    EXPECT_FALSE(subscription->lastRefreshMs());
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const Log &l) {
        return l.logLevel == LogLevel::error && l.payload.contains(QLatin1String("out of range"));
    }));
    EXPECT_FALSE(fetch().message);
    EXPECT_TRUE(subscription->lastRefreshMs());
}

TEST_F(SubscriptionFetch, WithTheChainOnTheDocumentCarriesTheExitOrKeepsTheLastGood)
{
    ChainExitNode node;
    node.type = QStringLiteral("socks5");
    node.server = QStringLiteral("exit.example");
    node.port = 1080;
    node.rawProxyFields = Json{{"type", "socks5"}, {"server", "exit.example"}, {"port", 1080}, {"udp", true}};
    // The exit file and the switch are both in place before the chain service is built and
    // installed.
    ASSERT_TRUE(runTask(writeChainExitFile(node)));
    ASSERT_TRUE(prefs.setBool(kChainEnabledKey, true));
    ProxyChainService chain;
    const ScopedOverride useChain(installedProxyChainService(), &chain);

    ASSERT_FALSE(fetch().message);
    ASSERT_EQ(validated.size(), 1);
    EXPECT_TRUE(QString::fromUtf8(validated[0]).contains(kChainExitProxyName));

    // A document without a main group cannot take the exit: the stored one stays.
    const std::optional<qint64> id = prefs.getInt(QStringLiteral("client_profile_id"));
    ASSERT_TRUE(id);
    // The sealed bytes are taken as they lie on disk, so the comparison at the end shows that the
    // refused fetch did not touch the file.
    const QByteArray stored = readFetchedFile(profileBinPath(*id));
    // The only group is a url-test one, so there is no main group to carry the exit. The document
    // is refused before validation, which keeps validated at one entry.
    neighbours.replaceConfig = Json("proxies:\n  - {name: a, type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, "
                                    "password: p}\nproxy-groups:\n  - {name: Auto, type: url-test, proxies: [a]}\n");
    const SubscriptionFetchResult refused = fetch();
    ASSERT_TRUE(refused.message);
    EXPECT_TRUE(refused.message->contains(QStringLiteral("已保留上一份配置"))) << refused.message->toStdString();
    EXPECT_EQ(validated.size(), 1);
    EXPECT_EQ(readFetchedFile(profileBinPath(*id)), stored);
}

// Nine levels of nine aliases each, as a hostile subscription would carry.
std::string aliasBomb()
{
    // The first level holds nine strings and each further level refers nine times to the one
    // before: 9, 81, 729 and so on. Fully expanded, the ninth level would hold 9^9 = 387,420,489
    // strings, from a text of only a few hundred bytes.
    std::string text = "proxies: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
    for (char level = 'b'; level <= 'i'; ++level) {
        // For level b this writes "b: &b [" and the loop adds *a nine times, separated by commas.
        // The cast below is needed because level - 1 is an int.
        text += std::string(1, level) + ": &" + level + " [";
        for (int k = 0; k < 9; ++k)
            text += std::string(k ? "," : "") + "*" + char(level - 1);
        text += "]\n";
    }
    return text;
}

TEST_F(SubscriptionFetch, ARefusedOrSlowDocumentLeavesTheNextCleanOneToApplyThroughTheVault)
{
    // Refused on the first fetch there is no earlier profile to have kept.
    neighbours.replaceConfig = Json(aliasBomb());
    // Without an earlier profile the text differs from the one expected further down, where a
    // committed profile exists.
    EXPECT_EQ(fetch().message, QString::fromUtf8(kUnreadableFirstSubscriptionMessage));
    EXPECT_TRUE(validated.isEmpty());
    neighbours.replaceConfig.reset();

    ASSERT_FALSE(fetch().message);
    ASSERT_EQ(viaVault, QList<bool>{true});

    // Our reader refuses the bomb: the core never sees it.
    neighbours.replaceConfig = Json(aliasBomb());
    const SubscriptionFetchResult refused = fetch();
    EXPECT_EQ(refused.message, QString::fromUtf8(kUnreadableSubscriptionMessage));
    EXPECT_EQ(refused.observation, ApplyObservation::notApplied);
    EXPECT_EQ(validated.size(), 1);

    // A document whose validation outlasts its limit is kept from applying on
    // its own; the vault leg stays on for the next.
    neighbours.replaceConfig.reset();
    // The peer never answers this validation, so the fetch can end only through the service's own
    // limit.
    holdNextVaultValidation = true;
    const SubscriptionFetchResult slow = fetch();
    EXPECT_TRUE(slow.message);
    // One slow document must not switch off reading through the vault; the clean fetch below has
    // to arrive that way again.
    EXPECT_FALSE(handoffStore().readsOff());

    const SubscriptionFetchResult clean = fetch();
    EXPECT_FALSE(clean.message) << clean.message->toStdString();
    EXPECT_EQ(clean.observation, ApplyObservation::applied);
    ASSERT_FALSE(viaVault.isEmpty());
    EXPECT_TRUE(viaVault.back());
    EXPECT_EQ(log.count(QStringLiteral("read leg disabled")), 0);
}

TEST_F(SubscriptionFetch, TheLoopKeepsAnsweringWhileALargeDocumentIsRead)
{
    std::string document = "proxies:\n";
    std::string names;
    for (int i = 0; i < 10000; ++i) {
        const std::string name = "HK-" + std::to_string(i);
        // The last part of the address runs from 1 to 250 and then starts over: i = 249 gives 250
        // and i = 250 gives 1. Names and ports differ for every node.
        document += "  - {name: " + name + ", type: ss, server: 192.0.2." + std::to_string(i % 250 + 1) +
                    ", port: " + std::to_string(10000 + i) + ", cipher: aes-128-gcm, password: pw" +
                    std::to_string(i) + "}\n";
        names += (i ? ", " : "") + name;
    }
    // One select group names all the nodes, which gives the transform a main group and a very long
    // list to work through.
    document += "proxy-groups:\n  - {name: Proxy, type: select, proxies: [" + names + "]}\n";
    neighbours.replaceConfig = Json(document);

    QElapsedTimer sinceTick;
    QElapsedTimer window;
    qint64 windowMs = 0;
    qint64 longestGap = 0;
    bool reading = false;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // The timer runs on the test's event loop, so work that blocks the loop delays the next
        // tick and shows up as elapsed time. Gaps outside the window are not counted.
        if (reading)
            longestGap = std::max(longestGap, sinceTick.elapsed());
        sinceTick.restart();
    });
    // The window that reads the document: from the reply to the end of the transform.
    log.onLine = [&](const QString &line) {
        if (line.contains(QStringLiteral("http_get end"))) {
            reading = true;
            // Restarted at the start of the window, so that time spent waiting for the reply is
            // not charged to the reading.
            sinceTick.restart();
            window.start();
        } else if (line.contains(QStringLiteral("transform end"))) {
            reading = false;
            windowMs = window.elapsed();
        }
    };
    ticker.start();
    const SubscriptionFetchResult result = fetch();
    ticker.stop();
    ASSERT_FALSE(result.message) << result.message->toStdString();
    EXPECT_EQ(log.count(QStringLiteral("transform end")), 1);
    // A stage of the read run on the loop stalls it for that stage; off it, the longest
    // gap is the scheduler's, which a loaded machine stretches past any fixed
    // few milliseconds but not to a good part of a read.
    EXPECT_LT(longestGap, std::max<qint64>(50, windowMs / 8)) << "window " << windowMs << " ms";
}

} // namespace
} // namespace bw
