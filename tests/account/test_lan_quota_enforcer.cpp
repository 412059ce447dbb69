// The LAN sharing quota: which clients of the local network the account's
// device limit leaves out, how long a cut-off client stays out, and the scans
// that close their connections in the core, after the start-up grace and with
// a back-off for closes that fail.

#include "account/lan_quota_enforcer.h"

#include "account/auth_service.h"
#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_socket_path.h"
#include "core_session.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/peer_core.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using namespace bw;
using bw::test::CoreTestPeer;
using bw::test::FakeClock;
using bw::test::MemoryPreferences;
using bw::test::PeerCore;
using bw::test::TempAppRoot;
using bw::test::waitUntil;

constexpr auto kA = "192.168.1.10";
constexpr auto kB = "192.168.1.20";
constexpr auto kC = "192.168.1.30";

UserInfo userWith(qint64 id, qint64 limit, qint64 devices, qint64 effective = 0, qint64 lanShare = 0)
{
    UserInfo u;
    u.id = id;
    u.deviceLimit = limit;
    u.deviceCount = devices;
    u.effectiveDeviceCount = effective;
    u.lanShareTotal = lanShare;
    return u;
}

// Clients seen at start + 1 s, + 2 s ... in the order given.
LanClientList clientsSeen(const QStringList &ips, qint64 lastSeenMs = FakeClock::kDefaultStartMs)
{
    LanClientList list;
    for (qsizetype i = 0; i < ips.size(); ++i)
        list.append(LanClient{ips[i], QDateTime::fromMSecsSinceEpoch(FakeClock::kDefaultStartMs + (i + 1) * 1000),
                              QDateTime::fromMSecsSinceEpoch(lastSeenMs), 0, 0});
    return list;
}

QStringList sorted(const QSet<QString> &set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

// Everything but the core: the clock, the preferences, the client list the
// tracker would publish and the signed-in user.
class LanQuotaFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        AuthService::instance().setCurrentUser(std::nullopt);
    }
    void TearDown() override
    {
        AuthService::instance().setCurrentUser(std::nullopt);
        setAppLogListSink({});
    }

    void pin(qint64 userId, const QStringList &ips) { ASSERT_TRUE(prefs.setStringList(lanPinnedIpsKey(userId), ips)); }
    void signIn(const UserInfo &u) { AuthService::instance().setCurrentUser(u); }
    void see(const QStringList &ips) { feed.lanClients().set(clientsSeen(ips, clock.nowMs())); }
    int scanFailures() const { return int(logs.filter(QStringLiteral("[LanQuotaEnforcer] scan failed: ")).size()); }

    FakeClock clock;
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    LanClientSource feed;
    const ScopedOverride<LanClientSource *> useFeed{installedLanClientSource(), &feed};
    QStringList logs;
};

class LanQuotaEnforcerTest : public LanQuotaFixture
{
protected:
    void SetUp() override
    {
        LanQuotaFixture::SetUp();
        ASSERT_TRUE(core.connect(root.path()));
        core.peer.setHandler(ActionMethod::getConnections, [this](const CoreTestPeer::Request &, CoreTestPeer &) {
            Json items = Json::array();
            for (const auto &[id, source] : connections)
                items.push_back(Json{{"id", toStd(id)},
                                     {"upload", 0},
                                     {"download", 0},
                                     {"start", "2026-01-01T00:00:00.000Z"},
                                     {"metadata", {{"network", "tcp"}, {"sourceIP", toStd(source)}}},
                                     {"chains", Json::array({"DIRECT"})},
                                     {"rule", "Match"},
                                     {"rulePayload", ""}});
            return std::optional<Json>(Json{{"connections", items}}.dump());
        });
        core.peer.setHandler(ActionMethod::closeConnection,
                             [this](const CoreTestPeer::Request &r, CoreTestPeer &) -> std::optional<Json> {
                                 const QString id = fromStd(r.data.get<std::string>());
                                 closeRequests.append(id);
                                 if (answer == Answer::none)
                                     return std::nullopt;
                                 if (answer == Answer::refused)
                                     return Json(false);
                                 const auto it = std::find_if(connections.begin(), connections.end(),
                                                              [&id](const auto &c) { return c.first == id; });
                                 if (it == connections.end())
                                     return Json(false);
                                 connections.erase(it);
                                 return Json(true);
                             });
        enforcer.emplace(core.coreClient.get());
    }
    void TearDown() override
    {
        enforcer.reset();
        core.close();
        LanQuotaFixture::TearDown();
    }

    // One scan period; waits until the scan and the closes it began are
    // where the core's answer mode leaves them.
    void tick()
    {
        clock.advance(LanQuotaEnforcer::kScanIntervalMs);
        ASSERT_TRUE(waitUntil([&] {
            if (enforcer->isScanning() || closeRequests.size() != enforcer->closesStarted())
                return false;
            return answer != Answer::refused || scanFailures() == enforcer->closesStarted();
        }));
    }

    enum class Answer { closed, refused, none };

    TempAppRoot root;
    PeerCore core;
    QList<std::pair<QString, QString>> connections;
    QStringList closeRequests;
    Answer answer = Answer::closed;
    std::optional<LanQuotaEnforcer> enforcer;
};

TEST_F(LanQuotaEnforcerTest, LimitLeavesTheLaterSeenUnpinnedClientsOut)
{
    struct Case
    {
        const char *name;
        std::optional<UserInfo> user;
        QStringList clients;
        QStringList pinned;
        QStringList blocked;
        qint64 remaining;
        qint64 usedDevices;
        qint64 lanShared;
    };
    const QList<Case> cases = {
        {"later seen is over", userWith(1, 3, 2, 2), {kA, kB}, {}, {kB}, 1, 4, 2},
        {"pinned later one keeps its place", userWith(1, 3, 2, 2), {kA, kB}, {kB}, {kA}, 1, 4, 2},
        {"no limit", userWith(1, 0, 2, 2, 5), {kA, kB}, {}, {}, 2, 4, 5},
        {"within the limit", userWith(1, 5, 2), {kA, kB}, {}, {}, 3, 4, 2},
        {"effective count weighs more", userWith(1, 4, 1, 5), {kA, kB, kC}, {}, {kC}, 2, 5, 3},
        {"no room at all", userWith(1, 2, 3), {kA, kB}, {kA}, {kA, kB}, 0, 5, 2},
        {"no user", std::nullopt, {kA, kB}, {}, {}, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.user)
            pin(c.user->id, c.pinned);
        AuthService::instance().setCurrentUser(c.user);
        see(c.clients);
        enforcer->start();
        const LanQuotaState &state = enforcer->state().value();
        EXPECT_EQ(sorted(state.blocked), c.blocked);
        EXPECT_EQ(state.remaining, c.remaining);
        EXPECT_EQ(state.usedDevices, c.usedDevices);
        EXPECT_EQ(state.lanShared, c.lanShared);
        EXPECT_EQ(state.lanClients, c.user ? c.clients.size() : 0);
        EXPECT_EQ(enforcer->isScanScheduled(), !c.blocked.isEmpty());
        enforcer->stop();
        EXPECT_EQ(enforcer->state().value(), LanQuotaState{});
        EXPECT_FALSE(enforcer->isScanScheduled());
    }
}

TEST_F(LanQuotaEnforcerTest, ACutClientStaysOutWhileTheAccountIsOverItsLimit)
{
    signIn(userWith(1, 3, 2));
    see({kA, kB, kC});
    enforcer->start();
    ASSERT_EQ(sorted(enforcer->state().value().blocked), QStringList({kB, kC}));

    // A leaves: B would fit now, but it was cut off and the account is still over.
    see({kB, kC});
    EXPECT_EQ(sorted(enforcer->state().value().blocked), QStringList({kB, kC}));

    // Five minutes after B was last over the quota, its hold has run out.
    clock.advance(LanQuotaEnforcer::kHoldMs + 1000);
    see({kB, kC});
    EXPECT_EQ(sorted(enforcer->state().value().blocked), QStringList({kC}));

    // Back within the limit: the hold goes at once and the scans stop.
    see({kA, kC});
    ASSERT_EQ(sorted(enforcer->state().value().blocked), QStringList({kC}));
    see({kA});
    EXPECT_TRUE(enforcer->state().value().blocked.isEmpty());
    EXPECT_FALSE(enforcer->isScanScheduled());
    see({kA, kC});
    EXPECT_EQ(sorted(enforcer->state().value().blocked), QStringList({kC}));
}

TEST_F(LanQuotaEnforcerTest, AnAcknowledgedBannerReturnsOnlyAfterTheBlockEnded)
{
    signIn(userWith(1, 3, 2));
    see({kA, kB});
    enforcer->start();
    enforcer->acknowledge();
    EXPECT_TRUE(enforcer->state().value().acknowledged);

    see({kA, kB, kC});
    EXPECT_EQ(sorted(enforcer->state().value().blocked), QStringList({kB, kC}));
    EXPECT_TRUE(enforcer->state().value().acknowledged);

    see({kA});
    EXPECT_FALSE(enforcer->state().value().acknowledged);
    see({kA, kC});
    EXPECT_EQ(sorted(enforcer->state().value().blocked), QStringList({kC}));
    EXPECT_FALSE(enforcer->state().value().acknowledged);
}

TEST_F(LanQuotaEnforcerTest, PinsFollowTheSignedInAccount)
{
    pin(1, {kB});
    pin(2, {kA});
    ASSERT_TRUE(prefs.setString(lanPinnedIpsKey(3), QStringLiteral("not a list")));
    see({kA, kB});
    signIn(userWith(1, 3, 2));
    enforcer->start();
    EXPECT_EQ(enforcer->pinnedClients().value().userId, 1);
    EXPECT_EQ(sorted(enforcer->state().value().blocked), QStringList({kA}));

    signIn(userWith(2, 3, 2));
    EXPECT_EQ(enforcer->pinnedClients().value(), (LanPinnedClients{2, {kA}}));
    // A was held as the first account's extra device; its pin outweighs that.
    EXPECT_EQ(sorted(enforcer->state().value().blocked), QStringList({kB}));

    // An unreadable entry pins nothing.
    signIn(userWith(3, 3, 2));
    EXPECT_EQ(enforcer->pinnedClients().value(), (LanPinnedClients{3, {}}));
    // A pin the page sets is followed at once.
    enforcer->pinnedClients().set(LanPinnedClients{3, {kA}});
    EXPECT_EQ(sorted(enforcer->state().value().blocked), QStringList({kB}));

    enforcer->stop();
    EXPECT_EQ(enforcer->pinnedClients().value(), LanPinnedClients{});
}

TEST_F(LanQuotaEnforcerTest, ConnectionsOfABlockedClientCloseOnlyAfterTheGrace)
{
    connections = {{"a1", kA}, {"b1", kB}, {"b2", QStringLiteral(" ") + kB}};
    signIn(userWith(1, 3, 2));
    see({kA, kB});
    enforcer->start();
    ASSERT_EQ(sorted(enforcer->state().value().blocked), QStringList({kB}));

    // Published at once, but nothing is cut in the first minute.
    clock.advance(LanQuotaEnforcer::kStartupGraceMs - LanQuotaEnforcer::kScanIntervalMs);
    EXPECT_FALSE(enforcer->isScanning()) << "no scan began";
    EXPECT_TRUE(enforcer->isScanScheduled());

    tick();
    closeRequests.sort();
    EXPECT_EQ(closeRequests, QStringList({"b1", "b2"}));
    EXPECT_EQ(connections.size(), 1);

    // B leaves: nothing is blocked and the scans end.
    see({kA});
    EXPECT_FALSE(enforcer->isScanScheduled());
}

TEST_F(LanQuotaEnforcerTest, AnAddressWhoseClosesKeepFailingIsLeftAloneForAMinute)
{
    for (const Answer mode : {Answer::refused, Answer::none}) {
        SCOPED_TRACE(mode == Answer::refused ? "refused" : "no answer");
        answer = mode;
        closeRequests.clear();
        logs.clear();
        connections = {{"b1", kB}};
        signIn(userWith(1, 3, 2));
        see({kA, kB});
        enforcer.emplace(core.coreClient.get());
        enforcer->start();
        clock.advance(LanQuotaEnforcer::kStartupGraceMs - LanQuotaEnforcer::kScanIntervalMs);
        // Scans up to 81 s: every close fails, the last failures land by 77 s.
        for (int i = 0; i < 8; ++i)
            tick();
        ASSERT_GE(scanFailures(), LanQuotaEnforcer::kMaxCloseFailures);
        const qint64 afterBackOff = enforcer->closesStarted();
        // Until 111 s the address is left alone.
        for (int i = 0; i < 10; ++i)
            tick();
        EXPECT_EQ(enforcer->closesStarted(), afterBackOff);
        // Once the first failures are older than a minute, it is tried again.
        for (int i = 0; i < 6; ++i)
            tick();
        EXPECT_GT(enforcer->closesStarted(), afterBackOff);
        EXPECT_EQ(connections.size(), 1);
        enforcer->stop();
        // A hanging close of the stopped enforcer ends without a trace.
        clock.advance(LanQuotaEnforcer::kCloseTimeoutMs);
    }
}

TEST_F(LanQuotaEnforcerTest, PausedScansWaitForTheReturnToTheForeground)
{
    connections = {{"b1", kB}};
    signIn(userWith(1, 3, 2));
    see({kA, kB});
    enforcer->start();
    enforcer->pause();
    clock.advance(LanQuotaEnforcer::kStartupGraceMs + LanQuotaEnforcer::kScanIntervalMs);
    EXPECT_FALSE(enforcer->isScanScheduled());
    EXPECT_EQ(enforcer->closesStarted(), 0);
    enforcer->resume();
    tick();
    EXPECT_EQ(closeRequests, QStringList({"b1"}));
}

TEST_F(LanQuotaEnforcerTest, AScanOutlivedByStopClosesNothing)
{
    connections = {{"b1", kB}};
    signIn(userWith(1, 3, 2));
    see({kA, kB});
    enforcer->start();
    core.peer.setSilent(true);
    clock.advance(LanQuotaEnforcer::kStartupGraceMs);
    ASSERT_TRUE(enforcer->isScanning());
    ASSERT_TRUE(core.peer.waitForRequests(1));
    enforcer->stop();
    core.peer.setSilent(false);
    // The core's late answer to the fetch finds the enforcer stopped.
    const CoreTestPeer::Request fetch = core.peer.requests().constLast();
    ASSERT_EQ(fetch.method, QStringLiteral("getConnections"));
    core.peer.reply(fetch, Json(Json{{"connections", Json::array({Json{{"id", "b1"},
                                                                          {"start", "2026-01-01T00:00:00.000Z"},
                                                                          {"metadata", {{"sourceIP", kB}}},
                                                                          {"chains", Json::array()},
                                                                          {"rule", ""},
                                                                          {"rulePayload", ""}}})}}
                                         .dump()));
    EXPECT_TRUE(waitUntil([&] { return !enforcer->isScanning(); }));
    EXPECT_EQ(enforcer->closesStarted(), 0);
}

// Leaving and regaining the foreground around the enforcer's own start and
// stop: the paused flag and the one scan timer.
TEST_F(LanQuotaFixture, PauseAndResumeKeepOneTimerAndAPauseOutlivesTheStart)
{
    using Act = std::function<void(LanQuotaEnforcer &)>;
    const Act start = [](LanQuotaEnforcer &e) { e.start(); };
    const Act pause = [](LanQuotaEnforcer &e) { e.pause(); };
    const Act resume = [](LanQuotaEnforcer &e) { e.resume(); };
    const Act stop = [](LanQuotaEnforcer &e) { e.stop(); };
    struct Row
    {
        const char *name;
        bool overLimit;
        std::vector<Act> acts;
        bool paused;
        int timers;
    };
    const std::vector<Row> rows = {
        {"paused before the start stays paused through it", true, {pause, start}, true, 0},
        {"the next resume then scans", true, {pause, start, resume}, false, 1},
        {"a resume before the start changes nothing", true, {pause, resume}, true, 0},
        {"a resume with nobody blocked clears the flag only", false, {start, pause, resume}, false, 0},
        {"a second resume while the timer runs", true, {start, pause, resume, resume}, false, 1},
        {"a second pause in a row", true, {start, pause, pause}, true, 0},
        {"a stop clears the flag", true, {start, pause, stop}, false, 0},
        {"so does a stop of an enforcer never started", true, {pause, stop}, false, 0},
    };
    signIn(userWith(1, 3, 2));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        see(row.overLimit ? QStringList{kA, kB} : QStringList{kA});
        const int elsewhere = clock.pendingTimers();
        LanQuotaEnforcer enforcer;
        for (const Act &act : row.acts)
            act(enforcer);
        EXPECT_EQ(enforcer.isPaused(), row.paused);
        EXPECT_EQ(enforcer.isScanScheduled(), row.timers > 0);
        EXPECT_EQ(clock.pendingTimers() - elsewhere, row.timers);
        enforcer.stop();
    }
}

// The keep box's pins: published at once and stored sorted under the user.
class LanPinTest : public LanQuotaFixture
{
protected:
    std::optional<QStringList> stored(qint64 userId) const { return prefs.getStringList(lanPinnedIpsKey(userId)); }

    LanQuotaEnforcer enforcer;
};

TEST_F(LanPinTest, PinsArePublishedAndStoredSortedUnderTheUsersKey)
{
    signIn(userWith(5, 3, 0));
    enforcer.setLanIpPinned(kC, true);
    enforcer.setLanIpPinned(kA, true);
    enforcer.setLanIpPinned(kA, true);
    EXPECT_EQ(enforcer.pinnedClients().value(), (LanPinnedClients{5, {kA, kC}}));
    EXPECT_EQ(stored(5), QStringList({kA, kC}));

    prefs.clearWriteLog();
    enforcer.setLanIpPinned(kB, false);
    EXPECT_EQ(prefs.writtenKeys(), QStringList{lanPinnedIpsKey(5)}) << "the unchanged list is stored";
    EXPECT_EQ(stored(5), QStringList({kA, kC}));
    enforcer.setLanIpPinned(kA, false);
    EXPECT_EQ(stored(5), QStringList{kC});
    EXPECT_EQ(enforcer.pinnedClients().value(), (LanPinnedClients{5, {kC}}));
}

TEST_F(LanPinTest, TheStoredListIsInTextOrder)
{
    signIn(userWith(5, 3, 0));
    enforcer.setLanIpPinned(QStringLiteral("192.168.1.3"), true);
    enforcer.setLanIpPinned(QStringLiteral("192.168.1.12"), true);
    EXPECT_EQ(stored(5), QStringList({QStringLiteral("192.168.1.12"), QStringLiteral("192.168.1.3")}));
}

TEST_F(LanPinTest, WithoutAUserNothingChanges)
{
    enforcer.setLanIpPinned(kA, true);
    signIn(userWith(0, 3, 0));
    enforcer.setLanIpPinned(kA, true);
    EXPECT_EQ(enforcer.pinnedClients().value(), LanPinnedClients{});
    EXPECT_EQ(prefs.writeCount(), 0);
}

TEST_F(LanPinTest, ARefusedWriteIsLoggedAndThePinStaysForTheRun)
{
    signIn(userWith(5, 3, 0));
    prefs.refuseWrites(true);
    enforcer.setLanIpPinned(kA, true);
    EXPECT_EQ(enforcer.pinnedClients().value(), (LanPinnedClients{5, {kA}}));
    EXPECT_EQ(stored(5), std::nullopt);
    EXPECT_EQ(logs.filter(QStringLiteral("[secure-storage] saveLanPinnedIps persist failed: ")).size(), 1);
}

// The stand-in core program's own session, run on the test's loop: LAN
// clients exist as extra connections it lists, and closes end them.
class LanQuotaWithStandInCoreTest : public LanQuotaFixture
{
protected:
    void SetUp() override
    {
        LanQuotaFixture::SetUp();
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        standin::SessionOptions options;
        options.socketPath = ipc->link().socketPath();
        options.faults = standin::CoreFaults::parse(
            QStringLiteral("extra-connections=%1:1,extra-connections=%2:2").arg(kA, kB));
        session = std::make_unique<standin::CoreSession>(options);
        ASSERT_TRUE(session->start());
        ASSERT_TRUE(waitUntil([&] { return ipc->link().isConnected(); }));
        enforcer.emplace(client.get());
    }
    void TearDown() override
    {
        enforcer.reset();
        session.reset();
        client.reset();
        ipc.reset();
        LanQuotaFixture::TearDown();
    }

    QStringList listedSources()
    {
        const ConnectionsSnapshot snapshot = bw::test::runTask(client->getConnections());
        QStringList sources;
        for (const TrackerInfo &t : snapshot.connections)
            sources.append(t.metadata.sourceIP);
        sources.sort();
        return sources;
    }

    TempAppRoot root;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<standin::CoreSession> session;
    std::optional<LanQuotaEnforcer> enforcer;
};

TEST_F(LanQuotaWithStandInCoreTest, TheBlockedDevicesConnectionsCloseAfterTheGrace)
{
    ASSERT_EQ(listedSources(), QStringList({kA, kB, kB}));
    signIn(userWith(1, 3, 2));
    see({kA, kB});
    enforcer->start();
    clock.advance(LanQuotaEnforcer::kStartupGraceMs - LanQuotaEnforcer::kScanIntervalMs);
    EXPECT_EQ(listedSources(), QStringList({kA, kB, kB}));

    clock.advance(LanQuotaEnforcer::kScanIntervalMs);
    EXPECT_TRUE(waitUntil([&] { return listedSources() == QStringList({kA}); }));
    EXPECT_EQ(scanFailures(), 0);
}

} // namespace
