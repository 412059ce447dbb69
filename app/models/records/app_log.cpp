#include "models/records/app_log.h"

#include "models/records/runtime_log_file.h"
#include "platform/placeholder.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <exception>

namespace bw {

namespace {

AppLogListSink &listSink()
{
    static AppLogListSink sink;
    return sink;
}

// A placeholder reached anywhere in the process lands in the runtime log.
const bool placeholderWriterSet = [] {
    setPlaceholderLineWriter([](const QString &line) { appLog(line, LogLevel::warning); });
    return true;
}();

} // namespace

Log appLogRecord(const QString &message, LogLevel level)
{
    Log record;
    record.payload = QStringLiteral("[APP] ") + message;
    record.dateTime = localDateTimeText();
    record.logLevel = level;
    return record;
}

void setAppLogListSink(AppLogListSink sink)
{
    listSink() = std::move(sink);
}

void appendLog(const Log &record)
{
    // The file and the logs list belong to the UI loop; a line logged from a
    // worker is handed over to it.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, [record] { appendLog(record); }, Qt::QueuedConnection);
        return;
    }
    try {
        runtimeLogFile().appendRuntimeLog(record);
        if (const auto &sink = listSink())
            sink(record);
    } catch (const std::exception &) {
        // Logging never stops the app.
    }
}

void appLog(const QString &message, LogLevel level)
{
    const Log record = appLogRecord(message, level);
    const QByteArray line = record.payload.toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    appendLog(record);
}

} // namespace bw
