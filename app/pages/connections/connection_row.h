#pragma once

// The second line of a connection's row, and what decides whether the row
// has a process icon. The first line and the process text are
// rules/connection_row_texts.h, which the detail views share.

#include "models/records/tracker_info.h"

#include <QString>

#include <optional>

namespace bw {

struct ConnectionRowOptions
{
    // The requests list leaves the totals out; the live list shows them.
    bool showTrafficTotals = false;
    // The moment the age is measured to (microseconds since the epoch); the
    // clock's now when unset.
    std::optional<qint64> nowUs;
};

// "1.2KB ↑ 34KB ↓"
QString trafficTotalsText(qint64 up, qint64 down);

// The age, the process text, the totals (when asked) and the speeds (when
// either is known, the other then counting as 0), the empty ones left out,
// joined by " · ".
QString connectionDetailText(const ConnectionRowOptions &row, const TrackerInfo &tracker);

// Whether rows show the process's icon. Programs here have no package icon
// to show, so the row never has one.
bool connectionProcessIconShown();

} // namespace bw
