#pragma once

// The small inputs of the network diagnosis besides its checks: the app's
// log entries, the flag that a system-proxy write needed administrator
// rights, the item for a process list that could not be read, and why the
// configuration travels by the compatible channel.

#include "models/records/account_records.h"
#include "models/records/log.h"

#include <QList>
#include <QString>

#include <optional>

namespace bw {

class ProviderContainer;
class HandoffStore;

// At most the last 1000 entries of the logs list.
QList<Log> readCoreLogs(ProviderContainer &container);
// The settlement's "needs elevation" flag.
bool readNeedsAdminFlag(ProviderContainer &container);
// Nothing when the process list was read.
std::optional<DiagnosticFinding> processEnumerationFinding(bool enumerated);
// The route decision's reason for this core connection, or nothing when the
// sealed hand-off is usable or no reason is given.
std::optional<QString> compatModeReason(const HandoffStore &store, std::optional<qint64> connection);

} // namespace bw
