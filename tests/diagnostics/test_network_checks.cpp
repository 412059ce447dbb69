// The connectivity checks: the API probe against the in-process stand-in
// service (portals, a bad certificate, dead hosts), the probe's classifier on
// replies of any shape, and the table-driven checks of the network kinds,
// the clock, DNS and the selected node.

#include "diagnostics/network_checks.h"
#include "platform/preferences.h"
#include "service.h"
#include "support/fake_clock.h"
#include "support/free_port.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace bw;
using namespace bw::test;

namespace {

// The order matters. The first host is the one a test can point elsewhere, the second then has to
// answer, and the third shows whether the walk went on too far.
const QStringList kHosts = {QStringLiteral("api.brindlewave.test"), QStringLiteral("api2.brindlewave.test"),
                            QStringLiteral("api3.brindlewave.test")};

// Runs the real probe against a local service. Two environment variables lead it there: one names
// the certificate authority to accept, the other maps the host names to local ports. Both belong
// to the whole process, so TearDown removes them before other tests run. The members are destroyed
// in reverse order, so the service goes before its state folder, and the override before the
// preferences it points to.
class ApiConnectivityAgainstService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        service::ServiceOptions options;
        options.stateDir = root.file(QStringLiteral("service"));
        stand = std::make_unique<service::Service>(options);
        QString error;
        // Must come first: the certificate path and port used below belong to the started service.
        // A failed assertion leaves SetUp at this point.
        ASSERT_TRUE(stand->start(&error)) << error.toStdString();
        qputenv("BRINDLEWAVE_API_CA_BUNDLE", QFile::encodeName(stand->caPath()));
        mapHosts(stand->port());
    }
    void TearDown() override
    {
        qunsetenv("BRINDLEWAVE_API_HOST_MAP");
        qunsetenv("BRINDLEWAVE_API_CA_BUNDLE");
    }
    void mapHosts(quint16 first)
    {
        QStringList entries;
        for (const QString &host : kHosts)
            entries.append(host + QStringLiteral("=127.0.0.1:%1").arg(host == kHosts.first() ? first : stand->port()));
        qputenv("BRINDLEWAVE_API_HOST_MAP", entries.join(QLatin1Char(',')).toUtf8());
    }
    void fault(const Json &rule)
    {
        // A rule that is refused returns 0. Stopping there keeps a mistyped rule from passing as a
        // service without faults.
        QString error;
        ASSERT_NE(stand->faults().add(rule, &error), 0) << error.toStdString();
    }
    DiagnosticFinding check()
    {
        // Check and probe are built anew on each call, so a host map or certificate changed
        // between two calls applies to the second.
        ApiConnectivityCheck check([] { return kHosts; }, platformApiProbe({}),
                                   []() -> QCoro::Task<QStringList> { co_return QStringList(); }, [] {});
        return runTask(check.run(), 30000);
    }
    QStringList loggedHosts() const
    {
        // One JSON object per line. The text after the last line break is empty and would make the
        // parser throw, hence the test for empty lines. A log that cannot be opened gives an empty
        // list, and an entry without a host gives an empty string.
        QFile log(stand->requestLogPath());
        QStringList hosts;
        if (!log.open(QIODevice::ReadOnly))
            return hosts;
        for (const QByteArray &line : log.readAll().split('\n'))
            if (!line.isEmpty())
                hosts.append(QString::fromStdString(Json::parse(line.toStdString()).value("host", std::string())));
        return hosts;
    }

    TempAppRoot root;
    MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    std::unique_ptr<service::Service> stand;
};

TEST_F(ApiConnectivityAgainstService, AHealthyServicePassesBothWays)
{
    const DiagnosticFinding f = check();
    EXPECT_EQ(f.status, DiagnosticStatus::passed) << f.title.toStdString() << f.detail.toStdString();
    EXPECT_EQ(f.detail, QStringLiteral("正常"));
}

TEST_F(ApiConnectivityAgainstService, PortalsAreNamedAndNotRetriedAsFailures)
{
    const std::string path = "/client-api/v1/system/app-config";
    // Status 200 alone must not count as reaching the API: a sign-in page answers with it too, and
    // here the body gives the portal away.
    fault({{"path", path}, {"action", "raw"}, {"http_status", 200}, {"content_type", "text/html"},
           {"body", "<html>please sign in</html>"}});
    DiagnosticFinding f = check();
    EXPECT_EQ(f.status, DiagnosticStatus::warning);
    EXPECT_EQ(f.title, QStringLiteral("网络可能需要认证"));
    EXPECT_EQ(f.detail, QStringLiteral("收到了非预期的响应内容，可能处于需要登录的网络环境中"));

    // The first rule covers the same path, so it is removed before the redirect is added.
    // Otherwise it could still answer.
    stand->faults().clear();
    fault({{"path", path}, {"action", "raw"}, {"http_status", 302}, {"content_type", "text/html"}, {"body", ""},
           {"headers", {{"Location", "http://portal.hotel.example/login"}}}});
    f = check();
    EXPECT_EQ(f.title, QStringLiteral("网络可能需要认证"));
    EXPECT_EQ(f.detail, QStringLiteral("请求被重定向到其他地址，可能处于需要登录的网络环境中"));
}

TEST_F(ApiConnectivityAgainstService, ARejectedCertificateSaysTheNetworkMayIntercept)
{
    // An unknown authority and a wrong host name must lead to the same advice. Both give a
    // warning, not the failure reported for a dead host.
    for (const char *mode : {"other_ca", "other_host"}) {
        QString error;
        ASSERT_TRUE(stand->useCertificate(QString::fromLatin1(mode), &error)) << error.toStdString();
        const DiagnosticFinding f = check();
        EXPECT_EQ(f.title, QStringLiteral("网络环境可能不安全")) << mode;
        EXPECT_EQ(f.status, DiagnosticStatus::warning) << mode;
    }
}

TEST_F(ApiConnectivityAgainstService, DeadHostsFailAndALiveSecondHostStopsTheWalk)
{
    // The rule names no host, so the request is dropped whichever of the three names is tried, and
    // the check ends in failure.
    fault({{"path", "/client-api/v1/system/app-config"}, {"action", "drop"}});
    DiagnosticFinding f = check();
    EXPECT_EQ(f.status, DiagnosticStatus::failed);
    EXPECT_EQ(f.title, QStringLiteral("无法连接到服务器"));

    stand->faults().clear();
    mapHosts(unusedLoopbackPort());
    // The log keeps growing through the test and may already hold the third host from the check
    // above. Comparing with this count, not with 0, isolates the second walk.
    const qsizetype thirdBefore = loggedHosts().count(kHosts[2]);
    f = check();
    EXPECT_EQ(f.status, DiagnosticStatus::passed);
    const QStringList hosts = loggedHosts();
    EXPECT_TRUE(hosts.contains(kHosts[1]));
    EXPECT_EQ(hosts.count(kHosts[2]), thirdBefore) << "the walk stops at the second host";
}

TEST(ApiProbeClassifier, RepliesOfAnyShape)
{
    const QString host = QStringLiteral("api.brindlewave.test");
    struct Case
    {
        int status;
        QByteArray location;
        QByteArray body;
        bool ok;
        bool portal;
    };
    // A non-zero code with a message is fine, since the probe asks whether the API answered, not
    // whether it agreed. A 200 with another body, even broken UTF-8, points to a portal. A
    // redirect does so just when it names a different host: back to the same host, or with an
    // empty target, it is a plain failure, as are 500 and 0.
    const Case cases[] = {
        {200, {}, R"({"code":5,"message":"x"})", true, false},
        {200, {}, R"({"code":0})", false, true},
        {200, {}, "[1,2]", false, true},
        {200, {}, "", false, true},
        {200, {}, "\xff\xfe{", false, true},
        {302, "https://api.brindlewave.test/elsewhere", "", false, false},
        {301, "http://login.portal/", "", false, true},
        {302, "", "", false, false},
        {500, {}, "{}", false, false},
        {0, {}, {}, false, false},
    };
    for (const Case &c : cases) {
        QList<std::pair<QByteArray, QByteArray>> headers;
        // Null means no header at all, while the empty text in the 302 case is still sent as a
        // header with no value. Testing isEmpty() would merge the two.
        if (!c.location.isNull())
            headers.append({"location", c.location});
        const ApiProbeOutcome outcome = classifyApiProbeReply(c.status, headers, c.body, host);
        EXPECT_EQ(outcome.ok, c.ok) << c.status << " " << c.body.toStdString();
        EXPECT_EQ(outcome.portalFinding.has_value(), c.portal) << c.status << " " << c.body.toStdString();
    }
}

TEST(ConnectivityChecks, KindsClockDnsAndNode)
{
    // Known kinds are joined with a plus sign, and none is ignored when another kind is listed. An
    // empty list reads the same as none, and bluetooth alone gives the general word for connected.
    const std::pair<QStringList, QString> kinds[] = {
        {{"wifi", "vpn"}, "Wi-Fi + VPN"}, {{"bluetooth"}, "已连接"}, {{"none"}, "设备当前没有可用的网络"},
        {{"none", "wifi"}, "Wi-Fi"},      {{}, "设备当前没有可用的网络"},
    };
    for (const auto &[list, detail] : kinds) {
        // The copy is needed because a structured binding cannot be captured by name before C++20.
        NetworkTypeCheck check([list = list] { return list; });
        EXPECT_EQ(runTask(check.run()).detail, detail) << list.join(',').toStdString();
    }

    ScopedFakeClock clock;
    MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs(installedPreferences(), &prefs);
    // Offset and age are in milliseconds. 150000 is 2.5 minutes and is shown as 3, without its
    // sign; 120000, exactly 2 minutes, still passes. In the last row the 25-hour age decides, so
    // the large offset is not reported.
    const std::tuple<qint64, qint64, QString> drifts[] = {
        {-150000, 3600000, "您的设备时间与标准时间相差约 3 分钟"},
        {120000, 3600000, "正常"},
        {999999, 25 * 3600000LL, "参考数据已过期，下次联网后自动更新"},
    };
    TimeDriftCheck drift;
    // Has to run before the loop, while neither preference is set. The stored values stay in place
    // afterwards.
    EXPECT_EQ(runTask(drift.run()).detail, QStringLiteral("暂无服务器时间参考数据"));
    for (const auto &[offset, age, detail] : drifts) {
        ASSERT_TRUE(prefs.setInt(QStringLiteral("client_server_time_offset"), offset));
        // Counted back from the fake clock, so the age is exact and does not grow while the test
        // runs.
        ASSERT_TRUE(prefs.setInt(QStringLiteral("client_server_time_fetched_at"), clock->nowMs() - age));
        EXPECT_EQ(runTask(drift.run()).detail, detail) << offset;
    }

    // Makes a resolver with one fixed answer for any host. The answer lives in the lambda object,
    // not in the coroutine's own frame, so that object must last until the task ends.
    const auto answering = [](DnsAnswer answer) {
        return [answer](QString) -> QCoro::Task<DnsAnswer> { co_return answer; };
    };
    DnsResolutionCheck resolves([] { return std::optional<QString>("api.brindlewave.test"); },
                                answering({{"127.0.0.1"}, false}));
    EXPECT_EQ(runTask(resolves.run()).status, DiagnosticStatus::passed);
    DnsResolutionCheck unknown([] { return std::optional<QString>("api.brindlewave.test"); }, answering({{}, true}));
    EXPECT_TRUE(runTask(unknown.run()).suggestion->contains(kPublicDnsAddress));
    DnsResolutionCheck hangs([] { return std::optional<QString>("api.brindlewave.test"); },
                             [](QString) -> QCoro::Task<DnsAnswer> {
                                 // Longer than the check is willing to wait, so the check has to
                                 // give up by itself. The bw:: prefix is needed because the local
                                 // variable clock hides the function.
                                 co_await bw::clock().sleep(60000);
                                 co_return DnsAnswer{};
                             });
    EXPECT_EQ(runTaskWithFakeClock(*clock, hangs.run()).detail, QStringLiteral("域名解析过程中遇到问题"));
    // Without a host there is nothing to look up, so the result is skipped, neither passed nor
    // failed.
    DnsResolutionCheck noHost([] { return std::optional<QString>(); }, answering({}));
    EXPECT_EQ(runTask(noHost.run()).status, DiagnosticStatus::skipped);

    // Builds a check in which just the delay test varies. No group or proxy is selected, so the
    // check must settle on a node by itself, and HK in group G is the sole candidate.
    const auto node = [](std::function<QCoro::Task<std::optional<qint64>>(QString, QString)> delay) {
        NodeConnectivityCheck::Inputs in;
        in.proxyRunning = [] { return true; };
        Group g;
        g.name = QStringLiteral("G");
        g.all.append(Proxy{});
        g.all.first().name = QStringLiteral("HK");
        in.groups = [g] { return QList<Group>{g}; };
        in.currentGroupName = [] { return std::optional<QString>(); };
        in.selectedProxy = [](const QString &) { return std::optional<QString>(); };
        in.testUrl = [] { return QStringLiteral("http://127.0.0.1:9/generate_204"); };
        in.delayTest = std::move(delay);
        return NodeConnectivityCheck(std::move(in));
    };
    // A delay of -1 is a reply, not an error, and must read as a node that cannot be reached.
    NodeConnectivityCheck dead = node([](QString, QString) -> QCoro::Task<std::optional<qint64>> { co_return -1; });
    EXPECT_EQ(runTask(dead.run()).title, QStringLiteral("当前节点无法连通"));
    NodeConnectivityCheck slow = node([](QString, QString) -> QCoro::Task<std::optional<qint64>> {
        // The 80 comes too late to count, so the title reports a timeout. The next check returns
        // the same 80 at once and gets it shown as the delay.
        co_await bw::clock().sleep(11000);
        co_return 80;
    });
    EXPECT_EQ(runTaskWithFakeClock(*clock, slow.run()).title, QStringLiteral("节点连通性测试超时"));
    NodeConnectivityCheck fast = node([](QString, QString) -> QCoro::Task<std::optional<qint64>> { co_return 80; });
    EXPECT_EQ(runTask(fast.run()).detail, QStringLiteral("当前节点延迟 80ms"));
}

} // namespace
