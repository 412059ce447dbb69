#pragma once

#include "models/records/log.h"

#include <QString>

#include <functional>

namespace bw {

// The one call through which the app writes its diagnostic lines, by
// convention "[tag] message". The line "[APP] " + message goes to standard
// output and to the runtime log file (not debug and silent lines), and, once
// the app controller has attached, to the logs list. Never fails. May be
// called from a worker thread: the line then reaches the file and the list
// through the UI loop.
void appLog(const QString &message, LogLevel level = LogLevel::info);
// appLog at the warning and at the info level, for the files that log at both.
inline void warn(const QString &message) { appLog(message, LogLevel::warning); }
inline void info(const QString &message) { appLog(message, LogLevel::info); }
// A flag as log lines print it: "true" or "false".
inline QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The record appLog builds: payload "[APP] " + message, the current local time
// ("2026-01-01 08:00:00") and the level.
Log appLogRecord(const QString &message, LogLevel level = LogLevel::info);

// Where app log records go besides the file and the console. The app
// controller installs it at the end of an attach whose initialisation
// succeeded; it appends to the logs list in place, without announcing a
// change, so the entry shows at the list's next announced change. An empty
// function (the default) sends records nowhere else.
using AppLogListSink = std::function<void(const Log &)>;
void setAppLogListSink(AppLogListSink sink);

// Hands a record to the runtime log file and, when a list sink is installed,
// to the logs list.
void appendLog(const Log &record);

} // namespace bw
