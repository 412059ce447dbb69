// The refresh step of the revision coordinator on the fake clock, with the
// fetch scripted: confirmation counting and its stop, single flight, revision
// advancement, degraded pools, the epoch fence, failures and the notices.

#include "config/subscription_revision_coordinator.h"

#include "revision_coordinator_test_access.h"

#include "platform/preferences.h"
#include "storage/storage_test_support.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace bw {
namespace {

using test::runTask;
using test::waitUntil;

// Default for both the applied pool in fetched() and the neighbours' current pool. Unless a test
// changes one side, the two agree and a success leaves no pool owed.
const QStringList kPool{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")};
const QString kStopNotice = QStringLiteral("线路配置已下载，应用状态未确认；如未生效请重启应用");

// Builds a successful result. Passing nullopt for applied, instead of leaving out the argument,
// produces the degraded case, as DegradedResultsCountPerPoolFingerprintAndStop does.
SubscriptionFetchResult fetched(ApplyObservation observation, std::optional<qint64> revision = std::nullopt,
                                std::optional<QStringList> applied = kPool)
{
    SubscriptionFetchResult r;
    r.observation = observation;
    r.responseRevision = revision;
    r.appliedEntryIps = std::move(applied);
    return r;
}

// Message and detail carry the same text, so an expected log line holds whichever of the two is
// printed.
SubscriptionFetchResult failed(const QString &message)
{
    SubscriptionFetchResult r;
    r.message = message;
    r.code = -1;
    r.detail = message;
    return r;
}

// Plays the coordinator's surroundings from a script: queued results, an optional gate that holds
// a fetch open, and switches that make the fetch or the pool read throw. It also records what the
// coordinator asked for.
class ScriptedNeighbours final : public RevisionCoordinatorNeighbours
{
public:
    QCoro::Task<SubscriptionFetchResult> fetchSubscriptionCoalesced() override
    {
        // Counted before the gate, so a fetch that is still held open already shows in the total.
        ++fetches;
        if (gate) {
            // Awaits a local copy, so the awaited object lives in the coroutine frame and does not
            // depend on the optional. Copies share their completion: completing neighbours.gate
            // resumes this one.
            const OneShot<bool> wait = *gate;
            co_await wait;
        }
        if (throwFetch)
            throw std::runtime_error("fetch blew up");
        // An empty script yields a confirmed fetch with no revision and kPool applied, so a test
        // that needs only a plain success can queue nothing.
        SubscriptionFetchResult r = results.empty() ? fetched(ApplyObservation::applied) : results.front();
        if (!results.empty())
            results.pop_front();
        co_return r;
    }
    QStringList currentEntryServerIps() override
    {
        if (poolReadFails)
            throw std::runtime_error("prefs unreadable");
        return currentPool;
    }
    // Records the pool and starts no refresh, so a rerun request never adds to fetches or uses up
    // a scripted result.
    void scheduleEntryIpRerun(SubscriptionRevisionCoordinator &, const QStringList &pool) override
    {
        reruns.append(pool);
    }

    std::deque<SubscriptionFetchResult> results;
    // Empty means the fetch completes without suspending. Tests that need a refresh in progress
    // set it before starting one.
    std::optional<OneShot<bool>> gate;
    bool throwFetch = false;
    bool poolReadFails = false;
    QStringList currentPool = kPool;
    int fetches = 0;
    QList<QStringList> reruns;
};

// Both references are used after suspension, so the coordinator and the flag must outlive the
// task; callers wait for the flag before leaving their scope. An exception from the refresh would
// leave done false.
QCoro::Task<> refreshThenMark(SubscriptionRevisionCoordinator &coordinator, qint64 target,
                              std::optional<QStringList> pool, bool &done)
{
    co_await coordinator.refreshConfigRevision(target, std::move(pool), true);
    done = true;
}

class RevisionCoordinator : public ::testing::Test
{
protected:
    // Needed before any refresh, because a coordinator that is not started fetches nothing. Every
    // later reset() is followed by start() for the same reason, except where the stopped state is
    // the subject.
    void SetUp() override { RevisionCoordinatorTestAccess::start(coordinator); }

    // Drives the refresh to completion before returning, so assertions can follow directly. Tests
    // that must act in the middle of a refresh use refreshThenMark instead.
    void refresh(qint64 target, std::optional<QStringList> pool = std::nullopt, bool advance = false)
    {
        runTask(coordinator.refreshConfigRevision(target, std::move(pool), advance));
    }
    // Reads the persisted value, which can differ from the coordinator's in-memory
    // storedRevision(); nullopt means nothing was saved.
    std::optional<qint64> savedRevision() const
    {
        return prefs.getInt(QString::fromLatin1(kSubscriptionRevisionPrefKey));
    }

    // Declaration order matters from here on. Members are destroyed in reverse, so the coordinator
    // goes first, then each override before the fake it points to.
    test::TempAppRoot root;
    test::LogCapture log;
    test::ScopedFakeClock clock;
    test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ScriptedNeighbours neighbours;
    ScopedOverride<RevisionCoordinatorNeighbours *> useNeighbours{installedRevisionCoordinatorNeighbours(), &neighbours};
    SubscriptionRevisionCoordinator coordinator;
};

TEST_F(RevisionCoordinator, UnconfirmedRefreshesOfOneTargetStopAtThree)
{
    // Seeds only the in-memory value. Any write of 42 would then show up both as a change from 41
    // and as a saved preference.
    RevisionCoordinatorTestAccess::setStoredRevision(coordinator, 41);
    for (int i = 0; i < 3; ++i)
        neighbours.results.push_back(fetched(ApplyObservation::notApplied));

    refresh(42, std::nullopt, true);
    EXPECT_EQ(log.count(QStringLiteral("revision=42 未确认进内核(1/3),60s 冷却后重试")), 1);
    EXPECT_EQ(coordinator.notice().value(), QStringLiteral("线路配置已下载，但未能应用"));

    // Inside the cool-down nothing starts, for this target or a higher one.
    clock->advance(59000);
    refresh(42, std::nullopt, true);
    refresh(43, std::nullopt, true);
    EXPECT_EQ(neighbours.fetches, 1);

    // Reaches exactly 60000 ms since the first attempt, which pins the boundary: a refresh is
    // allowed at the very moment the cool-down ends.
    clock->advance(1000);
    refresh(42, std::nullopt, true);
    EXPECT_EQ(log.count(QStringLiteral("revision=42 未确认进内核(2/3)")), 1);
    clock->advance(60000);
    // Clears the previous round's text, so the stop notice checked below must have been set by the
    // third attempt.
    coordinator.notice().set(std::nullopt);
    refresh(42, std::nullopt, true);
    EXPECT_EQ(neighbours.fetches, 3);
    EXPECT_EQ(log.count(QStringLiteral("revision=42 连续 3 次「fetch 成功但未确认进内核」—— 停止自动重试")), 1);
    EXPECT_EQ(coordinator.notice().value(), kStopNotice);
    EXPECT_EQ(coordinator.storedRevision(), 41);
    EXPECT_FALSE(savedRevision());

    // The adoption gate now refuses 42 and lets a higher target through.
    const auto adoptionRefreshes = [&](qint64 reported) {
        return coordinator.unconfirmedCount() < kRevisionRetryLimit || coordinator.unconfirmedTarget() != reported;
    };
    EXPECT_FALSE(adoptionRefreshes(42));
    EXPECT_TRUE(adoptionRefreshes(43));

    // The attempt that reaches the limit starts a cool-down too, and that cool-down holds back
    // every target, not just 42.
    refresh(43, std::nullopt, true);
    EXPECT_EQ(neighbours.fetches, 3) << "still cooling down";
    clock->advance(60000);
    neighbours.results.push_back(fetched(ApplyObservation::applied));
    refresh(43, std::nullopt, true);
    EXPECT_EQ(neighbours.fetches, 4);
    EXPECT_EQ(coordinator.storedRevision(), 43);
    EXPECT_EQ(savedRevision(), 43);
    // A confirmed fetch clears the count, the target and the cool-down together, so the next
    // unconfirmed target starts from zero.
    EXPECT_EQ(coordinator.unconfirmedCount(), 0);
    EXPECT_FALSE(coordinator.unconfirmedTarget());
    EXPECT_FALSE(coordinator.coolDownUntilMs());
}

TEST_F(RevisionCoordinator, ARefreshAskedForDuringAnotherWaitsAndFetchesNothing)
{
    neighbours.gate = OneShot<bool>();
    bool firstDone = false;
    bool secondDone = false;
    // The task runs eagerly up to the closed gate, so the coordinator is already refreshing when
    // this call returns.
    auto first = refreshThenMark(coordinator, 5, std::nullopt, firstDone);
    ASSERT_TRUE(coordinator.refreshing());
    auto second = refreshThenMark(coordinator, 6, std::nullopt, secondDone);
    // Gives the second task a chance to run, so the check below shows that it is really waiting.
    QCoreApplication::processEvents();
    EXPECT_FALSE(secondDone);

    neighbours.gate->complete(true);
    ASSERT_TRUE(waitUntil([&] { return firstDone && secondDone; }));
    EXPECT_EQ(neighbours.fetches, 1);
    // Both callers asked to advance, the first to 5 and the second to 6. Storing 5 shows that the
    // waiter returned without writing its own target.
    EXPECT_EQ(coordinator.storedRevision(), 5) << "the waiter never takes the running refresh's result as its own";
    EXPECT_FALSE(coordinator.refreshing());
}

// Pins the precedence. A revision in the response is stored whatever the other flags say; without
// one, the target is stored only if the fetch was the caller's own and advance was requested.
TEST_F(RevisionCoordinator, WhichConfirmedFetchAdvancesTheStoredRevision)
{
    struct Case
    {
        const char *name;
        std::optional<qint64> responseRevision;
        bool joined;
        bool advance;
        std::optional<qint64> stored;
        // Whether the log line saying that the stored revision is not advanced is expected. It
        // also appears for a caller's own fetch made without advance.
        bool joinedLine;
    };
    // The first row asks for 12 and the response says 9: 9 is stored although the fetch was joined
    // and advance is false. The second has no response revision, so the target 12 is stored.
    const Case cases[] = {
        {"response revision wins", 9, true, false, 9, false},
        {"own fetch with advance", std::nullopt, false, true, 12, false},
        {"own fetch without advance", std::nullopt, false, false, std::nullopt, true},
        {"joined fetch", std::nullopt, true, true, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RevisionCoordinatorTestAccess::reset(coordinator);
        RevisionCoordinatorTestAccess::start(coordinator);
        (void)prefs.remove(QString::fromLatin1(kSubscriptionRevisionPrefKey));
        // Log counts accumulate over the whole test, so each row starts with an empty log.
        log.lines.clear();
        SubscriptionFetchResult r = fetched(ApplyObservation::applied, c.responseRevision);
        r.joinedInFlight = c.joined;
        neighbours.results.push_back(r);

        refresh(12, std::nullopt, c.advance);
        EXPECT_EQ(coordinator.storedRevision(), c.stored);
        EXPECT_EQ(savedRevision(), c.stored);
        EXPECT_EQ(log.count(QStringLiteral("[Coordinator] 并进了他人的刷新且响应未带 revision —— **不推进** "
                                           "storedRevision(target=12)")),
                  c.joinedLine ? 1 : 0);
        EXPECT_EQ(log.count(QStringLiteral("合并进更早的刷新(applied=9 < target=12)")), c.stored == 9 ? 1 : 0);
        EXPECT_EQ(coordinator.notice().value(), QStringLiteral("连接信息已自动更新"));
    }
}

// A success without an applied pool counts as degraded. The count belongs to a fingerprint that
// begins with the requested pool's addresses joined by commas, so another pool does not inherit
// it.
TEST_F(RevisionCoordinator, DegradedResultsCountPerPoolFingerprintAndStop)
{
    const QStringList other{QStringLiteral("10.9.9.9")};
    // Three results exhaust kPool and the fourth serves the other pool.
    for (int i = 0; i < 4; ++i)
        neighbours.results.push_back(fetched(ApplyObservation::applied, std::nullopt, std::nullopt));

    for (int i = 1; i <= 3; ++i) {
        refresh(1, kPool);
        // Also runs after the third round, so the refresh for the other pool is not held back by a
        // cool-down.
        clock->advance(60000);
    }
    const QString fingerprint = QStringLiteral("10.0.0.1,10.0.0.2|-1");
    EXPECT_EQ(log.count(QStringLiteral("transform 降级(1/3,指纹 ") + fingerprint), 1);
    EXPECT_EQ(log.count(QStringLiteral("transform 降级(2/3,指纹 ") + fingerprint), 1);
    EXPECT_EQ(log.count(QStringLiteral("transform 连续降级 3 次(指纹 ") + fingerprint + QStringLiteral(")—— 停止自动重试")),
              1);
    EXPECT_FALSE(coordinator.pendingEntryIps()) << "an exhausted pool is no longer owed";

    // A new pool starts its own count.
    refresh(1, other);
    EXPECT_EQ(coordinator.degradedCount(), 1);
    EXPECT_EQ(coordinator.degradedFingerprint(), QStringLiteral("10.9.9.9|-1"));
    EXPECT_EQ(coordinator.pendingEntryIps(), other);
    // The rerun request arrives through the event loop, not within the refresh, hence the wait.
    // The last entry is checked because earlier rounds may have recorded kPool.
    ASSERT_TRUE(waitUntil([&] { return !neighbours.reruns.isEmpty(); }));
    EXPECT_EQ(neighbours.reruns.last(), other);
}

// The held fetch would normally store 30, set a notice and reconcile the pool. Restarting the
// coordinator while it is suspended must make all of that void.
TEST_F(RevisionCoordinator, AnEpochThatMovesDuringTheFetchWritesNothing)
{
    neighbours.gate = OneShot<bool>();
    neighbours.results.push_back(fetched(ApplyObservation::applied, 30));
    bool done = false;
    auto run = refreshThenMark(coordinator, 30, kPool, done);
    // Reset and start happen while the old refresh is suspended at the gate, so it resumes in a
    // coordinator that is running again but in a newer epoch.
    RevisionCoordinatorTestAccess::reset(coordinator);
    RevisionCoordinatorTestAccess::start(coordinator);
    neighbours.gate->complete(true);
    ASSERT_TRUE(waitUntil([&] { return done; }));

    EXPECT_FALSE(coordinator.storedRevision());
    EXPECT_FALSE(savedRevision());
    EXPECT_FALSE(coordinator.notice().value());
    EXPECT_FALSE(coordinator.pendingEntryIps());
    EXPECT_FALSE(coordinator.coolDownUntilMs());
    EXPECT_FALSE(coordinator.refreshing());
    // Lets any queued rerun be delivered first; otherwise the empty list would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(neighbours.reruns.isEmpty());
}

// Three ways to fail share one outcome: a cool-down, the given pool kept as owed and a rerun
// requested. In the third, the fetch succeeds and the error comes from saving revision 8.
TEST_F(RevisionCoordinator, AFailureCoolsDownAndKeepsTheGivenPoolPending)
{
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        QString line;
    };
    const Case cases[] = {
        {"failure result", [this] { neighbours.results.push_back(failed(QStringLiteral("网络超时"))); },
         QStringLiteral("[Coordinator] refresh failed: 网络超时, cooling down (entry-ip pending 已挂回待重试)")},
        {"exception", [this] { neighbours.throwFetch = true; },
         QStringLiteral("[Coordinator] refresh error: fetch blew up\n(no stack), cooling down (entry-ip pending 已挂回待重试)")},
        {"revision persist refused",
         [this] {
             neighbours.results.push_back(fetched(ApplyObservation::applied, 8));
             prefs.refuseWritesTo({QString::fromLatin1(kSubscriptionRevisionPrefKey)});
         },
         QStringLiteral("[Coordinator] refresh error: ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RevisionCoordinatorTestAccess::reset(coordinator);
        RevisionCoordinatorTestAccess::start(coordinator);
        neighbours.throwFetch = false;
        neighbours.reruns.clear();
        prefs.refuseWritesTo({});
        log.lines.clear();
        // Must follow the clearing above, which would otherwise undo the throw flag or the write
        // refusal that this row sets.
        c.arrange();

        refresh(8, kPool, true);
        EXPECT_EQ(log.count(c.line), 1) << log.lines.join(QLatin1Char('\n')).toStdString();
        // The fake clock moves only when told to, so the deadline can be compared exactly.
        EXPECT_EQ(coordinator.coolDownUntilMs(), clock->nowMs() + kRevisionRefreshCoolDownMs);
        EXPECT_EQ(coordinator.pendingEntryIps(), kPool);
        EXPECT_FALSE(coordinator.refreshing());
        ASSERT_TRUE(waitUntil([&] { return !neighbours.reruns.isEmpty(); }));
        EXPECT_EQ(neighbours.reruns.first(), kPool);
    }

    // A pool already owed is not replaced by the one given.
    RevisionCoordinatorTestAccess::reset(coordinator);
    RevisionCoordinatorTestAccess::start(coordinator);
    RevisionCoordinatorTestAccess::setPendingEntryIps(coordinator, QStringList{QStringLiteral("10.1.1.1")});
    neighbours.results.push_back(failed(QStringLiteral("x")));
    refresh(8, kPool);
    EXPECT_EQ(coordinator.pendingEntryIps(), QStringList{QStringLiteral("10.1.1.1")});
}

TEST_F(RevisionCoordinator, NoticesAndPoolReconciliationAfterASuccess)
{
    struct Case
    {
        ApplyObservation observation;
        QString notice;
    };
    const Case cases[] = {
        {ApplyObservation::applied, QStringLiteral("连接信息已自动更新")},
        {ApplyObservation::notApplied, QStringLiteral("线路配置已下载，但未能应用")},
        {ApplyObservation::indeterminate, QStringLiteral("配置已保存，应用状态待确认")},
        {ApplyObservation::notObserved, QStringLiteral("配置已保存，应用状态待确认")},
    };
    // The reset also drops the cool-down left by the unconfirmed row, so the clock need not be
    // advanced between rows.
    for (const Case &c : cases) {
        SCOPED_TRACE(memberName(c.observation).data());
        RevisionCoordinatorTestAccess::reset(coordinator);
        RevisionCoordinatorTestAccess::start(coordinator);
        neighbours.results.push_back(fetched(c.observation));
        refresh(3, kPool);
        EXPECT_EQ(coordinator.notice().value(), c.notice);
        // Holds for unconfirmed observations too: reconciliation compares the pool in the result
        // with the current one, and both are kPool.
        EXPECT_FALSE(coordinator.pendingEntryIps()) << "the applied pool is the current one";
    }

    // The pool changed while the fetch ran: the new one is owed.
    const QStringList moved{QStringLiteral("10.5.5.5")};
    RevisionCoordinatorTestAccess::reset(coordinator);
    RevisionCoordinatorTestAccess::start(coordinator);
    // Set before the call, with the same effect as a change during the fetch: the default result
    // still reports kPool as applied, so the two differ afterwards.
    neighbours.currentPool = moved;
    refresh(3, kPool);
    EXPECT_EQ(coordinator.pendingEntryIps(), moved);

    // An unreadable pool keeps what was owed.
    RevisionCoordinatorTestAccess::reset(coordinator);
    RevisionCoordinatorTestAccess::start(coordinator);
    RevisionCoordinatorTestAccess::setPendingEntryIps(coordinator, moved);
    // The fetch itself still succeeds; only the later read of the current pool throws. The error
    // is logged, and the owed pool is neither cleared nor replaced by kPool.
    neighbours.poolReadFails = true;
    refresh(3, kPool);
    EXPECT_EQ(coordinator.pendingEntryIps(), moved);
    EXPECT_EQ(log.count(QStringLiteral("[entry-ips] 对账最新入口池失败,保留既有待补跑: prefs unreadable")), 1);
}

TEST_F(RevisionCoordinator, AStoppedCoordinatorFetchesNothing)
{
    // Undoes the start from SetUp and is not followed by another, so the refresh returns without
    // fetching and without recording the given pool as owed.
    RevisionCoordinatorTestAccess::reset(coordinator);
    refresh(7, kPool, true);
    EXPECT_EQ(neighbours.fetches, 0);
    EXPECT_FALSE(coordinator.pendingEntryIps());
}

} // namespace
} // namespace bw
