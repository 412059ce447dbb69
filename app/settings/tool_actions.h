#pragma once

// The tools page's actions on the diagnostics and the support chat: the
// confirmed upload of the app log with its result (through the installed
// uploader), the copy of the log number, and the support chat.

#include "diagnostics/support_logs_uploader.h"
#include "models/records/log.h"
#include "platform/state/provider_container.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

// Asks first ("UploadLogsConfirmDialog"); on a confirmation, while the page
// lives, uploads the current log entries under an 8 s notice, then opens
// "LogNumberDialog" for a "LOG-" answer or shows the failure for 4 s. Once
// the page is gone, nothing more is shown.
void generateAndSendDiagnostics(ProviderContainer &container, QObject *page);
// Copies the number; the 2 s notice follows only while the dialog lives
// (null for one that is gone).
void copyLogNumber(const QString &number, QObject *dialog);

} // namespace bw
