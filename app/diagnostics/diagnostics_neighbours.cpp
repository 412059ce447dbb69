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

DiagnosticsNeighbours &diagnosticsNeighbours()
{
    static DiagnosticsNeighbours defaults;
    return installedDiagnosticsNeighbours().currentOr(defaults);
}

} // namespace bw
