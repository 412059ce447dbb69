#pragma once

// What the diagnostics reach of the rooms after them (self-update's trouble
// screen and fresh download). app_entry installs the owners; until they are
// built each default says so through its placeholder.

#include "diagnostics/line_health.h"
#include "diagnostics/runtime_snapshot.h"
#include "models/records/core_proxies.h"
#include "models/values/ordered_map.h"
#include "platform/replaceable.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace bw {

class DiagnosticsNeighbours
{
public:
    virtual ~DiagnosticsNeighbours() = default;
    // The local-data trouble screen for a core that fails to start.
    virtual void openCoreTroubleScreen();
    // The installer download page of the latest version, in the browser.
    virtual void openRecoveryDownload();
    // The guide that walks the user through switching the named proxy apps
    // off; apps may be empty.
    virtual void openConflictGuide(const QStringList &apps);

    // --- the line health check's view of the failover ---
    // The line id of a node (the failover manager's map); none for a node
    // that is no line.
    virtual std::optional<qint64> lineIdOf(const QString &node);
    // A group's selection followed through nested groups to a known line;
    // empty when it does not resolve.
    virtual QString resolveLineSelection(const Group &group, const QList<Group> &groups,
                                         const OrderedMap<QString, QString> &selectedMap);
    // The line recommendation service's memory of failed candidates and
    // switch-aways; empty reaches the placeholder and remembers nothing.
    std::function<LineRecommendationView()> lineRecommendationState;
    LineRecommendationView lineRecommendation();

    // --- the support bundle's view of the failover ---
    // The route state of every group the failover manager tracks, in its
    // order; empty without a manager.
    virtual OrderedMap<QString, LineRouteState> lineRouteStates();
    // When the manager last found no candidate line; none before that.
    virtual std::optional<qint64> lastNoCandidateAtMs();
};

DiagnosticsNeighbours &diagnosticsNeighbours();
inline Replaceable<DiagnosticsNeighbours *> &installedDiagnosticsNeighbours()
{
    return processWideSlot<DiagnosticsNeighbours *>();
}

} // namespace bw
