/*
 * Checks what a caller of withTimeout gets when the task finishes in time, too late or with an
 * error, and what becomes of a task nobody awaits any more. Time comes from a fake clock, so
 * sleeps end only when a test advances it and the limits can be checked to the millisecond. The
 * helper coroutines set a shared flag after their sleep, which tells a task that ran on from one
 * that was cut short.
 */
#include "platform/with_timeout.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace bw;

namespace {

// Sleeps ms on bw::clock(), notes that it really ran to its end, and returns value.
QCoro::Task<int> slowValue(qint64 ms, int value, std::shared_ptr<bool> ranToEnd)
{
    // The flag is set only after this returns, so a task dropped in its sleep leaves it false.
    co_await bw::clock().sleep(ms);
    *ranToEnd = true;
    co_return value;
}

QCoro::Task<> slowVoid(qint64 ms, std::shared_ptr<bool> ranToEnd)
{
    co_await bw::clock().sleep(ms);
    *ranToEnd = true;
}

} // namespace

TEST(WithTimeout, YieldsTheValueWhenInTime)
{
    test::ScopedFakeClock clock;
    struct Row
    {
        const char *name;
        qint64 workMs;
        qint64 limitMs;
        std::optional<int> expected;
    };
    const Row rows[] = {
        {"well within", 100, 1000, 42},
        {"just before the limit", 999, 1000, 42},
        {"just past the limit", 1001, 1000, std::nullopt},
        {"past the limit", 5000, 1000, std::nullopt},
        {"no time at all", 100, 0, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto ran = std::make_shared<bool>(false);
        // The rows share one clock that is never set back, so elapsed time is measured from here.
        const qint64 start = clock->monotonicMs();
        EXPECT_EQ(test::runTaskWithFakeClock(*clock, withTimeout(slowValue(row.workMs, 42, ran), row.limitMs)),
                  row.expected);
        if (!row.expected) {
            EXPECT_EQ(clock->monotonicMs() - start, std::max<qint64>(row.limitMs, 0));
            EXPECT_FALSE(*ran);
            // The clock stands at the limit now. Another workMs surely passes the task's end: with
            // 1001 of work and a limit of 1000 it reaches 2001.
            clock->advance(row.workMs);
        }
        EXPECT_TRUE(*ran) << "the task is never cut short, only no longer awaited";
        EXPECT_EQ(clock->pendingTimers(), 0);
    }
}

TEST(WithTimeout, ATaskThatAlreadyFinishedNeedsNoTime)
{
    test::ScopedFakeClock clock;
    auto ready = []() -> QCoro::Task<int> { co_return 5; };
    EXPECT_EQ(test::runTaskWithFakeClock(*clock, withTimeout(ready(), 0)), 5);
    auto readyVoid = []() -> QCoro::Task<> { co_return; };
    EXPECT_TRUE(test::runTaskWithFakeClock(*clock, withTimeout(readyVoid(), 1000)));
}

// The caller gives up and its frame is gone; the task finishes later and its
// result reaches only the late handler, if any.
TEST(WithTimeout, TheLateResultChangesNothing)
{
    test::ScopedFakeClock clock;
    auto ran = std::make_shared<bool>(false);
    std::optional<int> late;
    // Starts as -1 so that the nullopt seen later must have come from the timeout.
    std::optional<int> seen = -1;
    int callerResumed = 0;
    {
        // A coroutine lambda reads its captures from the closure object, so the closure is kept in
        // a variable that outlives the running task.
        auto caller = [&]() -> QCoro::Task<> {
            seen = co_await withTimeout(slowValue(3000, 42, ran), 1000, [&late](int v) { late = v; });
            ++callerResumed;
        };
        auto running = caller();
        clock->advance(1000);
        EXPECT_EQ(callerResumed, 1);
        EXPECT_EQ(seen, std::nullopt);
    }
    // 1000 + 2000 reaches the 3000 at which the abandoned task ends.
    clock->advance(2000);
    EXPECT_TRUE(*ran);
    EXPECT_EQ(late, 42);
    EXPECT_EQ(seen, std::nullopt);
    EXPECT_EQ(callerResumed, 1);

    // Without a handler the late value is dropped; void tasks report false.
    auto ranVoid = std::make_shared<bool>(false);
    int voidLate = 0;
    // Starts true, so that the false checked below must come from the timeout.
    bool finished = true;
    auto voidCaller = [&]() -> QCoro::Task<> {
        finished = co_await withTimeout(slowVoid(3000, ranVoid), 1000, [&] { ++voidLate; });
    };
    auto running = voidCaller();
    auto ranDropped = std::make_shared<bool>(false);
    auto dropping = withTimeout(slowValue(3000, 7, ranDropped), 1000);
    clock->advance(1000);
    EXPECT_FALSE(finished);
    clock->advance(5000);
    EXPECT_TRUE(*ranVoid);
    EXPECT_TRUE(*ranDropped);
    EXPECT_EQ(voidLate, 1);
    EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST(WithTimeout, AnErrorInTimeReachesTheCallerAndALateOneIsDropped)
{
    test::ScopedFakeClock clock;
    auto failing = [](qint64 ms) -> QCoro::Task<int> {
        co_await bw::clock().sleep(ms);
        throw std::runtime_error("broken");
    };
    auto inTime = [&]() -> QCoro::Task<std::string> {
        try {
            co_await withTimeout(failing(10), 1000);
        } catch (const std::runtime_error &e) {
            co_return e.what();
        }
        // Reached only if the error got lost; the comparison below then fails.
        co_return "no error";
    };
    EXPECT_EQ(test::runTaskWithFakeClock(*clock, inTime()), "broken");

    bool lateCalled = false;
    EXPECT_EQ(test::runTaskWithFakeClock(*clock, withTimeout(failing(2000), 1000, [&](int) { lateCalled = true; })),
              std::nullopt);
    // The clock moves from 1000 to 2000, where the task throws. The handler takes values only, so
    // it stays uncalled.
    clock->advance(1000);
    EXPECT_FALSE(lateCalled);
}
