#pragma once

// How the app log reaches support, for every screen that sends it (the tools
// page, the diagnosis page): the running app installs the diagnostics
// uploader (log_upload.h); until then a send answers that nothing is attached.

#include "models/records/log.h"
#include "platform/replaceable.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

// Sends the log entries for support. The log id ("LOG-…") on success, else a
// failure text; it never fails to its caller.
class SupportLogsUploader
{
public:
    virtual ~SupportLogsUploader() = default;
    virtual QCoro::Task<QString> uploadSupportLogs(QList<Log> entries);
};
inline Replaceable<SupportLogsUploader *> &installedSupportLogsUploader()
{
    return processWideSlot<SupportLogsUploader *>();
}
SupportLogsUploader &supportLogsUploader();

} // namespace bw
