#include "platform/time_budget.h"

#include "platform/clock.h"

#include <chrono>

namespace bw {

TimeBudget startTimeBudget(Duration total)
{
    return TimeBudget{total, clock().monotonicMs()};
}

TimeBudget startTimeBudgetMs(qint64 totalMs)
{
    return startTimeBudget(std::chrono::milliseconds(totalMs));
}

Duration remainingBudget(const TimeBudget &budget)
{
    const Duration elapsed = std::chrono::milliseconds(clock().monotonicMs() - budget.startedMs);
    const Duration left = budget.total - elapsed;
    return left > Duration::zero() ? left : Duration::zero();
}

qint64 remainingBudgetMs(const TimeBudget &budget)
{
    return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(remainingBudget(budget)).count());
}

} // namespace bw
