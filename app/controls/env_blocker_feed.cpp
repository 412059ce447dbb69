#include "controls/env_blocker_feed.h"

#include "models/records/enums.h"
#include "models/state/env_blockers.h"

#include <QVariantMap>

namespace bw {

EnvBlockerFeed::EnvBlockerFeed(QObject *parent) : QObject(parent)
{
    follow();
}

// The scanner may be installed after the feed was made; every read and
// dismissal looks again which one is current.
void EnvBlockerFeed::follow()
{
    EnvBlockers *current = &envBlockers();
    if (current == m_followed)
        return;
    disconnect(m_link);
    m_followed = current;
    m_link = connect(current, &EnvBlockers::changed, this, &EnvBlockerFeed::changed);
}

QVariantList EnvBlockerFeed::blockers() const
{
    const_cast<EnvBlockerFeed *>(this)->follow();
    QVariantList out;
    for (const DiagnosticFinding &f : envBlockers().blockers()) {
        QVariantMap m;
        m.insert(QStringLiteral("id"), f.id);
        m.insert(QStringLiteral("title"), f.title);
        m.insert(QStringLiteral("detail"), f.detail);
        m.insert(QStringLiteral("suggestion"), f.suggestion.value_or(QString()));
        m.insert(QStringLiteral("actionLabel"), f.actionLabel.value_or(QString()));
        m.insert(QStringLiteral("hasAction"), bool(f.action) && f.actionLabel.has_value());
        const std::string_view severity = memberName(f.severity);
        m.insert(QStringLiteral("severity"), QString::fromLatin1(severity.data(), qsizetype(severity.size())));
        out.append(m);
    }
    return out;
}

void EnvBlockerFeed::runAction(const QString &id)
{
    follow();
    envBlockers().runAction(id);
}

void EnvBlockerFeed::dismiss(const QString &id)
{
    follow();
    envBlockers().dismiss(id);
}

} // namespace bw
