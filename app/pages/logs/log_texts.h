#pragma once

// What the logs page computes from the kept log lines: the visible list,
// the colour of a line, a line's text form and the export's file name.

#include "models/records/log.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace bw {

// The lines whose level's member name equals every keyword and whose
// payload (lowercased) or level name contains the lowercased query, in order.
QList<Log> filterLogs(const LogsState &state);

// "#RRGGBB" of a line's payload text; empty for info (the style's own).
QString logLevelColor(LogLevel level);

// "Log(logLevel: LogLevel.info, payload: <payload>, dateTime: <dateTime>)",
// nothing escaped.
QString logTextForm(const Log &log);

// Every line's text form joined with "\n", no line end after the last.
QString joinLogLines(const QList<Log> &logs);

// "Vornell_<yyyy-MM-dd of localNow>.log".
QString logExportFileName(const QDateTime &localNow);

} // namespace bw
