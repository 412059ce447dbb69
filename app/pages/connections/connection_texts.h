#pragma once

// What the connections and requests pages compute from the core's records:
// the visible list under a search text and keywords, the rows of a
// connection's detail, and the live detail's follow of the sampler.

#include "core/core_stats_sampler.h"
#include "models/records/tracker_info.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace bw {

// The connections that pass the keywords (each one a chain entry or the
// process, compared exactly) and the query (lowercased; trimmed for every
// field but the destination IP), in their order. Without query and keywords
// the whole list.
QList<TrackerInfo> filterTrackerInfos(const TrackerInfosState &state);

// The standard date-time text of time in its own zone, cut to its first 19
// characters: "2025-03-01 08:15:30". Empty for an invalid time.
QString formatFullDateTime(const QDateTime &time);

// One row of a connection's detail: the label's message key and its value.
// Traffic rows carry their amounts instead of a text (the page formats
// bytes); the chains row carries its chips.
struct ConnectionDetailRow
{
    QString key;
    QString value;
    std::optional<qint64> amount;
    std::optional<qint64> speed;
    QList<QString> chips;
    bool operator==(const ConnectionDetailRow &) const = default;
};

// The detail's rows in their order, the conditional ones left out; upload
// and download only with showTraffic.
QList<ConnectionDetailRow> connectionDetailRows(const TrackerInfo &info, bool showTraffic);

// The record a live detail shows and whether it has gone. Once gone it stays
// gone; only a successful fetch without the connection marks it.
class ConnectionFollow
{
public:
    explicit ConnectionFollow(TrackerInfo info) : m_info(std::move(info)) {}

    // True when the record or the flag changed.
    bool trackConnection(const ConnectionSample &sample);

    const TrackerInfo &info() const { return m_info; }
    bool disconnected() const { return m_disconnected; }

private:
    TrackerInfo m_info;
    bool m_disconnected = false;
};

} // namespace bw
