#include "core/core_records.h"

#include "core/connections_reply_reader.h"

#include "models/records/app_log.h"
#include "models/records/runtime_log_file.h"

namespace bw {

namespace {

ConnectionsSnapshot degraded(const QString &reason)
{
    logConnectionsDegraded(reason);
    return {};
}

QHash<QString, QString> metadataTypes(const Json &list)
{
    QHash<QString, QString> types;
    for (const Json &element : list) {
        if (!element.is_object())
            continue;
        const auto id = element.find("id");
        const auto metadata = element.find("metadata");
        if (id == element.end() || !id->is_string() || metadata == element.end() || !metadata->is_object())
            continue;
        const auto type = metadata->find("type");
        if (type == metadata->end() || !type->is_string() || type->get_ref<const std::string &>().empty())
            continue;
        types.insert(fromStd(id->get<std::string>()), fromStd(type->get<std::string>()));
    }
    return types;
}

} // namespace

WarningGate &connectionsDegradedGate()
{
    static WarningGate gate;
    return gate;
}

void logConnectionsDegraded(const QString &reason)
{
    const auto line = connectionsDegradedGate().admit(QStringLiteral("[conn-poll] getConnections degraded: ") + reason);
    if (!line)
        return;
    try {
        appLog(*line, LogLevel::warning);
    } catch (const std::exception &) {
        // A log line is never worth a failure of the work it describes.
    }
}

namespace {

// What the fast reader leaves is read here, where every failure gets its own
// warning.
ConnectionsSnapshot parseConnectionsGenerically(const QString &text)
{
    const QString length = QString::number(text.size());
    const auto decodeFailed = [&](const char *type, std::optional<std::size_t> offset = std::nullopt) {
        QString reason = QStringLiteral("decode failed len=") + length + QStringLiteral(" type=") + QLatin1String(type);
        if (offset)
            reason += QStringLiteral(" offset=") + QString::number(*offset);
        return degraded(reason);
    };

    Json value;
    try {
        value = Json::parse(text.toStdString());
    } catch (const Json::parse_error &e) {
        return decodeFailed("JsonParseError", e.byte);
    } catch (const Json::exception &) {
        // A number beyond a double's range is an out_of_range error, not a
        // parse error.
        return decodeFailed("JsonRangeError");
    }
    if (!value.is_object())
        return decodeFailed("JsonTypeError");
    const auto connections = value.find("connections");
    if (connections == value.end())
        return degraded(QStringLiteral("payload missing connections key len=") + length);
    if (connections->is_null())
        return {{}, true, {}};
    if (!connections->is_array())
        return degraded(QStringLiteral("connections field is ") + QLatin1String(connections->type_name())
                        + QStringLiteral(" len=") + length);

    ConnectionsSnapshot snapshot;
    snapshot.metadataTypeById = metadataTypes(*connections);
    snapshot.connections.reserve(qsizetype(connections->size()));
    for (const Json &element : *connections) {
        auto info = fromJson<TrackerInfo>(element);
        if (!info)
            return decodeFailed("JsonRecordError");
        snapshot.connections.append(std::move(*info));
    }
    snapshot.ok = true;
    return snapshot;
}

} // namespace

ConnectionsSnapshot parseConnectionsPayload(const QString &text)
{
    if (text.isEmpty())
        return degraded(QStringLiteral("empty payload: core busy (single-flight shed) or not ready"));
    if (auto fast = readConnectionsReply(text.toUtf8()))
        return std::move(*fast);
    return parseConnectionsGenerically(text);
}

ConnectionsSnapshot parseConnectionsReply(QByteArrayView utf8)
{
    if (utf8.isEmpty())
        return degraded(QStringLiteral("empty payload: core busy (single-flight shed) or not ready"));
    if (auto fast = readConnectionsReply(utf8))
        return std::move(*fast);
    return parseConnectionsGenerically(QString::fromUtf8(utf8));
}

QString logTimestampNow()
{
    return localDateTimeText();
}

Expected<Log, JsonError> readCoreLog(const Json &json)
{
    if (!json.is_object())
        return unexpected(JsonError{QString(), QStringLiteral("expected an object")});
    Log log;
    JsonError err;
    const auto level = json.find("LogLevel");
    if (level != json.end() && !level->is_null() && !readJson(*level, log.logLevel, err)) {
        err.path = QStringLiteral("LogLevel");
        return unexpected(std::move(err));
    }
    const auto payload = json.find("Payload");
    if (payload != json.end() && !payload->is_null() && !readJson(*payload, log.payload, err)) {
        err.path = QStringLiteral("Payload");
        return unexpected(std::move(err));
    }
    log.dateTime = logTimestampNow();
    return log;
}

Log logFromText(const QString &text)
{
    return Log{LogLevel::info, text, logTimestampNow()};
}

Log copyLogWithLevel(const Log &log, LogLevel level)
{
    Log copy = log;
    copy.logLevel = level;
    return copy;
}

Expected<Traffic, JsonError> readTrafficText(const QString &text)
{
    return fromJsonText<Traffic>(text);
}

} // namespace bw
