// The cached catalogues the start gate loads.

#include "api/startup_chores.h"

#include "models/records/app_log.h"
#include "support/memory_preferences.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

Json siteLinks(qint64 version, const char *url)
{
    return Json{{"version", version}, {"site_urls", Json::array({{{"label", "home"}, {"url", url}}})}};
}

class StartupChoresTest : public ::testing::Test
{
protected:
    void SetUp() override { setAppLogListSink([this](const Log &l) { logs.append(l.payload); }); }
    void TearDown() override { setAppLogListSink({}); }
    void cache(const char *key, const QString &text) { ASSERT_TRUE(prefs.setString(QString::fromLatin1(key), text)); }

    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    QStringList logs;
};

TEST_F(StartupChoresTest, TheCachedLinkCatalogueIsAdoptedOnceARun)
{
    struct Row
    {
        const char *what;
        QString cached;
        bool adopted;
        bool warned;
    };
    const Row rows[] = {
        {"links", QString::fromStdString(siteLinks(7, "https://a.example/").dump()), true, false},
        {"no links", QString::fromStdString(Json{{"version", 7}, {"site_urls", Json::array()}}.dump()), false, false},
        {"not JSON", QStringLiteral("{nope"), false, false},
        {"an array", QStringLiteral("[1]"), false, false},
        {"a link that is no object", QString::fromStdString(Json{{"version", 7}, {"site_urls", Json::array({1})}}.dump()), false,
         true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        logs.clear();
        EndpointService service;
        const EndpointCatalog before = service.catalog();
        cache(kEndpointCatalogKey, r.cached);
        initEndpointService(service, prefs);
        EXPECT_EQ(service.catalog().version == 7, r.adopted);
        if (!r.adopted)
            EXPECT_EQ(service.catalog(), before);
        EXPECT_EQ(!logs.filter(QStringLiteral("[EndpointService] init: failed to load cached catalog: ")).isEmpty(),
                  r.warned);

        // A later call in the same run reads nothing.
        cache(kEndpointCatalogKey, QString::fromStdString(siteLinks(9, "https://b.example/").dump()));
        initEndpointService(service, prefs);
        EXPECT_NE(service.catalog().version, 9);
    }
}

TEST_F(StartupChoresTest, ACachedDownloadCatalogueWithoutHostsIsIgnoredAndTheResolverIsLoaded)
{
    cache(kDlCatalogKey, QString::fromStdString(Json{{"version", "3"}, {"hosts", Json::array()}}.dump()));
    DlEndpointResolver resolver;
    waitForDlEndpointResolverLoad(resolver);
    EXPECT_TRUE(resolver.loaded());
    EXPECT_FALSE(resolver.catalog());
    EXPECT_TRUE(resolver.hosts().isEmpty());

    // Loaded once: a catalogue cached later is not read into it.
    cache(kDlCatalogKey,
          QString::fromStdString(Json{{"version", "4"}, {"hosts", {{{"host", "dl.example"}, {"tier", 1}}}}}.dump()));
    waitForDlEndpointResolverLoad(resolver);
    EXPECT_FALSE(resolver.catalog());

    DlEndpointResolver fresh;
    waitForDlEndpointResolverLoad(fresh);
    ASSERT_EQ(fresh.hosts().size(), 1);
    EXPECT_EQ(fresh.hosts().first().host, QStringLiteral("dl.example"));
}

} // namespace
} // namespace bw
