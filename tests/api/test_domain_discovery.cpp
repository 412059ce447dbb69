// Discovery, probes and the pool scan against one stand-in service that
// answers under every catalogue name, each name mapped to it through the host
// map and each host given its own faults.

#include "support/service_request_log.h"
#include "api/api_client.h"
#include "api/api_client_init.h"
#include "api/api_deployment.h"
#include "api/device_fingerprint.h"
#include "api/server_time.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "service.h"
#include "service_client.h"
#include "support/fake_clock.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::service::Service;
using bw::service::ServiceOptions;
using bw::test::runTask;
using bw::test::ServiceClient;
using bw::test::waitUntil;

const QString kAppConfig = QString::fromLatin1(kProbePath);
const QString kDiscoveryLogin = QStringLiteral("/client-api/v1/auth/login");
const QString kApi = QStringLiteral("api.brindlewave.test");
const QString kApi2 = QStringLiteral("api2.brindlewave.test");
const QString kApi3 = QStringLiteral("api3.brindlewave.test");

// Preferences that let a test act while one key is being written.
class WatchedPreferences final : public Preferences
{
public:
    explicit WatchedPreferences(Preferences &inner) : m_inner(inner) {}
    bool contains(const QString &key) const override { return m_inner.contains(key); }
    QStringList keys() const override { return m_inner.keys(); }
    std::optional<QString> getString(const QString &key) const override { return m_inner.getString(key); }
    std::optional<qint64> getInt(const QString &key) const override { return m_inner.getInt(key); }
    std::optional<double> getDouble(const QString &key) const override { return m_inner.getDouble(key); }
    std::optional<bool> getBool(const QString &key) const override { return m_inner.getBool(key); }
    std::optional<QStringList> getStringList(const QString &key) const override
    {
        return m_inner.getStringList(key);
    }
    bool setString(const QString &key, const QString &value) override
    {
        const bool kept = m_inner.setString(key, value);
        if (onWrite)
            onWrite(key);
        return kept;
    }
    bool setInt(const QString &key, qint64 value) override { return m_inner.setInt(key, value); }
    bool setDouble(const QString &key, double value) override { return m_inner.setDouble(key, value); }
    bool setBool(const QString &key, bool value) override { return m_inner.setBool(key, value); }
    bool setStringList(const QString &key, const QStringList &value) override
    {
        return m_inner.setStringList(key, value);
    }
    bool remove(const QString &key) override { return m_inner.remove(key); }

    std::function<void(const QString &key)> onWrite;

private:
    Preferences &m_inner;
};

class DomainDiscoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_usePreferences.emplace(installedPreferences(), &watched);
        m_useStore.emplace(installedCredentialStore(), &store);
        m_useIdentity.emplace(installedApiClientIdentity(), &identity);
        ServiceOptions options;
        options.stateDir = root.file(QStringLiteral("service"));
        options.hostNames = builtInApiHostNames();
        service = std::make_unique<Service>(options);
        QString error;
        ASSERT_TRUE(service->start(&error)) << error.toStdString();
        QStringList map;
        for (const QString &host : builtInApiHostNames())
            map << host + QStringLiteral("=127.0.0.1:") + QString::number(service->port());
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kApiHostMapPreferenceKey), map.join(u',')));
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kApiCaBundlePreferenceKey), service->caPath()));
        client = std::make_unique<ApiClient>();
        client->domainCatalog().setProbeHook([this] { return &client->httpClient(); });
        setAppLogListSink([this](const Log &l) { logs.append(l); });
    }

    void TearDown() override
    {
        setAppLogListSink({});
        client.reset();
        service.reset();
        m_useIdentity.reset();
        m_useStore.reset();
        m_usePreferences.reset();
    }

    void fault(const QString &host, const QString &path, Json rule)
    {
        rule["host"] = host.toStdString();
        rule["path"] = path.toStdString();
        const auto reply = ServiceClient::plain(service->controlPort(), QStringLiteral("POST"), QStringLiteral("/faults"),
                                                QByteArray::fromStdString(rule.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }

    // The hosts the requests of path went to, in the order they were answered.
    QStringList sentTo(const QString &path) const
    {
        QStringList hosts;
        for (const Json &line : test::serviceRequestLog(service->requestLogPath(), path))
            hosts << QString::fromStdString(line["host"].get<std::string>()).section(u':', 0, 0);
        return hosts;
    }

    bool logged(const QString &part) const
    {
        return std::any_of(logs.begin(), logs.end(), [&](const Log &l) { return l.payload.contains(part); });
    }

    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    WatchedPreferences watched{prefs};
    test::MemoryCredentialStore store;
    ApiClientIdentity identity;
    std::optional<ScopedOverride<Preferences *>> m_usePreferences;
    std::optional<ScopedOverride<CredentialStore *>> m_useStore;
    std::optional<ScopedOverride<ApiClientIdentity *>> m_useIdentity;
    std::unique_ptr<Service> service;
    std::unique_ptr<ApiClient> client;
    QList<Log> logs;
};

TEST_F(DomainDiscoveryTest, AProbeAdoptsOnlyAHostThatAnswersASuccessEnvelope)
{
    struct Row
    {
        const char *name;
        QString host;
        Json rule;
        bool healthy;
    };
    const Row rows[] = {
        {"a success envelope", kApi, Json(), true},
        {"an address row", QStringLiteral("203.0.113.10"), Json(), true},
        {"code 1", kApi2, {{"action", "code"}, {"code", 1}, {"message", "维护中"}}, false},
        {"no envelope", kApi3, {{"action", "raw"}, {"body", "{\"ok\":true}"}}, false},
        {"a gateway page", QStringLiteral("gw1.brindlewave.test"), {{"action", "gateway_html"}, {"http_status", 503}},
         false},
        {"no answer", QStringLiteral("gw2.brindlewave.test"), {{"action", "drop"}}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(prefs.remove(QString::fromLatin1(kLastDomainKey)));
        if (!row.rule.is_null())
            fault(row.host, kAppConfig, row.rule);
        EXPECT_EQ(runTask(client->domainCatalog().probeHost(row.host)), row.healthy);
        EXPECT_EQ(prefs.getString(QString::fromLatin1(kLastDomainKey)).has_value(), row.healthy);
        EXPECT_EQ(client->domainCatalog().preferredHost() == row.host, row.healthy);
        // A probe never penalizes.
        EXPECT_EQ(client->failureCount(row.host), 0);
    }
    EXPECT_TRUE(logged(QStringLiteral("[DomainResolver] api2.brindlewave.test returned 200 but app-config code=1 (!= 0); "
                                      "skipping as unhealthy (not caching as working domain).")));
    EXPECT_TRUE(logged(QStringLiteral("[DomainResolver] probe failed for gw2.brindlewave.test: ")));

    // Only the site and the signature go with a probe.
    const Json first = test::serviceRequestLog(service->requestLogPath(), kAppConfig).front();
    QStringList names;
    for (const Json &pair : first["headers"])
        names << QString::fromStdString(pair[0].get<std::string>()).toLower();
    for (const char *name : {"x-site", "x-timestamp", "x-nonce", "x-signature"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    EXPECT_FALSE(names.contains(QStringLiteral("x-device-fingerprint")));
    EXPECT_EQ(first["verdict"]["signature"], "ok");
}

TEST_F(DomainDiscoveryTest, AHostPenalizedWhileItsSuccessIsStoredIsNotTakenOnItsStrength)
{
    watched.onWrite = [this](const QString &key) {
        if (key == QLatin1String(kLastDomainKey))
            client->domainCatalog().health().penalizeHost(kApi);
    };
    EXPECT_FALSE(runTask(client->domainCatalog().probeHost(kApi)));
    // Already written as the last domain; the answer still says no.
    EXPECT_EQ(prefs.getString(QString::fromLatin1(kLastDomainKey)), kApi);
    EXPECT_TRUE(logged(QStringLiteral("[DomainResolver] ignore stale probe success from api.brindlewave.test: the host "
                                      "failed while probe success was being persisted")));
}

TEST_F(DomainDiscoveryTest, AStaleClockOffsetIsCorrectedByTheSkewReplyAndTheHostFound)
{
    // Learnt while the service's clock was an hour ahead; it has moved back since.
    setServerTimeOffset(-3'600'000);
    const std::optional<QString> found = runTask(client->domainCatalog().resolveWorkingDomain(false));
    ASSERT_TRUE(found);
    EXPECT_LT(std::abs(serverTimeOffset()), 5'000);
    EXPECT_EQ(readServerTimeOffset(), serverTimeOffset());

    // The found host took one skewed probe and one that passed.
    QStringList verdicts;
    for (const Json &line : test::serviceRequestLog(service->requestLogPath(), kAppConfig))
        if (QString::fromStdString(line["host"].get<std::string>()).section(u':', 0, 0) == *found)
            verdicts << QString::fromStdString(line["verdict"]["signature"].get<std::string>());
    EXPECT_EQ(verdicts, (QStringList{QStringLiteral("skewed"), QStringLiteral("ok")}));
}

TEST_F(DomainDiscoveryTest, StartUpKeepsAFreshRememberedHostAndProbesAfterANewBuild)
{
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kLastDomainKey), QStringLiteral("gw1.brindlewave.test")));
    ASSERT_TRUE(prefs.setInt(QString::fromLatin1(kLastDomainSuccessAtKey), bw::clock().nowMs() - 60000));
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kLastAppBuildKey), QStringLiteral("0")));
    // Two callers, one run.
    bool first = false;
    bool second = false;
    const auto init = [this](bool &done) -> QCoro::Task<> {
        co_await client->initApiClient();
        done = true;
    };
    auto a = init(first);
    auto b = init(second);
    ASSERT_TRUE(waitUntil([&] { return first && second; }));
    EXPECT_EQ(client->workingDomain(), QStringLiteral("gw1.brindlewave.test"));
    EXPECT_TRUE(sentTo(kAppConfig).isEmpty());
    EXPECT_EQ(identity.appVersion, QStringLiteral("unknown"));
    EXPECT_EQ(identity.appBuild, QStringLiteral("0"));
    EXPECT_FALSE(identity.deviceInfoHeader);

    // Another build: the remembered host goes and the first stage probes four.
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kLastAppBuildKey), QStringLiteral("41")));
    fault(kApi, kAppConfig, {{"action", "code"}, {"code", 1}, {"message", "维护中"}});
    // The device facts come through their seam.
    struct Facts final : DeviceFactsSource
    {
        Expected<QMap<QString, QString>, QString> collectDeviceInfo() override
        {
            return QMap<QString, QString>{{"model", "Mac14,3"}, {"os_version", "14.5"}, {"hostname", "desk"}};
        }
    } facts;
    const ScopedOverride useFacts(installedDeviceFactsSource(), static_cast<DeviceFactsSource *>(&facts));
    ApiClient next;
    runTask(next.initApiClient());
    EXPECT_EQ(identity.deviceInfoHeader,
              QStringLiteral(R"({"hostname":"desk","model":"Mac14,3","os_version":"14.5"})"));
    EXPECT_TRUE(logged(QStringLiteral("[ApiClient] App build changed (41 -> 0); invalidating cached working domain to "
                                      "force fresh probe.")));
    QStringList probed = sentTo(kAppConfig);
    std::sort(probed.begin(), probed.end());
    EXPECT_EQ(probed, (QStringList{kApi, kApi2, QStringLiteral("edge1.brindlewave.test"),
                                   QStringLiteral("gw1.brindlewave.test")}));
    ASSERT_TRUE(next.workingDomain());
    EXPECT_NE(next.workingDomain(), kApi);
    EXPECT_EQ(prefs.getString(QString::fromLatin1(kLastAppBuildKey)), QStringLiteral("0"));
}

TEST_F(DomainDiscoveryTest, TheWideResolutionReachesTheAddressRows)
{
    for (const QString &host : builtInApiHostNames())
        if (!host.front().isDigit())
            fault(host, kAppConfig, {{"action", "code"}, {"code", 1}, {"message", "维护中"}});
    EXPECT_FALSE(runTask(client->domainCatalog().resolveWorkingDomain(false)));
    EXPECT_EQ(runTask(client->domainCatalog().resolveWorkingDomain(true)), QStringLiteral("198.51.100.10"));
}

TEST_F(DomainDiscoveryTest, AHangingWorkingDomainIsReplacedByTheScansWinner)
{
    test::FakeClock fakeClock;
    const ScopedOverride useClock(installedClock(), &fakeClock);
    client->useWorkingDomain(kApi);
    fault(kApi, kAppConfig, {{"action", "hang"}});
    std::optional<ApiEnvelope<Json>> reply;
    const auto get = [this](std::optional<ApiEnvelope<Json>> &into) -> QCoro::Task<> {
        into = co_await client->getJson(kAppConfig, false);
    };
    auto run = get(reply);
    ASSERT_TRUE(waitUntil([&] { return sentTo(kAppConfig).size() == 1; }));
    fakeClock.advance(kApiSendReceiveLimitMs);
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->code, 0);
    EXPECT_EQ(sentTo(kAppConfig), (QStringList{kApi, kApi2}));
    EXPECT_EQ(client->workingDomain(), kApi2);
    EXPECT_EQ(prefs.getString(QString::fromLatin1(kLastDomainKey)), kApi2);
    EXPECT_EQ(client->failureCount(kApi), 1);
    EXPECT_EQ(client->statusNotifier().value(), idleApiConnectionStatus());
}

TEST_F(DomainDiscoveryTest, TwoIdenticalFailingReadsShareOneScan)
{
    client->useWorkingDomain(kApi);
    fault(kApi, kAppConfig, {{"action", "code"}, {"code", 502}, {"message", "bad gateway"}});
    // Slow enough that the second read fails on the working domain meanwhile.
    fault(kApi2, kAppConfig, {{"action", "code"}, {"code", 503}, {"message", "busy"}, {"delay_ms", 300}});
    std::optional<ApiEnvelope<Json>> one;
    std::optional<ApiEnvelope<Json>> two;
    const auto get = [this](std::optional<ApiEnvelope<Json>> &into) -> QCoro::Task<> {
        into = co_await client->getJson(kAppConfig, false);
    };
    auto a = get(one);
    auto b = get(two);
    ASSERT_TRUE(waitUntil([&] { return one && two; }));
    EXPECT_EQ(one->code, 0);
    EXPECT_EQ(two->code, 0);
    const QStringList hosts = sentTo(kAppConfig);
    // Each read on the working domain, one scan over api2 to api3, and the
    // rider's own request to the winner.
    EXPECT_EQ(hosts.count(kApi), 2);
    EXPECT_EQ(hosts.count(kApi2), 1);
    EXPECT_EQ(hosts.count(kApi3), 2);
    EXPECT_EQ(hosts.size(), 5);
    EXPECT_EQ(client->workingDomain(), kApi3);
}

TEST_F(DomainDiscoveryTest, APostThatFailedOnItsWorkingDomainGoesToNoOtherHost)
{
    client->useWorkingDomain(kApi);
    fault(kApi, kDiscoveryLogin, {{"action", "drop"}});
    const ApiEnvelope<Json> reply =
        runTask(client->postJson(kDiscoveryLogin, Json{{"email", "demo@brindlewave.test"}}, ApiPostOptions{false}));
    EXPECT_EQ(reply.code, -1);
    EXPECT_EQ(sentTo(kDiscoveryLogin), QStringList{kApi});
    // Not replayable elsewhere: the breaker opened at once.
    EXPECT_FALSE(client->workingDomain());
}

} // namespace
