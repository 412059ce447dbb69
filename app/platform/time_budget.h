#pragma once

// A bounded step's allowance: a total and a stopwatch started when the budget
// is made. Sub-steps of one step share one budget, so together they never run
// past the total.

#include "platform/duration.h"

#include <QtGlobal>

namespace bw {

struct TimeBudget
{
    Duration total{};
    // Monotonic start, in clock() milliseconds.
    qint64 startedMs = 0;
};

// Starts the stopwatch now.
TimeBudget startTimeBudget(Duration total);
TimeBudget startTimeBudgetMs(qint64 totalMs);

// The total minus the time elapsed since the start; never below zero.
Duration remainingBudget(const TimeBudget &budget);
// The same in whole milliseconds, rounded down.
qint64 remainingBudgetMs(const TimeBudget &budget);

} // namespace bw
