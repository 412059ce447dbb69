/*
 * Builds the second line of a connection row by collecting its parts in a list and joining them at
 * the end, so a part left out leaves no stray separator.
 */
#include "pages/connections/connection_row.h"

#include "pages/dashboard/dashboard_cards.h"
#include "pages/profiles/profile_texts.h"
#include "rules/connection_row_texts.h"

#include <QStringList>

namespace bw {

QString trafficTotalsText(qint64 up, qint64 down)
{
    return formatTrafficPair(up) + QStringLiteral(" ↑ ") + formatTrafficPair(down) + QStringLiteral(" ↓");
}

QString connectionDetailText(const ConnectionRowOptions &row, const TrackerInfo &tracker)
{
    QStringList parts{row.nowUs ? formatRelativeTime(tracker.start, *row.nowUs) : formatRelativeTime(tracker.start)};
    if (const QString process = connectionProcessText(tracker); !process.isEmpty())
        parts.append(process);
    if (row.showTrafficTotals)
        parts.append(trafficTotalsText(tracker.upload, tracker.download));
    // Presence is tested, not the amount: a known speed of 0 still adds this part.
    if (tracker.uploadSpeed || tracker.downloadSpeed)
        parts.append(formatSpeed(Traffic{tracker.uploadSpeed.value_or(0), tracker.downloadSpeed.value_or(0)}));
    return parts.join(QStringLiteral(" · "));
}

bool connectionProcessIconShown()
{
    return false;
}

} // namespace bw
