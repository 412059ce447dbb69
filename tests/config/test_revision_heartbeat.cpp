// The coordinator's heartbeat on the fake clock with scripted neighbours: its
// schedule before and after the app controller is attached, what a reply
// changes, the epoch fence of a reset, and how a reported revision or a new
// entry-IP pool reaches the refresh.

#include "config/subscription_revision_coordinator.h"

#include "platform/preferences.h"
#include "storage/storage_test_support.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace bw {
namespace {

using test::runTask;
using test::waitUntil;

// The pool the neighbours hold by default; the last test starts from another list, so this one can
// arrive there as a change.
const QStringList kHeartbeatPool{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")};

// Scripted neighbours: each call is counted or recorded, and an optional gate can hold a fetch or
// a heartbeat halfway, so a test can act while the coordinator is waiting.
class HeartbeatNeighbours final : public RevisionCoordinatorNeighbours
{
public:
    QCoro::Task<SubscriptionFetchResult> fetchSubscriptionCoalesced() override
    {
        // Counted before the gate, so a held fetch already shows in the count.
        ++fetches;
        // The fetch builds with the pool stored when it starts.
        const QStringList applied = stored;
        // The gate is copied into the coroutine's frame before the wait, because a test may clear
        // the member while the fetch is suspended on it, as the last test does straight after
        // completing the gate.
        if (fetchGate) {
            const OneShot<bool> wait = *fetchGate;
            co_await wait;
        }
        SubscriptionFetchResult r;
        r.observation = ApplyObservation::applied;
        r.appliedEntryIps = applied;
        co_return r;
    }
    QStringList currentEntryServerIps() override { return stored; }
    QCoro::Task<HeartbeatReply> sendHeartbeat() override
    {
        ++beats;
        if (beatGate) {
            const OneShot<bool> wait = *beatGate;
            co_await wait;
        }
        // Read after the gate, so a held heartbeat answers with the reply as it stands on release.
        co_return reply;
    }
    void applyHeartbeatUserFields(const Json &data) override { merged.append(data); }
    bool appControllerInitialised() const override { return attached; }

    // Code 0 is a successful reply. With its empty object it brings no status, revision or user
    // field, so the schedule test counts beats without setting off a refresh.
    HeartbeatReply reply{0, Json::object()};
    std::optional<OneShot<bool>> beatGate;
    std::optional<OneShot<bool>> fetchGate;
    bool attached = false;
    QStringList stored = kHeartbeatPool;
    int beats = 0;
    int fetches = 0;
    QList<Json> merged;
};

// Members are destroyed in reverse order, so the coordinator, declared last, goes first, while the
// clock, preferences and neighbours it works with still exist.
class RevisionHeartbeat : public ::testing::Test
{
protected:
    // Stops the heartbeat while all the fixture's members are alive, so no armed beat is left
    // over.
    void TearDown() override { coordinator.resetCoordinatorForLogout(); }

    // Moves the clock to just before offsetMs from now, then onto it; true
    // when exactly the last step brought one more heartbeat.
    bool beatsAt(qint64 offsetMs)
    {
        const int before = neighbours.beats;
        clock->advance(offsetMs - 1);
        // A beat before the last millisecond fails the check. For 10000 the clock moves 9999 with
        // no beat allowed, then 1 with exactly one expected. Returning here leaves the clock 1 ms
        // short, so later calls in the same test would be shifted.
        if (neighbours.beats != before)
            return false;
        clock->advance(1);
        return neighbours.beats == before + 1;
    }

    test::TempAppRoot root;
    test::LogCapture log;
    test::ScopedFakeClock clock;
    test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    HeartbeatNeighbours neighbours;
    ScopedOverride<RevisionCoordinatorNeighbours *> useNeighbours{installedRevisionCoordinatorNeighbours(), &neighbours};
    // Stands in for the random source, in seconds. The coordinator's function reads it at every
    // call, so a test can change it between two starts.
    qint64 draw = 0;
    SubscriptionRevisionCoordinator coordinator{[this](qint64 max) { return std::min(draw, max); }};
};

TEST_F(RevisionHeartbeat, FollowsItsScheduleBeforeAndAfterTheControllerIsAttached)
{
    // Gaps are in milliseconds from the previous beat. A draw of 0 shows the bare intervals of 10,
    // 570 and 270 s; a draw of 100 is cut to 49 or 59 and gives 10 + 49 = 59, 570 + 59 = 629 and
    // 270 + 59 = 329 s.
    struct Case
    {
        qint64 draw;
        qint64 firstMs;
        qint64 detachedGapMs;
        qint64 attachedGapMs;
    };
    // The draw is clamped to each jitter's range: 49 s for the first beat,
    // 59 s for the later ones.
    const Case cases[] = {{0, 10000, 570000, 270000}, {100, 59000, 629000, 329000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.draw);
        // Needed from the second row on: the coordinator still runs then, and a start alone would
        // keep the old schedule and ignore the new draw.
        coordinator.resetCoordinatorForLogout();
        neighbours.attached = false;
        draw = c.draw;
        coordinator.start();
        EXPECT_TRUE(beatsAt(c.firstMs));
        EXPECT_TRUE(beatsAt(c.detachedGapMs));
        neighbours.attached = true;
        // The gap armed before the attach still runs out first.
        EXPECT_TRUE(beatsAt(c.detachedGapMs));
        EXPECT_TRUE(beatsAt(c.attachedGapMs));
        EXPECT_TRUE(beatsAt(c.attachedGapMs));
    }

    // A second start keeps the schedule; a reset stops it.
    coordinator.start();
    // Exactly one beat is required, so a second timer armed by the repeated start would fail here
    // too.
    EXPECT_TRUE(beatsAt(cases[1].attachedGapMs));
    coordinator.resetCoordinatorForLogout();
    EXPECT_FALSE(coordinator.heartbeatArmed());
    const int beats = neighbours.beats;
    // An hour is longer than the longest gap in the table, 629 s, so a timer that outlived the
    // reset would show.
    clock->advance(3600000);
    EXPECT_EQ(neighbours.beats, beats);
}

TEST_F(RevisionHeartbeat, AReplyPublishesTheStatusMergesTheUserAndAdoptsOnlyAnIntegerRevision)
{
    // Written before the start, which reads it as the baseline.
    ASSERT_TRUE(prefs.setInt(QString::fromLatin1(kSubscriptionRevisionPrefKey), 7));
    coordinator.start();
    EXPECT_EQ(coordinator.storedRevision(), 7) << "the stored revision is the start's baseline";

    neighbours.reply.data = Json{{"account_status", "disabled"}, {"subscription_revision", "12"}, {"class", 2}};
    runTask(coordinator.heartbeat());
    EXPECT_EQ(coordinator.heartbeatAccountStatus().value(), QStringLiteral("disabled"));
    ASSERT_EQ(neighbours.merged.size(), 1);
    EXPECT_EQ(neighbours.merged.front()["class"], 2);
    EXPECT_EQ(neighbours.fetches, 0) << "a revision written as a text is not adopted";

    // 12 is above the baseline of 7, so the same number that was ignored as a text now starts a
    // refresh.
    neighbours.reply.data = Json{{"subscription_revision", 12}};
    runTask(coordinator.heartbeat());
    ASSERT_TRUE(waitUntil([&] { return !coordinator.refreshing(); }));
    EXPECT_EQ(neighbours.fetches, 1);
    EXPECT_EQ(coordinator.storedRevision(), 12);
    EXPECT_EQ(coordinator.heartbeatAccountStatus().value(), QStringLiteral("disabled"))
        << "a reply without a status leaves the last one";

    // A failed reply changes nothing.
    const qsizetype merges = neighbours.merged.size();
    neighbours.reply = HeartbeatReply{1005, Json{{"account_status", "active"}}};
    runTask(coordinator.heartbeat());
    EXPECT_EQ(coordinator.heartbeatAccountStatus().value(), QStringLiteral("disabled"));
    // Compared with a count taken just before the failed reply, so the check does not depend on
    // how many earlier replies were merged.
    EXPECT_EQ(neighbours.merged.size(), merges);
}

TEST_F(RevisionHeartbeat, AResetDuringAHeartbeatLeavesItsReplyUnread)
{
    coordinator.start();
    neighbours.beatGate = OneShot<bool>();
    neighbours.reply.data = Json{{"account_status", "disabled"}, {"subscription_revision", 30}};
    bool done = false;
    // The coordinator and the flag are passed as parameters, not captured: the closure is a
    // temporary that dies at the end of this statement, while the coroutine lives on, suspended at
    // the gate, and would read dangling captures.
    auto beat = [](SubscriptionRevisionCoordinator &c, bool &flag) -> QCoro::Task<> {
        co_await c.heartbeat();
        flag = true;
    }(coordinator, done);

    coordinator.resetCoordinatorForLogout();
    // Started again so that the coordinator is running when the old reply lands. A check for
    // "stopped" would let the reply through; the changed epoch is what rejects it.
    coordinator.start();
    neighbours.beatGate->complete(true);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The status held before any reply was read, whereas the dropped reply said "disabled".
    EXPECT_EQ(coordinator.heartbeatAccountStatus().value(), QStringLiteral("active"));
    EXPECT_TRUE(neighbours.merged.isEmpty());
    // Nothing was stored beforehand, so an adopted 30 would have become the baseline and shown
    // here.
    EXPECT_FALSE(coordinator.storedRevision());
}

TEST_F(RevisionHeartbeat, AReportedRevisionIsABaselineThenARefreshUnlessItIsOlderOrLate)
{
    coordinator.adoptSubscriptionRevision(5);
    EXPECT_FALSE(coordinator.storedRevision()) << "a stopped coordinator adopts nothing";

    coordinator.start();
    coordinator.adoptSubscriptionRevision(5, coordinator.epoch());
    EXPECT_EQ(coordinator.storedRevision(), 5);
    EXPECT_EQ(prefs.getInt(QString::fromLatin1(kSubscriptionRevisionPrefKey)), 5);
    EXPECT_EQ(neighbours.fetches, 0) << "the first revision seen is only the baseline";

    // Below and equal to the baseline of 5: neither starts a fetch.
    coordinator.adoptSubscriptionRevision(4);
    coordinator.adoptSubscriptionRevision(5);
    EXPECT_EQ(neighbours.fetches, 0);

    // Kept from before the reset, to play a reply that was requested in the earlier session.
    const qint64 before = coordinator.epoch();
    coordinator.resetCoordinatorForLogout();
    coordinator.start();
    coordinator.adoptSubscriptionRevision(9, before);
    EXPECT_EQ(log.count(QStringLiteral("[Coordinator] 丢弃跨会话的迟到 revision=9 (issued_epoch=%1, current=%2)")
                            .arg(before)
                            .arg(coordinator.epoch())),
              1);
    EXPECT_EQ(coordinator.storedRevision(), 5) << "the restart read the stored baseline back";
    EXPECT_EQ(neighbours.fetches, 0);

    // The same revision, 9, now with the current epoch, is accepted, so the epoch alone caused the
    // drop above.
    coordinator.adoptSubscriptionRevision(9, coordinator.epoch());
    ASSERT_TRUE(waitUntil([&] { return !coordinator.refreshing(); }));
    EXPECT_EQ(neighbours.fetches, 1);
    EXPECT_EQ(coordinator.storedRevision(), 9);
}

TEST_F(RevisionHeartbeat, APoolArrivingDuringARefreshIsPendingUntilALaterHeartbeat)
{
    // Differs from the pool that arrives later, so the held fetch reports an outdated list.
    neighbours.stored = {QStringLiteral("10.0.0.7")};
    coordinator.start();
    coordinator.adoptSubscriptionRevision(1);
    neighbours.fetchGate = OneShot<bool>();
    // The first revision was only the baseline; this higher one starts the fetch that stops at the
    // gate.
    coordinator.adoptSubscriptionRevision(2);
    ASSERT_TRUE(coordinator.refreshing());

    neighbours.stored = kHeartbeatPool;
    coordinator.onEntryIpsChanged(kHeartbeatPool);
    EXPECT_EQ(coordinator.pendingEntryIps(), kHeartbeatPool);
    neighbours.fetchGate->complete(true);
    // Cleared so that the rerun is not gated. The suspended fetch holds its own copy and still
    // finishes.
    neighbours.fetchGate.reset();
    // Both conditions are needed: the count rises as soon as the rerun starts, before it has
    // ended.
    ASSERT_TRUE(waitUntil([&] { return !coordinator.refreshing() && neighbours.fetches == 2; }));
    EXPECT_FALSE(coordinator.pendingEntryIps()) << "the rerun after the refresh took the pool";

    // Within the five minutes after a pool refresh the next pool waits.
    const QStringList next{QStringLiteral("10.0.0.9")};
    neighbours.stored = next;
    coordinator.onEntryIpsChanged(next);
    EXPECT_EQ(coordinator.pendingEntryIps(), next);
    EXPECT_EQ(neighbours.fetches, 2);

    // The heartbeat after that drains it.
    clock->advance(kEntryIpsRefreshGapMs);
    // The reply carries no revision, so the third fetch comes from the waiting pool.
    runTask(coordinator.heartbeat());
    ASSERT_TRUE(waitUntil([&] { return !coordinator.refreshing() && neighbours.fetches == 3; }));
    EXPECT_FALSE(coordinator.pendingEntryIps());
}

} // namespace
} // namespace bw
