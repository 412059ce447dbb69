#pragma once

// The usage history condensed for the diagnostic upload bundle: totals,
// data-quality counters, the leading processes and one entry per local day,
// at the most detailed of five levels whose compact JSON fits a byte budget.

#include "platform/json.h"
#include "stats/usage_history.h"

#include <QList>

namespace bw {

// What every level shares, computed once per report.
struct UsageReportBasis
{
    QList<DayBucket> days;
    QList<ProcessUsage> processes;
    UpDownBytes proxy;
    UpDownBytes direct;
    UpDownBytes other;
    Json quality;
};

UsageReportBasis usageReportBasis(const UsageHistory &history);
// Level 0 (most detail) to 4 (no days listed).
Json usageReportAtLevel(const UsageReportBasis &basis, int level);
// Falls back to the summary-only form when no level fits.
Json buildUsageReport(const UsageHistory &history, qint64 budgetBytes);

} // namespace bw
