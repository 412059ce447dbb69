#pragma once

// The export of every kept log line to a file the user picks. The lines are
// written first to a temporary copy that only this user can read (a fresh
// private directory, the file created exclusively, never through a link),
// which goes on every way out, a failed copy included; the chosen file is
// replaced whole, as the save dialog has already asked about an existing one.

#include "models/records/log.h"
#include "platform/state/provider_container.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

// Joins every line of logsProvider on a worker, writes them to the temporary
// copy and saves it through the dialog under logExportFileName. True when a
// file was chosen; a failure is thrown.
QCoro::Task<bool> exportLogsToFile(ProviderContainer &container);

// Opens the save dialog (in the downloads directory) with fileName; when a
// path is chosen the file at tempPath is copied over it. The temporary file
// is deleted in every case. Answers the chosen path, or none when cancelled;
// a failure is thrown.
QCoro::Task<std::optional<QString>> saveCopyViaDialog(QString fileName, QString tempPath);

// The export under the page's guarded run (a failure logged and shown as a
// notice), then "Export Success" in the message dialog when a file was saved.
QCoro::Task<void> exportLogsAction(ProviderContainer &container);

} // namespace bw
