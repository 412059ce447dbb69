#pragma once

#include "models/records/enums_core_link.h"
#include "models/values/record_json.h"

namespace bw {

// One log line of the core or the app.
struct Log
{
    LogLevel logLevel = LogLevel::info;
    QString payload;
    QString dateTime; // local time, "YYYY-MM-DD HH:MM:SS"
    bool operator==(const Log &) const = default;
};
BOOST_DESCRIBE_STRUCT(Log, (), (logLevel, payload, dateTime))

template <>
struct JsonRecord<Log> : JsonRecordDefaults
{
    static constexpr std::array keys{KeyOverride{"logLevel", "LogLevel"}, KeyOverride{"payload", "Payload"}};
};

// What the logs page shows.
struct LogsState
{
    QList<Log> logs;
    QList<QString> keywords;
    QString query;
    bool autoScrollToEnd = true;
    bool operator==(const LogsState &) const = default;
};
BOOST_DESCRIBE_STRUCT(LogsState, (), (logs, keywords, query, autoScrollToEnd))

} // namespace bw
