// The domain-pool scan with scripted hosts: sharing, waiting, terminals.

#include "api/api_client.h"
#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;
using bw::test::waitUntil;

// How a scripted host answers one attempt.
enum class Answer { ok, business, gateway502, gateway503, timeout, hold };

class PoolScanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_usePreferences.emplace(installedPreferences(), &prefs);
        setAppLogListSink([this](const Log &l) { logs.append(l); });
        hosts = client.domainCatalog().scanHosts();
    }
    void TearDown() override
    {
        release.complete(true);
        setAppLogListSink({});
        m_usePreferences.reset();
    }

    Answer answerOf(const QString &host) const { return script.value(host, fallback); }

    ApiScanRequest request(QByteArray method = "GET", ApiQuery query = {})
    {
        ApiScanRequest r;
        r.method = method;
        r.path = QStringLiteral("/client-api/v1/user/info");
        r.query = std::move(query);
        r.priority = QStringLiteral("background");
        r.send = [this](QString host, qint64) -> QCoro::Task<RawApiEnvelope> {
            sent.append(host);
            const Answer answer = answerOf(host);
            if (answer == Answer::hold) {
                OneShot<bool> released = release;
                (void)co_await released.wait(-1);
                if (cancelToken && cancelToken->isCancelled())
                    throw ApiTransportError(TransportErrorKind::cancelled, host, QStringLiteral("request cancelled"));
                co_return localEnvelope(0, QStringLiteral("ok"));
            }
            if (answer == Answer::timeout)
                throw ApiTransportError(TransportErrorKind::receiveTimeout, host, QStringLiteral("no reply"));
            co_return localEnvelope(answer == Answer::ok         ? 0
                                    : answer == Answer::business ? 1015
                                    : answer == Answer::gateway502 ? 502
                                                                   : 503,
                                    QStringLiteral("scripted"));
        };
        return r;
    }

    // A member, not a lambda called in place: the captures of a temporary
    // lambda are gone by the time its coroutine resumes.
    QCoro::Task<> scanInto(ApiScanRequest r, std::optional<ApiPoolScanResult> &result,
                           std::optional<TransportErrorKind> &thrown)
    {
        try {
            result = co_await client.scanDomainPool(std::move(r));
        } catch (const ApiTransportError &e) {
            thrown = e.kind;
        }
    }

    bool logged(const QString &part) const
    {
        return std::any_of(logs.begin(), logs.end(), [&](const Log &l) { return l.payload.contains(part); });
    }

    test::MemoryPreferences prefs;
    std::optional<ScopedOverride<Preferences *>> m_usePreferences;
    ApiClient client;
    QStringList hosts;
    QHash<QString, Answer> script;
    Answer fallback = Answer::ok;
    QStringList sent;
    OneShot<bool> release;
    std::shared_ptr<ApiCancelToken> cancelToken;
    QList<Log> logs;
};

TEST_F(PoolScanTest, EveryWayAWalkEndsHasItsTerminal)
{
    struct Row
    {
        const char *name;
        QByteArray method;
        // Answers of the first hosts of the scan list; the rest answer fallback.
        QList<Answer> first;
        Answer fallback;
        bool allTried;
        ApiPoolScanTerminal terminal;
        std::optional<int> gatewayCode;
        QString abortReason;
        // How many hosts were sent to; -1 for all of them.
        int sends;
    };
    const Row rows[] = {
        {"a business error wins", "GET", {Answer::gateway503, Answer::business}, Answer::ok, false,
         ApiPoolScanTerminal::winner, std::nullopt, "", 2},
        {"every host a gateway", "GET", {}, Answer::gateway502, false, ApiPoolScanTerminal::gatewayExhausted, 502, "",
         -1},
        {"gateway evidence beats later time-outs", "GET", {Answer::gateway503}, Answer::timeout, false,
         ApiPoolScanTerminal::gatewayExhausted, 503, "", -1},
        {"a POST tries one host", "POST", {}, Answer::timeout, false, ApiPoolScanTerminal::transportExhausted,
         std::nullopt, "", 1},
        {"nothing left to try", "GET", {}, Answer::ok, true, ApiPoolScanTerminal::aborted, std::nullopt,
         "没有可扫描候选", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ApiClient fresh;
        script.clear();
        sent.clear();
        for (qsizetype i = 0; i < row.first.size(); ++i)
            script.insert(hosts.at(i), row.first.at(i));
        fallback = row.fallback;
        ApiScanRequest r = request(row.method);
        if (row.allTried)
            r.tried = QSet<QString>(hosts.begin(), hosts.end());
        QList<RawApiEnvelope> gateways;
        r.onGateway = [&gateways](RawApiEnvelope e) { gateways.append(std::move(e)); };
        const ApiPoolScanResult result = runTask(fresh.scanDomainPool(std::move(r)));
        EXPECT_EQ(result.terminal, row.terminal) << enumText(result.terminal).toStdString();
        EXPECT_EQ(result.gatewayCode, row.gatewayCode);
        EXPECT_EQ(result.abortReason, row.abortReason);
        EXPECT_EQ(sent.size(), row.sends < 0 ? hosts.size() : row.sends);
        EXPECT_FALSE(fresh.scanInFlight());
        if (row.terminal == ApiPoolScanTerminal::winner) {
            EXPECT_EQ(result.winnerHost, sent.last());
            EXPECT_EQ(fresh.workingDomain(), sent.last());
            EXPECT_EQ(prefs.getString(QString::fromLatin1(kLastDomainKey)), sent.last());
        }
        if (row.terminal == ApiPoolScanTerminal::gatewayExhausted) {
            // Every host was penalized without touching a breaker.
            for (const QString &host : hosts)
                EXPECT_TRUE(fresh.domainCatalog().health().isCooling(host)) << host.toStdString();
            EXPECT_EQ(fresh.domainCatalog().scanHosts().size(), hosts.size());
        }
    }
}

TEST_F(PoolScanTest, IdenticalRequestsShareOneWalkAndOthersWaitForIt)
{
    script.insert(hosts.at(0), Answer::hold);
    const QSet<QString> tried{QStringLiteral("failed.brindlewave.test")};
    std::optional<ApiPoolScanResult> owner, rider, other;
    const auto run = [this](ApiScanRequest r, std::optional<ApiPoolScanResult> &into) -> QCoro::Task<> {
        into = co_await client.scanDomainPool(std::move(r));
    };
    ApiScanRequest first = request();
    first.tried = tried;
    ApiScanRequest second = request();
    second.tried = tried;
    ApiScanRequest third = request("GET", {{QStringLiteral("page"), QStringLiteral("2")}});
    third.tried = tried;
    auto a = run(std::move(first), owner);
    auto b = run(std::move(second), rider);
    auto c = run(std::move(third), other);
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(sent.size(), 1);
    release.complete(true);
    ASSERT_TRUE(waitUntil([&] { return owner && rider && other; }));
    EXPECT_EQ(owner->winnerHost, hosts.at(0));
    EXPECT_EQ(rider->winnerHost, hosts.at(0));
    EXPECT_EQ(other->winnerHost, hosts.at(0));
    // The owner's walk and, after it, the other query's own.
    EXPECT_EQ(sent, (QStringList{hosts.at(0), hosts.at(0)}));
}

TEST_F(PoolScanTest, CancellingTheOwnerWakesItsRidersWithAnAbortedResult)
{
    script.insert(hosts.at(0), Answer::hold);
    cancelToken = std::make_shared<ApiCancelToken>();
    std::optional<ApiPoolScanResult> ownerResult, rider;
    std::optional<TransportErrorKind> ownerThrew, riderThrew;
    ApiScanRequest first = request();
    first.cancelToken = cancelToken;
    auto owner = scanInto(std::move(first), ownerResult, ownerThrew);
    auto riding = scanInto(request(), rider, riderThrew);
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
    cancelToken->cancel();
    release.complete(true);
    ASSERT_TRUE(waitUntil([&] { return rider && ownerThrew; }));
    EXPECT_EQ(ownerThrew, TransportErrorKind::cancelled);
    EXPECT_EQ(rider->terminal, ApiPoolScanTerminal::aborted);
    EXPECT_EQ(rider->abortReason, QStringLiteral("调用方已取消"));
    EXPECT_EQ(sent.size(), 1);
    EXPECT_FALSE(client.scanInFlight());
}

TEST_F(PoolScanTest, ARiderThatCancelsStopsWaitingAtOnce)
{
    script.insert(hosts.at(0), Answer::hold);
    std::optional<ApiPoolScanResult> ownerResult, riderResult;
    std::optional<TransportErrorKind> ownerThrew, riderThrew;
    auto owner = scanInto(request(), ownerResult, ownerThrew);
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
    auto token = std::make_shared<ApiCancelToken>();
    ApiScanRequest second = request();
    second.cancelToken = token;
    auto riding = scanInto(std::move(second), riderResult, riderThrew);
    token->cancel();
    ASSERT_TRUE(waitUntil([&] { return riderThrew.has_value(); }));
    EXPECT_EQ(riderThrew, TransportErrorKind::cancelled);
    EXPECT_TRUE(client.scanInFlight());
    release.complete(true);
    ASSERT_TRUE(waitUntil([&] { return ownerResult.has_value(); }));
    EXPECT_EQ(ownerResult->terminal, ApiPoolScanTerminal::winner);
}

TEST_F(PoolScanTest, ABodyThatIsNoJsonTextIsScannedWithoutSharing)
{
    script.insert(hosts.at(0), Answer::hold);
    const auto unencodable = [this] {
        ApiScanRequest r = request("POST");
        r.body = Json{{"note", std::string("\xC3\x28")}};
        return r;
    };
    int done = 0;
    const auto run = [&](ApiScanRequest r) -> QCoro::Task<> {
        (void)co_await client.scanDomainPool(std::move(r));
        ++done;
    };
    auto a = run(unencodable());
    // The first holds the slot; the second differs by its fresh key and waits.
    auto b = run(unencodable());
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
    release.complete(true);
    ASSERT_TRUE(waitUntil([&] { return done == 2; }));
    EXPECT_EQ(sent.size(), 2);
    EXPECT_TRUE(logged(QStringLiteral("[domain-pool] request contract is not JSON-encodable; run this scan without "
                                      "sharing: ")));
}

} // namespace
