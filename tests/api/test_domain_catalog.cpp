// The host catalogue's lists, the server-sent domains, the two rules that
// throw a remembered working domain away, and the device-facts header.

#include "api/api_client.h"
#include "api/api_client_init.h"
#include "api/device_fingerprint.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::FakeClock;

class DomainCatalogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_useClock.emplace(installedClock(), &fakeClock);
        m_usePreferences.emplace(installedPreferences(), &prefs);
        m_useIdentity.emplace(installedApiClientIdentity(), &identity);
        setAppLogListSink([this](const Log &l) { logs.append(l); });
    }
    void TearDown() override
    {
        setAppLogListSink({});
        m_useIdentity.reset();
        m_usePreferences.reset();
        m_useClock.reset();
    }

    bool logged(const QString &part) const
    {
        return std::any_of(logs.begin(), logs.end(), [&](const Log &l) { return l.payload.contains(part); });
    }

    FakeClock fakeClock;
    test::MemoryPreferences prefs;
    ApiClientIdentity identity;
    std::optional<ScopedOverride<Clock *>> m_useClock;
    std::optional<ScopedOverride<Preferences *>> m_usePreferences;
    std::optional<ScopedOverride<ApiClientIdentity *>> m_useIdentity;
    QList<Log> logs;
};

TEST_F(DomainCatalogTest, TheListsTakeTheProductsRowsInTierAndWeightOrder)
{
    ASSERT_EQ(builtInApiCatalog().size(), 26);
    const QStringList builtIn = builtInApiHostNames();
    EXPECT_EQ(builtIn,
              (QStringList{"api.brindlewave.test", "api2.brindlewave.test", "api3.brindlewave.test",
                           "api4.brindlewave.test", "brindlewave.test", "brindlewave-api.test", "bwgate.test",
                           "gw1.brindlewave.test", "gw2.brindlewave.test", "gw3.brindlewave.test",
                           "edge1.brindlewave.test", "edge2.brindlewave.test", "198.51.100.10", "203.0.113.10"}));

    ApiDomainCatalog catalog;
    // One of each tier first, then the next tier-1 host.
    EXPECT_EQ(catalog.candidateHosts(true, false),
              (QStringList{"api.brindlewave.test", "gw1.brindlewave.test", "edge1.brindlewave.test",
                           "api2.brindlewave.test"}));
    EXPECT_TRUE(catalog.candidateHosts(false, true).isEmpty());
    // The two addresses are only in the wide list.
    EXPECT_EQ(catalog.scanHosts(), builtIn);

    // Of the server's domains only the first admissible one is a candidate.
    ASSERT_TRUE(prefs.setStringList(QString::fromLatin1(kCachedDomainsKey),
                                    {" PLACEHOLDER.api ", "  ", " s1.brindlewave.test ", "s2.brindlewave.test"}));
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kLastDomainKey), "gw2.brindlewave.test"));
    catalog.loadDomainState();
    catalog.health().penalizeHost("api.brindlewave.test");
    fakeClock.advance(1000);
    catalog.health().penalizeHost("gw1.brindlewave.test");
    EXPECT_EQ(catalog.candidateHosts(true, false),
              (QStringList{"gw2.brindlewave.test", "s1.brindlewave.test", "api2.brindlewave.test",
                           "gw3.brindlewave.test"}));
    EXPECT_EQ(catalog.candidateHosts(false, true), (QStringList{"api.brindlewave.test", "gw1.brindlewave.test"}));
    // The cooling hosts come last, the one that cools down first before the other.
    const QStringList scan = catalog.scanHosts();
    EXPECT_EQ(scan.mid(0, 3), (QStringList{"gw2.brindlewave.test", "s1.brindlewave.test", "s2.brindlewave.test"}));
    EXPECT_EQ(scan.mid(scan.size() - 2), (QStringList{"api.brindlewave.test", "gw1.brindlewave.test"}));
    EXPECT_EQ(scan.size(), 16);
    for (const QString &host : scan + catalog.candidateHosts(true, true))
        EXPECT_FALSE(host.contains(QStringLiteral("quenmoor")) || host.contains(QStringLiteral("PLACEHOLDER")));
}

TEST_F(DomainCatalogTest, ServerDomainsReplaceTheListAndDropAForeignPreferredHost)
{
    ApiDomainCatalog catalog;
    catalog.adoptServerDomains({"s1.brindlewave.test"});
    ASSERT_TRUE(catalog.adoptWorkingDomain("s1.brindlewave.test"));
    catalog.adoptServerDomains({});
    EXPECT_EQ(prefs.getStringList(QString::fromLatin1(kCachedDomainsKey)), QStringList{"s1.brindlewave.test"});
    EXPECT_EQ(catalog.preferredHost(), "s1.brindlewave.test");

    // A built-in host survives a list without it; another host does not.
    catalog.adoptServerDomains({"s2.brindlewave.test"});
    EXPECT_FALSE(catalog.preferredHost());
    EXPECT_FALSE(prefs.contains(QString::fromLatin1(kLastDomainKey)));
    EXPECT_FALSE(prefs.contains(QString::fromLatin1(kLastDomainSuccessAtKey)));
    ASSERT_TRUE(catalog.adoptWorkingDomain("gw3.brindlewave.test"));
    catalog.adoptServerDomains({"s3.brindlewave.test"});
    EXPECT_EQ(catalog.preferredHost(), "gw3.brindlewave.test");
}

TEST_F(DomainCatalogTest, ARememberedDomainIsDroppedWhenStaleForeignOrOfAnotherBuild)
{
    struct Row
    {
        const char *name;
        QString host;
        qint64 ageMs;
        std::optional<QString> storedBuild;
        QString build;
        bool keeps;
        QString line;
    };
    const Row rows[] = {
        {"adopted exactly 24 h ago", "gw1.brindlewave.test", kCachedDomainMaxAgeMs, "7", "7", true, {}},
        {"adopted 24 h and 1 ms ago", "gw1.brindlewave.test", kCachedDomainMaxAgeMs + 1, "7", "7", false,
         "[ApiClient] Cached working domain is 1440min old (>24h); invalidating to force fresh probe."},
        {"the other brand's host", "api.quenmoor.test", 1000, "7", "7", false,
         "[ApiClient] Cached working domain \"api.quenmoor.test\" not in allow-list (cached=1, builtIn=14); likely "
         "cross-site pollution, invalidating."},
        {"a server-sent host", "s1.brindlewave.test", 1000, "7", "7", true, {}},
        {"a new build", "gw1.brindlewave.test", 1000, "7", "8", false,
         "[ApiClient] App build changed (7 -> 8); invalidating cached working domain to force fresh probe."},
        {"the first run stores the build", "gw1.brindlewave.test", 1000, std::nullopt, "8", true, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        logs.clear();
        ApiClient client;
        ASSERT_TRUE(prefs.setStringList(QString::fromLatin1(kCachedDomainsKey), {"s1.brindlewave.test"}));
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kLastDomainKey), row.host));
        ASSERT_TRUE(prefs.setInt(QString::fromLatin1(kLastDomainSuccessAtKey), fakeClock.nowMs() - row.ageMs));
        if (row.storedBuild)
            ASSERT_TRUE(prefs.setString(QString::fromLatin1(kLastAppBuildKey), *row.storedBuild));
        else
            ASSERT_TRUE(prefs.remove(QString::fromLatin1(kLastAppBuildKey)));
        identity.appBuild = row.build;
        client.domainCatalog().loadDomainState();
        client.setWorkingDomain(row.host);
        invalidateDomainOnBuildChange(client);
        validateCachedWorkingDomain(client);
        EXPECT_EQ(client.workingDomain().has_value(), row.keeps);
        EXPECT_EQ(client.domainCatalog().preferredHost().has_value(), row.keeps);
        EXPECT_EQ(prefs.contains(QString::fromLatin1(kLastDomainKey)), row.keeps);
        EXPECT_EQ(prefs.getString(QString::fromLatin1(kLastAppBuildKey)), row.build);
        if (!row.line.isEmpty())
            EXPECT_TRUE(logged(row.line));

        // A new build invalidates once.
        if (row.storedBuild && *row.storedBuild != row.build) {
            client.setWorkingDomain(row.host);
            invalidateDomainOnBuildChange(client);
            EXPECT_EQ(client.workingDomain(), row.host);
        }
    }
}

TEST_F(DomainCatalogTest, TheDeviceFactsHeaderIsPrintableAndBounded)
{
    const auto facts = [](qsizetype jsonLength) {
        // {"hostname":"…","model":"m","os_version":"14"} around the host name.
        const qsizetype frame = QStringLiteral(R"({"hostname":"","model":"m","os_version":"14"})").size();
        return Expected<QMap<QString, QString>, QString>(QMap<QString, QString>{
            {"hostname", QString(jsonLength - frame, u'h')}, {"model", "m"}, {"os_version", "14"}});
    };
    EXPECT_EQ(deviceInfoHeaderFrom(facts(1024))->size(), 1024);
    EXPECT_FALSE(deviceInfoHeaderFrom(facts(1025)));
    EXPECT_TRUE(logged(QStringLiteral("[ApiClient] X-Device-Info too large (1025 bytes); omitting to avoid "
                                      "invalid-JSON truncation")));

    const QMap<QString, QString> odd{{"hostname", QStringLiteral("Mäc\tmini")}, {"model", "Mac14,3"}};
    EXPECT_EQ(deviceInfoHeaderFrom(odd), QStringLiteral(R"({"hostname":"M?c?mini","model":"Mac14,3"})"));

    EXPECT_FALSE(deviceInfoHeaderFrom(deviceFactsSource().collectDeviceInfo()));
    EXPECT_TRUE(logged(QStringLiteral("[ApiClient] Failed to build X-Device-Info header, omitting: ")));
}

} // namespace
