// The LAN client tracker: which source addresses count as other devices, the
// list a poll builds (totals, firstSeen, the 15-minute retention, the order),
// and the tracker against the stand-in core with extra connections: allow-lan
// on and off, pause and resume with the address cache, a failed call, stop,
// and the count the heartbeat reads.

#include "diagnostics/lan_client_tracker.h"

#include "account/auth_service.h"
#include "account/lan_quota_enforcer.h"
#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_socket_path.h"
#include "core_session.h"
#include "models/state/settings_providers.h"
#include "platform/local_addresses.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

namespace bw {
namespace {

using test::FakeClock;
using test::runTask;
using test::waitUntil;

TrackerInfo connection(const QString &source, qint64 up = 0, qint64 down = 0)
{
    TrackerInfo t;
    t.id = source + QString::number(up) + QString::number(down);
    t.metadata.sourceIP = source;
    t.upload = up;
    t.download = down;
    return t;
}

QDateTime at(qint64 seconds)
{
    return QDateTime::fromMSecsSinceEpoch(FakeClock::kDefaultStartMs + seconds * 1000);
}

QStringList ipsOf(const LanClientList &list)
{
    QStringList out;
    for (const LanClient &c : list)
        out << c.ip;
    return out;
}

TEST(LanClientAddress, EveryShapeOfSourceIsAClientOrNot)
{
    const QSet<QString> local{QStringLiteral("127.0.0.1"), QStringLiteral("::1"), QStringLiteral("192.168.1.5")};
    const struct
    {
        const char *ip;
        bool client;
    } cases[] = {
        {"192.168.1.20", true},     {"192.168.1.5", false},   {"127.0.0.1", false},      {"127.8.8.8", false},
        {"::1", false},             {"169.254.3.4", false},   {"fe80::1", false},        {"FE80::abcd", false},
        {"198.18.0.7", false},      {"198.19.255.255", false}, {"198.17.255.255", true}, {"198.20.0.1", true},
        {"2001:db8::42", true},     {"", false},              {"10.0.0.256", true},      {"1.2.3", true},
        {"1.2.3.4.5", true},        {"a.b.c.d", true},        {"169.253.0.1", true},     {"0127.0.0.1", true},
        {"1..2.3", true},           {"fe80", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isLanClientAddress(QString::fromLatin1(c.ip), local), c.client) << c.ip;
}

TEST(LanClientList, APollSumsEachClientKeepsFirstSeenAndRetainsClosedClientsForFifteenMinutes)
{
    const QSet<QString> local{QStringLiteral("192.168.1.5")};
    const LanClientList first = buildLanClientList(
        local, at(0), {},
        {connection(QStringLiteral("192.168.1.30"), 1, 2), connection(QStringLiteral(" 192.168.1.20 "), 10, 20),
         connection(QStringLiteral("192.168.1.20"), 5, 7), connection(QStringLiteral("192.168.1.5"), 99, 99),
         connection(QStringLiteral("198.18.0.7"), 99, 99)});
    ASSERT_EQ(ipsOf(first), (QStringList{QStringLiteral("192.168.1.30"), QStringLiteral("192.168.1.20")}));
    EXPECT_EQ(first[1].uploadBytes, 15);
    EXPECT_EQ(first[1].downloadBytes, 27);

    // .20 closed its connections; .40 is new and .30 still sends.
    const LanClientList second =
        buildLanClientList(local, at(600), first,
                           {connection(QStringLiteral("192.168.1.40")), connection(QStringLiteral("192.168.1.30"), 3)});
    ASSERT_EQ(ipsOf(second), (QStringList{QStringLiteral("192.168.1.30"), QStringLiteral("192.168.1.20"),
                                          QStringLiteral("192.168.1.40")}));
    EXPECT_EQ(second[0].firstSeen, at(0));
    EXPECT_EQ(second[0].lastSeen, at(600));
    EXPECT_EQ(second[1], first[1]) << "kept as it was, with its last totals";
    EXPECT_EQ(second[2].firstSeen, at(600));

    EXPECT_EQ(ipsOf(buildLanClientList(local, at(899), first, {})).size(), 2);
    EXPECT_TRUE(buildLanClientList(local, at(900), first, {}).isEmpty()) << "15 minutes after it was last seen";

    EXPECT_TRUE(sameLanClientList(second, second));
    LanClientList moved = second;
    moved[2].lastSeen = at(601);
    EXPECT_FALSE(sameLanClientList(second, moved));
    EXPECT_FALSE(sameLanClientList(second, first));
}

class FakeAddresses final : public LocalAddressEnumerator
{
public:
    Expected<QList<QString>, QString> addresses() override
    {
        ++reads;
        if (failing)
            return unexpected(QStringLiteral("listing failed"));
        return QList<QString>{QStringLiteral("192.168.1.5"), QStringLiteral("fe80::5")};
    }
    std::atomic<int> reads = 0;
    std::atomic<bool> failing = false;
};

// The tracker over the stand-in core, which lists extra connections from
// 192.168.1.20 (two), the machine's own 192.168.1.5 and the loopback.
class LanTrackerAgainstStandIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(Paths::appSupportDir()));
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        standin::SessionOptions options;
        options.socketPath = ipc->link().socketPath();
        options.homeDir = Paths::appSupportDir();
        // The control file lets a test change the core's faults while it runs.
        qputenv("BRINDLEWAVE_CORE_FAULTS",
                "extra-connections=192.168.1.20:2,extra-connections=192.168.1.5,extra-connections=127.0.0.1,"
                + extraFaults);
        qputenv("BRINDLEWAVE_CORE_CONTROL", controlFile().toUtf8());
        options.faults = standin::CoreFaults::fromEnvironment();
        qunsetenv("BRINDLEWAVE_CORE_FAULTS");
        qunsetenv("BRINDLEWAVE_CORE_CONTROL");
        session = std::make_unique<standin::CoreSession>(options);
        ASSERT_TRUE(session->start());
        ASSERT_TRUE(waitUntil([&] { return ipc->link().isConnected(); }));
        tracker = std::make_unique<LanClientTracker>(client.get());
    }
    void TearDown() override
    {
        tracker.reset();
        session.reset();
        client.reset();
        ipc.reset();
    }
    void setAllowLan(bool on)
    {
        container.update(patchClashConfigProvider, [on](ClashConfig c) -> std::optional<ClashConfig> {
            c.allowLan = on;
            return c;
        });
    }
    // Lets the poll that just started finish.
    void settle() { ASSERT_TRUE(waitUntil([&] { return !tracker->isPollInFlight(); })); }
    void tick(qint64 ms = kLanPollIntervalMs)
    {
        clock.advance(ms);
        settle();
    }
    QStringList listed() const { return ipsOf(tracker->lanClients().value()); }
    QString controlFile() const { return root.path() + QStringLiteral("/core-control"); }
    void setCoreFaults(const QByteArray &lines)
    {
        QFile f(controlFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(lines);
    }
    void closeExtra(const QString &id) { ASSERT_EQ(runTask(client->closeConnection(id)), true); }

    QByteArray extraFaults;
    test::TempAppRoot root;
    FakeClock clock;
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    FakeAddresses addresses;
    const ScopedOverride<LocalAddressEnumerator *> useAddresses{installedLocalAddressEnumerator(), &addresses};
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<standin::CoreSession> session;
    ProviderContainer container;
    std::unique_ptr<LanClientTracker> tracker;
};

TEST_F(LanTrackerAgainstStandIn, AllowLanOnListsOnlyTheOtherDeviceAndOffEmptiesAndStops)
{
    setAllowLan(true);
    tracker->start(container);
    ASSERT_TRUE(waitUntil([&] { return !listed().isEmpty(); })) << "allow-lan on polls at once";
    EXPECT_EQ(listed(), QStringList{QStringLiteral("192.168.1.20")});
    EXPECT_EQ(tracker->currentCount(), 1);
    EXPECT_TRUE(tracker->isPolling());

    setAllowLan(false);
    EXPECT_TRUE(listed().isEmpty()) << "emptied at once";
    EXPECT_FALSE(tracker->isPolling());
    settle();
    const int before = addresses.reads;
    clock.advance(kLanLocalAddressCacheMs * 2);
    EXPECT_EQ(addresses.reads, before) << "no poll while allow-lan is off";
    EXPECT_TRUE(listed().isEmpty());

    setAllowLan(true);
    ASSERT_TRUE(waitUntil([&] { return listed() == QStringList{QStringLiteral("192.168.1.20")}; }));
}

TEST_F(LanTrackerAgainstStandIn, AClosedClientStaysFifteenMinutesThenGoes)
{
    setAllowLan(true);
    tracker->start(container);
    ASSERT_TRUE(waitUntil([&] { return !listed().isEmpty(); }));
    settle();
    const QDateTime firstSeen = tracker->lanClients().value().first().firstSeen;
    closeExtra(QStringLiteral("extra-192.168.1.20-1"));
    closeExtra(QStringLiteral("extra-192.168.1.20-2"));
    tick();
    const LanClient kept = tracker->lanClients().value().value(0);
    ASSERT_EQ(kept.ip, QStringLiteral("192.168.1.20"));
    EXPECT_EQ(kept.firstSeen, firstSeen);

    // Last seen on the poll at start; 15 minutes later it goes.
    for (qint64 waited = kLanPollIntervalMs; waited < kLanClientRetentionMs - kLanPollIntervalMs;
         waited += kLanPollIntervalMs)
        tick();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("192.168.1.20")}) << "still listed just before 15 minutes";
    EXPECT_EQ(tracker->lanClients().value().first(), kept);
    tick();
    EXPECT_TRUE(listed().isEmpty());
}

TEST_F(LanTrackerAgainstStandIn, PauseStopsPollingAndResumeRereadsTheAddressesInsideTheCache)
{
    setAllowLan(true);
    tracker->start(container);
    ASSERT_TRUE(waitUntil([&] { return !listed().isEmpty(); }));
    settle();
    EXPECT_EQ(addresses.reads, 1);
    tick();
    EXPECT_EQ(addresses.reads, 1) << "inside the 60 s cache";

    tracker->pause();
    EXPECT_FALSE(tracker->isPolling());
    tracker->resume();
    settle();
    EXPECT_EQ(addresses.reads, 2) << "a resume reads afresh";
    EXPECT_TRUE(tracker->isPolling());
}

TEST_F(LanTrackerAgainstStandIn, FailedReadsKeepWhatWasKnown)
{
    addresses.failing = true;
    setAllowLan(true);
    tracker->start(container);
    ASSERT_TRUE(waitUntil([&] { return !listed().isEmpty(); }));
    settle();
    EXPECT_EQ(runTask(tracker->readLocalAddresses()),
              (QSet<QString>{QStringLiteral("127.0.0.1"), QStringLiteral("::1")}))
        << "never read: loopback only, so the machine's own address counts as a client";
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("192.168.1.20"), QStringLiteral("192.168.1.5")}));

    addresses.failing = false;
    tick(kLanLocalAddressCacheMs);
    EXPECT_EQ(runTask(tracker->readLocalAddresses()).size(), 4);
    addresses.failing = true;
    tick(kLanLocalAddressCacheMs);
    const int reads = addresses.reads;
    EXPECT_EQ(runTask(tracker->readLocalAddresses()).size(), 4) << "a later failure keeps the last set";
    EXPECT_EQ(addresses.reads, reads + 1) << "and its old time, so the next read tries again";

    // A call that fails (here: the core never answers, and the call's time
    // runs out) leaves the list as it was, though its clients would have
    // moved on.
    const LanClientList before = tracker->lanClients().value();
    setCoreFaults("no-reply=getConnections\n");
    clock.advance(kLanPollIntervalMs);
    ASSERT_TRUE(tracker->isPollInFlight());
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(1000);
        return !tracker->isPollInFlight();
    }));
    EXPECT_EQ(tracker->lanClients().value(), before);
}

TEST_F(LanTrackerAgainstStandIn, StopEmptiesTheListAndForgetsTheReportedCount)
{
    setAllowLan(true);
    tracker->start(container);
    ASSERT_TRUE(waitUntil([&] { return !listed().isEmpty(); }));
    settle();
    tracker->setLastReportedCount(1);
    tracker->stop();
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(tracker->lastReportedCount(), 0);
    EXPECT_FALSE(tracker->isPolling());
    EXPECT_FALSE(tracker->isActive());
    tick(kLanLocalAddressCacheMs);
    EXPECT_TRUE(listed().isEmpty());

    tracker->start(container);
    ASSERT_TRUE(waitUntil([&] { return !listed().isEmpty(); })) << "a later sign-in starts it again";
}

// The tracker feeds the LAN quota: with room for one more device, the device
// seen second is cut off once the start-up grace is over.
class LanQuotaOverTracker : public LanTrackerAgainstStandIn
{
protected:
    void SetUp() override
    {
        extraFaults = "extra-connections=192.168.1.30";
        LanTrackerAgainstStandIn::SetUp();
    }
    void TearDown() override
    {
        AuthService::instance().setCurrentUser(std::nullopt);
        LanTrackerAgainstStandIn::TearDown();
    }
    QStringList openExtras()
    {
        // A call beside the enforcer's own is shed; ask until one answers.
        ConnectionsSnapshot snapshot;
        for (int i = 0; i < 50 && !snapshot.ok; ++i)
            snapshot = runTask(client->getConnections());
        EXPECT_TRUE(snapshot.ok);
        QStringList ids;
        for (const TrackerInfo &c : snapshot.connections)
            ids << c.id;
        return ids;
    }
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
};

TEST_F(LanQuotaOverTracker, TheQuotaClosesTheClientOverTheLimit)
{
    const ScopedOverride<LanClientSource *> useSource{installedLanClientSource(), tracker.get()};
    UserInfo user;
    user.id = 7;
    user.deviceLimit = 3;
    user.deviceCount = 2;
    AuthService::instance().setCurrentUser(user);
    setAllowLan(true);
    tracker->start(container);
    ASSERT_TRUE(waitUntil([&] { return listed().size() == 2; }));
    settle();
    LanQuotaEnforcer enforcer(client.get());
    enforcer.start();
    EXPECT_EQ(enforcer.state().value().blocked, QSet<QString>{QStringLiteral("192.168.1.30")});
    for (qint64 waited = 0; waited <= LanQuotaEnforcer::kStartupGraceMs; waited += kLanPollIntervalMs)
        tick();
    ASSERT_TRUE(waitUntil([&] { return !openExtras().contains(QStringLiteral("extra-192.168.1.30-1")); }));
    EXPECT_TRUE(openExtras().contains(QStringLiteral("extra-192.168.1.20-1")));
    enforcer.stop();
}

} // namespace
} // namespace bw
