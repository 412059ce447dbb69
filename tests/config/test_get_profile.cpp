// The document getProfile builds from what the core reads: the legacy file
// without a descriptor, the vault read with its same-call plaintext heal, and
// the golden document of a fixture profile.

#include "config/config_injections.h"
#include "config/controller_secret.h"
#include "config/get_profile.h"
#include "config/rule_sources.h"
#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_launch.h"
#include "core/core_socket_path.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "models/state/shared_helpers.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "storage/files/managed_temp.h"
#include "storage/vault/handoff_store.h"
#include "storage/vault/profile_files.h"
#include "storage/vault/stored_profile_reads.h"
#include "support/core_test_peer.h"
#include "support/fake_clock.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

#include "models/values/record_json.h"
#include "support/build_paths.h"

#include <QDir>
#include <QFile>

namespace {

using namespace bw;
using bw::test::CoreTestPeer;

// Requests, the legacy file path and the cleanup in TearDown all use this one id, so a lease taken
// by a read is given back under the id it was taken for.
constexpr qint64 kProfileId = 4242;

// The profile as the core returns it from getConfig.
Json fixtureProfile()
{
    // The rules sit under the singular key "rule" here. The finished document carries them under
    // "rules" as its last key, so the two names must not be mixed up when this fixture changes.
    return Json::parse(R"({
        "proxies": [{"name": "a", "type": "ss", "server": "192.0.2.1", "port": 8388}],
        "proxy-groups": [{"name": "Proxies", "type": "select", "proxies": ["a"]}],
        "dns": {"enable": true, "nameserver": ["1.1.1.1"]},
        "rule": ["DOMAIN-SUFFIX,example.com,Proxies", "MATCH,Proxies"]})");
}

// A rule source that is loaded at once and always gives one line aimed at MATCH. With the
// fixture's catch-all "MATCH,Proxies" that line has to come out as "DOMAIN,user.example,Proxies".
class FakeUserRules final : public UserRuleLines
{
public:
    OneShot<bool> ensureLoaded() override
    {
        OneShot<bool> done;
        done.complete(true);
        return done;
    }
    // The answer does not depend on the flag. It is recorded so that a test can see whether
    // getProfile had found a catch-all target before it asked for the lines.
    Expected<QList<QString>, QString> lines(bool hasMatchTarget) override
    {
        sawMatchTarget = hasMatchTarget;
        return QList<QString>{QStringLiteral("DOMAIN,user.example,MATCH")};
    }
    bool sawMatchTarget = false;
};

// Runs getProfile through a real CoreIpcClient while a peer in the same process plays the core. A
// test steers the replies with vaultAnswer, pathAnswer and pathError before it runs a request,
// then reads asked_ to see which legs ran and in what order.
class GetProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetControllerSecret();
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        // A vault read sends JSON text, so its data starts with a brace, while a plaintext read
        // sends the bare path. That one character picks the branch. Vault reads are answered with
        // code -1 in this fixture, and a path read is answered with code 0 unless pathError is
        // set.
        core.setHandler(ActionMethod::getConfig, [this](const CoreTestPeer::Request &request, CoreTestPeer &peer) {
            const QString asked = request.data.is_string() ? fromStd(request.data.get<std::string>()) : QString();
            asked_.append(asked);
            if (asked.startsWith(QLatin1Char('{')))
                peer.reply(request, toStd(vaultAnswer), -1);
            else if (pathError)
                peer.reply(request, toStd(*pathError), -1);
            else
                peer.reply(request, pathAnswer, 0);
            return std::optional<Json>();
        });
        // The peer joins the socket the client's link already listens on. The connection has to be
        // up before a test body runs, since sealedRead() dereferences the connection token.
        ASSERT_TRUE(core.connectTo(ipc->link().socketPath()));
        ASSERT_TRUE(test::waitUntil([&] { return client->isCoreConnected(); }));
    }
    void TearDown() override
    {
        // What a read handed to the core stays leased until its apply ends;
        // this ends it, so the next case finds the profile free.
        test::runTaskWithFakeClock(*clock, cleanupTransientFiles(kProfileId));
        resetControllerSecret();
    }

    GetProfileRequest request()
    {
        GetProfileRequest r;
        r.setupState.profileId = kProfileId;
        return r;
    }

    Json run(GetProfileRequest r)
    {
        return test::runTaskWithFakeClock(*clock, getProfile(*client, container, std::move(r)));
    }

    // The failure the call ends with; none when it gave a document.
    std::exception_ptr failureOf(GetProfileRequest r)
    {
        // A task's own result type cannot be an exception_ptr.
        struct Caught
        {
            std::exception_ptr error;
        };
        // The lambda captures nothing and takes the task as a parameter. Parameters are moved into
        // the coroutine frame and live as long as it does, while captures would live in the
        // closure only.
        auto caught = [](QCoro::Task<Json> task) -> QCoro::Task<Caught> {
            try {
                co_await std::move(task);
            } catch (...) {
                co_return Caught{std::current_exception()};
            }
            co_return Caught{};
        };
        return test::runTaskWithFakeClock(*clock, caught(getProfile(*client, container, std::move(r)))).error;
    }

    // Gives a copy of the failure when it is an E. An empty result means either that the call
    // succeeded or that it failed with another type, so a test that needs to tell these apart has
    // to use failureOf().
    template <class E>
    std::optional<E> failureAs(GetProfileRequest r)
    {
        try {
            if (std::exception_ptr failure = failureOf(std::move(r)))
                std::rethrow_exception(failure);
        } catch (const E &error) {
            return error;
        } catch (...) {
        }
        return std::nullopt;
    }

    // A sealed read of a payload file that exists until something deletes it.
    CoreReadSource sealedRead()
    {
        payload = allocateManagedTempConfigPath();
        QDir().mkpath(QFileInfo(payload).absolutePath());
        QFile file(payload);
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns one. The bytes written are not a real envelope: the scripted
        // peer answers from vaultAnswer and does not open the file.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("sealed");
        file.close();
        VaultDescriptor vault;
        vault.name = QFileInfo(payload).fileName();
        vault.key = QStringLiteral("a2V5");
        // The serial ties the read to the connection that is current now. Call this while the core
        // is connected, as there is no token to take the serial from otherwise.
        return CoreReadSource(SealedCoreRead{payload, vault, qint64(client->connectionToken()->serial)});
    }

    void writeLegacyProfile()
    {
        // The scripted peer answers plaintext reads from pathAnswer, so the bytes written here
        // show up in no document. A failed ASSERT ends this helper and not the test that called
        // it.
        QDir().mkpath(profilesDirPath());
        QFile file(profileYamlPath(kProfileId));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("proxies: []\n");
    }

    // Members are destroyed in reverse order, and the order here relies on it: an override goes
    // before the object it points at, the client before the connection it was built on, and the
    // connection before the health object whose address it holds.
    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::MemoryCredentialStore secrets;
    const ScopedOverride<CredentialStore *> useSecrets{installedCredentialStore(), &secrets};
    FakeUserRules userRules;
    const ScopedOverride<UserRuleLines *> useRules{installedUserRuleLines(), &userRules};
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    CoreTestPeer core;
    ProviderContainer container;
    // The default is a decrypt failure, the kind that is healed by a plaintext read. The text
    // ending in "envelope:empty" is the kind that is not.
    QString vaultAnswer = QStringLiteral("@vault:v1:envelope:decrypt:tag mismatch");
    Json pathAnswer = fixtureProfile();
    std::optional<QString> pathError;
    // Holds the data of the getConfig requests in the order they arrived. Its size is the number
    // of legs that ran, and one test also uses its emptiness as the stage check.
    QStringList asked_;
    QString payload;
};

TEST_F(GetProfileTest, WithoutADescriptorTheLegacyFileIsReadAndTheDocumentIsGolden)
{
    ClashConfig settings;
    settings.port = 7891;
    GetProfileRequest r = request();
    r.patchConfig = settings;
    const Json doc = run(std::move(r));

    // One request with the bare path: without a descriptor no vault leg is tried first.
    EXPECT_EQ(asked_, QStringList{profileYamlPath(kProfileId)});
    // The order is checked as well as the names. The profile's proxies, proxy-groups and dns keep
    // their places, then come sniffer, tun and secret, then the settings keys. "rules" stands last
    // although the reply had "rule" in it. Since tun is already there when the settings are
    // written, it does not move to its place after "mode".
    const std::vector<std::string> expectedKeys = {
        "proxies",          "proxy-groups",    "dns",          "sniffer",       "tun",
        "secret",           "external-controller", "external-ui", "interface-name", "external-ui-url",
        "tcp-concurrent",   "unified-delay",   "ipv6",         "log-level",     "port",
        "socks-port",       "keep-alive-interval", "mixed-port", "redir-port",  "tproxy-port",
        "find-process-mode", "allow-lan",      "mode",         "geodata-loader", "profile",
        "geox-url",         "global-ua",       "hosts",        "rules"};
    std::vector<std::string> keys;
    for (const auto &item : doc.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, expectedKeys);

    EXPECT_EQ(doc["secret"], toStd(controllerSecret().secret()));
    // Without this check two empty secrets would satisfy the comparison above.
    EXPECT_FALSE(doc["secret"].get<std::string>().empty());
    EXPECT_EQ(doc["dns"], fixtureProfile()["dns"]);
    EXPECT_EQ(doc["port"], 7891);
    EXPECT_EQ(doc["tun"]["auto-route"], true);
    EXPECT_EQ(doc["tun"]["route-exclude-address"].size(), 7u);
    EXPECT_EQ(doc["sniffer"]["sniff"]["TLS"]["ports"], Json::array({"443", "8443"}));
    EXPECT_EQ(doc["global-ua"], "Vornell/v clash-verge Platform/macos");
    // The user's proxy rule follows the profile's catch-all.
    EXPECT_TRUE(userRules.sawMatchTarget);
    // The user's line comes ahead of the profile's own rules, and its target MATCH has been
    // replaced by Proxies, the target of the profile's "MATCH,Proxies".
    EXPECT_EQ(doc["rules"], Json::array({"DOMAIN,user.example,Proxies", "DOMAIN-SUFFIX,example.com,Proxies",
                                         "MATCH,Proxies"}));
}

TEST_F(GetProfileTest, OnlyStandardModePutsTheAddedRulesIn)
{
    // Both modes get the same added rule, so the mode is the one thing that can make the outcome
    // differ.
    for (const OverwriteType type : {OverwriteType::standard, OverwriteType::script}) {
        GetProfileRequest r = request();
        r.setupState.overwriteType = type;
        r.setupState.addedRules = {Rule{1, QStringLiteral("DOMAIN,added.example,DIRECT"), std::nullopt}};
        // Dumping the list to text lets one search cover every entry, whatever other rules the
        // mode puts in and wherever they stand.
        const std::string rules = run(std::move(r))["rules"].dump();
        EXPECT_EQ(rules.find("added.example") != std::string::npos, type == OverwriteType::standard) << rules;
    }
}

TEST_F(GetProfileTest, ADecryptFailureHealsThroughThePlaintextLegAndDeletesThePayload)
{
    writeLegacyProfile();
    GetProfileRequest r = request();
    r.descriptor = sealedRead();
    const Json doc = run(std::move(r));
    // Both requests come from a single getProfile call: the vault read, answered with the decrypt
    // failure, and then the plaintext read of the legacy file. The size is asserted because the
    // next lines index into the list.
    ASSERT_EQ(asked_.size(), 2);
    EXPECT_TRUE(asked_[0].contains(QStringLiteral("\"vault\"")));
    EXPECT_EQ(asked_[1], profileYamlPath(kProfileId));
    EXPECT_EQ(doc["proxies"], fixtureProfile()["proxies"]);
    // Looked at before TearDown runs its cleanup, so the call itself must have removed the payload
    // although the read of it failed.
    EXPECT_FALSE(QFile::exists(payload));
}

TEST_F(GetProfileTest, AnEmptyEnvelopeIsNotHealed)
{
    // The legacy file is there, so a heal would have something to read. The single request at the
    // end therefore shows that the kind of failure is what rules the heal out.
    writeLegacyProfile();
    vaultAnswer = QStringLiteral("@vault:v1:envelope:empty");
    GetProfileRequest r = request();
    r.descriptor = sealedRead();
    const auto failure = failureAs<VaultEnvelopeException>(std::move(r));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, VaultEnvelopeFailure::empty);
    EXPECT_EQ(asked_.size(), 1);
}

// Only the vault read knows envelopes: a plaintext read answered with one has
// failed, and neither it nor the heal after a vault read runs again.
TEST_F(GetProfileTest, AnErrorReplyToThePlaintextReadIsAnError)
{
    writeLegacyProfile();
    // The same text that makes a vault read fall back to plaintext. On the plaintext leg it has no
    // such meaning and is passed on unchanged as the message.
    pathError = QStringLiteral("@vault:v1:envelope:decrypt:tag mismatch");
    const auto plain = failureAs<CoreConfigReadException>(request());
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->message, *pathError);
    EXPECT_EQ(asked_.size(), 1);

    // Both halves count requests in the same list, so it is emptied before the second. pathError
    // stays set, which makes the heal's own read fail.
    asked_.clear();
    GetProfileRequest r = request();
    r.descriptor = sealedRead();
    const auto healed = failureAs<CoreConfigReadException>(std::move(r));
    ASSERT_TRUE(healed.has_value());
    EXPECT_EQ(asked_.size(), 2) << "the vault read, then one plaintext read";
}

// The stage check is true until the peer has recorded a request and false after that, so the apply
// goes stale between the two legs without any timing in the test. The legacy file exists, which
// leaves the check as the reason that no second request goes out.
TEST_F(GetProfileTest, AnApplyThatGoesStaleDuringTheHealFailsAtThatLeg)
{
    writeLegacyProfile();
    GetProfileRequest r = request();
    r.descriptor = sealedRead();
    // Current until the vault read has been answered.
    r.stageCheck = [this]() -> std::optional<bool> { return asked_.isEmpty(); };
    const auto failure = failureAs<HandoffOwnerLostException>(std::move(r));
    ASSERT_TRUE(failure.has_value());
    // The site names the leg that noticed the loss, here the heal after the decrypt failure.
    EXPECT_EQ(failure->site, QStringLiteral("getProfile.envelope-decrypt"));
    EXPECT_EQ(asked_.size(), 1);
}

TEST_F(GetProfileTest, ACoreReplyThatIsNoMapIsAClearError)
{
    // The reply has the success code 0 but holds a text instead of an object, so the shape of the
    // data has to be checked apart from the code.
    pathAnswer = "not a document";
    const auto failure = failureAs<CoreConfigReadException>(request());
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->message.contains(QStringLiteral("not a map")));
    // pathAnswer still holds the bad text, which would fail the call if it were read. A request
    // that names no profile gives an empty document instead.
    EXPECT_EQ(run(GetProfileRequest{}), Json::object());
}

// A core that went leaves the link connected but nothing linked: each leg's
// read ends at once, says nothing was sent, and is no time-out (a vault read
// that timed out would switch the vault reads off for the process).
TEST_F(GetProfileTest, AReadFromACoreThatWentEndsAtOnceAsNotSent)
{
    writeLegacyProfile();
    // Taken before the peer closes, because the read needs the serial of a live connection. Both
    // rounds of the loop can use it, as only the vault round puts it in the request.
    const CoreReadSource sealed = sealedRead();
    core.close();
    // Closing the peer is noticed on the event loop, so the test waits for the client to see it. A
    // read started earlier could still be sent.
    ASSERT_TRUE(test::waitUntil([&] { return !client->isCoreLinked(); }));
    for (const bool vault : {false, true}) {
        SCOPED_TRACE(vault ? "vault" : "plaintext");
        GetProfileRequest r = request();
        if (vault)
            r.descriptor = sealed;
        const qint64 start = clock->monotonicMs();
        const std::exception_ptr failure = failureOf(std::move(r));
        ASSERT_TRUE(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const CoreCallNotSentException &error) {
            // The space after the name matters: without it "getConfig" would match the vault call
            // as well, since "getConfigFromVault" begins the same way.
            EXPECT_TRUE(error.call.startsWith(vault ? QStringLiteral("getConfigFromVault ")
                                                    : QStringLiteral("getConfig ")))
                << error.call.toStdString();
        } catch (...) {
            ADD_FAILURE() << "unexpected failure " << exceptionText(failure).toStdString();
        }
        // The fake clock has not moved, so the failure came without waiting for any time-out.
        EXPECT_EQ(clock->monotonicMs() - start, 0);
        EXPECT_FALSE(handoffStore().readsOff());
    }
    EXPECT_TRUE(asked_.isEmpty());
    // handoffStore() outlives this test, so its read fuse is put back for the tests that run after
    // it in the same process.
    handoffStore().resetReadFuse();
}

// The stand-in core program reads the legacy file the way the real core
// would, so the whole document can be checked key by key.
class GetProfileOverStandInCoreTest : public ::testing::Test
{
protected:
    // The order matters: the environment names the core program before the launcher starts it, and
    // the link must be listening before the core is told to connect. A launched process inherits
    // the environment, so the faults variable is cleared first.
    void SetUp() override
    {
        resetControllerSecret();
        qputenv(kCorePathEnvironmentVariable, bw::test::coreProgram().toUtf8());
        qunsetenv("BRINDLEWAVE_CORE_FAULTS");
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        ASSERT_TRUE(test::waitUntil([&] { return ipc->link().isListening(); }));
        client = std::make_unique<CoreClient>(*ipc);
        launcher = std::make_unique<CoreLauncher>(*ipc);
        ASSERT_EQ(test::runTask(connectCore(*launcher, container, true)), priv::ConnectCoreResult::connected);
    }
    void TearDown() override
    {
        // The launcher and the client were both built on the connection, so they go before it.
        launcher.reset();
        client.reset();
        ipc.reset();
        qunsetenv(kCorePathEnvironmentVariable);
        resetControllerSecret();
    }

    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::MemoryCredentialStore secrets;
    const ScopedOverride<CredentialStore *> useSecrets{installedCredentialStore(), &secrets};
    ProviderContainer container;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<CoreLauncher> launcher;
};

TEST_F(GetProfileOverStandInCoreTest, TheLegacyFixtureBecomesTheGoldenDocument)
{
    ASSERT_TRUE(QDir().mkpath(profilesDirPath()));
    QFile file(profileYamlPath(kProfileId));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // "mixed-port" stands first with the value 1 to show two things at once: the settings replace
    // the value with 7890, and the key still keeps the place the profile gave it.
    file.write("mixed-port: 1\n"
               "proxy-providers:\n"
               "  up:\n"
               "    type: http\n"
               "    url: https://p.example/list\n"
               "rules:\n"
               "  - DOMAIN,a.example,DIRECT\n"
               "  - MATCH,Proxies\n");
    file.close();

    ClashConfig settings;
    settings.hosts = {{QStringLiteral("h"), QStringLiteral("a, b")}};
    GetProfileRequest r;
    r.setupState.profileId = kProfileId;
    r.setupState.addedRules = {Rule{1, QStringLiteral("DOMAIN-KEYWORD,video,MATCH"), std::nullopt}};
    r.patchConfig = settings;
    const Json doc = test::runTask(getProfile(*client, container, std::move(r)));

    // The expected document is built in the order its keys must appear, because the loop at the
    // end compares position by position. Moving an assignment that adds a new key changes what the
    // test demands.
    Json expected = Json::parse(R"({"mixed-port": 7890, "proxy-providers": {"up": {"type": "http",
        "url": "https://p.example/list"}}})");
    // The path depends on the temporary root and so cannot be part of the literal. It is the
    // profile's provider directory, then "proxies", then the MD5 of the URL.
    expected["proxy-providers"]["up"]["path"] =
        toStd(profileProvidersDirPath(profilesDirPath(), kProfileId) + QStringLiteral("/proxies/") +
              md5Hex(QStringLiteral("https://p.example/list")));
    expected["sniffer"] = buildSnifferConfig(true);
    // buildSnifferConfig gives the ports as numbers, and the finished document has them as texts.
    // dump() turns 443 into "443".
    for (const char *protocol : {"TLS", "HTTP"}) {
        Json texts = Json::array();
        for (const Json &port : expected["sniffer"]["sniff"][protocol]["ports"])
            texts.push_back(port.dump());
        expected["sniffer"]["sniff"][protocol]["ports"] = texts;
    }
    // Creates the key here to hold its place ahead of "secret". The rest of it is filled in after
    // "mode".
    expected["tun"] = Json::object();
    expected["tun"]["route-exclude-address"] =
        Json::array({"10.0.0.0/8", "100.64.0.0/10", "169.254.0.0/16", "172.16.0.0/12", "192.168.0.0/16",
                     "224.0.0.0/4", "255.255.255.255/32"});
    expected["secret"] = toStd(controllerSecret().secret());
    expected["external-controller"] = "";
    expected["external-ui"] = "";
    expected["interface-name"] = "";
    expected["external-ui-url"] = "";
    expected["tcp-concurrent"] = true;
    expected["unified-delay"] = true;
    expected["ipv6"] = false;
    expected["log-level"] = "error";
    expected["port"] = 0;
    expected["socks-port"] = 0;
    expected["keep-alive-interval"] = 30;
    expected["redir-port"] = 0;
    expected["tproxy-port"] = 0;
    expected["find-process-mode"] = "always";
    expected["allow-lan"] = false;
    expected["mode"] = "rule";
    // Writing into an existing key does not move it, so tun stays ahead of "secret" and these
    // entries line up behind its "route-exclude-address".
    expected["tun"]["enable"] = false;
    expected["tun"]["device"] = "Vornell";
    expected["tun"]["dns-hijack"] = Json::array({"any:53"});
    expected["tun"]["stack"] = "mixed";
    expected["tun"]["route-address"] = Json::array();
    expected["tun"]["auto-route"] = true;
    expected["geodata-loader"] = "memconservative";
    expected["profile"] = Json{{"store-selected", false}};
    expected["geox-url"] = Json{{"mmdb", toStd(settings.geoXUrl.mmdb)},
                                {"asn", toStd(settings.geoXUrl.asn)},
                                {"geoip", toStd(settings.geoXUrl.geoip)},
                                {"geosite", toStd(settings.geoXUrl.geosite)}};
    expected["global-ua"] = "Vornell/v clash-verge Platform/macos";
    // The host value "a, b" names two addresses and so becomes a list.
    expected["hosts"] = Json{{"h", Json::array({"a", "b"})}};
    Dns dns = settings.dns;
    dns.nameserver.append(QStringLiteral("system://"));
    expected["dns"] = toJson(dns);
    Json policy = Json::object();
    for (const auto &[name, value] : settings.dns.nameserverPolicy)
        policy[toStd(name)] = toStd(value);
    expected["dns"]["nameserver-policy"] = policy;
    // The added rule comes first and its target MATCH has become Proxies, taken from the file's
    // last rule.
    expected["rules"] = Json::array({"DOMAIN-KEYWORD,video,Proxies", "DOMAIN,a.example,DIRECT", "MATCH,Proxies"});

    // Asserted and not merely expected: the loop below moves both iterators together and would run
    // past the end of a shorter document.
    ASSERT_EQ(doc.size(), expected.size()) << doc.dump(1);
    auto got = doc.begin();
    for (auto want = expected.begin(); want != expected.end(); ++want, ++got) {
        EXPECT_EQ(got.key(), want.key());
        EXPECT_EQ(got.value(), want.value()) << want.key();
    }
}

} // namespace

namespace {

TEST(CoreReplyDocument, TheCoresRuleListBecomesRulesAndTheOtherKeysKeepTheirOrder)
{
    // A row pairs a reply with the exact text of the document made from it. As the last row shows,
    // a reply without "rule" still gets a "rules" key, with the value null.
    const struct
    {
        const char *reply;
        const char *document;
    } cases[] = {
        {R"({"b":1,"rule":["MATCH,DIRECT"],"a":2})", R"({"b":1,"a":2,"rules":["MATCH,DIRECT"]})"},
        // A "rules" of the reply's own keeps its place and takes the core's list.
        {R"({"rules":["old"],"a":2,"rule":["MATCH,DIRECT"]})", R"({"rules":["MATCH,DIRECT"],"a":2})"},
        {R"({"a":2})", R"({"a":2,"rules":null})"},
    };
    // dump() writes the keys in the document's own order, so comparing texts checks the order too.
    for (const auto &c : cases)
        EXPECT_EQ(bw::documentFromCoreReply(bw::Json::parse(c.reply)).dump(), c.document) << c.reply;
    EXPECT_THROW(bw::documentFromCoreReply(bw::Json::array()), bw::CoreConfigReadException);
}

} // namespace
