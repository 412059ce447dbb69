/*
 * Checks that a scoped override fills a slot for its own lifetime and then puts back what it found
 * there, so that overrides can nest.
 */
#include "platform/replaceable.h"

#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace bw;

TEST(ScopedOverride, NestedOverridesEachPutBackWhatTheyFound)
{
    Replaceable<int *> slot;
    int fallback = 0;
    int outer = 1;
    int inner = 2;
    EXPECT_EQ(&slot.currentOr(fallback), &fallback);
    {
        const ScopedOverride useOuter(slot, &outer);
        {
            const ScopedOverride useInner(slot, &inner);
            EXPECT_EQ(&slot.currentOr(fallback), &inner);
        }
        EXPECT_EQ(&slot.currentOr(fallback), &outer);
        // Ended out of order, an override still restores its own predecessor.
        std::optional<ScopedOverride<int *>> cleared(std::in_place, slot, nullptr);
        EXPECT_EQ(&slot.currentOr(fallback), &fallback);
        // Runs the destructor while useOuter is still alive, so the slot goes back to &outer and
        // not to null.
        cleared.reset();
        EXPECT_EQ(slot.current(), &outer);
    }
    EXPECT_EQ(slot.current(), nullptr);
}

TEST(ScopedOverride, AHookTakenBeforeTheOverrideEndsStaysCallable)
{
    Replaceable<std::function<QString()>> hook;
    std::function<QString()> taken;
    {
        const ScopedOverride useHook(hook, [text = QStringLiteral("from the test")] { return text; });
        // The copy owns its own closure with the captured text, so emptying the slot afterwards
        // does not touch it.
        taken = hook.current();
    }
    EXPECT_FALSE(hook.current());
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken(), QStringLiteral("from the test"));
}
