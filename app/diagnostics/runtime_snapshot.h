#pragma once

// The part of the support bundle's snapshot that says which line the user is
// on and where the failover has moved lines: the selection followed down the
// core's groups, and the route states around it. Pure, so a table of groups
// and states shows every case.

#include "models/records/core_proxies.h"
#include "models/values/ordered_map.h"
#include "platform/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace bw {

struct SelectedLineResolution
{
    // The last group passed on the way down, or the first candidate group.
    QString line;
    QString display;
    // The proxy the chain ends at, without its entry prefix.
    QString leaf;
    // The chain ended at a hidden group: the line has a fallback behind it.
    bool hasBackup = false;
    bool operator==(const SelectedLineResolution &) const = default;
};

// None in direct mode, without a visible group (GLOBAL left out in rule
// mode) or when the first one has no choice.
std::optional<SelectedLineResolution> resolveSelectedLine(const QList<Group> &groups, const QString &mode,
                                                          const OrderedMap<QString, QString> &selections);

// "_e<digits>_" off the front of an entry replica's name; others unchanged.
QString stripEntryPrefix(const QString &name);
// The flag emoji a text starts with (two regional indicators), else none.
std::optional<QString> leadingFlag(const QString &text);
bool sameLeadingFlag(const QString &a, const QString &b);

// One group's route as the failover manager publishes it.
struct LineRouteState
{
    QString selected;
    QString routed;
    // "healthy", "verifying" or "failedOver".
    QString phase;
    std::optional<qint64> lastFailoverAtMs;
    int entryIndex = 0;
    int entryReplicaCount = 0;
};

// "mode", "selected_line", "selected_leaf_proxy", "selected_has_backup".
void writeSelectedLineKeys(Json &snapshot, const std::optional<QString> &mode,
                           const std::optional<SelectedLineResolution> &resolution);
// "current_route", "routed_lines" (at most five), their count and
// truncation, "failover_tracked" and the last "no candidate" time.
void writeRoutedKeys(Json &snapshot, const std::optional<SelectedLineResolution> &resolution,
                     const OrderedMap<QString, LineRouteState> &states, std::optional<qint64> lastNoCandidateAtMs);

} // namespace bw
