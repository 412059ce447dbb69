/*
 * Turns connection records into what the pages show: a filtered list, the labelled rows of one
 * connection, and the state of one connection followed over time. Filtering lowercases the query
 * once, then a record has to pass both the keywords and the query. Detail rows are appended in
 * display order, with one helper that drops empty values. ConnectionFollow holds its own copy of
 * the record and replaces it from samples until the connection is gone.
 */
#include "pages/connections/connection_texts.h"

#include "models/values/enum_support.h"
#include "rules/connection_row_texts.h"

#include <QSet>

namespace bw {

namespace {

// Keywords narrow the list together, since each one has to be found: chains A and B with process
// curl pass the keywords A and curl, but fail A and C.
bool passesKeywords(const TrackerInfo &info, const QList<QString> &keywords)
{
    if (keywords.isEmpty())
        return true;
    QSet<QString> entries(info.chains.cbegin(), info.chains.cend());
    entries.insert(info.metadata.process);
    for (const QString &keyword : keywords)
        if (!entries.contains(keyword))
            return false;
    return true;
}

bool passesQuery(const TrackerInfo &info, const QString &trimmed, const QString &untrimmed)
{
    if (trimmed.isEmpty())
        return true;
    const Metadata &m = info.metadata;
    return m.network.toLower().contains(trimmed) || m.host.toLower().contains(trimmed) ||
           m.destinationIP.toLower().contains(untrimmed) || m.process.toLower().contains(trimmed) ||
           info.chains.join(QString()).toLower().contains(trimmed);
}

QString withPort(const QString &address, const QString &port)
{
    return port.isEmpty() ? address : address + QLatin1Char(':') + port;
}

} // namespace

QList<TrackerInfo> filterTrackerInfos(const TrackerInfosState &state)
{
    if (state.query.isEmpty() && state.keywords.isEmpty())
        return state.trackerInfos;
    const QString untrimmed = state.query.toLower();
    const QString trimmed = untrimmed.trimmed();
    QList<TrackerInfo> visible;
    for (const TrackerInfo &info : state.trackerInfos)
        if (passesKeywords(info, state.keywords) && passesQuery(info, trimmed, untrimmed))
            visible.append(info);
    return visible;
}

QString formatFullDateTime(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The creation time, network type, rule and proxy chains get a row even when empty; the other text
// rows appear only with a value.
QList<ConnectionDetailRow> connectionDetailRows(const TrackerInfo &info, bool showTraffic)
{
    const Metadata &m = info.metadata;
    QList<ConnectionDetailRow> rows;
    auto add = [&rows](const char *key, QString value) {
        ConnectionDetailRow row;
        row.key = QString::fromLatin1(key);
        row.value = std::move(value);
        rows.append(std::move(row));
    };
    auto addIf = [&add](const char *key, const QString &value) {
        if (!value.isEmpty())
            add(key, value);
    };
    add("creationTime", formatFullDateTime(info.start));
    addIf("process", connectionProcessText(info));
    add("networkType", m.network);
    // Rule DomainSuffix with payload example.com reads "DomainSuffix(example.com)"; without a
    // payload the rule stands alone.
    add("rule", info.rulePayload.isEmpty() ? info.rule
                                           : info.rule + QLatin1Char('(') + info.rulePayload + QLatin1Char(')'));
    addIf("host", m.host);
    if (!m.sourceIP.isEmpty())
        add("source", withPort(m.sourceIP, m.sourcePort));
    if (!m.destinationIP.isEmpty())
        add("destination", withPort(m.destinationIP, m.destinationPort));
    if (showTraffic) {
        ConnectionDetailRow upload{QStringLiteral("upload"), {}, info.upload, info.uploadSpeed, {}};
        ConnectionDetailRow download{QStringLiteral("download"), {}, info.download, info.downloadSpeed, {}};
        rows.append(upload);
        rows.append(download);
    }
    addIf("destinationGeoIP", m.destinationGeoIP.join(QLatin1Char(' ')));
    addIf("destinationIPASN", m.destinationIPASN);
    if (m.dnsMode)
        add("dnsMode", QString::fromLatin1(memberName(*m.dnsMode).data(), qsizetype(memberName(*m.dnsMode).size())));
    addIf("specialProxy", m.specialProxy);
    addIf("specialRules", m.specialRules);
    addIf("remoteDestination", m.remoteDestination);
    ConnectionDetailRow chains;
    chains.key = QStringLiteral("proxyChains");
    chains.chips = info.chains;
    rows.append(std::move(chains));
    return rows;
}

bool ConnectionFollow::trackConnection(const ConnectionSample &sample)
{
    // A sample without a time carries no fetch result, so it must not count as the connection's
    // absence.
    if (m_disconnected || !sample.sampledAtMs)
        return false;
    for (const TrackerInfo &info : sample.connections) {
        if (info.id != m_info.id)
            continue;
        // An identical record reports no change, which spares the caller a needless signal.
        if (info == m_info)
            return false;
        m_info = info;
        return true;
    }
    // The id was not in the sample. After a failed fetch that proves nothing, so the flag stays as
    // it is; otherwise the connection is marked gone and m_info keeps the last record seen.
    if (sample.failureCount != 0)
        return false;
    m_disconnected = true;
    return true;
}

} // namespace bw
