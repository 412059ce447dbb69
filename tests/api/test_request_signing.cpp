// Signed requests, base headers and the device fingerprint, checked against
// the stand-in service's own signature check where it matters.

#include "support/service_request_log.h"
#include "api/api_client.h"
#include "api/api_deployment.h"
#include "api/device_fingerprint.h"
#include "api/request_signing.h"
#include "api/session_fence.h"
#include "api/server_time.h"
#include "api/session_tokens.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/credential_store.h"
#include "platform/crypto.h"
#include "platform/machine_identifier.h"
#include "platform/preferences.h"
#include "service.h"
#include "service_client.h"
#include "support/fake_clock.h"
#include "support/fake_process_runner.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::service::Service;
using bw::service::ServiceOptions;
using bw::test::runTask;
using bw::test::ServiceClient;
using bw::test::waitUntil;

const QString kSigningHost = QStringLiteral("api.brindlewave.test");
const QString kSigningLogin = QStringLiteral("/client-api/v1/auth/login");
const QString kAppConfig = QStringLiteral("/client-api/v1/system/app-config");
const QString kSigningUserInfo = QStringLiteral("/client-api/v1/user/info");
const QString kRefresh = QString::fromLatin1(kTokenRefreshPath);
// A second key, different from the default, for the tests in which the two sides agree on another
// key or fail to.
const QString kOtherKey = QStringLiteral("Qm9vdHN0cmFwT3RoZXJEZXBsb3ltZW50S2V5MTIzNDU=");

class FixedDeviceInformation final : public DeviceInformation
{
public:
    QString systemGuid() const override { return guid; }
    // Open to the tests: clearing it makes the machine identifier look for another source.
    QString guid = QStringLiteral("4C4C4544-0042-3510-8052-B2C04F563132");
};

// Signs one body and sends another, as a proxy that rewrites bodies would.
class TamperingHooks final : public ApiClientHooks
{
public:
    ApiHeaders signRequest(const QByteArray &method, const QString &path, const QByteArray &bodyText) override
    {
        // The added space changes the digest under the signature, while the request still sends
        // the body as given. The name is qualified because a plain signRequest here would find
        // this override and call itself.
        return bw::signRequest(method, path, bodyText + ' ');
    }
};

// Every process-wide instance these calls touch, fresh for each test.
class SigningTest : public ::testing::Test
{
protected:
    // The overrides stand above the objects they point to, so they would be destroyed after them.
    // They are optional so that TearDown can take them out while those objects still exist.
    std::optional<ScopedOverride<Preferences *>> m_usePreferences;
    std::optional<ScopedOverride<CredentialStore *>> m_useStore;
    std::optional<ScopedOverride<SessionTokenStore *>> m_useTokens;
    std::optional<ScopedOverride<SessionTokenRestoreState *>> m_useRestoreState;
    std::optional<ScopedOverride<ApiClientIdentity *>> m_useIdentity;
    std::optional<ScopedOverride<DeviceAnchorStore *>> m_useAnchor;
    std::optional<ScopedOverride<MachineIdentifier *>> m_useMachine;
    std::optional<ScopedOverride<DeviceInformation *>> m_useDevice;
    std::optional<ScopedOverride<SessionFence *>> m_useFence;
    // Signed in: the requests here are never stale.
    SessionFence fence;

    void SetUp() override
    {
        // A token refresh writes its result only while the session is active, so without this
        // phase the refresh tests could not store anything.
        fence.setSessionPhase(priv::AuthSessionPhase::active);
        m_useFence.emplace(installedSessionFence(), &fence);
        m_usePreferences.emplace(installedPreferences(), &prefs);
        m_useStore.emplace(installedCredentialStore(), &store);
        m_useTokens.emplace(installedSessionTokenStore(), &tokens);
        m_useRestoreState.emplace(installedSessionTokenRestoreState(), &restoreState);
        m_useIdentity.emplace(installedApiClientIdentity(), &identity);
        m_useAnchor.emplace(installedDeviceAnchorStore(), &anchor);
        m_useMachine.emplace(installedMachineIdentifier(), &machine);
        m_useDevice.emplace(installedDeviceInformation(), &device);
        setServerTimeOffset(0);
        setAppLogListSink([this](const Log &l) { logs.append(l); });
    }

    void TearDown() override
    {
        // Cleared first, since the sink appends to this fixture and stopping the client and
        // service may still log.
        setAppLogListSink({});
        // The client goes before the service it talks to, and both go before the overrides whose
        // objects they use.
        client.reset();
        service.reset();
        setServerTimeOffset(0);
        m_useDevice.reset();
        m_useFence.reset();
        m_useMachine.reset();
        m_useAnchor.reset();
        m_useIdentity.reset();
        m_useRestoreState.reset();
        m_useTokens.reset();
        m_useStore.reset();
        m_usePreferences.reset();
        // Nothing secret reaches the log.
        for (const Log &l : logs) {
            // Runs after each test over all the lines it gathered: neither signing key nor the
            // demo password may appear. A test that logs more widely is thereby covered without a
            // check of its own.
            EXPECT_FALSE(l.payload.contains(QString::fromLatin1(kDefaultApiSigningKey)));
            EXPECT_FALSE(l.payload.contains(kOtherKey));
            EXPECT_FALSE(l.payload.contains(QStringLiteral("demo-pass-2026")));
        }
    }

    // Starts a service and a client that trusts and reaches it. An ASSERT that fails in here ends
    // only this helper, and the calling test goes on.
    void startService(const QString &signingKey = QString::fromLatin1(kDefaultApiSigningKey),
                      std::unique_ptr<ApiClientHooks> hooks = nullptr)
    {
        ServiceOptions options;
        options.stateDir = root.file(QStringLiteral("service"));
        options.signingKey = signingKey;
        service = std::make_unique<Service>(options);
        QString error;
        ASSERT_TRUE(service->start(&error)) << error.toStdString();
        // Maps the test host to the local port, so that requests keep the host name while the
        // connection goes to this machine. The port is read after the start.
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kApiHostMapPreferenceKey),
                                    kSigningHost + QStringLiteral("=127.0.0.1:") + QString::number(service->port())));
        // Gives the client the service's own CA bundle, which no system store would know.
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kApiCaBundlePreferenceKey), service->caPath()));
        client = std::make_unique<ApiClient>(nullptr, hooks ? std::move(hooks) : std::make_unique<ApiClientHooks>());
        // Set by hand so that the first request goes straight to this host without discovery.
        client->setWorkingDomain(kSigningHost);
    }

    QList<Json> requestLog(const QString &path) const
    {
        return test::serviceRequestLog(service->requestLogPath(), path);
    }

    static QStringList headerNames(const Json &line)
    {
        QStringList names;
        // The service logs each header as a pair of name and value, in the order received. Reading
        // the pairs in turn keeps that order and any repeats.
        for (const Json &pair : line["headers"])
            names << QString::fromStdString(pair[0].get<std::string>());
        return names;
    }

    ApiEnvelope<Json> signIn(const QString &password = QStringLiteral("demo-pass-2026"))
    {
        return runTask(client->postJson(
            kSigningLogin, Json{{"email", "demo@brindlewave.test"}, {"password", password.toStdString()}}, ApiPostOptions{false}));
    }

    void script(const Json &rule)
    {
        QString error;
        // A rule the service cannot use gets the number 0. Failing here keeps a mistyped rule from
        // looking like a request that simply passed.
        ASSERT_NE(service->faults().add(rule, &error), 0) << error.toStdString();
    }

    // Signs in and keeps the session's tokens as the account side would.
    void signInAndKeepTokens()
    {
        const ApiEnvelope<Json> login = signIn();
        ASSERT_EQ(login.code, 0) << login.message.toStdString();
        // Must hold before the data is read below. A reply can have code 0 and still carry no
        // data.
        ASSERT_TRUE(login.data);
        ASSERT_TRUE(tokens.write(QString::fromLatin1(kAccessTokenKey),
                                 fromStd((*login.data)["access_token"].get<std::string>())));
        ASSERT_TRUE(tokens.write(QString::fromLatin1(kRefreshTokenKey),
                                 fromStd((*login.data)["refresh_token"].get<std::string>())));
    }
    std::optional<QString> storedAccess() { return tokens.read(QString::fromLatin1(kAccessTokenKey)); }
    std::optional<QString> storedRefresh() { return tokens.read(QString::fromLatin1(kRefreshTokenKey)); }

    bool logged(const QString &part) const
    {
        // Looks for part of a message, so the text the logger puts around it does not matter.
        return std::any_of(logs.begin(), logs.end(), [&](const Log &l) { return l.payload.contains(part); });
    }

    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore store;
    SessionTokenStore tokens;
    SessionTokenRestoreState restoreState;
    ApiClientIdentity identity;
    DeviceAnchorStore anchor;
    MachineIdentifier machine;
    FixedDeviceInformation device;
    std::unique_ptr<Service> service;
    std::unique_ptr<ApiClient> client;
    QList<Log> logs;
};

TEST_F(SigningTest, TheServiceAcceptsSignedRequestsWithTheBaseHeadersInOrder)
{
    startService();
    const ApiEnvelope<Json> config = runTask(client->getJson(kAppConfig, false));
    EXPECT_EQ(config.code, 0) << config.message.toStdString();
    const ApiEnvelope<Json> login = signIn();
    EXPECT_EQ(login.code, 0) << login.message.toStdString();

    for (const QString &path : {kAppConfig, kSigningLogin}) {
        const QList<Json> lines = requestLog(path);
        // One request, one line: a request accepted only after a resend would leave two.
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0]["verdict"]["signature"], "ok");
        QStringList names = headerNames(lines[0]);
        // Other headers on the wire are taken out first, and the rest is compared as a whole list.
        // This fails on a missing header, a repeated one and a changed order alike.
        const QStringList expected = {"content-type", "X-Site",      "X-Device-Fingerprint", "X-Platform",
                                      "X-Timestamp",  "X-Nonce",     "X-Signature"};
        names.erase(std::remove_if(names.begin(), names.end(), [&](const QString &n) { return !expected.contains(n); }),
                    names.end());
        EXPECT_EQ(names, expected);
    }
    // The preferences start empty, so there was no stored fingerprint and the first request had to
    // make one.
    EXPECT_EQ(identity.fingerprintSource, QStringLiteral("regenerated_v2"));
    EXPECT_TRUE(isValidHex64(identity.fingerprint));
}

TEST_F(SigningTest, ABodyChangedAfterSigningIsRefused)
{
    startService(QString::fromLatin1(kDefaultApiSigningKey), std::make_unique<TamperingHooks>());
    // The client gets the refusal as an ordinary reply code, and the service's log shows that the
    // signature was the reason.
    EXPECT_EQ(signIn().code, 1010);
    EXPECT_EQ(requestLog(kSigningLogin).at(0)["verdict"]["signature"], "bad");
}

TEST_F(SigningTest, AServerClockFarAwayIsMetByOneResendWithItsTime)
{
    startService();
    // Moves the service's clock an hour ahead through its control port, which is a plain
    // connection and takes no signature.
    const auto moved = ServiceClient::plain(service->controlPort(), QStringLiteral("POST"), QStringLiteral("/clock"),
                                            QByteArray(R"({"offset_s": 3600})"));
    ASSERT_EQ(moved.status, 200);
    EXPECT_EQ(signIn().code, 0);
    const QList<Json> lines = requestLog(kSigningLogin);
    // The first request carries the local time and is judged skewed; the second uses the time
    // learned from that answer. A single further attempt is allowed, hence exactly two lines.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]["verdict"]["signature"], "skewed");
    EXPECT_EQ(lines[1]["verdict"]["signature"], "ok");
}

TEST_F(SigningTest, TheSigningKeyIsASettingBothSidesMustShare)
{
    struct Row
    {
        const char *name;
        QString serviceKey;
        QString clientKey; // empty: the default
        int code;
    };
    // The last row is the one that fails: the service checks with the other key while the client
    // still signs with the default.
    const Row rows[] = {
        {"default on both sides", QString::fromLatin1(kDefaultApiSigningKey), {}, 0},
        {"another key on both sides", kOtherKey, kOtherKey, 0},
        {"the client still on the default", kOtherKey, {}, 1010},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The preferences outlive a row, so the key left by the second row must be removed for the
        // third.
        if (row.clientKey.isEmpty())
            ASSERT_TRUE(prefs.remove(QString::fromLatin1(kApiSigningKeyPreferenceKey)));
        else
            ASSERT_TRUE(prefs.setString(QString::fromLatin1(kApiSigningKeyPreferenceKey), row.clientKey));
        // Both are taken down before startService builds new ones. Assigning alone would construct
        // the new service while the old one still existed, on the same state directory.
        client.reset();
        service.reset();
        startService(row.serviceKey);
        EXPECT_EQ(runTask(client->getJson(kAppConfig, false)).code, row.code);
    }
    // The environment wins over the preference.
    qputenv(kApiSigningKeyEnvironmentVariable, kOtherKey.toUtf8());
    // Written to differ from the environment's key, so the result below can only have come from
    // the environment.
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kApiSigningKeyPreferenceKey), QStringLiteral("stale")));
    EXPECT_EQ(apiSigningKey(), kOtherKey);
    // The environment belongs to the whole process and would change the key for the tests that
    // follow. The check above is an EXPECT, so this line is reached even when it fails.
    qunsetenv(kApiSigningKeyEnvironmentVariable);
}

TEST_F(SigningTest, TheSignatureCoversMethodPathTimeNonceAndBodyDigest)
{
    // A request without a body is signed over the MD5 of empty text and not over an empty field.
    EXPECT_EQ(bodyDigest({}), crypto::toHex(crypto::md5("")));
    EXPECT_NE(bodyDigest("{}"), bodyDigest({}));
    const QString nonce = randomNonce();
    EXPECT_EQ(nonce.size(), 16);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(nonce).hasMatch());

    test::ScopedFakeClock fake;
    const qint64 nowS = bw::clock().nowMs() / 1000;
    // The offset is local minus server in milliseconds, so the stamp is the local time less 90
    // seconds: the time the server believes it is.
    setServerTimeOffset(90000);
    // The method is given in lower case and the path with a query, to show what signing makes of
    // both.
    const ApiHeaders headers = signRequest("get", QStringLiteral("/client-api/v1/system/update-check?a=1&b=2"), {});
    ASSERT_EQ(headers.size(), 3);
    EXPECT_EQ(headers[0].first, "X-Timestamp");
    EXPECT_EQ(headers[0].second.toLongLong(), nowS - 90);
    EXPECT_EQ(headers[1].first, "X-Nonce");
    EXPECT_EQ(headers[2].first, "X-Signature");
    // The signed text has five parts joined by bars: method in upper case, path without its query,
    // time, nonce and body digest. The query plays no part, so a=1 does not appear.
    const QByteArray text = "GET|/client-api/v1/system/update-check|" + headers[0].second + '|' + headers[1].second
                            + '|' + bodyDigest({}).toLatin1();
    // The key goes into the HMAC as the bytes of its text, without any decoding first.
    EXPECT_EQ(headers[2].second,
              crypto::toHex(crypto::hmacSha256(QByteArray(kDefaultApiSigningKey), text)).toLatin1());
    // The same request signed twice gets two nonces, so a signature is not reused.
    EXPECT_NE(signRequest("GET", QStringLiteral("/p"), {})[1].second, signRequest("GET", QStringLiteral("/p"), {})[1].second);
}

TEST_F(SigningTest, BaseHeadersDropUnprintableValuesAndSendATokenOnlyWhenThereIsOne)
{
    // The long dash lies outside printable ASCII, so the value cannot go into a header. Only this
    // header is dropped, and the others are still built.
    identity.deviceInfoHeader = QStringLiteral("{\"model\":\"Mac—mini\"}");
    ApiHeaders headers = runTask(bw::buildBaseHeaders(true));
    // Holds the list by reference, so it looks at the new headers each time the list is assigned
    // again below.
    auto has = [&](const QByteArray &name) {
        return std::any_of(headers.begin(), headers.end(), [&](const auto &h) { return h.first == name; });
    };
    EXPECT_FALSE(has("X-Device-Info"));
    EXPECT_FALSE(has("authorization"));
    EXPECT_TRUE(has("X-Device-Fingerprint"));
    EXPECT_TRUE(logged(QStringLiteral("[ApiClient] Dropping header \"X-Device-Info\"")));

    ASSERT_TRUE(tokens.write(QString::fromLatin1(kAccessTokenKey), QStringLiteral("acc-123")));
    headers = runTask(bw::buildBaseHeaders(true));
    ASSERT_TRUE(has("authorization"));
    // The token is added last, after all the base headers.
    EXPECT_EQ(headers.back().second, "Bearer acc-123");
    // The token is still stored; the argument alone keeps it out of the request.
    headers = runTask(bw::buildBaseHeaders(false));
    EXPECT_FALSE(has("authorization"));
}

TEST_F(SigningTest, AnUpperCaseStoredFingerprintIsRebuiltWithAWarning)
{
    // The right length and made of hex digits, so only the upper case makes it invalid. The
    // warning therefore gives 64 as both the old and the new length.
    const QString upper = QString(64, u'A');
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kFingerprintKey), upper));
    runTask(ensureFingerprint());
    ASSERT_TRUE(isValidHex64(identity.fingerprint));
    // The rebuilt value also replaces the bad one in the preferences, so the next run does not
    // rebuild it again.
    EXPECT_EQ(prefs.getString(QString::fromLatin1(kFingerprintKey)), identity.fingerprint);
    EXPECT_TRUE(logged(QStringLiteral("[ApiClient] Rebuilt invalid fingerprint (oldLen=64, newLen=64, algo=v2)")));

    // A valid stored value is used as it is.
    ApiClientIdentity fresh;
    // An empty identity stands for a new run: the fingerprint cannot come from memory and has to
    // be read from the preferences.
    const ScopedOverride useFresh(installedApiClientIdentity(), &fresh);
    runTask(ensureFingerprint());
    EXPECT_EQ(fresh.fingerprint, identity.fingerprint);
    EXPECT_EQ(fresh.fingerprintSource, QStringLiteral("cache"));
}

TEST_F(SigningTest, EitherAnchorCopyRestoresTheOtherAndTheMachineGivesTheSameFingerprint)
{
    EXPECT_EQ(QByteArray(kDeviceAnchorLabel).size(), 18);
    EXPECT_TRUE(QByteArray(kDeviceAnchorLabel).endsWith('|'));
    const QString first = runTask(computeFingerprint());
    ASSERT_TRUE(isValidHex64(first));
    // Computing the fingerprint stored the anchor, so it can be read here. The later steps compare
    // with this text.
    const QString anchorText = *prefs.getString(QString::fromLatin1(kDeviceAnchorKey));
    // The store answers from memory from then on, and the answer stays whole.
    EXPECT_EQ(runTask(anchor.getDeviceAnchor()), anchorText);
    // Asked a second time on purpose: if the first answer had moved the text out of the store's
    // memory, this one would be empty.
    EXPECT_EQ(runTask(anchor.getDeviceAnchor()), anchorText);
    EXPECT_EQ(runTask(computeFingerprint()), first);
    EXPECT_EQ(DeviceAnchorStore::readAnchorFile(), anchorText);
    // Once the anchor is written, no temporary file may be left beside it.
    EXPECT_FALSE(QFile::exists(DeviceAnchorStore::anchorPath() + QStringLiteral(".tmp")));

    // A new run without the file reads the preference and writes the file back.
    ASSERT_TRUE(QFile::remove(DeviceAnchorStore::anchorPath()));
    {
        // A store with nothing in memory, as after a restart, so it must go to the saved copies.
        // The braces put the fixture's store back before the next step.
        DeviceAnchorStore nextRun;
        const ScopedOverride use(installedDeviceAnchorStore(), &nextRun);
        EXPECT_EQ(runTask(computeFingerprint()), first);
        EXPECT_EQ(DeviceAnchorStore::readAnchorFile(), anchorText);
    }
    // Without the preference the file restores it.
    ASSERT_TRUE(prefs.remove(QString::fromLatin1(kDeviceAnchorKey)));
    {
        DeviceAnchorStore nextRun;
        const ScopedOverride use(installedDeviceAnchorStore(), &nextRun);
        // An equal fingerprint shows that the anchor was read from the file, and the next check
        // that the preference was written again from it.
        EXPECT_EQ(runTask(computeFingerprint()), first);
        EXPECT_EQ(prefs.getString(QString::fromLatin1(kDeviceAnchorKey)), anchorText);
    }
    // With both gone the same machine identifier makes the same anchor.
    ASSERT_TRUE(prefs.remove(QString::fromLatin1(kDeviceAnchorKey)));
    // With both saved copies gone, only the machine identifier is left to build from. It is fixed
    // by the fixture, so the anchor and the fingerprint come out as before.
    ASSERT_TRUE(QFile::remove(DeviceAnchorStore::anchorPath()));
    {
        DeviceAnchorStore nextRun;
        const ScopedOverride use(installedDeviceAnchorStore(), &nextRun);
        EXPECT_EQ(runTask(computeFingerprint()), first);
    }
}

TEST_F(SigningTest, TheMachineIdentifierFallsBackToIoregWithinItsLimit)
{
    // An empty system identifier is treated as none, which sends the resolver to the ioreg
    // program.
    device.guid.clear();
    {
        test::ScopedFakeProcessRunner runner;
        // The identifier has spaces inside its quotes, to show that they are trimmed from the
        // result.
        runner->onProgram(QString::fromLatin1(kIoregProgram),
                          test::FakeProcessReply::ok("  | {\n    \"IOPlatformUUID\" = \" 0F1E2D3C-4B5A \"\n  }\n"));
        MachineIdentifier fresh;
        EXPECT_EQ(runTask(fresh.resolve()), QStringLiteral("0F1E2D3C-4B5A"));
        ASSERT_EQ(runner->calls().size(), 1);
        EXPECT_EQ(runner->calls()[0].arguments,
                  (QStringList{QStringLiteral("-rd1"), QStringLiteral("-c"), QStringLiteral("IOPlatformExpertDevice")}));
        // The limit is handed to the process runner, which is what ends a call that hangs.
        EXPECT_EQ(runner->calls()[0].timeoutMs, kIoregLimitMs);
        // Resolved once: a second ask starts nothing.
        EXPECT_EQ(runTask(fresh.resolve()), QStringLiteral("0F1E2D3C-4B5A"));
        // Still one call: the answer is kept in the object, which is why each block here uses its
        // own identifier.
        EXPECT_EQ(runner->calls().size(), 1);
    }
    {
        test::ScopedFakeClock fake;
        test::ScopedFakeProcessRunner runner;
        runner->onProgram(QString::fromLatin1(kIoregProgram), test::FakeProcessReply::hangs());
        MachineIdentifier fresh;
        const qint64 started = fake->nowMs();
        // The hanging program is waited for on the fake clock, so the limit passes without real
        // time. The result is none, not an error or a wait without end.
        EXPECT_EQ(test::runTaskWithFakeClock(*fake, fresh.resolve()), std::nullopt);
        // Together with the next line this asks for exactly the limit: no earlier stop and no
        // second wait.
        EXPECT_LE(fake->nowMs() - started, kIoregLimitMs);
        EXPECT_GE(fake->nowMs() - started, kIoregLimitMs);
    }
}

TEST_F(SigningTest, TokensStayOutOfThePreferences)
{
    // An older release left them in the preferences: moved once.
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kAccessTokenKey), QStringLiteral("old-access")));
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kRefreshTokenKey), QStringLiteral("old-refresh")));
    // Reading one key moves both: the refresh token has left the preferences below although it was
    // not asked for.
    EXPECT_EQ(tokens.read(QString::fromLatin1(kAccessTokenKey)), QStringLiteral("old-access"));
    EXPECT_FALSE(prefs.contains(QString::fromLatin1(kAccessTokenKey)));
    EXPECT_FALSE(prefs.contains(QString::fromLatin1(kRefreshTokenKey)));
    // Looks in the credential store directly, so the token was moved there and not merely deleted.
    EXPECT_EQ(store.read(QString::fromLatin1(kSessionTokenService), QString::fromLatin1(kRefreshTokenKey)),
              QStringLiteral("old-refresh"));

    // Without a credential store they serve this run only, with one warning.
    test::MemoryCredentialStore none;
    none.setAvailable(false);
    const ScopedOverride useNone(installedCredentialStore(), &none);
    // A new token store that meets the unavailable credential store from its first write. The
    // fixture's own store has already worked with the other one.
    SessionTokenStore thisRun;
    // The write reports success even so, since the token can be read again for the rest of this
    // run.
    EXPECT_TRUE(thisRun.write(QString::fromLatin1(kAccessTokenKey), QStringLiteral("mem-access")));
    EXPECT_TRUE(thisRun.write(QString::fromLatin1(kRefreshTokenKey), QStringLiteral("mem-refresh")));
    EXPECT_EQ(thisRun.read(QString::fromLatin1(kAccessTokenKey)), QStringLiteral("mem-access"));
    // Two tokens were written but the warning came once.
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                            [](const Log &l) { return l.payload.contains(QStringLiteral("kept in memory")); }),
              1);
    // Goes through all the preferences, not just the token keys, for the prefix both test tokens
    // share. The tokens must not turn up there under another name either.
    for (const QString &key : prefs.keys())
        EXPECT_FALSE(prefs.getString(key).value_or(QString()).contains(QStringLiteral("mem-")));
    EXPECT_TRUE(thisRun.removeVerified(QString::fromLatin1(kAccessTokenKey)));
    EXPECT_EQ(thisRun.read(QString::fromLatin1(kAccessTokenKey)), std::nullopt);
}

TEST_F(SigningTest, AnExpiredAccessTokenIsRenewedOnceAndTheRequestReplayed)
{
    startService();
    signInAndKeepTokens();
    const std::optional<QString> before = storedAccess();
    // The rule applies to one request, so the first call is rejected for an expired token and its
    // replay goes through.
    script({{"path", kSigningUserInfo.toStdString()}, {"action", "expire_token"}, {"times", 1}});

    const ApiEnvelope<Json> info = runTask(client->getJson(kSigningUserInfo));
    EXPECT_EQ(info.code, 0) << info.message.toStdString();
    EXPECT_EQ(requestLog(kRefresh).size(), 1);
    // The rejected request and its replay, with the single refresh between them.
    EXPECT_EQ(requestLog(kSigningUserInfo).size(), 2);
    // A token that had been lost would also differ from the old one, so the next line checks that
    // there still is one.
    EXPECT_NE(storedAccess(), before);
    EXPECT_TRUE(storedAccess());
}

TEST_F(SigningTest, TwoRejectionsOfOneGenerationShareOneRefresh)
{
    startService();
    signInAndKeepTokens();
    // Two uses, one for each of the calls below, so both are rejected before either is replayed.
    script({{"path", kSigningUserInfo.toStdString()}, {"action", "expire_token"}, {"times", 2}});
    // The refresh itself succeeds but takes 300 ms, long enough for the second rejection to arrive
    // while it is under way and to join it.
    script({{"path", kRefresh.toStdString()}, {"action", "pass"}, {"delay_ms", 300}});

    std::optional<ApiEnvelope<Json>> first;
    std::optional<ApiEnvelope<Json>> second;
    // The lambdas are named and stay in scope because their coroutines use the captures after each
    // suspension.
    auto runFirst = [&]() -> QCoro::Task<> { first = co_await client->getJson(kSigningUserInfo); };
    auto runSecond = [&]() -> QCoro::Task<> { second = co_await client->getJson(kSigningUserInfo); };
    auto a = runFirst();
    auto b = runSecond();
    // Ends the test if either call has no result, since both are read without a further check
    // below.
    ASSERT_TRUE(waitUntil([&] { return first && second; }));
    EXPECT_EQ(first->code, 0) << first->message.toStdString();
    EXPECT_EQ(second->code, 0) << second->message.toStdString();
    EXPECT_EQ(requestLog(kRefresh).size(), 1);
    // Two rejected requests and two replays, all served by the one refresh.
    EXPECT_EQ(requestLog(kSigningUserInfo).size(), 4);
}

TEST_F(SigningTest, ARefreshOfAVoidedSessionWritesNothingAndANewGenerationDoesNotJoinIt)
{
    startService();
    signInAndKeepTokens();
    const std::optional<QString> access = storedAccess();
    const std::optional<QString> refresh = storedRefresh();
    // Holds the refresh reply back so that the sign-in below falls between its request and its
    // reply.
    script({{"path", kRefresh.toStdString()}, {"action", "pass"}, {"delay_ms", 300}});

    const qint64 g = fence.authGeneration();
    std::optional<TokenRefreshOutcome> first;
    auto run = [&]() -> QCoro::Task<> { first = co_await client->refreshTokens(g); };
    auto flight = run();
    // Waits until the service has met the rule, which proves the refresh request is on its way.
    // Changing the generation any earlier would test a refresh that had not been sent.
    ASSERT_TRUE(waitUntil([&] { return service->faults().toJson()[0]["fired"] == 1; }));
    // A new sign-in while g's refresh is on the wire.
    fence.bumpAuthGeneration(QStringLiteral("sign-in"));
    // The flight belongs to g and this caller to g + 1. It is told superseded instead of being
    // given the result of another session, and it sends no refresh of its own.
    EXPECT_EQ(runTask(client->refreshTokens(g + 1)), TokenRefreshOutcome::superseded);
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));

    // The service's reply was good, but the generation changed before it came. The new tokens are
    // discarded, and the stored ones stay as they were.
    EXPECT_EQ(*first, TokenRefreshOutcome::superseded);
    EXPECT_EQ(requestLog(kRefresh).size(), 1);
    EXPECT_EQ(storedAccess(), access);
    EXPECT_EQ(storedRefresh(), refresh);
    // The message names the waiting generation and the one in flight, so the two callers can be
    // told apart in a log.
    EXPECT_TRUE(logged(QStringLiteral("refresh 单飞代次不匹配(等待者=") + QString::number(g + 1)
                       + QStringLiteral(",在飞=") + QString::number(g) + u')'));
    EXPECT_TRUE(logged(QStringLiteral("refresh 往返期间会话非 active 或代次已变")));
}

TEST_F(SigningTest, RefreshRepliesDecideWhatHappensToTheTokens)
{
    startService();
    struct Case
    {
        const char *name;
        Json rule;
        TokenRefreshOutcome outcome;
        bool kept;
    };
    // A reply with code 0 but without two usable tokens is treated like server trouble: the stored
    // tokens stay and the refresh can be tried again. Only a plain refusal gives them up.
    const QList<Case> cases = {
        {"empty access token", {{"action", "code"}, {"code", 0}, {"data", {{"access_token", ""}, {"refresh_token", "r"}}}},
         TokenRefreshOutcome::transient, true},
        {"refresh token not a text", {{"action", "code"}, {"code", 0}, {"data", {{"access_token", "a"}, {"refresh_token", 7}}}},
         TokenRefreshOutcome::transient, true},
        {"missing refresh token", {{"action", "code"}, {"code", 0}, {"data", {{"access_token", "a"}}}},
         TokenRefreshOutcome::transient, true},
        {"server trouble", {{"action", "code"}, {"code", 500}, {"http_status", 500}}, TokenRefreshOutcome::transient, true},
        {"refused", {{"action", "code"}, {"code", 1002}}, TokenRefreshOutcome::rejected, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Takes out the rule of the case before, which would otherwise still answer for the same
        // path.
        service->faults().clear();
        // A failed POST drops the working domain; each case starts on it.
        client->setWorkingDomain(kSigningHost);
        // Written afresh for each case, so what is found afterwards does not depend on the cases
        // before.
        ASSERT_TRUE(tokens.write(QString::fromLatin1(kAccessTokenKey), QStringLiteral("kept-access")));
        ASSERT_TRUE(tokens.write(QString::fromLatin1(kRefreshTokenKey), QStringLiteral("kept-refresh")));
        Json rule = c.rule;
        rule["path"] = kRefresh.toStdString();
        script(rule);
        // Uses the present generation, so the outcome is decided by the reply and cannot be
        // superseded.
        EXPECT_EQ(runTask(client->refreshTokens(fence.authGeneration())), c.outcome);
        EXPECT_EQ(storedRefresh().has_value(), c.kept);
        // The access token must be the old one: some replies carry a usable "a" beside a bad
        // refresh token, and storing just that half would leave a mixed pair.
        if (c.kept)
            EXPECT_EQ(storedAccess(), QStringLiteral("kept-access"));
    }
}

} // namespace
