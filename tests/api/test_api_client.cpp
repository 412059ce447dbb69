// The request pipeline against the stand-in service, run in-process and
// reached by name through the host map, its CA trusted through the setting.

#include "support/service_request_log.h"
#include "api/api_client.h"
#include "api/api_deployment.h"
#include "api/dl_endpoint_resolver.h"
#include "api/endpoint_service.h"
#include "api/lan_client_count.h"
#include "api/server_time.h"
#include "api/session_fence.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "service.h"
#include "service_client.h"
#include "support/fake_clock.h"
#include "support/free_port.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::service::Service;
using bw::service::ServiceOptions;
using bw::test::runTask;
using bw::test::ServiceClient;
using bw::test::waitUntil;

const QString kHost = QStringLiteral("api.brindlewave.test");
const QString kLogin = QStringLiteral("/client-api/v1/auth/login");
const QString kUserInfo = QStringLiteral("/client-api/v1/user/info");

// Replaces the client's links to signing, the session, host health and the scan with answers a
// test sets beforehand, and keeps what the client passed in. The client owns the object, so the
// lists can be read only while that client lives.
class RecordingHooks final : public ApiClientHooks
{
public:
    ApiHeaders signRequest(const QByteArray &, const QString &, const QByteArray &) override
    {
        // Noting the offset at the moment of signing shows which server time an attempt was signed
        // under. A resend signs again, so it adds a second entry.
        signedOffsets.append(serverTimeOffset());
        return {};
    }
    // Anonymous requests are never stale here. The flag is read at each call, so a test can flip
    // it while a request is under way and have the reply judged by the new value.
    bool isStale(qint64, bool requiresAuth) const override { return requiresAuth && stale; }
    void markHostSuccess(const QString &host) override { successes.append(host); }
    void markHostFailure(const QString &host, bool nonReplayable) override { failures.append({host, nonReplayable}); }

    QList<qint64> signedOffsets;
    QCoro::Task<std::optional<QString>> resolveWorkingDomain() override
    {
        // A copy: QCoro moves from an lvalue it is handed.
        std::optional<QString> found = discovered;
        co_return found;
    }
    // The same count is given for whichever host is asked about, so a test needs no host name to
    // make the client see a change.
    int hostFailureCount(const QString &) const override { return failureCount; }
    QCoro::Task<ApiHeaders> buildBaseHeaders(bool requiresAuth) override
    {
        // Another request failing on the host while this one builds its headers.
        if (failWhileBuilding)
            ++failureCount;
        co_return co_await ApiClientHooks::buildBaseHeaders(requiresAuth);
    }
    // An empty outcome stands for no refresh being possible. The counter lets a test tell one
    // refresh from a loop of them, which the outcome alone would not show.
    QCoro::Task<std::optional<TokenRefreshOutcome>> refreshTokens(qint64) override
    {
        ++refreshes;
        std::optional<TokenRefreshOutcome> outcome = refreshOutcome;
        co_return outcome;
    }

    QCoro::Task<ApiPoolScanResult> scan(ApiScanRequest request) override
    {
        // Keeps the set of hosts the request had already tried. Results are then handed out in the
        // order queued, and once the queue is empty a default-constructed result is returned,
        // which the client reports as an unfinished scan.
        scans.append(request.tried);
        ApiPoolScanResult result = scanResults.isEmpty() ? ApiPoolScanResult{} : scanResults.takeFirst();
        co_return result;
    }

    QList<ApiPoolScanResult> scanResults;
    QList<QSet<QString>> scans;
    std::optional<QString> discovered;
    int failureCount = 0;
    bool failWhileBuilding = false;
    std::optional<TokenRefreshOutcome> refreshOutcome;
    int refreshes = 0;
    bool stale = false;
    QList<QString> successes;
    QList<std::pair<QString, bool>> failures;
};

// Reports whatever count the test last assigned. The client is given a bare pointer to it, so
// TearDown clears the source after the test's local object has gone.
class CountingLanSource final : public LanClientCountSource
{
public:
    int currentCount() const override { return count; }
    int count = 0;
};

// Runs a real client over TLS against a real service in the same process. A test scripts the reply
// through the control port, sends with get() or post(), then checks four things: the envelope, the
// service's request log, the recorded hooks and the collected log lines. Preferences carry the
// host map and the CA path, which is how the made-up names reach loopback.
class ApiClientTest : public ::testing::Test
{
protected:
    // Declared ahead of prefs and store, so left to the destructor these overrides would end after
    // the objects they point at. Being optional lets TearDown end them while both still exist.
    std::optional<ScopedOverride<Preferences *>> m_usePreferences;
    std::optional<ScopedOverride<CredentialStore *>> m_useStore;
    void SetUp() override
    {
        m_usePreferences.emplace(installedPreferences(), &prefs);
        // The base headers look for a session token there.
        m_useStore.emplace(installedCredentialStore(), &store);
        // The offset is shared by the whole process, so a value adopted in one test would
        // otherwise shift the next one's signatures.
        setServerTimeOffset(0);
        ServiceOptions options;
        options.stateDir = root.file(QStringLiteral("service"));
        // Started before the host map and CA setting are written, since both need what the running
        // service provides: its port and its certificate path.
        service = std::make_unique<Service>(options);
        QString error;
        ASSERT_TRUE(service->start(&error)) << error.toStdString();
        // Picked before mapHosts, which writes it into the map as the address of api2.
        closedPort = test::unusedLoopbackPort();
        mapHosts({});
        trustStandIn(true);
        auto owned = std::make_unique<RecordingHooks>();
        // The raw pointer is taken before the move empties owned. It stays valid until client is
        // reset or replaced.
        hooks = owned.get();
        client = std::make_unique<ApiClient>(nullptr, std::move(owned));
        client->setWorkingDomain(kHost);
        // The sink captures the fixture, so it must be removed before the fixture ends; TearDown
        // does that first, and nothing logged during shutdown reaches logs.
        setAppLogListSink([this](const Log &l) { logs.append(l); });
    }

    void TearDown() override
    {
        setAppLogListSink({});
        setLanClientCountSource(nullptr);
        client.reset();
        service.reset();
        setServerTimeOffset(0);
        m_useStore.reset();
        m_usePreferences.reset();
    }

    // api.brindlewave.test goes to the stand-in, api2 to a closed port; extra adds more.
    void mapHosts(const QString &extra)
    {
        // The setting is written whole, so a second call drops the extra entry of the first while
        // the two standard names stay. With an empty extra the list ends in a comma, which the
        // parser has to accept.
        const QString map = kHost + QStringLiteral("=127.0.0.1:") + QString::number(service->port())
                            + QStringLiteral(",api2.brindlewave.test=127.0.0.1:") + QString::number(closedPort) + u','
                            + extra;
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kApiHostMapPreferenceKey), map));
    }

    void trustStandIn(bool trust)
    {
        // Both branches write the setting directly, so the change applies to requests made
        // afterwards with the same client; the certificate test depends on that.
        if (trust)
            ASSERT_TRUE(prefs.setString(QString::fromLatin1(kApiCaBundlePreferenceKey), service->caPath()));
        else
            ASSERT_TRUE(prefs.remove(QString::fromLatin1(kApiCaBundlePreferenceKey)));
    }

    // Through the stand-in's control API, as a person would script it.
    void script(const Json &rule)
    {
        const auto reply = ServiceClient::plain(service->controlPort(), QStringLiteral("POST"), QStringLiteral("/faults"),
                                                QByteArray::fromStdString(rule.dump()));
        // A failed ASSERT in a helper leaves the helper and not the test, so a rule the service
        // turned down shows as a failure here first, followed by odd results in the test.
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }
    void clearScript()
    {
        ASSERT_EQ(ServiceClient::plain(service->controlPort(), QStringLiteral("DELETE"), QStringLiteral("/faults")).status,
                  200);
    }

    QList<Json> requestLog(const QString &path) const
    {
        // Reads the log afresh at each call. It grows through the test and clearScript does not
        // empty it, so tests that send repeatedly compare sizes before and after.
        return test::serviceRequestLog(service->requestLogPath(), path);
    }

    // Names are compared without regard to case and the first match wins. An absent header gives
    // nullopt, which keeps it apart from one sent with an empty value; the LAN count test needs
    // that difference. The line must hold its headers as name and value pairs.
    static std::optional<std::string> header(const Json &line, const char *name)
    {
        for (const Json &pair : line["headers"])
            if (QString::fromStdString(pair[0].get<std::string>()).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return pair[1].get<std::string>();
        return std::nullopt;
    }

    bool logged(const QString &part) const
    {
        // Searches for a part of the payload, because full lines contain timings that change from
        // run to run. It covers what was logged since SetUp or since the test last cleared logs.
        return std::any_of(logs.begin(), logs.end(), [&](const Log &l) { return l.payload.contains(part); });
    }

    // The limit is in real milliseconds and only stops a hung test. The client's own limits are
    // tested through the fake clock.
    ApiEnvelope<Json> get(const QString &path = kUserInfo, int realLimitMs = 10000)
    {
        return runTask(client->getJson(path), realLimitMs);
    }
    ApiEnvelope<Json> post(const QString &path = kLogin)
    {
        // The password is the very word the envelope test later looks for in the log, so changing
        // it here would make that check pass without proving anything.
        return runTask(client->postJson(path, Json{{"email", "demo@brindlewave.test"}, {"password", "secret"}},
                                        ApiPostOptions{false}));
    }

    // Declared before service, so the directory that holds the service's state is still there when
    // the service shuts down.
    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore store;
    std::unique_ptr<Service> service;
    quint16 closedPort = 0;
    // Not owned; it points into client.
    RecordingHooks *hooks = nullptr;
    std::unique_ptr<ApiClient> client;
    QList<Log> logs;
};

// Goes through the ways a reply can succeed, fail or make no sense, once as a GET and once as a
// POST. Code, message, number of sends and the blame put on the host are checked together, since a
// change to one of these paths easily disturbs another.
TEST_F(ApiClientTest, EveryReplyAndFailureEndsAsItsEnvelope)
{
    // 0xC3 opens a two-byte sequence and must be followed by a byte from 0x80 to 0xBF; 0x28 is a
    // plain bracket, so the text is invalid. It travels as base64 because the rule is itself JSON,
    // which has to be valid UTF-8.
    const QByteArray badUtf8 = QByteArray("{\"code\":0,\"message\":\"\xC3\x28\"}").toBase64();
    struct Row
    {
        const char *name;
        Json rule;
        int code;
        QString message;
        // none, or the host failure it records: "unusable" always counts as
        // not replayable, "by method" only for a non-GET.
        const char *hostFailure;
    };
    // The two gateway rows differ on purpose. An HTML page with HTTP 502 has no envelope, so its
    // status becomes the code and the text is the client's own. An envelope with code 503 keeps
    // the server's message, and its failure is judged by method.
    const Row rows[] = {
        {"success", {{"action", "code"}, {"code", 0}, {"message", "ok"}, {"data", {{"x", 1}}}}, 0, "ok", "none"},
        {"business error", {{"action", "code"}, {"code", 1015}, {"message", "邮箱或密码错误"}}, 1015, "邮箱或密码错误",
         "none"},
        {"gateway status", {{"action", "gateway_html"}, {"http_status", 502}}, 502, "服务器内部错误（HTTP 502）", "unusable"},
        {"gateway code in an envelope", {{"action", "code"}, {"code", 503}, {"message", "维护中"}}, 503, "维护中", "by method"},
        {"200 with HTML",
         {{"action", "raw"}, {"content_type", "text/html"}, {"body", "<html><body>portal</body></html>"}}, -1,
         "服务器返回异常响应（HTTP 200）", "unusable"},
        {"a JSON array", {{"action", "raw"}, {"body", "[0,\"ok\"]"}}, -1, "服务器返回异常响应（HTTP 200）", "unusable"},
        {"an object without message", {{"action", "raw"}, {"http_status", 500}, {"body", "{\"code\":0,\"msg\":\"x\"}"}},
         -1, "服务器内部错误（HTTP 500）", "unusable"},
        {"invalid UTF-8", {{"action", "raw"}, {"body_base64", badUtf8.toStdString()}}, -1,
         "服务器返回异常响应（HTTP 200）", "unusable"},
        {"dropped connection", {{"action", "drop"}}, -1,
         "网络连接异常,请稍后重试;如反复出现,可打开网络诊断并上传报告", "by method"},
    };
    for (const bool isGet : {true, false}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(isGet ? "GET " : "POST ") + row.name);
            clearScript();
            hooks->failures.clear();
            // An unusable reply opens the breaker; each row starts on the host.
            client->setWorkingDomain(kHost);
            // Copied because the path depends on the method, and the table row is used again in
            // the second pass.
            Json rule = row.rule;
            rule["path"] = (isGet ? kUserInfo : kLogin).toStdString();
            // The rule answers one request. Together with the log growing by exactly one below,
            // this shows that no row leads to a resend, not even a failed GET.
            rule["times"] = 1;
            script(rule);
            const qsizetype sentBefore = requestLog(isGet ? kUserInfo : kLogin).size();
            const ApiEnvelope<Json> envelope = isGet ? get() : post();
            EXPECT_EQ(envelope.code, row.code);
            EXPECT_EQ(envelope.message, row.message);
            EXPECT_EQ(requestLog(isGet ? kUserInfo : kLogin).size(), sentBefore + 1);
            const std::string failure = row.hostFailure;
            if (failure == "none") {
                EXPECT_TRUE(hooks->failures.isEmpty());
            } else {
                // For the dropped connection this gives false for the GET and true for the POST,
                // as a write may already have taken effect. For the HTML page with 502 it gives
                // true for both.
                const bool nonReplayable = failure == "unusable" || !isGet;
                EXPECT_EQ(hooks->failures, (QList<std::pair<QString, bool>>{{kHost, nonReplayable}}));
            }
            // Checked after each row, so no kind of failure can leave the connection status
            // showing a request that has ended.
            EXPECT_EQ(client->statusNotifier().value(), idleApiConnectionStatus());
        }
        // A refused connection: the working domain maps to a closed port.
        client->setWorkingDomain(QStringLiteral("api2.brindlewave.test"));
        // Nothing is queued for the scan here, so the GET finds no other host and ends with the
        // text of its own connection failure, the same as the POST.
        const ApiEnvelope<Json> refused = isGet ? get() : post();
        EXPECT_EQ(refused.code, -1);
        EXPECT_EQ(refused.message, QStringLiteral("连接服务器失败，请检查网络"));
        client->setWorkingDomain(kHost);
    }
    EXPECT_TRUE(logged(QStringLiteral("[http] GET api.brindlewave.test/client-api/v1/user/info → 200 in ")));
    // No line carries the body or a header value.
    EXPECT_FALSE(logged(QStringLiteral("secret")));
    EXPECT_FALSE(logged(QStringLiteral("application/json")));
}

// A reply that arrived whole but cannot be turned into the caller's type says nothing against the
// host. It must end as a failure without a mark on the host and without a resend, as a repeated
// POST could act twice.
TEST_F(ApiClientTest, AThrowingDecoderFailsWithoutBlamingTheHost)
{
    script({{"path", kUserInfo.toStdString()}, {"action", "code"}, {"code", 0}, {"message", "用户信息"}, {"data", {1}}});
    const std::function<int(const Json &)> decode = [](const Json &) -> int { throw std::runtime_error("not a user"); };
    const ApiEnvelope<int> envelope = runTask(client->getJson<int>(kUserInfo, decode));
    // The reply's own message stands, under the failure code.
    EXPECT_EQ(envelope.code, -1);
    EXPECT_EQ(envelope.message, QStringLiteral("用户信息"));
    EXPECT_FALSE(envelope.data.has_value());
    EXPECT_TRUE(hooks->failures.isEmpty());
    script({{"path", kLogin.toStdString()}, {"action", "code"}, {"code", 0}, {"message", ""}, {"data", {1}}});
    const ApiEnvelope<int> posted =
        runTask(client->postJson<int>(kLogin, Json::object(), decode, ApiPostOptions{false}));
    EXPECT_EQ(posted.code, -1);
    EXPECT_EQ(posted.message, QStringLiteral("scripted"));
    // One entry means the login was not sent again after its decoder threw.
    EXPECT_EQ(requestLog(kLogin).size(), 1);
    EXPECT_TRUE(hooks->failures.isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("[ApiClient] response decode failed without host replay: "
                                      "ApiResponseDecodeFailure(uri=https://api.brindlewave.test/client-api/v1/user/info")));

    clearScript();
    script({{"path", kUserInfo.toStdString()}, {"action", "code"}, {"code", 0}, {"message", ""}, {"data", {1, 2}}});
    // The decoder is given the data part and not the whole envelope: the array holds two items, so
    // the result is 2, while the envelope object has three members.
    const std::function<int(const Json &)> count = [](const Json &data) { return int(data.size()); };
    EXPECT_EQ(runTask(client->getJson<int>(kUserInfo, count)).data, 2);
}

// With nothing from discovery either, a POST has no host it may use and ends before it is signed.
// The token refresh has its own text, and a placeholder host name counts as having no domain.
TEST_F(ApiClientTest, APostWithoutAWorkingDomainSendsNothing)
{
    client->setWorkingDomain(std::nullopt);
    const ApiEnvelope<Json> login = post();
    EXPECT_EQ(login.code, -1);
    EXPECT_EQ(login.message, QStringLiteral("无法连接服务器，请检查网络"));
    const ApiEnvelope<Json> refresh = post(QString::fromLatin1(kTokenRefreshPath));
    EXPECT_EQ(refresh.message, QStringLiteral("服务器入口尚未就绪，请稍后重试"));
    client->setWorkingDomain(QStringLiteral("PLACEHOLDER-api.test"));
    EXPECT_EQ(post().message, QStringLiteral("无法连接服务器，请检查网络"));
    EXPECT_TRUE(requestLog(kLogin).isEmpty());
    EXPECT_TRUE(requestLog(QString::fromLatin1(kTokenRefreshPath)).isEmpty());
    // The empty list shows that the requests gave up before signing, and the request log that
    // nothing reached the service.
    EXPECT_TRUE(hooks->signedOffsets.isEmpty());
    EXPECT_EQ(client->statusNotifier().value(), idleApiConnectionStatus());
}

// A host found by discovery is adopted only if its failure count holds still while the headers are
// built. The first post sees the count rise in between, so it sends nothing and leaves the working
// domain unset.
TEST_F(ApiClientTest, SafeDiscoveryGivesAPostItsHost)
{
    script({{"path", kLogin.toStdString()}, {"action", "code"}, {"code", 0}, {"message", "ok"}});
    client->setWorkingDomain(std::nullopt);
    hooks->discovered = kHost;
    hooks->failWhileBuilding = true;
    const ApiEnvelope<Json> shaken = post();
    EXPECT_EQ(shaken.code, -1);
    EXPECT_EQ(shaken.message, QStringLiteral("服务器入口刚刚发生波动，请重试"));
    EXPECT_FALSE(client->workingDomain());
    EXPECT_TRUE(requestLog(kLogin).isEmpty());

    // The count keeps its raised value, yet this post goes through: what matters is a change
    // during the request and not the number itself.
    hooks->failWhileBuilding = false;
    EXPECT_EQ(post().code, 0);
    EXPECT_EQ(client->workingDomain(), kHost);
    EXPECT_EQ(requestLog(kLogin).size(), 1);
}

// Covers the three ends of a read whose own host is no use: a scan with a winner, a scan in which
// every host failed, and a scan that proved nothing. Only the second may be recorded as an outage.
TEST_F(ApiClientTest, AFailedReadGoesToTheScanAndRidesAlongToItsWinner)
{
    const QString down = QStringLiteral("api2.brindlewave.test");
    script({{"path", kUserInfo.toStdString()}, {"action", "code"}, {"code", 0}, {"message", "ok"}});
    QList<QString> phases;
    client->statusNotifier().listen([&phases](const ApiConnectionStatus &s) { phases.append(s.phase); });

    // The working domain is down; another request's scan found a winner.
    client->setWorkingDomain(down);
    ApiPoolScanResult found;
    found.terminal = ApiPoolScanTerminal::winner;
    found.winnerHost = kHost;
    hooks->scanResults = {found};
    const ApiEnvelope<Json> rode = get();
    EXPECT_EQ(rode.code, 0);
    // The scan is told which host the request has already tried. The failure is charged to that
    // host as replayable, because this is a GET, and the success goes to the winner.
    EXPECT_EQ(hooks->scans, (QList<QSet<QString>>{{down}}));
    EXPECT_EQ(hooks->failures, (QList<std::pair<QString, bool>>{{down, false}}));
    EXPECT_EQ(hooks->successes, QList<QString>{kHost});
    // The order of the phases is part of the check: the winner is confirmed before the status
    // falls back to idle.
    EXPECT_EQ(phases, (QList<QString>{"working_domain", "confirmed", "idle"}));
    EXPECT_TRUE(client->lastSuccessAt().value().has_value());

    // Every host failed at the transport level: an outage is recorded.
    ApiPoolScanResult exhausted;
    exhausted.terminal = ApiPoolScanTerminal::transportExhausted;
    hooks->scanResults = {exhausted};
    // The working domain is still the one that is down. Had the ride moved it to the winner, this
    // read would have received the scripted ok and never reached the scan.
    const ApiEnvelope<Json> outage = get();
    EXPECT_EQ(outage.message, QStringLiteral("连接服务器失败，请检查网络"));
    EXPECT_TRUE(client->lastFailureAt().value().has_value());

    // No working domain and a scan that stopped without evidence: no outage.
    client->lastFailureAt().set(std::nullopt);
    client->setWorkingDomain(std::nullopt);
    const ApiEnvelope<Json> unfinished = get();
    EXPECT_EQ(unfinished.code, -1);
    EXPECT_EQ(unfinished.message, QStringLiteral("入口扫描未完成,请重试"));
    EXPECT_FALSE(client->lastFailureAt().value().has_value());
}

// Code 1003 asks for one token refresh, and its outcome decides the rest. Renewed sends the
// request once more, transient hides the code behind -1 so that it does not read as a rejected
// login, and rejected alone reports the session as lost.
TEST_F(ApiClientTest, ARejectedTokenFollowsTheRefreshOutcome)
{
    // The rule has no limit on its uses, so the resend after a renewed token is rejected as well;
    // that is what shows the client stops after one retry.
    script({{"path", kUserInfo.toStdString()}, {"action", "code"}, {"code", 1003}, {"message", "登录已过期"},
            {"meta", {{"subscription_revision", 4}}}});
    std::optional<qint64> rejectedGeneration;
    // Set before the rows run and emptied for each, so a value afterwards means that this row's
    // request called it.
    client->setOnAuthRejected([&](qint64 g) { rejectedGeneration = g; });
    struct Row
    {
        const char *name;
        std::optional<TokenRefreshOutcome> outcome;
        int code;
        const char *message;
        int sends;
        bool torn;
    };
    const Row rows[] = {
        {"no refresh possible", std::nullopt, 1003, "登录已过期", 1, false},
        {"renewed, then rejected again", TokenRefreshOutcome::renewed, 1003, "登录已过期", 2, false},
        {"transient", TokenRefreshOutcome::transient, -1, "登录已过期", 1, false},
        {"rejected", TokenRefreshOutcome::rejected, 1003, "登录已过期", 1, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        hooks->refreshOutcome = row.outcome;
        hooks->refreshes = 0;
        rejectedGeneration.reset();
        const qsizetype before = requestLog(kUserInfo).size();
        const ApiEnvelope<Json> envelope = get();
        EXPECT_EQ(envelope.code, row.code);
        EXPECT_EQ(envelope.message, QString::fromUtf8(row.message));
        // The reply's meta must survive in every outcome, including the transient one whose code
        // is replaced.
        EXPECT_EQ(envelope.meta && envelope.meta->subscriptionRevision == 4, true);
        EXPECT_EQ(requestLog(kUserInfo).size() - before, row.sends);
        // One refresh even in the renewed row, where 1003 arrives twice. A second refresh there
        // could go on without end.
        EXPECT_EQ(hooks->refreshes, 1);
        EXPECT_EQ(rejectedGeneration.has_value(), row.torn);
    }
}

// An ordinary reply can carry new catalogues in its meta. The client passes them on to the shared
// services, which take them up at once and store them in the preferences.
TEST_F(ApiClientTest, ReplyMetaFeedsTheServedCatalogues)
{
    script({{"path", kUserInfo.toStdString()}, {"action", "code"}, {"code", 0}, {"message", "ok"},
            {"meta",
             {{"endpoint_catalog", {{"version", 9}, {"site_urls", {{{"label", "官网"}, {"url", "https://brindlewave.test/"}}}}}},
              {"dl_catalog", {{"version", "v3"}, {"hosts", {{{"host", "DL.brindlewave.test"}, {"tier", 1}}}}}}}}});
    EXPECT_EQ(get().code, 0);
    EXPECT_EQ(endpointService().catalog().version, 9);
    EXPECT_EQ(dlEndpointResolver().version(), QStringLiteral("v3"));
    ASSERT_EQ(dlEndpointResolver().hosts().size(), 1);
    // The reply spells the host with capitals and the resolver holds it in lower case, so later
    // comparisons by name match.
    EXPECT_EQ(dlEndpointResolver().hosts().front().host, QStringLiteral("dl.brindlewave.test"));
    EXPECT_TRUE(prefs.getString(QString::fromLatin1(kEndpointCatalogKey)).has_value());
    EXPECT_TRUE(prefs.getString(QString::fromLatin1(kDlCatalogKey)).has_value());
}

TEST_F(ApiClientTest, AClockSkewReplyIsResentOnceWithTheAdoptedOffset)
{
    // Puts the server an hour behind this machine. The offset is local time minus server time, so
    // the expected value is +3600 s, or +3600000 ms.
    const qint64 serverSeconds = bw::clock().nowMs() / 1000 - 3600;
    script({{"path", kLogin.toStdString()}, {"action", "code"}, {"code", 1012}, {"message", "设备时间与服务器相差过大"},
            {"meta", {{"server_time", serverSeconds}}}, {"times", 1}});
    // The two rules share a path and are told apart by count: the first is spent after one
    // request, and this one passes over one request before it answers. The login therefore gets
    // 1012 and then 0.
    script({{"path", kLogin.toStdString()}, {"action", "code"}, {"code", 0}, {"message", "ok"}, {"skip", 1}});
    const ApiEnvelope<Json> envelope = post();
    EXPECT_EQ(envelope.code, 0);
    EXPECT_EQ(requestLog(kLogin).size(), 2);
    ASSERT_EQ(hooks->signedOffsets.size(), 2);
    EXPECT_EQ(hooks->signedOffsets[0], 0);
    // The tolerance covers the part of a second lost in dividing by 1000 and the time the first
    // exchange takes.
    EXPECT_NEAR(double(hooks->signedOffsets[1]), 3600000.0, 5000.0);
    EXPECT_EQ(readServerTimeOffset(), hooks->signedOffsets[1]);

    // Without a server time the skew reply stands.
    clearScript();
    script({{"path", kLogin.toStdString()}, {"action", "code"}, {"code", 1012}, {"message", "时间不对"}});
    const ApiEnvelope<Json> unchanged = post();
    EXPECT_EQ(unchanged.code, 1012);
    EXPECT_EQ(unchanged.message, QStringLiteral("时间不对"));
    // The log still holds the two earlier sends, so three means this login went out once. With no
    // server time to adopt, a resend would carry the same wrong clock.
    EXPECT_EQ(requestLog(kLogin).size(), 3);
}

// Cancelling is the caller's own act, so it comes back as an exception and not as an envelope with
// a message for the user. The status must still return to idle.
TEST_F(ApiClientTest, ACancelledPostThrowsItsCancellationAndLeavesTheStatusIdle)
{
    script({{"path", kLogin.toStdString()}, {"action", "hang"}});
    auto token = std::make_shared<ApiCancelToken>();
    QList<ApiConnectionStatus> seen;
    client->statusNotifier().listen([&seen](const ApiConnectionStatus &s) { seen.append(s); });
    std::optional<TransportErrorKind> thrown;
    bool done = false;
    // The lambda is kept in a variable because the coroutine goes on using its captures after it
    // suspends; a temporary would be gone by then.
    auto run = [&]() -> QCoro::Task<> {
        try {
            (void)co_await client->postJson(kLogin, Json{{"email", "a"}}, ApiPostOptions{false, "user", token});
        } catch (const ApiTransportError &e) {
            thrown = e.kind;
        }
        done = true;
    };
    auto task = run();
    // Waiting for the request to show in the service's log makes sure the cancel meets a request
    // in flight and not one still being prepared.
    ASSERT_TRUE(waitUntil([&] { return requestLog(kLogin).size() == 1; }));
    EXPECT_EQ(client->statusNotifier().value(),
              (ApiConnectionStatus{QStringLiteral("working_domain"), 1, 1, QStringLiteral("user")}));
    token->cancel();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(thrown, TransportErrorKind::cancelled);
    EXPECT_EQ(client->statusNotifier().value(), idleApiConnectionStatus());
    // Listeners must be told of the return to idle as the last change; the current value alone
    // would not prove that they were.
    EXPECT_EQ(seen.back(), idleApiConnectionStatus());
}

// Three ways for the secure connection to fail. A missing CA and a wrong name share one text,
// while a connection cut during the handshake has another, which points to the network as the
// cause.
TEST_F(ApiClientTest, CertificatesAreCheckedAgainstTheTrustedBundle)
{
    trustStandIn(false);
    const ApiEnvelope<Json> refused = get();
    EXPECT_EQ(refused.code, -1);
    EXPECT_EQ(refused.message, QStringLiteral("安全连接建立失败，请稍后再试"));
    // The certificate is refused before any request is written, so the path and headers never
    // reach the peer.
    EXPECT_TRUE(requestLog(kUserInfo).isEmpty());

    // Trusted, but under a name the certificate does not cover.
    trustStandIn(true);
    // Same service, same port and a trusted CA: the name is the one thing that differs, so the
    // refusal must come from the name check.
    mapHosts(QStringLiteral("other.example.test=127.0.0.1:") + QString::number(service->port()));
    client->setWorkingDomain(QStringLiteral("other.example.test"));
    EXPECT_EQ(get().message, QStringLiteral("安全连接建立失败，请稍后再试"));

    // A peer that hangs up in the middle of the handshake.
    QTcpServer hangUp;
    ASSERT_TRUE(hangUp.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&hangUp, &QTcpServer::newConnection, &hangUp, [&hangUp] {
        QTcpSocket *peer = hangUp.nextPendingConnection();
        // Aborting at the first bytes received, and not on connection, places the break after the
        // client has begun its handshake; an earlier close could look like a plain connection
        // failure.
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] { peer->abort(); });
    });
    mapHosts(QStringLiteral("api3.brindlewave.test=127.0.0.1:") + QString::number(hangUp.serverPort()));
    client->setWorkingDomain(QStringLiteral("api3.brindlewave.test"));
    EXPECT_EQ(get().message, QStringLiteral("无法与服务器建立安全连接,当前网络可能拦截了加密连接。请尝试切换手机热点后重试;"
                                            "如仍失败,可打开网络诊断并上传报告"));
}

// Starts the request, lets it reach the point given, then moves the fake clock.
ApiEnvelope<Json> afterAdvance(ApiClient &client, test::FakeClock &fake, const std::function<bool()> &reached,
                               qint64 advanceMs, bool isGet = true)
{
    std::optional<ApiEnvelope<Json>> result;
    auto run = [&]() -> QCoro::Task<> {
        if (isGet)
            result = co_await client.getJson(kUserInfo);
        else
            result = co_await client.postJson(kLogin, Json::object(), ApiPostOptions{false});
    };
    auto task = run();
    // The clock moves only after the request has reached the stage under test, so the time is
    // charged to that stage's limit and not to an earlier one.
    EXPECT_TRUE(waitUntil(reached));
    // Stops one millisecond short and then adds the last one. For a limit of 5000 the request must
    // still be open at 4999 and end at 5000, so a limit that is too short fails as surely as one
    // that is too long.
    fake.advance(advanceMs - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(result.has_value()) << "ended before its limit";
    fake.advance(1);
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
    // If the wait failed there is no result; an empty envelope then lets the caller's checks fail
    // instead of reading an empty optional.
    return result.value_or(ApiEnvelope<Json>{});
}

// A connection has 5 s to be set up, TLS included, and a request that was sent has 8 s to be
// answered. Each limit has its own text, and the reply limit is the same for a GET and a POST.
TEST_F(ApiClientTest, TheConnectAndReceiveLimitsHaveTheirOwnTexts)
{
    test::ScopedFakeClock fake;
    // A listener that takes the connection and never completes TLS.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    mapHosts(QStringLiteral("api3.brindlewave.test=127.0.0.1:") + QString::number(silent.serverPort()));
    client->setWorkingDomain(QStringLiteral("api3.brindlewave.test"));
    // The pending connection is never taken up, so the TCP connection stands while the handshake
    // gets no answer.
    const auto connect = afterAdvance(*client, *fake, [&] { return silent.hasPendingConnections(); }, 5000);
    EXPECT_EQ(connect.message, QStringLiteral("连接服务器超时，请检查网络"));

    client->setWorkingDomain(kHost);
    script({{"path", kUserInfo.toStdString()}, {"action", "hang"}});
    const auto receive = afterAdvance(*client, *fake, [&] { return requestLog(kUserInfo).size() == 1; }, 8000);
    EXPECT_EQ(receive.message, QStringLiteral("服务器响应超时，请稍后再试"));
    EXPECT_TRUE(logged(QStringLiteral("kind=receiveTimeout")));
    script({{"path", kLogin.toStdString()}, {"action", "hang"}});
    const auto hungPost = afterAdvance(*client, *fake, [&] { return requestLog(kLogin).size() == 1; }, 8000, false);
    EXPECT_EQ(hungPost.code, -1);
    EXPECT_EQ(hungPost.message, QStringLiteral("服务器响应超时，请稍后再试"));
    // The POST that ran out of time is not sent again, since the service had received it and may
    // have acted on it.
    EXPECT_EQ(requestLog(kLogin).size(), 1);
}

// A reply that keeps coming a blank at a time never trips the idle limit;
// the call's deadline ends it as a time-out all the same, and the connection
// goes with it.
TEST_F(ApiClientTest, ADrippingReplyEndsAtTheCallsDeadline)
{
    test::ScopedFakeClock fake;
    script({{"path", kUserInfo.toStdString()}, {"action", "stream"}, {"http_status", 200},
            {"headers", {{"Content-Type", "application/json"}}}, {"body", "{\"code\":0,"}, {"repeat", " "},
            {"times", 0}});
    // Times are taken from the fake clock, so the length of the call can be compared exactly and
    // not within a tolerance.
    const qint64 started = fake->monotonicMs();
    // The stand-in drips on the same fake clock, so each step brings a blank.
    const ApiEnvelope<Json> dripped = test::runTaskWhenQuiet(*fake, client->getJson(kUserInfo), 30, 60000);
    EXPECT_EQ(dripped.code, -1);
    EXPECT_EQ(dripped.message, QStringLiteral("服务器响应超时，请稍后再试"));
    EXPECT_EQ(fake->monotonicMs() - started, 8000) << "the deadline is the request's 8 s time-out";
    EXPECT_TRUE(logged(QStringLiteral("after 8000ms kind=receiveTimeout")));
    ASSERT_EQ(requestLog(kUserInfo).size(), 1);
    EXPECT_EQ(requestLog(kUserInfo)[0]["verdict"]["outcome"], "streamed");
    EXPECT_EQ(hooks->failures, (QList<std::pair<QString, bool>>{{kHost, false}})) << "counted as a time-out";

    // The next call is answered again at once.
    clearScript();
    // The endless reply must not leave anything behind that delays or spoils the next request to
    // the same host.
    script({{"path", kUserInfo.toStdString()}, {"action", "code"}, {"code", 0}, {"message", "ok"}});
    EXPECT_EQ(test::runTaskWhenQuiet(*fake, client->getJson(kUserInfo), 30, 60000).code, 0);
}

// A 600 KiB reply on a slow but working line outlasts the deadline and
// arrives however slow the line, while a drip still ends at the deadline as a
// time-out: what ends a call that still receives is the low-speed floor.
TEST_F(ApiClientTest, ASlowLineBringsTheWholeReplyWhileADripEndsAtTheDeadline)
{
    test::ScopedFakeClock fake;
    std::string body = "{\"code\":0,\"message\":\"big\",\"data\":\"";
    body += std::string(600 * 1024, 'x');
    body += "\"}";
    struct Row
    {
        const char *name;
        double bytesPerSecond;
        bool arrives;
    };
    // At 40, 24 and 8 KiB/s the 600 KiB take about 15, 25 and 75 s, all beyond the 8 s deadline
    // and within the 120 s the runner allows. The two drips bring no more than a few bytes in
    // those 8 s.
    const Row rows[] = {
        {"40 KiB/s", 40 * 1024, true},
        {"24 KiB/s", 24 * 1024, true},
        {"8 KiB/s", 8 * 1024, true},
        {"a byte a second", 1, false},
        {"a byte every two seconds", 0.5, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        clearScript();
        logs.clear();
        hooks->failures.clear();
        client->setWorkingDomain(kHost);
        // The drip rows record a failure against the host, so host and breaker are put back to
        // keep one row from deciding the next.
        client->resetBreaker();
        script({{"path", kUserInfo.toStdString()}, {"action", "slow"}, {"rate_bps", row.bytesPerSecond},
                {"body", body}});
        const qint64 started = fake->monotonicMs();
        // Each 100 ms slice is read before the clock moves on, so the pace the
        // client sees is the stand-in's.
        const ApiEnvelope<Json> reply = test::runTaskWhenQuiet(*fake, client->getJson(kUserInfo), 5, 120000);
        const qint64 took = fake->monotonicMs() - started;
        if (row.arrives) {
            EXPECT_EQ(reply.code, 0) << reply.message.toStdString() << " after " << took << " ms";
            EXPECT_EQ(reply.message, QStringLiteral("big"));
            // A lower bound only. It proves that the reply really came at the set pace and so
            // outlasted the deadline, without which the row would show nothing.
            EXPECT_GE(took, qint64(double(body.size()) * 1000 / row.bytesPerSecond));
        } else {
            EXPECT_EQ(reply.code, -1);
            EXPECT_EQ(reply.message, QStringLiteral("服务器响应超时，请稍后再试"));
            EXPECT_EQ(took, 8000) << "the deadline is the request's 8 s time-out";
            EXPECT_TRUE(logged(QStringLiteral("kind=receiveTimeout")));
            EXPECT_EQ(hooks->failures, (QList<std::pair<QString, bool>>{{kHost, false}}));
        }
    }
}

// A request body over a slow uplink: the stand-in reads what each connection
// sends at a set pace through a small receive buffer, so the client's writes
// back up in its own kernel. A support log of nearly 3 MB that keeps going
// out is sent to its end however far past the deadline that takes; one the
// service stops reading past the deadline ends a send limit after it
// stopped; a trickle ends by the floor soon after the deadline. Each is a
// POST and goes once.
TEST_F(ApiClientTest, ASlowUplinkSendsTheWholeBodyWhileAStalledOrTricklingOneEnds)
{
    test::ScopedFakeClock fake;
    const QString upload = QStringLiteral("/client-api/v1/support/upload-log");
    constexpr qint64 kSupportLogBytes = 2969600;
    enum class Ends { sent, stalled, trickled };
    struct Row
    {
        const char *name;
        double bytesPerSecond;
        qint64 stallAfter;
        qint64 bodyBytes;
        Ends ends;
    };
    // At 128 KiB/s the full log takes about 22.7 s, and 256 KiB at 8 KiB/s take 32 s, both well
    // past 8 s. The stalled row stops after 1.5 MiB, about 12 s in. At 256 B/s the full log would
    // need 11600 s, over three hours.
    const Row rows[] = {
        {"1 Mbit/s", 128 * 1024, 0, kSupportLogBytes, Ends::sent},
        {"8 KiB/s", 8 * 1024, 0, 256 * 1024, Ends::sent},
        {"1 Mbit/s until 1.5 MiB is read", 128 * 1024, 3 * 512 * 1024, kSupportLogBytes, Ends::stalled},
        {"256 B/s", 256, 0, kSupportLogBytes, Ends::trickled},
    };
    // Sets, reads or removes the uplink pace through the control port. A null body sends none, and
    // a reply that is not JSON gives a discarded value instead of an exception.
    const auto control = [&](const char *method, const Json &body = nullptr) {
        const auto reply = ServiceClient::plain(service->controlPort(), QString::fromLatin1(method),
                                                QStringLiteral("/uplink"),
                                                body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return Json::parse(reply.body.toStdString(), nullptr, false);
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        clearScript();
        logs.clear();
        client->setWorkingDomain(kHost);
        client->resetBreaker();
        script({{"path", upload.toStdString()}, {"action", "code"}, {"code", 0}, {"message", "kept"}});
        Json pace = {{"rate_bps", row.bytesPerSecond}};
        // The key is left out for a row without a stall, so zero is never sent as a stall point.
        if (row.stallAfter > 0)
            pace["stall_after"] = row.stallAfter;
        // Set before the request starts, so the upload meets the pace from its first byte.
        control("POST", pace);
        const qsizetype answeredBefore = requestLog(upload).size();
        // Sixteen bytes are set aside for the braces, key, colon and quotes around the filler, so
        // the whole text comes to about bodyBytes.
        const Json body = {{"log_data", std::string(size_t(row.bodyBytes) - 16, 'x')}};
        const qint64 started = fake->monotonicMs();
        // The stand-in reads a slice at each 100 ms step, and the client's
        // kernel answers before the clock moves on.
        const ApiEnvelope<Json> reply =
            test::runTaskWhenQuiet(*fake, client->postJson(upload, body, ApiPostOptions{false}), 5, 240000);
        const qint64 took = fake->monotonicMs() - started;
        // A request is logged once the service has it whole, so this is 1 for a complete upload
        // and 0 for one that was cut short. A 2 would mean that the POST was repeated.
        const qsizetype answered = requestLog(upload).size() - answeredBefore;
        if (row.ends == Ends::sent) {
            EXPECT_EQ(reply.code, 0) << reply.message.toStdString() << " after " << took << " ms";
            EXPECT_EQ(reply.message, QStringLiteral("kept"));
            EXPECT_GE(took, qint64(double(row.bodyBytes) * 1000 / row.bytesPerSecond))
                << "the body went faster than the uplink reads";
            EXPECT_EQ(answered, 1);
            continue;
        }
        EXPECT_EQ(reply.code, -1);
        // The text and kind for sending, not for receiving: the body was still going out when the
        // call ended.
        EXPECT_EQ(reply.message, QStringLiteral("发送请求超时，请稍后再试"));
        EXPECT_TRUE(logged(QStringLiteral("kind=sendTimeout")));
        EXPECT_EQ(answered, 0) << "the service never had the whole request";
        if (row.ends == Ends::trickled) {
            // What the kernels took at once (a few KiB on the service's
            // side) holds it up to a window past that, as a burst before a
            // drip does; the body itself would need hours.
            EXPECT_GE(took, 8000) << "ended before the request's 8 s time-out";
            // One deadline plus one 8 s window is the most that the early burst can buy.
            EXPECT_LE(took, 8000 + 8000);
            continue;
        }
        const Json connections = control("GET")["connections"];
        ASSERT_FALSE(connections.empty());
        // The last connection listed is taken as this row's. Its stall time is on the same fake
        // clock as started, so the two can be compared directly.
        const qint64 stalledAt = connections.back()["stalled_at_ms"].get<qint64>();
        ASSERT_GE(stalledAt, started + 8000) << "the read stopped before the deadline: nothing past it was tried";
        // The floor ends it as the last window's worth leaves the window,
        // the send limit a limit after the last of it left the kernel; what
        // the service's kernel still took after the stall may come a few
        // steps later.
        const qint64 afterStall = fake->monotonicMs() - stalledAt;
        // Measured from the stall and not from the start: a call past its deadline is given about
        // one more 8 s limit of silence. The slack below is for the low-speed window running out a
        // little early, the slack above for bytes the kernel took late.
        EXPECT_GE(afterStall, 7000);
        EXPECT_LE(afterStall, 8000 + 1500);
    }
    control("DELETE");
}

TEST_F(ApiClientTest, BodiesAboveSixteenMebibytesAreRefused)
{
    // The limit itself is still accepted and one byte more is refused, so the pair fixes the
    // comparison exactly.
    for (const qsizetype size : {kMaxApiResponseBytes, kMaxApiResponseBytes + 1}) {
        SCOPED_TRACE(size);
        clearScript();
        std::string body = "{\"code\":0,\"message\":\"big\",\"data\":\"";
        // Fills the body to exactly size bytes: the opening is 34 bytes long and the closing quote
        // and brace take 2, so size - 36 letters go in between.
        body += std::string(size_t(size) - body.size() - 2, 'x');
        body += "\"}";
        script({{"path", kUserInfo.toStdString()}, {"action", "raw"}, {"body", body}});
        // Sixteen mebibytes through the sanitizers take tens of seconds on a
        // busy machine; the limit only guards against a hang.
        const ApiEnvelope<Json> envelope = get(kUserInfo, 120000);
        if (size == kMaxApiResponseBytes) {
            EXPECT_EQ(envelope.code, 0);
            EXPECT_EQ(envelope.message, QStringLiteral("big"));
        } else {
            EXPECT_EQ(envelope.code, -1);
            EXPECT_EQ(envelope.message,
                      QStringLiteral("网络连接异常,请稍后重试;如反复出现,可打开网络诊断并上传报告"));
            // The caller gets the general network text, so the log line is where the true cause
            // can be told apart from a dropped connection.
            EXPECT_TRUE(logged(QStringLiteral("kind=badResponse")));
        }
    }
}

// The count travels with heartbeats alone. A drop to zero is reported once, and after that the
// header is left out until there is something to report again.
TEST_F(ApiClientTest, OnlyTheHeartbeatReportsTheLanCount)
{
    CountingLanSource lan;
    setLanClientCountSource(&lan);
    const QString heartbeat = QString::fromLatin1(kHeartbeatPath);
    script({{"path", heartbeat.toStdString()}, {"action", "code"}, {"code", 0}, {"message", "ok"}});
    lan.count = 2;
    (void)get(heartbeat);
    (void)get(kUserInfo);
    lan.count = 0;
    (void)get(heartbeat);
    (void)get(heartbeat);
    // Three heartbeats with counts 2, 0 and 0 give the headers 2, 0 and none. The user-info
    // request between them carries no count and does not use up the report of zero.
    const QList<Json> beats = requestLog(heartbeat);
    ASSERT_EQ(beats.size(), 3);
    EXPECT_EQ(header(beats[0], "X-Lan-Count"), "2");
    EXPECT_EQ(header(beats[1], "X-Lan-Count"), "0");
    EXPECT_EQ(header(beats[2], "X-Lan-Count"), std::nullopt);
    EXPECT_EQ(header(requestLog(kUserInfo).at(0), "X-Lan-Count"), std::nullopt);
    EXPECT_EQ(header(beats[0], "X-Site"), "brindlewave");
    // The Host header keeps the public name although the connection goes to a loopback port, so
    // the host map changes the route and not the request.
    EXPECT_EQ(header(beats[0], "Host"), kHost.toStdString());
}

// A reply that arrives for a session already ended is dropped whole: its data, its server time and
// its evidence about the host, good or bad.
TEST_F(ApiClientTest, AReplyForAVoidSessionChangesNothing)
{
    script({{"path", kUserInfo.toStdString()}, {"action", "code"}, {"code", 0}, {"message", "ok"},
            {"meta", {{"server_time", bw::clock().nowMs() - 60000}}}});
    // The session ends while the request is on the wire.
    std::optional<ApiEnvelope<Json>> result;
    auto run = [&]() -> QCoro::Task<> { result = co_await client->getJson(kUserInfo); };
    auto task = run();
    // Set after the coroutine has first suspended and before the event loop runs again, so the
    // reply cannot have been handled while the session still counted as valid.
    hooks->stale = true;
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->code, -1);
    EXPECT_EQ(result->message, QStringLiteral("账号已切换,本次请求已取消"));
    // The reply's server time lies a minute back and would have moved the offset to about 60000,
    // so zero proves that its meta was ignored.
    EXPECT_EQ(serverTimeOffset(), 0);
    EXPECT_TRUE(hooks->successes.isEmpty());
    EXPECT_TRUE(hooks->failures.isEmpty());
}

// The same rule with the real fence and default hooks, and with an anonymous request beside the
// signed-in one: ending the session must void the one and leave the other to finish.
TEST_F(ApiClientTest, ASessionVoidedWhileTheReplyIsHeldBackEndsOnlyItsOwnRequests)
{
    // The real fence this time, signed in.
    SessionFence fence;
    fence.setSessionPhase(priv::AuthSessionPhase::active);
    // Declared after fence, so the override ends before the object it points at is destroyed.
    const ScopedOverride useFence(installedSessionFence(), &fence);
    // Replacing the client destroys the recording hooks with it, so hooks must not be used in the
    // rest of this test.
    client = std::make_unique<ApiClient>();
    client->setWorkingDomain(kHost);
    script({{"path", kUserInfo.toStdString()}, {"action", "code"}, {"code", 0}, {"message", "ok"}, {"delay_ms", 300},
            {"meta", {{"server_time", bw::clock().nowMs() - 60000}}}});

    std::optional<ApiEnvelope<Json>> authed;
    std::optional<ApiEnvelope<Json>> anonymous;
    auto runAuthed = [&]() -> QCoro::Task<> { authed = co_await client->getJson(kUserInfo); };
    auto runAnonymous = [&]() -> QCoro::Task<> { anonymous = co_await client->getJson(kUserInfo, false); };
    // Both start before anything is awaited, so they are under way together and meet the same
    // change of session.
    auto first = runAuthed();
    auto second = runAnonymous();
    // Both are held at the stand-in when the session ends.
    ASSERT_TRUE(waitUntil([&] { return service->faults().toJson()[0]["fired"] == 2; }));
    // Called only once the rule has fired twice. The 300 ms delay keeps both replies back, so the
    // session changes after sending and before either answer.
    fence.invalidateAuthSession(QStringLiteral("teardown:logout"));
    ASSERT_TRUE(waitUntil([&] { return authed && anonymous; }));

    EXPECT_EQ(authed->code, -1);
    EXPECT_EQ(authed->message, QStringLiteral("账号已切换,本次请求已取消"));
    EXPECT_TRUE(logged(QStringLiteral("**响应回来后**发现代次已变")));
    EXPECT_EQ(anonymous->code, 0);
    // Only the anonymous reply counted: its meta and its success.
    EXPECT_NE(serverTimeOffset(), 0);
    // The voided reply is not held against the host either, as the host did nothing wrong.
    EXPECT_EQ(client->failureCount(kHost), 0);
    EXPECT_TRUE(client->lastSuccessAt().value().has_value());
}

} // namespace
