// Opening the service's pages against one stand-in service that answers
// under every site name, each mapped to it through the host map and each
// given its own faults; the browser is a fake "open" whose calls are read
// back, the stand-in's request log shows the probes.

#include "api/api_catalogs.h"
#include "api/api_client.h"
#include "api/api_deployment.h"
#include "api/endpoint_service.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/tool_locator.h"
#include "service.h"
#include "service_client.h"
#include "shell/service_page_opener.h"
#include "support/fake_clock.h"
#include "support/fake_process_runner.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/service_request_log.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using service::Service;
using service::ServiceOptions;
using test::runTask;
using test::ServiceClient;
using test::waitUntil;

const QString kBuiltIn = QStringLiteral("brindlewave.test");
const QString kSite1 = QStringLiteral("www1.brindlewave.test");
const QString kSite2 = QStringLiteral("www2.brindlewave.test");
const QString kFavicon = QStringLiteral("/favicon.ico");
constexpr qint64 kHourMs = 60LL * 60 * 1000;

class ServicePageOpenerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        endpointService() = EndpointService();
        ServiceOptions options;
        options.stateDir = root.file(QStringLiteral("service"));
        options.hostNames = {kBuiltIn, kSite1, kSite2, QStringLiteral("api.brindlewave.test")};
        service = std::make_unique<Service>(options);
        QString error;
        ASSERT_TRUE(service->start(&error)) << error.toStdString();
        QStringList map;
        for (const QString &host : options.hostNames)
            map << host + QStringLiteral("=127.0.0.1:") + QString::number(service->port());
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kApiHostMapPreferenceKey), map.join(u',')));
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kApiCaBundlePreferenceKey), service->caPath()));
        EndpointCatalog catalog;
        catalog.version = 3;
        catalog.site_urls = {{QStringLiteral("main"), QStringLiteral("https://") + kSite1 + QStringLiteral("/")},
                             {QStringLiteral("spare"), QStringLiteral("https://") + kSite2 + QStringLiteral("/")}};
        endpointService().updateFromServer(catalog);
        runner->onProgram(toolPath(Tool::Open), test::FakeProcessReply::ok());
    }
    void TearDown() override
    {
        service.reset();
        endpointService() = EndpointService();
    }

    void fault(const QString &host, const QString &path, Json rule)
    {
        rule["host"] = host.toStdString();
        rule["path"] = path.toStdString();
        const auto reply = ServiceClient::plain(service->controlPort(), QStringLiteral("POST"),
                                                QStringLiteral("/faults"), QByteArray::fromStdString(rule.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }
    void clearFaults()
    {
        (void)ServiceClient::plain(service->controlPort(), QStringLiteral("DELETE"), QStringLiteral("/faults"));
    }
    // The hosts that were asked for path, in the order they were answered.
    QStringList asked(const QString &path = kFavicon) const
    {
        QStringList hosts;
        for (const Json &line : test::serviceRequestLog(service->requestLogPath(), path))
            hosts << QString::fromStdString(line["host"].get<std::string>()).section(u':', 0, 0);
        return hosts;
    }
    QStringList opened()
    {
        QStringList urls;
        for (const QStringList &arguments : runner->callsTo(toolPath(Tool::Open)))
            urls << arguments.value(0);
        return urls;
    }

    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::ScopedFakeProcessRunner runner;
    std::unique_ptr<Service> service;
};

TEST_F(ServicePageOpenerTest, AnotherSiteOpensUnchangedWithoutAProbe)
{
    const QString url = QStringLiteral("https://example.org:8443/a?b=1#c");
    EXPECT_TRUE(runTask(launchUrl(url)));
    EXPECT_EQ(opened(), QStringList{url});
    EXPECT_TRUE(asked().isEmpty());
    EXPECT_FALSE(endpointService().stickyHost().has_value());
}

TEST_F(ServicePageOpenerTest, ABuiltInPageOpensOnTheHostThatAnswersFirst)
{
    fault(kBuiltIn, kFavicon, {{"action", "pass"}, {"delay_ms", 800}});
    fault(kSite1, kFavicon, {{"action", "pass"}, {"delay_ms", 800}});
    EXPECT_TRUE(runTask(launchUrl(QStringLiteral("http://me:secret@Brindlewave.test:8080/user/plan?from=app&x=%20#top"))));
    EXPECT_EQ(opened(), QStringList{QStringLiteral("https://") + kSite2 + QStringLiteral("/user/plan?from=app&x=%20#top")});
    EXPECT_EQ(endpointService().stickyHost(), kSite2);
    EXPECT_TRUE(waitUntil([&] { return asked().size() == 3; })) << asked().join(u' ').toStdString();
}

TEST_F(ServicePageOpenerTest, WhatCountsAsReachable)
{
    struct Case
    {
        int status;
        bool reachable;
    };
    for (const Case c : {Case{403, true}, Case{401, true}, Case{404, false}, Case{500, false}}) {
        SCOPED_TRACE(c.status);
        clearFaults();
        fault(kSite1, kFavicon, {{"action", "raw"}, {"http_status", c.status}, {"body", "x"}});
        const std::optional<QString> won = runTask(probeFavicon(kSite1, std::make_shared<ApiCancelToken>()));
        EXPECT_EQ(won.has_value(), c.reachable);
    }
}

TEST_F(ServicePageOpenerTest, ARedirectIsFollowedTwiceAndOnlyOverHttps)
{
    const auto redirect = [](const char *to) {
        return Json{{"action", "raw"}, {"http_status", 302}, {"headers", {{"Location", to}}}};
    };
    fault(kSite1, kFavicon, redirect("/r1"));
    fault(kSite1, QStringLiteral("/r1"), redirect("https://www2.brindlewave.test/r2"));
    fault(kSite2, QStringLiteral("/r2"), redirect("/r3"));
    fault(kSite2, QStringLiteral("/r3"), {{"action", "raw"}, {"http_status", 500}});
    // The third redirect comes back as the answer, and a redirect is an answer.
    EXPECT_EQ(runTask(probeFavicon(kSite1, std::make_shared<ApiCancelToken>())), kSite1);
    EXPECT_EQ(asked(QStringLiteral("/r2")), QStringList{kSite2});
    EXPECT_TRUE(asked(QStringLiteral("/r3")).isEmpty());

    fault(kBuiltIn, kFavicon, redirect("http://www2.brindlewave.test/plain"));
    (void)runTask(probeFavicon(kBuiltIn, std::make_shared<ApiCancelToken>()));
    EXPECT_TRUE(asked(QStringLiteral("/plain")).isEmpty());
}

TEST_F(ServicePageOpenerTest, WhenNoProbeAnswersTheFirstCandidateOpensAtTheDeadline)
{
    test::FakeClock clock;
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    fault(kBuiltIn, kFavicon, {{"action", "hang"}});
    fault(kSite1, kFavicon, {{"action", "hang"}});
    fault(kSite2, kFavicon, {{"action", "drop"}});
    QCoro::Task<bool> opening = launchUrl(QStringLiteral("https://brindlewave.test/user"));
    ASSERT_TRUE(waitUntil([&] { return asked().size() == 3; })) << asked().join(u' ').toStdString();
    clock.advance(kFaviconProbeMs - 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened().isEmpty());
    clock.advance(kServiceHostRaceMs - kFaviconProbeMs + 1);
    ASSERT_TRUE(waitUntil([&] { return opening.isReady(); }));
    EXPECT_EQ(opened(), QStringList{QStringLiteral("https://") + kSite1 + QStringLiteral("/user")});
}

TEST_F(ServicePageOpenerTest, TwoCallsShareOneRaceAndTheWinnerStaysForADay)
{
    test::FakeClock clock;
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    QCoro::Task<bool> first = launchUrl(QStringLiteral("https://brindlewave.test/a"));
    QCoro::Task<bool> second = launchUrl(QStringLiteral("https://www2.brindlewave.test/b"));
    ASSERT_TRUE(waitUntil([&] { return first.isReady() && second.isReady(); }));
    QCoreApplication::processEvents();
    // The winner cancels the other probes, so not every host need have been
    // asked; none was asked twice.
    QStringList probed = asked();
    const qsizetype probes = probed.size();
    EXPECT_EQ(probed.removeDuplicates(), 0) << asked().join(u' ').toStdString();
    const QString winner = endpointService().stickyHost().value_or(QString());
    EXPECT_EQ(opened(), (QStringList{QStringLiteral("https://") + winner + QStringLiteral("/a"),
                                     QStringLiteral("https://") + winner + QStringLiteral("/b")}));

    clock.advance(24 * kHourMs);
    EXPECT_TRUE(runTask(launchUrl(QStringLiteral("https://brindlewave.test/c"))));
    EXPECT_EQ(asked().size(), probes) << "a fresh sticky host needs no probe";
    // That opening kept the host another day; an hour past it, a new race.
    clock.advance(25 * kHourMs);
    EXPECT_TRUE(runTask(launchUrl(QStringLiteral("https://brindlewave.test/d"))));
    EXPECT_TRUE(waitUntil([&] { return asked().size() > probes; }));
}

TEST_F(ServicePageOpenerTest, ARefusedOpenDoesNotFallBack)
{
    test::ScopedFakeProcessRunner refusing;
    refusing->onProgram(toolPath(Tool::Open), test::FakeProcessReply::fail(1));
    fault(kBuiltIn, kFavicon, {{"action", "drop"}});
    fault(kSite2, kFavicon, {{"action", "drop"}});
    EXPECT_FALSE(runTask(launchUrl(QStringLiteral("https://brindlewave.test/user"))));
    QStringList urls;
    for (const QStringList &arguments : refusing->callsTo(toolPath(Tool::Open)))
        urls << arguments.value(0);
    EXPECT_EQ(urls, QStringList{QStringLiteral("https://") + kSite1 + QStringLiteral("/user")});
    EXPECT_FALSE(endpointService().stickyHost().has_value());
}

TEST(ServiceHostCandidates, HostsDifferingInCaseGiveOneCandidate)
{
    EndpointService endpoints;
    EndpointCatalog catalog;
    catalog.version = 1;
    catalog.site_urls = {{QString(), QStringLiteral("https://www1.brindlewave.test/")},
                         {QString(), QStringLiteral("https://BRINDLEWAVE.test/x")},
                         {QString(), QStringLiteral("not a url")}};
    endpoints.updateFromServer(catalog);
    endpoints.setStickyHost(QStringLiteral("WWW1.Brindlewave.test"));
    EXPECT_EQ(endpoints.serviceHostCandidates(QStringLiteral("brindlewave.test")),
              (QStringList{QStringLiteral("WWW1.Brindlewave.test"), QStringLiteral("brindlewave.test")}));
    EXPECT_EQ(endpoints.knownServiceHosts(QStringLiteral("Brindlewave.test")),
              (QStringList{QStringLiteral("brindlewave.test"), QStringLiteral("www1.brindlewave.test")}));
}

} // namespace
} // namespace bw
