/*
 * Drives the delayed rule apply on a fake clock, with the apply hook replaced by a counter, so
 * each test decides exactly when the 400 ms delay runs out.
 */
#include "rules/user_rules/rule_apply_scheduler.h"

#include "rules/intranet_editor_actions.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

using namespace bw;

namespace {

class RuleApplySchedulerTest : public ::testing::Test
{
protected:
    // The clock and the hook are declared before the scheduler and so outlive it.
    test::ScopedFakeClock fakeClock;
    int applies = 0;
    const ScopedOverride<QuietProfileReapply> useApply{quietProfileReapplyHook(), [this] { ++applies; }};
    RuleApplyDebouncer scheduler;
};

TEST_F(RuleApplySchedulerTest, QuickChangesApplyOnceAfterTheLastOne)
{
    scheduler.scheduleRuleApply();
    fakeClock->advance(300);
    scheduler.scheduleRuleApply();
    fakeClock->advance(300);
    scheduler.scheduleRuleApply();
    EXPECT_TRUE(scheduler.isPending());
    // Now 999 ms have passed since the first change but 399 since the last, so one more
    // millisecond completes the delay.
    fakeClock->advance(399);
    EXPECT_EQ(applies, 0) << "every change restarts the delay";
    fakeClock->advance(1);
    EXPECT_EQ(applies, 1);
    EXPECT_FALSE(scheduler.isPending());
    fakeClock->advance(5000);
    EXPECT_EQ(applies, 1);
}

TEST_F(RuleApplySchedulerTest, FlushAppliesAPendingChangeAtOnceAndOnlyThen)
{
    scheduler.flush();
    EXPECT_EQ(applies, 0) << "nothing pending, nothing applied";

    scheduler.scheduleRuleApply();
    fakeClock->advance(100);
    scheduler.flush();
    EXPECT_EQ(applies, 1);
    fakeClock->advance(1000);
    EXPECT_EQ(applies, 1) << "the cancelled delay never fires";

    // A change stored after the page closed still reaches the core.
    scheduler.scheduleRuleApply();
    // A flush does not shorten the next delay: this new request waits its full 400 ms.
    fakeClock->advance(400);
    EXPECT_EQ(applies, 2);
}

} // namespace
