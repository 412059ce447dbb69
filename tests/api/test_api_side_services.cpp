// The server-time offset, the two served catalogues and the reply decoder.

#include "api/decode_api_json.h"
#include "api/dl_endpoint_resolver.h"
#include "api/endpoint_service.h"
#include "api/server_time.h"
#include "platform/background.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;

constexpr qint64 kDayMs = 86'400'000;

class ApiSideServices : public ::testing::Test
{
protected:
    std::optional<ScopedOverride<Preferences *>> m_usePreferences;
    void SetUp() override
    {
        m_usePreferences.emplace(installedPreferences(), &prefs);
        setServerTimeOffset(0);
    }
    void TearDown() override
    {
        setServerTimeOffset(0);
        m_usePreferences.reset();
    }

    std::optional<QString> stored(const char *key) const { return prefs.getString(QString::fromLatin1(key)); }

    test::ScopedFakeClock fake;
    test::MemoryPreferences prefs;
};

TEST_F(ApiSideServices, AdoptsServerTimeWithinAYear)
{
    const qint64 now = fake->nowMs();
    struct Row
    {
        const char *name;
        qint64 served;
        std::optional<qint64> offset;
    };
    const qint64 seconds = (now - 5000) / 1000;
    const Row rows[] = {
        {"seconds", seconds, now - seconds * 1000},
        {"milliseconds", now - 5000, 5000},
        {"364 days behind", now - 364 * kDayMs, 364 * kDayMs},
        {"366 days ahead", now + 366 * kDayMs, std::nullopt},
        {"zero", 0, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        setServerTimeOffset(0);
        (void)prefs.remove(QString::fromLatin1(kServerTimeOffsetKey));
        adoptServerTimeFromBody(Json{{"meta", {{"server_time", row.served}}}});
        EXPECT_EQ(serverTimeOffset(), row.offset.value_or(0));
        EXPECT_EQ(readServerTimeOffset(), row.offset);
        if (row.offset)
            EXPECT_EQ(prefs.getInt(QString::fromLatin1(kServerTimeFetchedAtKey)), now);
    }
    // The probe's reader takes only an integer.
    adoptServerTimeFromBody(Json{{"meta", {{"server_time", "1700000000"}}}});
    EXPECT_EQ(serverTimeOffset(), 0);
    setServerTimeOffset(kMaxServerTimeOffsetMs + 1);
    EXPECT_EQ(serverTimeOffset(), 0);
}

TEST_F(ApiSideServices, EndpointCatalogueKeepsItsVersionAndStickyHost)
{
    EndpointService service;
    service.setStickyHost(QStringLiteral("Old.Example.test"));
    const EndpointCatalog first{3, 600, {{"a", "https://old.example.test/x"}}};
    service.updateFromServer(first);
    EXPECT_EQ(service.catalog(), first);
    EXPECT_EQ(service.stickyHost(), QStringLiteral("Old.Example.test"));
    EXPECT_EQ(stored(kEndpointCatalogKey), fromStd(endpointCatalogToJson(first).dump()));

    prefs.clearWriteLog();
    service.updateFromServer(EndpointCatalog{3, 60, {{"b", "https://new.example.test/"}}});
    service.updateFromServer(EndpointCatalog{4, 60, {}});
    EXPECT_EQ(service.catalog(), first);
    EXPECT_EQ(stored(kEndpointCatalogKey), fromStd(endpointCatalogToJson(first).dump()));

    const EndpointCatalog moved{4, 60, {{"b", "https://new.example.test/"}}};
    service.updateFromServer(moved);
    EXPECT_EQ(service.catalog(), moved);
    EXPECT_FALSE(service.stickyHost());
    EXPECT_FALSE(service.stickyChosenAtMs());

    // The probe's reader feeds the process-wide service and swallows what it cannot read.
    adoptEndpointCatalogFromBody(Json::parse(R"({"meta":{"endpoint_catalog":{"site_urls":[7]}}})"));
    EXPECT_EQ(endpointService().catalog(), EndpointCatalog{});
    adoptEndpointCatalogFromBody(
        Json::parse(R"({"meta":{"endpoint_catalog":{"version":2,"site_urls":[{"url":"https://s.test/"}]}}})"));
    EXPECT_EQ(endpointService().catalog(), (EndpointCatalog{2, 86400, {{"", "https://s.test/"}}}));

    // A store that refuses the write leaves the adopted catalogue in place.
    prefs.refuseWrites(true);
    const EndpointCatalog refused{5, 60, {{"c", "https://c.example.test/"}}};
    service.updateFromServer(refused);
    EXPECT_EQ(service.catalog(), refused);
}

TEST_F(ApiSideServices, DownloadCatalogueAdoptsNewVersionsAndClearsOnEmpty)
{
    DlEndpointResolver resolver;
    const DownloadCatalog v1{"v1", {{"a.test", 1, std::nullopt, false}, {"b.test", 2, std::nullopt, true}}, 50,
                             std::nullopt, std::nullopt};
    resolver.saveDlCatalog(v1);
    EXPECT_TRUE(resolver.loaded());
    EXPECT_EQ(resolver.version(), QStringLiteral("v1"));
    EXPECT_EQ(resolver.hosts(), v1.hosts);
    EXPECT_EQ(stored(kDlCatalogKey), fromStd(downloadCatalogToJson(v1).dump()));

    DownloadCatalog sameVersion = v1;
    sameVersion.hosts = {{"c.test", 1, std::nullopt, false}};
    resolver.saveDlCatalog(sameVersion);
    EXPECT_EQ(resolver.hosts(), v1.hosts);

    resolver.saveDlCatalog(DownloadCatalog{"v2", {}, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_FALSE(resolver.catalog());
    EXPECT_FALSE(resolver.version());
    EXPECT_TRUE(resolver.hosts().isEmpty());
    EXPECT_TRUE(resolver.loaded());
    EXPECT_FALSE(stored(kDlCatalogKey));
}

QByteArray jsonOfSize(qsizetype size)
{
    QByteArray body = "{\"pad\":\"";
    body += QByteArray(size - body.size() - 2, 'x');
    body += "\"}";
    return body;
}

TEST_F(ApiSideServices, LargeBodiesDecodeOnAWorker)
{
    for (const qsizetype size : {kApiBackgroundDecodeBytes - 1, kApiBackgroundDecodeBytes}) {
        SCOPED_TRACE(size);
        const QByteArray body = jsonOfSize(size);
        ASSERT_EQ(body.size(), size);
        const int before = backgroundJobsInFlight();
        auto task = decodeApiJson(body);
        // Tasks start when called: a local decode is already done, a worker's is in flight.
        EXPECT_EQ(backgroundJobsInFlight() - before, size >= kApiBackgroundDecodeBytes ? 1 : 0);
        const auto decoded = runTask(std::move(task));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ((*decoded)["pad"].get<std::string>().size(), size_t(size - 10));
    }
}

TEST_F(ApiSideServices, DecodeFailuresNameTheirCause)
{
    const auto badUtf8 = decodeApiJsonNow(QByteArray("{\"a\":\"\xC3\x28\"}"));
    ASSERT_FALSE(badUtf8.has_value());
    EXPECT_TRUE(badUtf8.error().startsWith(QStringLiteral("Invalid API JSON response: "))) << badUtf8.error().toStdString();
    EXPECT_TRUE(badUtf8.error().contains(QStringLiteral("UTF-8")));
    const auto cut = decodeApiJsonNow(QByteArray("{\"code\":0,"));
    ASSERT_FALSE(cut.has_value());
    EXPECT_TRUE(cut.error().startsWith(QStringLiteral("Invalid API JSON response: ")));
    // The text goes to the log, so it never quotes the reply.
    const auto leaky = decodeApiJsonNow(QByteArray("{\"access_token\":tok-8f3a91}"));
    ASSERT_FALSE(leaky.has_value());
    EXPECT_TRUE(leaky.error().contains(QStringLiteral("syntax error"))) << leaky.error().toStdString();
    EXPECT_FALSE(leaky.error().contains(QStringLiteral("tok"))) << leaky.error().toStdString();
}

} // namespace
