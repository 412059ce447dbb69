/*
 * Gives the diagnostics a fallback answer while no owner object is installed. Most calls report a
 * named placeholder and return an empty or simple result, and the two core-integrity calls also
 * log a warning. diagnosticsNeighbours() chooses between the installed owner and one shared
 * default.
 */
#include "diagnostics/diagnostics_neighbours.h"

#include "models/records/app_log.h"
#include "platform/placeholder.h"

namespace bw {

void DiagnosticsNeighbours::openCoreTroubleScreen()
{
    placeholderReached(QStringLiteral("diagnostics.troubleScreen"));
    appLog(QStringLiteral("[core-integrity] cannot show rescue dialog: no trouble screen attached"), LogLevel::warning);
}

void DiagnosticsNeighbours::openRecoveryDownload()
{
    placeholderReached(QStringLiteral("diagnostics.recoveryDownload"));
    appLog(QStringLiteral("[core-integrity] recovery download: no download page attached"), LogLevel::warning);
}

void DiagnosticsNeighbours::openConflictGuide(const QStringList &)
{
    placeholderReached(QStringLiteral("diagnostics.conflictGuide"));
}

OrderedMap<QString, LineRouteState> DiagnosticsNeighbours::lineRouteStates()
{
    placeholderReached(QStringLiteral("diagnostics.failoverRoutes"));
    return {};
}

std::optional<qint64> DiagnosticsNeighbours::lastNoCandidateAtMs()
{
    // Reports no placeholder, because none is an ordinary answer here.
    return std::nullopt;
}

std::optional<qint64> DiagnosticsNeighbours::lineIdOf(const QString &)
{
    placeholderReached(QStringLiteral("diagnostics.lineMaps"));
    return std::nullopt;
}

QString DiagnosticsNeighbours::resolveLineSelection(const Group &group, const QList<Group> &,
                                                    const OrderedMap<QString, QString> &selectedMap)
{
    placeholderReached(QStringLiteral("diagnostics.lineMaps"));
    // Looks only at this group and its own map entry; the list of groups is not used to follow
    // nested ones.
    return currentProxyNameOfGroup(group, selectedMap.value(group.name));
}

LineRecommendationView DiagnosticsNeighbours::lineRecommendation()
{
    // The injected function wins; the placeholder is reached only while it is empty.
    if (lineRecommendationState)
        return lineRecommendationState();
    placeholderReached(QStringLiteral("failover.recommendation"));
    return {};
}

DiagnosticsNeighbours &diagnosticsNeighbours()
{
    // Static, because the returned reference has to outlive this call.
    static DiagnosticsNeighbours defaults;
    return installedDiagnosticsNeighbours().currentOr(defaults);
}

} // namespace bw
