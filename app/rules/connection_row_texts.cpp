#include "rules/connection_row_texts.h"

#include <QStringList>

namespace bw {

QString connectionTargetText(const TrackerInfo &tracker)
{
    const Metadata &m = tracker.metadata;
    QStringList where;
    if (!m.host.isEmpty())
        where.append(m.host);
    if (!m.destinationIP.isEmpty())
        where.append(m.destinationIP);
    return m.network + QStringLiteral("://") + where.join(QLatin1Char('/')) + QLatin1Char(':') + m.destinationPort;
}

QString connectionProcessText(const TrackerInfo &tracker)
{
    const Metadata &m = tracker.metadata;
    if (m.uid == 0)
        return m.process.trimmed();
    return (m.process + QLatin1Char('(') + QString::number(m.uid) + QLatin1Char(')')).trimmed();
}

} // namespace bw
