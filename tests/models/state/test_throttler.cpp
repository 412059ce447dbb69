// The throttler on the fake clock: the first call of a burst wins, per tag;
// and the list routine that puts a separator between items.

#include "models/state/throttler.h"
#include "platform/intersperse.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

TEST(Throttler, TrailingKeepsTheFirstCallAndRunsItOnceTheDurationPassed)
{
    test::ScopedFakeClock clock;
    Throttler t;
    QStringList runs;
    EXPECT_FALSE(t.throttle(FunctionTag::logs, [&] { runs << "first"; }, false, 300));
    clock->advance(200);
    EXPECT_TRUE(t.throttle(FunctionTag::logs, [&] { runs << "second"; }, false, 300));
    // Another tag is its own.
    EXPECT_FALSE(t.throttle(FunctionTag::requests, [&] { runs << "other"; }, false, 300));
    clock->advance(99);
    EXPECT_TRUE(runs.isEmpty());
    clock->advance(1);
    EXPECT_EQ(runs, QStringList{"first"}) << "the dropped call never runs, the first keeps its time";
    EXPECT_FALSE(t.isPending(FunctionTag::logs));
    clock->advance(200);
    EXPECT_EQ(runs, (QStringList{"first", "other"}));
    // The tag is free again.
    EXPECT_FALSE(t.throttle(FunctionTag::logs, [&] { runs << "third"; }, false, 300));
    clock->advance(300);
    EXPECT_EQ(runs.last(), "third");
}

TEST(Throttler, LeadingRunsAtOnceAndDropsCallsWithinTheDuration)
{
    test::ScopedFakeClock clock;
    Throttler t;
    int runs = 0;
    EXPECT_FALSE(t.throttle(FunctionTag::renderPause, [&] { ++runs; }, true, 600));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(t.throttle(FunctionTag::renderPause, [&] { ++runs; }, true, 600));
    clock->advance(600);
    EXPECT_EQ(runs, 1) << "the leading timer only frees the tag";
    EXPECT_FALSE(t.throttle(FunctionTag::renderPause, [&] { ++runs; }, true, 600));
    EXPECT_EQ(runs, 2);
}

TEST(Throttler, CancelForgetsThePendingCall)
{
    test::ScopedFakeClock clock;
    Throttler t;
    int runs = 0;
    (void)t.throttle(FunctionTag::renderPause, [&] { ++runs; }, false, 5000);
    t.cancelThrottle(FunctionTag::renderPause);
    EXPECT_FALSE(t.isPending(FunctionTag::renderPause));
    clock->advance(10000);
    EXPECT_EQ(runs, 0);
}

TEST(IntersperseItems, PutsTheSeparatorBetweenEachTwoItems)
{
    const struct
    {
        QStringList items;
        QStringList expected;
    } cases[] = {
        {{}, {}},
        {{"a"}, {"a"}},
        {{"a", "b", "c"}, {"a", "|", "b", "|", "c"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(intersperseItems(c.items, QStringLiteral("|")), c.expected) << c.items.join(',').toStdString();
}

} // namespace
