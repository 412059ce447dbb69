#include "models/state/derived_providers.h"
#include "platform/preferences.h"
#include "standins/test_macos_fixture.h"
#include "support/fake_clock.h"
#include "support/free_port.h"
#include "support/memory_preferences.h"
#include "support/teardown_check.h"
#include "system_proxy/loopback_probes.h"
#include "system_proxy/proxy_owner.h"
#include "system_proxy/settlement_flags.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

using namespace bw;
using namespace bw::test;

namespace {

const StateProvider<ProxyState> ownerProxyState{"testProxyState", ProxyState(), Lifetime::lasting};

QString markerKey()
{
    return QString::fromLatin1(kProxyOwnerMarkerKey);
}

class ProxyOwnerTest : public ::testing::Test
{
protected:
    ProxyState started(bool systemProxy = true, qint64 port = 7890) { return ProxyState{true, systemProxy, {}, port}; }

    FakeClock m_clock;
    MemoryPreferences m_prefs;
    const ScopedOverride<Clock *> m_useClock{installedClock(), &m_clock};
    const ScopedOverride<Preferences *> m_usePrefs{installedPreferences(), &m_prefs};
    ProviderContainer m_container{
        {proxyStateProvider.overrideWith([](Ref &ref) { return ref.watch(ownerProxyState); })}};
    ProxyOwnerTracker m_tracker;
};

} // namespace

TEST_F(ProxyOwnerTest, ReadersAcceptAndRefuseTheStoredForms)
{
    const QDateTime at = QDateTime::fromString(QStringLiteral("2026-01-01T00:00:00.000Z"), Qt::ISODateWithMs);
    struct Row
    {
        const char *text;
        std::optional<ProxyOwnerMarker> want;
    };
    const Row rows[] = {
        {R"({"schema_version":2,"host":"127.0.0.1","port":7890,"proxy_server":"127.0.0.1:7890","set_at":"2026-01-01T00:00:00.000Z","pid":42})",
         ProxyOwnerMarker{QStringLiteral("127.0.0.1"), 7890, QStringLiteral("127.0.0.1:7890"), at, 42}},
        {R"({"schema_version":1,"host":"127.0.0.1","port":7890,"proxy_server":"127.0.0.1:7890","set_at":"2026-01-01T00:00:00Z","pid":"42"})",
         ProxyOwnerMarker{QStringLiteral("127.0.0.1"), 7890, QStringLiteral("127.0.0.1:7890"), at, std::nullopt}},
        {R"({"host":"localhost","port":7891,"set_at":"2026-01-01T00:00:00Z"})",
         ProxyOwnerMarker{QStringLiteral("localhost"), 7891, QStringLiteral("localhost:7891"), at, std::nullopt}},
        {R"({"schema_version":3,"host":"127.0.0.1","port":7890,"proxy_server":"127.0.0.1:7890","set_at":"2026-01-01T00:00:00Z"})",
         std::nullopt},
        {R"({"schema_version":2,"host":"127.0.0.1","port":7890,"set_at":"2026-01-01T00:00:00Z"})", std::nullopt},
        {R"({"schema_version":2,"host":"127.0.0.1","port":"7890","proxy_server":"x","set_at":"2026-01-01T00:00:00Z"})",
         std::nullopt},
        {R"({"host":"127.0.0.1","port":7890,"set_at":"yesterday"})", std::nullopt},
        {R"([1,2])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        ASSERT_TRUE(m_prefs.setString(markerKey(), QString::fromUtf8(row.text)));
        EXPECT_EQ(readProxyOwnerMarker(), row.want);
    }

    const ProxyOwnerMarker m = newProxyOwnerMarker(QStringLiteral("127.0.0.1"), 7890, at, 7);
    writeProxyOwnerMarker(m);
    EXPECT_EQ(*m_prefs.getString(markerKey()),
              QStringLiteral(R"({"schema_version":2,"host":"127.0.0.1","port":7890,"proxy_server":"127.0.0.1:7890",)"
                             R"("set_at":"2026-01-01T00:00:00.000Z","pid":7})"));
    EXPECT_EQ(readProxyOwnerMarker(), m);
    clearProxyOwnerMarker();
    EXPECT_FALSE(m_prefs.contains(markerKey()));

    m_clock.setWallTime(at.addSecs(kProxyOwnerMarkerStaleSeconds));
    EXPECT_FALSE(isProxyOwnerMarkerStale(m));
    m_clock.setWallTime(at.addSecs(kProxyOwnerMarkerStaleSeconds + 1));
    EXPECT_TRUE(isProxyOwnerMarkerStale(m));
}

TEST_F(ProxyOwnerTest, DetachingReleasesBothListenersAndThePendingEvaluation)
{
    const std::vector<test::TeardownProbe> probes{
        test::pendingTimersOf(m_clock), test::listenersOf(m_container, proxyStateProvider, QStringLiteral("proxy state")),
        test::listenersOf(m_container, systemProxyUnconfirmedProvider, QStringLiteral("unconfirmed"))};
    EXPECT_TRUE(test::leavesNothingBehind(probes, [this] {
        m_tracker.attach(m_container);
        m_container.set(ownerProxyState, started());
        EXPECT_EQ(m_clock.pendingTimers(), 1);
        return [this] { m_tracker.detach(); };
    }));
    m_clock.advance(ProxyOwnerTracker::kDebounceMs);
    EXPECT_FALSE(m_prefs.contains(markerKey())) << "no evaluation after the detach";
}

TEST_F(ProxyOwnerTest, TrackerWritesASecondAfterAConfirmedStartAndClearsOnStop)
{
    m_tracker.attach(m_container);
    m_tracker.attach(m_container);
    m_clock.advance(1000);
    EXPECT_FALSE(m_prefs.contains(markerKey()));

    // A burst of changes is one evaluation, a second after the last.
    m_container.set(ownerProxyState, started(true, 7891));
    m_clock.advance(500);
    m_container.set(ownerProxyState, started());
    m_clock.advance(999);
    EXPECT_FALSE(m_prefs.contains(markerKey()));
    m_prefs.clearWriteLog();
    m_clock.advance(1);
    EXPECT_EQ(m_prefs.writeCount(), 1);
    const auto marker = readProxyOwnerMarker();
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(marker->port, 7890);
    EXPECT_EQ(marker->pid, QCoreApplication::applicationPid());
    EXPECT_EQ(marker->setAt.toMSecsSinceEpoch(), m_clock.nowMs());
    EXPECT_TRUE(m_prefs.getString(markerKey())->contains(QStringLiteral("\"schema_version\":2")));

    // Unconfirmed: the marker stays as it was, none is written.
    m_container.set(systemProxyUnconfirmedProvider, true);
    m_prefs.clearWriteLog();
    m_clock.advance(1000);
    EXPECT_EQ(m_prefs.writeCount(), 0);
    EXPECT_TRUE(m_prefs.contains(markerKey()));

    m_container.set(ownerProxyState, ProxyState{false, true, {}, 7890});
    m_clock.advance(1000);
    EXPECT_FALSE(m_prefs.contains(markerKey()));
    m_tracker.detach();
}

TEST_F(ProxyOwnerTest, Predicates)
{
    const ServiceProxySetting ours{QStringLiteral("127.0.0.1"), 7890};
    EXPECT_TRUE(pointsAtOurPort(7890, ours, true, true));
    EXPECT_FALSE(pointsAtOurPort(7890, ours, true, false));
    EXPECT_FALSE(pointsAtOurPort(7891, ours, true, true));
    EXPECT_FALSE(pointsAtOurPort(7890, {QStringLiteral("10.0.0.1"), 7890}, true, true));
    EXPECT_EQ(formatServiceProxy(ours), QStringLiteral("127.0.0.1:7890"));

    const QList<ServiceProxySetting> entries = {ours, {QStringLiteral("localhost"), 1080}};
    QHash<QString, bool> verdicts
        = {{QStringLiteral("127.0.0.1:7890"), true}, {QStringLiteral("localhost:1080"), true}};
    EXPECT_TRUE(allEntriesLoopbackAndVerified(entries, verdicts));
    EXPECT_TRUE(residualPointsAtPort(false, verdicts, 1080, true, entries));
    EXPECT_FALSE(residualPointsAtPort(true, verdicts, 1080, true, entries));
    EXPECT_FALSE(residualPointsAtPort(false, verdicts, 9999, true, entries));
    verdicts[QStringLiteral("localhost:1080")] = false;
    EXPECT_FALSE(allEntriesLoopbackAndVerified(entries, verdicts));
    EXPECT_FALSE(allEntriesLoopbackAndVerified({}, verdicts));
    EXPECT_EQ(classifyPortOwner(7890), PortOwnership::unknown);
}

namespace {

// A loopback server that answers /ping with a fixed status, or accepts and
// never answers.
class PingServer
{
public:
    explicit PingServer(int status)
        : m_status(status)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    s->readAll();
                    if (m_status > 0)
                        s->write("HTTP/1.1 " + QByteArray::number(m_status) + " X\r\nContent-Length: 0\r\n\r\n");
                });
            }
        });
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
    }
    int port() const { return m_server.serverPort(); }

private:
    int m_status;
    QTcpServer m_server;
};

} // namespace

TEST(HelperPing, VerdictsByAnswer)
{
    PingServer ok(200), other(403), stalls(0);
    EXPECT_EQ(runTask(pingHelperLoopback(ok.port())), HelperPingVerdict::unknown);
    EXPECT_EQ(runTask(pingHelperLoopback(other.port())), HelperPingVerdict::foreign);
    EXPECT_EQ(runTask(pingHelperLoopback(stalls.port())), HelperPingVerdict::suspect);

    const quint16 freePort = test::unusedLoopbackPort();
    ASSERT_NE(freePort, 0);
    EXPECT_EQ(runTask(pingHelperLoopback(freePort)), HelperPingVerdict::unknown);
}

TEST(WindowsListeningPorts, ReadsTheTable)
{
    const QString table = QStringLiteral(
        "\r\nActive Connections\r\n\r\n  Proto  Local Address          Foreign Address        State           PID\r\n"
        "  TCP    127.0.0.1:47993        0.0.0.0:0              LISTENING       11\r\n"
        "  TCP    127.0.0.1:47992        127.0.0.1:5000         ESTABLISHED     12\r\n"
        "  TCP    [::]:47992             [::]:0                 LISTENING       System\r\n"
        "  TCP    0.0.0.0:47992          0.0.0.0:0              LISTENING       4242\r\n");
    const PortListenResult hit = parseWindowsListeningPorts(table, 47992);
    EXPECT_EQ(hit.state, PortListenState::occupied);
    EXPECT_EQ(hit.pid, 4242);
    EXPECT_EQ(parseWindowsListeningPorts(table, 8080).state, PortListenState::free);
    EXPECT_EQ(parseWindowsListeningPorts(QStringLiteral("\x01garbage"), 1).state, PortListenState::free);
}

TEST_F(MacosToolsTest, NetstatFailsOnMacos)
{
    const PortListenResult r = runTask(listWindowsListeningPorts(47992));
    EXPECT_EQ(r.state, PortListenState::probeFailed);
    EXPECT_EQ(r.reason, QStringLiteral("netstat exit 1"));
    addFault({{"tool", "netstat"}, {"hang", true}});
    EXPECT_EQ(runTask(listWindowsListeningPorts(47992)).reason, QStringLiteral("netstat timeout"));
}
