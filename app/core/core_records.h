#pragma once

// Reading what the core reports: the connections list, log entries and
// traffic samples.

#include "platform/warning_gate.h"
#include "models/records/log.h"
#include "models/records/tracker_info.h"
#include "models/records/traffic.h"
#include "platform/expected.h"

#include <QHash>

namespace bw {

// The core's answer to getConnections.
struct ConnectionsSnapshot
{
    // In the order the core listed them.
    QList<TrackerInfo> connections;
    // The reply was well formed (an explicit null list included).
    bool ok = false;
    // The raw metadata "type" per connection id, where the id is text and the
    // type a non-empty text. Not part of Metadata; only this list carries it.
    QHash<QString, QString> metadataTypeById;
    bool operator==(const ConnectionsSnapshot &) const = default;
};
BOOST_DESCRIBE_STRUCT(ConnectionsSnapshot, (), (connections, ok, metadataTypeById))

// Reads a getConnections reply text. Never fails: a reply that is empty or
// not of the connections form gives ok false and logs through
// logConnectionsDegraded; one unreadable connection spoils the whole list.
ConnectionsSnapshot parseConnectionsPayload(const QString &text);
// The same for the reply as the core sent it, in UTF-8 (the core link's own
// parser has checked it is): the hot path, which the core client polls every
// second.
ConnectionsSnapshot parseConnectionsReply(QByteArrayView utf8);

// "[conn-poll] getConnections degraded: " + reason, at most once per 60 s over
// all callers; the calls in between are only counted.
void logConnectionsDegraded(const QString &reason);
// The gate behind logConnectionsDegraded (tests reset it).
WarningGate &connectionsDegradedGate();

// A log entry the core pushed: "LogLevel" absent or null is info, an unknown
// name fails; "Payload" absent or null is empty, anything but text fails. The
// entry is stamped with the time it is read, whatever "dateTime" it carries.
Expected<Log, JsonError> readCoreLog(const Json &json);
// The current local time, "YYYY-MM-DD HH:MM:SS".
QString logTimestampNow();
// An info entry of the text, stamped now.
Log logFromText(const QString &text);
// The same entry at another level.
Log copyLogWithLevel(const Log &log, LogLevel level);

// A traffic sample the core sent as text ({"up", "down"}, absent or null 0).
Expected<Traffic, JsonError> readTrafficText(const QString &text);

} // namespace bw
