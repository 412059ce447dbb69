#include "diagnostics/support_logs_uploader.h"

#include "models/records/app_log.h"
#include "platform/placeholder.h"

namespace bw {

QCoro::Task<QString> SupportLogsUploader::uploadSupportLogs(QList<Log> entries)
{
    Q_UNUSED(entries);
    placeholderReached(QStringLiteral("diagnostics.logsUpload"));
    appLog(QStringLiteral("[tools] the diagnostics upload is not attached"));
    co_return QStringLiteral("诊断上传尚未接入");
}

SupportLogsUploader &supportLogsUploader()
{
    static SupportLogsUploader unattached;
    return installedSupportLogsUploader().currentOr(unattached);
}

} // namespace bw
