/*
 * Exercises a fake clock that moves only when told and the real clock on the event loop, through
 * the same kind of timer handles. The fake-clock tests arm timers or sleeping coroutines, advance
 * in chosen steps and compare the firings with exact due times; a real stopwatch shows that long
 * spans cost almost no waiting. A handle owns its timer, so a test keeps it for as long as it
 * expects firings. The real-clock tests wait on the loop and use loose bounds, since real time
 * cannot be stepped.
 */
#include "platform/clock.h"
#include "platform/system_clock.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace bw;
using bw::test::FakeClock;

namespace {

// Collects "name@ms" for each firing, ms measured from the clock's start.
struct FiringLog
{
    // Held by reference, so the clock must outlive the log. It also has to stay above start, whose
    // initialiser reads it.
    FakeClock &clock;
    qint64 start = clock.monotonicMs();
    QStringList entries;

    // Builds the callback without logging anything yet; the time is read when the callback runs.
    // It captures this, so the log must stay in place and outlive the timers that use it.
    std::function<void()> note(const QString &name)
    {
        return [this, name] { entries << QStringLiteral("%1@%2").arg(name).arg(clock.monotonicMs() - start); };
    }
};

} // namespace

TEST(FakeClock, FiresDueTimersInDueOrderWithTiesInArmOrder)
{
    FakeClock clock;
    FiringLog log{clock};
    auto late = clock.singleShot(300, log.note("late"));
    auto tieA = clock.singleShot(100, log.note("tieA"));
    auto tieB = clock.singleShot(100, log.note("tieB"));
    auto early = clock.singleShot(50, log.note("early"));
    // Ticks fall at 120, 240 and 360; the next, at 480, lies beyond the 399 ms this test covers.
    auto tick = clock.periodic(120, log.note("tick"));

    // Stops 1 ms short of the two timers due at 100, so only the one at 50 may have fired.
    clock.advance(99);
    EXPECT_EQ(log.entries, QStringList({"early@50"}));
    clock.advance(300);
    EXPECT_EQ(log.entries, QStringList({"early@50", "tieA@100", "tieB@100", "tick@120", "tick@240", "late@300",
                                        "tick@360"}));
    // 99 + 300: the clock ends at the requested time, not at the last firing at 360.
    EXPECT_EQ(clock.monotonicMs() - log.start, 399);
    EXPECT_FALSE(late->isActive());
    EXPECT_TRUE(tick->isActive());
    EXPECT_EQ(clock.pendingTimers(), 1);
}

TEST(FakeClock, LongPeriodicTimerTicksWithoutRealWaiting)
{
    FakeClock clock;
    int ticks = 0;
    auto heartbeat = clock.periodic(300'000, [&] { ++ticks; });
    QElapsedTimer real;
    real.start();
    // One millisecond short of the eleventh tick at 3,300,000 ms, so exactly ten have fired.
    clock.advance(10 * 300'000 + 299'999);
    EXPECT_EQ(ticks, 10);
    clock.advance(1);
    EXPECT_EQ(ticks, 11);
    EXPECT_LT(real.elapsed(), 1000);
}

TEST(FakeClock, TimersCreatedByCallbacksWithinTheWindowFire)
{
    FakeClock clock;
    FiringLog log{clock};
    // Holds the handles made inside the callback; as locals there they would be destroyed on
    // return and their timers would stop.
    std::vector<std::unique_ptr<Timer>> keep;
    auto first = clock.singleShot(100, [&] {
        log.note("first")();
        keep.push_back(clock.singleShot(50, log.note("child")));
        // A zero delay is due at 100, the moment of the running callback, so it fires in the same
        // advance and ahead of the child at 150.
        keep.push_back(clock.singleShot(0, log.note("now")));
        // Due at 600, past the end of the window at 200, so it is the one timer left pending.
        keep.push_back(clock.singleShot(500, log.note("beyond")));
    });
    clock.advance(200);
    EXPECT_EQ(log.entries, QStringList({"first@100", "now@100", "child@150"}));
    EXPECT_EQ(clock.pendingTimers(), 1);
}

TEST(FakeClock, CancelAndDestroyStopATimerEvenFromInsideCallbacks)
{
    FakeClock clock;
    int selfDestroyingTicks = 0;
    int cancelledTicks = 0;
    std::unique_ptr<Timer> selfDestroying;
    selfDestroying = clock.periodic(10, [&] {
        ++selfDestroyingTicks;
        // Destroys the timer while its own callback is running; the clock must cope with that and
        // not arm it again.
        selfDestroying.reset();
    });
    auto cancelled = clock.periodic(10, [&] { ++cancelledTicks; });
    // At 25 ms the other timer has ticked at 10 and 20, hence the two ticks expected below.
    auto canceller = clock.singleShot(25, [&] { cancelled->cancel(); });
    auto dropped = clock.singleShot(5, [] { FAIL() << "a destroyed timer fired"; });
    dropped.reset();

    clock.advance(100);
    EXPECT_EQ(selfDestroyingTicks, 1);
    EXPECT_EQ(cancelledTicks, 2);
    EXPECT_FALSE(cancelled->isActive());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(FakeClock, WallTimeCanJumpWhileTimersFollowMonotonicTime)
{
    FakeClock clock(FakeClock::kDefaultStartMs);
    int fired = 0;
    auto timer = clock.singleShot(1000, [&] { ++fired; });
    const qint64 monotonicBefore = clock.monotonicMs();

    // Only the wall time moves; the timer armed above stays due 1000 ms of monotonic time after it
    // was armed.
    clock.setWallTime(FakeClock::kDefaultStartMs - 3'600'000); // set back an hour
    EXPECT_EQ(clock.nowMs(), FakeClock::kDefaultStartMs - 3'600'000);
    EXPECT_EQ(clock.monotonicMs(), monotonicBefore);
    clock.advance(999);
    EXPECT_EQ(fired, 0);
    clock.advance(1);
    EXPECT_EQ(fired, 1);
    // Wall time runs on from its new value, by the same 1000 ms as the monotonic time.
    EXPECT_EQ(clock.nowMs(), FakeClock::kDefaultStartMs - 3'600'000 + 1000);
    EXPECT_EQ(clock.nowUs(), clock.nowMs() * 1000);
}

TEST(FakeClock, AdvanceToNextJumpsToTheNextDueTime)
{
    FakeClock clock;
    // With nothing armed there is no next time: the jump reports false and the wait is empty
    // rather than zero.
    EXPECT_FALSE(clock.advanceToNext());
    EXPECT_EQ(clock.msUntilNext(), std::nullopt);

    FiringLog log{clock};
    auto a = clock.singleShot(40, log.note("a"));
    auto b = clock.singleShot(40, log.note("b"));
    auto c = clock.singleShot(90, log.note("c"));
    EXPECT_EQ(clock.pendingTimers(), 3);
    EXPECT_EQ(clock.msUntilNext(), 40);
    // One jump fires both timers due at 40, not just the first of them.
    EXPECT_TRUE(clock.advanceToNext());
    EXPECT_EQ(log.entries, QStringList({"a@40", "b@40"}));
    // Measured from the new time: 90 - 40.
    EXPECT_EQ(clock.msUntilNext(), 50);
    EXPECT_TRUE(clock.advanceToNext());
    EXPECT_FALSE(clock.advanceToNext());
    EXPECT_EQ(log.entries, QStringList({"a@40", "b@40", "c@90"}));
}

TEST(FakeClock, SleepsResumeInDueOrderAndOutliveNothing)
{
    test::ScopedFakeClock clock;
    QStringList order;
    // The coroutines reach order through this lambda's captures, so the lambda must outlive them;
    // name and ms are copied into each coroutine's frame.
    auto sleeper = [&](QString name, qint64 ms) -> QCoro::Task<> {
        co_await bw::clock().sleep(ms);
        order << name;
    };
    // Each call runs up to its sleep at once, so all three delays count from the same moment.
    auto slow = sleeper("slow", 5000);
    auto fast = sleeper("fast", 10);
    auto mid = sleeper("mid", 300);
    clock->advance(4999);
    EXPECT_EQ(order, QStringList({"fast", "mid"}));
    clock->advance(1);
    EXPECT_EQ(order, QStringList({"fast", "mid", "slow"}));
    EXPECT_EQ(clock->pendingTimers(), 0);

    // A timer handed out by a clock that is gone is still safe to drop.
    std::unique_ptr<Timer> orphan;
    {
        FakeClock shortLived;
        // The handle outlives its clock here and must then report itself inactive.
        orphan = shortLived.singleShot(10, [] {});
    }
    EXPECT_FALSE(orphan->isActive());
    orphan.reset();
}

TEST(FakeClock, RunTaskWithFakeClockSkipsIdleTime)
{
    test::ScopedFakeClock clock;
    const qint64 start = clock->monotonicMs();
    auto task = []() -> QCoro::Task<int> {
        co_await bw::clock().sleep(12'000);
        co_await bw::clock().sleep(300'000);
        co_return 7;
    };
    QElapsedTimer real;
    real.start();
    EXPECT_EQ(test::runTaskWithFakeClock(*clock, task()), 7);
    // The sleeps run one after the other, so the fake time passed is exactly 12,000 + 300,000.
    EXPECT_EQ(clock->monotonicMs() - start, 312'000);
    EXPECT_LT(real.elapsed(), 2000);
}

// The real clock, briefly: its timers fire on the loop, and a handle that is
// dropped, also from inside its own callback, never fires again.
TEST(SystemClock, TimersFireOnTheLoopAndStopWhenDropped)
{
    SystemClock clock;
    // The two readings are taken at slightly different moments, hence the tolerance.
    EXPECT_NEAR(static_cast<double>(clock.nowUs() / 1000), static_cast<double>(clock.nowMs()), 50.0);

    bool fired = false;
    auto once = clock.singleShot(5, [&] { fired = true; });
    EXPECT_TRUE(once->isActive());
    EXPECT_TRUE(test::waitUntil([&] { return fired; }));
    EXPECT_FALSE(once->isActive());

    int ticks = 0;
    std::unique_ptr<Timer> periodic;
    periodic = clock.periodic(2, [&] {
        // The third tick drops the timer's own handle as its last act, so nothing captured is used
        // after the reset.
        if (++ticks == 3)
            periodic.reset();
    });
    bool droppedFired = false;
    auto dropped = clock.singleShot(1, [&] { droppedFired = true; });
    dropped.reset();
    const qint64 before = clock.monotonicMs();
    EXPECT_TRUE(test::waitUntil([&] { return !periodic; }));
    // Three ticks of 2 ms take about 6 ms from arming; the lower bound leaves room for rounding
    // and for the reading taken after arming.
    EXPECT_GE(clock.monotonicMs() - before, 4);

    // Long enough for another tick or the dropped shot, had they survived.
    bool settled = false;
    // 20 ms spans ten periods of the dropped 2 ms timer, so a surviving one would have shown
    // itself.
    auto marker = clock.singleShot(20, [&] { settled = true; });
    EXPECT_TRUE(test::waitUntil([&] { return settled; }));
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(droppedFired);
}

TEST(SystemClock, SleepResumesOnTheRealClock)
{
    // Repeated calls must give the same clock, or the two readings below could not be compared.
    ASSERT_EQ(&bw::clock(), &bw::clock());
    const qint64 before = bw::clock().monotonicMs();
    test::runTask(bw::clock().sleep(15));
    // Both readings are truncated to whole milliseconds.
    EXPECT_GE(bw::clock().monotonicMs() - before, 14);
}
