// The update check against the stand-in service, in-process: what a running
// build learns, how a lagging "no update" is kept from clearing what this
// machine knows, one request for checks started together, and every failure
// ending as CheckFailed.

#include "api/api_client.h"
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
#include "support/service_request_log.h"
#include "support/temp_app_root.h"
#include "update/update_service.h"
#include "update/update_store.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::service::Service;
using bw::service::ServiceOptions;
using bw::test::runTask;
using bw::test::ServiceClient;

const QString kHost = QStringLiteral("api.brindlewave.test");
const QString kPath = QString::fromLatin1(kUpdateCheckPath);

// Only the stand-in: no discovery, no pool scan; requests are signed as the app signs them.
class StandInHooks final : public ApiClientHooks
{
public:
    QCoro::Task<std::optional<QString>> resolveWorkingDomain() override { co_return std::nullopt; }
    QCoro::Task<ApiPoolScanResult> scan(ApiScanRequest) override { co_return ApiPoolScanResult{}; }
};

class UpdateCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        usePrefs.emplace(installedPreferences(), &prefs);
        useClock.emplace(installedClock(), &fake);
        useStore.emplace(installedCredentialStore(), &store);
        useIdentity.emplace(installedApiClientIdentity(), &identity);
        setServerTimeOffset(0);
        ServiceOptions options;
        options.stateDir = root.file(QStringLiteral("service"));
        standIn = std::make_unique<Service>(options);
        QString error;
        ASSERT_TRUE(standIn->start(&error)) << error.toStdString();
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kApiHostMapPreferenceKey),
                                    kHost + QStringLiteral("=127.0.0.1:") + QString::number(standIn->port())));
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kApiCaBundlePreferenceKey), standIn->caPath()));
        newClient();
        setAppLogListSink([this](const Log &l) { lines.append(l.payload); });
    }

    void TearDown() override
    {
        setAppLogListSink({});
        service.reset();
        client.reset();
        standIn.reset();
    }

    void newClient()
    {
        service.reset();
        client = std::make_unique<ApiClient>(nullptr, std::make_unique<StandInHooks>());
        client->setWorkingDomain(kHost);
        service = std::make_unique<UpdateService>(client.get());
        service->setRunningPackageSource([this] { return PackageInfo{version, build, QStringLiteral("bw")}; });
    }

    // The running app, as the service hears of it in the request headers.
    void runAs(const QString &v, const QString &b)
    {
        version = v;
        build = b;
        identity.appVersion = v;
        identity.appBuild = b;
    }

    void offer(const Json &release)
    {
        const auto reply = ServiceClient::plain(standIn->controlPort(), QStringLiteral("POST"), QStringLiteral("/release"),
                                                QByteArray::fromStdString(release.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }

    void script(const Json &rule)
    {
        const auto reply = ServiceClient::plain(standIn->controlPort(), QStringLiteral("POST"), QStringLiteral("/faults"),
                                                QByteArray::fromStdString(rule.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }

    UpdateCheckOutcome check() { return runTask(service->checkForUpdateOutcome()); }

    bool logged(const QString &part) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(part); });
    }

    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore store;
    ApiClientIdentity identity;
    test::FakeClock fake;
    std::optional<ScopedOverride<Preferences *>> usePrefs;
    std::optional<ScopedOverride<Clock *>> useClock;
    std::optional<ScopedOverride<CredentialStore *>> useStore;
    std::optional<ScopedOverride<ApiClientIdentity *>> useIdentity;
    std::unique_ptr<Service> standIn;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<UpdateService> service;
    QString version;
    QString build;
    QStringList lines;
};

TEST_F(UpdateCheckTest, ANewerBuildOfTheSameVersionIsOfferedOnlyToOlderBuilds)
{
    offer({{"version", "1.4.2"}, {"version_code", 141}});
    runAs(QStringLiteral("1.4.2"), QStringLiteral("140"));
    const UpdateCheckOutcome found = check();
    ASSERT_TRUE(std::holds_alternative<UpdateAvailable>(found));
    const UpdateInfo &info = std::get<UpdateAvailable>(found).info;
    EXPECT_EQ(info.version, u"1.4.2");
    EXPECT_EQ(info.versionCode, 141);
    EXPECT_TRUE(info.downloadUrl.endsWith(QLatin1String(".dmg")));
    EXPECT_EQ(info.archDownloads.size(), 2);
    EXPECT_EQ(service->latestConfirmedVersionCode(), 141);

    runAs(QStringLiteral("1.4.2"), QStringLiteral("141"));
    EXPECT_TRUE(std::holds_alternative<NoUpdate>(check()));
    EXPECT_EQ(service->latestConfirmedVersionCode(), 0);
}

// A build whose image the installer refused is not fetched again while the
// checks keep offering it, also after a restart; another build lifts the
// refusal.
TEST_F(UpdateCheckTest, ARefusedBuildStaysRefusedUntilACheckBringsAnother)
{
    runAs(QStringLiteral("1.4.0"), QStringLiteral("140"));
    service->setRefusedBuild(150);
    newClient();
    offer({{"version", "1.5.0"}, {"version_code", 150}});
    ASSERT_TRUE(std::holds_alternative<UpdateAvailable>(check()));
    EXPECT_EQ(service->downloader().refusedVersion, 150);
    offer({{"version", "1.5.1"}, {"version_code", 151}});
    ASSERT_TRUE(std::holds_alternative<UpdateAvailable>(check()));
    EXPECT_EQ(service->downloader().refusedVersion, 0);
    newClient();
    EXPECT_EQ(service->downloader().refusedVersion, 0);
}

TEST_F(UpdateCheckTest, AnOlderVersionWithAHigherCodeIsNoUpdate)
{
    // The stand-in says "has update" from the code alone; the client's own
    // version comparison refuses the lower version.
    script({{"path", kPath.toStdString()},
            {"action", "code"},
            {"code", 0},
            {"data", {{"has_update", true}, {"version", "1.4.1"}, {"version_code", 150},
                      {"download", {{"url", "https://brindlewave.test/a.dmg"}}}}}});
    runAs(QStringLiteral("1.4.2"), QStringLiteral("140"));
    EXPECT_TRUE(std::holds_alternative<NoUpdate>(check()));
}

TEST_F(UpdateCheckTest, ANoUpdateBelowAStoredHintIsDemotedOnlyForAKnownBuild)
{
    savePendingUpdateHint(QStringLiteral("urgent"), 150);
    // A confirmed offer first, so that "unchanged" is seen as such.
    offer({{"version", "1.4.2"}, {"version_code", 141}});
    runAs(QStringLiteral("1.4.2"), QStringLiteral("140"));
    ASSERT_TRUE(std::holds_alternative<UpdateAvailable>(check()));
    ASSERT_EQ(service->latestConfirmedVersionCode(), 141);
    offer({{"version", "1.4.0"}, {"version_code", 100}});
    EXPECT_TRUE(std::holds_alternative<NonAuthoritativeDemote>(check()));
    EXPECT_EQ(service->latestConfirmedVersionCode(), 141);
    EXPECT_TRUE(logged(QStringLiteral("NonAuthoritativeDemote")));
    EXPECT_EQ(loadPendingUpdateHint(), (PendingUpdateHint{150, QStringLiteral("urgent"), fake.nowMs()}));

    runAs(QStringLiteral("1.4.2"), QStringLiteral("14x"));
    EXPECT_TRUE(std::holds_alternative<NoUpdate>(check()));
    EXPECT_EQ(service->latestConfirmedVersionCode(), 0);
}

TEST_F(UpdateCheckTest, ChecksStartedTogetherShareOneRequestAndOneOutcome)
{
    offer({{"version", "1.5.0"}, {"version_code", 150}});
    runAs(QStringLiteral("1.4.2"), QStringLiteral("140"));
    std::optional<UpdateCheckOutcome> first;
    std::optional<UpdateCheckOutcome> second;
    auto both = [&]() -> QCoro::Task<> {
        QCoro::Task<UpdateCheckOutcome> a = service->checkForUpdateOutcome();
        QCoro::Task<UpdateCheckOutcome> b = service->checkForUpdateOutcome();
        first = co_await std::move(a);
        second = co_await std::move(b);
    };
    runTask(both());
    ASSERT_TRUE(first && std::holds_alternative<UpdateAvailable>(*first));
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(test::serviceRequestLog(standIn->requestLogPath(), kPath).size(), 1);

    // Once settled, the next check asks again.
    EXPECT_EQ(check(), *first);
    EXPECT_EQ(test::serviceRequestLog(standIn->requestLogPath(), kPath).size(), 2);
}

TEST_F(UpdateCheckTest, ErrorEnvelopesAndMalformedRepliesEndAsCheckFailed)
{
    runAs(QStringLiteral("1.4.2"), QStringLiteral("140"));
    savePendingUpdateHint(QStringLiteral("normal"), 150);
    struct Row
    {
        const char *name;
        Json rule;
        const char *error; // part of the error text
    };
    const std::string path = kPath.toStdString();
    const Row rows[] = {
        {"error envelope", {{"path", path}, {"action", "code"}, {"code", 1001}, {"message", "版本服务维护中"}}, "版本服务维护中"},
        {"cut-off JSON", {{"path", path}, {"action", "malformed_json"}}, ""},
        {"download as text",
         {{"path", path}, {"action", "code"}, {"code", 0}, {"data", {{"has_update", true}, {"download", "x.dmg"}}}},
         "download"},
        {"beta version",
         {{"path", path}, {"action", "code"}, {"code", 0},
          {"data", {{"has_update", true}, {"version", "1.4.2-beta"}, {"version_code", 141}}}},
         "1.4.2-beta"},
        {"data as a list", {{"path", path}, {"action", "code"}, {"code", 0}, {"data", {1, 2}}}, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(ServiceClient::plain(standIn->controlPort(), QStringLiteral("DELETE"), QStringLiteral("/faults")).status,
                  200);
        script(row.rule);
        // A reply that failed leaves the host cooling in the client; every
        // row starts from a fresh one.
        newClient();
        lines.clear();
        const UpdateCheckOutcome outcome = check();
        ASSERT_TRUE(std::holds_alternative<CheckFailed>(outcome));
        const QString error = std::get<CheckFailed>(outcome).error;
        EXPECT_TRUE(error.contains(QString::fromUtf8(row.error))) << error.toStdString();
        EXPECT_TRUE(logged(QStringLiteral("[UpdateService] checkForUpdateOutcome failed: ") + error));
    }
}

TEST_F(UpdateCheckTest, TheLatestInfoIgnoresHasUpdateAndSwallowsFailures)
{
    offer({{"version", "1.4.2"}, {"version_code", 140}});
    runAs(QStringLiteral("1.4.2"), QStringLiteral("140"));
    const std::optional<UpdateInfo> latest = runTask(service->fetchLatestInfo());
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->versionCode, 140);
    const QList<Json> asked = test::serviceRequestLog(standIn->requestLogPath(), kPath);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_NE(asked[0].dump().find("include_latest"), std::string::npos);

    script({{"path", kPath.toStdString()}, {"action", "code"}, {"code", 0}, {"data", {{"download", 3}}}});
    EXPECT_FALSE(runTask(service->fetchLatestInfo()));
    EXPECT_TRUE(logged(QStringLiteral("[UpdateService] fetchLatestInfo failed: ")));
}

} // namespace
