#pragma once

// An update service over the stand-in's API on 127.0.0.1, on a fake clock
// and an in-memory preferences store, for the roads from a hint or a check
// to the dialog.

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

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace bw::test {

class UpdateStandIn : public ::testing::Test
{
public:
    // Both hooks come back empty, so they offer the client no host besides the one set in renew().
    class StandInHooks final : public ApiClientHooks
    {
    public:
        QCoro::Task<std::optional<QString>> resolveWorkingDomain() override { co_return std::nullopt; }
        QCoro::Task<ApiPoolScanResult> scan(ApiScanRequest) override { co_return ApiPoolScanResult{}; }
    };

    void SetUp() override
    {
        usePrefs.emplace(installedPreferences(), &prefs);
        useClock.emplace(installedClock(), &fake);
        useStore.emplace(installedCredentialStore(), &store);
        useIdentity.emplace(installedApiClientIdentity(), &identity);
        // The offset lives outside the fixture, so a value left by an earlier test would otherwise
        // carry over.
        setServerTimeOffset(0);
        bw::service::ServiceOptions options;
        options.stateDir = root.file(QStringLiteral("service"));
        standIn = std::make_unique<bw::service::Service>(options);
        QString error;
        ASSERT_TRUE(standIn->start(&error)) << error.toStdString();
        const QString host = QStringLiteral("api.brindlewave.test");
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kApiHostMapPreferenceKey),
                                    host + QStringLiteral("=127.0.0.1:") + QString::number(standIn->port())));
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kApiCaBundlePreferenceKey), standIn->caPath()));
        // Version 1.4.0 and build 140 are repeated in renew() and assumed by offer(); change them
        // together.
        identity.appVersion = QStringLiteral("1.4.0");
        identity.appBuild = QStringLiteral("140");
        renew();
        setAppLogListSink([this](const Log &l) { lines.append(l.payload); });
    }

    // Also runs when an assertion in SetUp failed, and resetting a pointer that was never filled
    // does no harm. The sink goes first because it captures this fixture, then the update service,
    // which was given a raw pointer to the client.
    void TearDown() override
    {
        setAppLogListSink({});
        service.reset();
        client.reset();
        standIn.reset();
    }

    // A new client and service: a failed reply leaves the host cooling in
    // the old client.
    void renew()
    {
        // Must go before the client is replaced, or the old service would be left with a pointer
        // to a destroyed client.
        service.reset();
        client = std::make_unique<ApiClient>(nullptr, std::make_unique<StandInHooks>());
        client->setWorkingDomain(QStringLiteral("api.brindlewave.test"));
        service = std::make_unique<UpdateService>(client.get());
        service->setRunningPackageSource(
            [] { return PackageInfo{QStringLiteral("1.4.0"), QStringLiteral("140"), QStringLiteral("bw")}; });
    }

    // A null body is sent as no bytes, not as the text "null". A failed assertion leaves only this
    // function, so the calling test runs on.
    void control(const char *method, const char *path, const Json &body = Json())
    {
        const auto reply = ServiceClient::plain(standIn->controlPort(), QString::fromLatin1(method),
                                                QString::fromLatin1(path),
                                                body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }

    // Every update check answers with a reply the client cannot read.
    void breakChecks()
    {
        // The inner {1, 2} becomes the JSON array [1,2], since its parts are not pairs headed by a
        // string.
        control("POST", "/faults",
                {{"path", kUpdateCheckPath}, {"action", "code"}, {"code", 0}, {"data", {1, 2}}});
    }

    // Codes below the running 140 come with an older version text.
    void offer(qint64 code, const QString &type = QStringLiteral("recommended"))
    {
        // Code 139 goes out as 1.3.0, while 140 and above go out as 1.5.0, so an offer of the
        // running code itself still carries a newer version text.
        const Json release = {{"version", code < 140 ? "1.3.0" : "1.5.0"}, {"version_code", code}, {"update_type", type.toStdString()}};
        const auto reply = ServiceClient::plain(standIn->controlPort(), QStringLiteral("POST"), QStringLiteral("/release"),
                                                QByteArray::fromStdString(release.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }

    int checksAsked() const
    {
        return int(serviceRequestLog(standIn->requestLogPath(), QString::fromLatin1(kUpdateCheckPath)).size());
    }

    bool logged(const QString &part) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(part); });
    }

    TempAppRoot root;
    MemoryPreferences prefs;
    MemoryCredentialStore store;
    ApiClientIdentity identity;
    FakeClock fake;
    std::optional<ScopedOverride<Preferences *>> usePrefs;
    std::optional<ScopedOverride<Clock *>> useClock;
    std::optional<ScopedOverride<CredentialStore *>> useStore;
    std::optional<ScopedOverride<ApiClientIdentity *>> useIdentity;
    std::unique_ptr<bw::service::Service> standIn;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<UpdateService> service;
    QStringList lines;
};

} // namespace bw::test
