// The debouncer on the fake clock: one run per quiet burst, per tag.

#include "models/state/debouncer.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

// Drives the debouncer by moving a fake clock by hand, so a delay passes without real waiting and
// its edge can be hit to the millisecond. Calls are recorded through lambdas that capture locals
// by reference. A later call under the same tag replaces the arguments and restarts the wait,
// while other tags keep their own timers.
TEST(Debouncer, BurstRunsOnceWithTheLastArgumentsAfterTheLastCall)
{
    test::ScopedFakeClock clock;
    Debouncer d;
    QList<int> runs;
    auto record = [&](int value) { runs.append(value); };
    for (int i = 1; i <= 3; ++i) {
        d.call(FunctionTag::changeProxy, record, std::tuple(i));
        clock->advance(200);
    }
    EXPECT_TRUE(runs.isEmpty());
    // The last call came at 400 and the clock stands at 600, so 399 more reaches 999. The default
    // delay of 600 ends at 1000.
    clock->advance(399);
    EXPECT_TRUE(runs.isEmpty());
    clock->advance(1);
    EXPECT_EQ(runs, QList<int>{3});
    EXPECT_FALSE(d.isPending(FunctionTag::changeProxy));
    clock->advance(5000);
    EXPECT_EQ(runs, QList<int>{3});
}

TEST(Debouncer, TagsAreIndependentAndDelaysTheirOwn)
{
    test::ScopedFakeClock clock;
    Debouncer d;
    QStringList runs;
    d.call(FunctionTag::checkIp, [&] { runs << "checkIp"; }, 300);
    d.call(FunctionTag::savePreferences, [&] { runs << "save"; });
    clock->advance(250);
    // Due at 5250, well inside the later jump of 10000, so only the cancel keeps it from running.
    d.call(FunctionTag::updateDelay, [&] { runs << "delay"; }, 5000);
    clock->advance(50);
    EXPECT_EQ(runs, QStringList{"checkIp"});
    clock->advance(300);
    EXPECT_EQ(runs, (QStringList{"checkIp", "save"}));
    d.cancel(FunctionTag::updateDelay);
    clock->advance(10000);
    EXPECT_EQ(runs, (QStringList{"checkIp", "save"}));
}

TEST(Debouncer, FlushRunsThePendingActionNowAndAnActionMayCallAgain)
{
    test::ScopedFakeClock clock;
    Debouncer d;
    int runs = 0;
    // Held in a std::function so that the lambda can name itself and call again from inside its
    // own run.
    std::function<void()> action = [&] {
        if (++runs == 1)
            d.call(FunctionTag::applyProfile, action);
    };
    d.call(FunctionTag::applyProfile, action);
    d.flush(FunctionTag::applyProfile);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(d.isPending(FunctionTag::applyProfile));
    clock->advance(600);
    EXPECT_EQ(runs, 2);
    // The second run did not call again, so nothing is pending and the flush must leave the count
    // at 2.
    d.flush(FunctionTag::applyProfile);
    EXPECT_EQ(runs, 2);
}

} // namespace
