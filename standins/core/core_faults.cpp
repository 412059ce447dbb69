#include "core_faults.h"

#include <QFile>
#include <QRegularExpression>

namespace bw::standin {

CoreFaults CoreFaults::parse(const QString &text)
{
    CoreFaults faults;
    static const QRegularExpression separators(QStringLiteral("[,\\n\\r]"));
    for (const QString &entry : text.split(separators, Qt::SkipEmptyParts))
        faults.add(entry.trimmed());
    return faults;
}

CoreFaults CoreFaults::fromEnvironment()
{
    CoreFaults faults = parse(qEnvironmentVariable("BRINDLEWAVE_CORE_FAULTS"));
    faults.m_controlFile = qEnvironmentVariable("BRINDLEWAVE_CORE_CONTROL");
    return faults;
}

CoreFaults CoreFaults::current() const
{
    CoreFaults merged = *this;
    if (m_controlFile.isEmpty())
        return merged;
    QFile file(m_controlFile);
    if (!file.open(QIODevice::ReadOnly))
        return merged;
    const CoreFaults fromFile = parse(QString::fromUtf8(file.readAll()));
    for (auto it = fromFile.m_atConnect.begin(); it != fromFile.m_atConnect.end(); ++it)
        merged.m_atConnect.insert(it.key(), true);
    for (auto it = fromFile.m_byAction.begin(); it != fromFile.m_byAction.end(); ++it)
        for (auto a = it.value().begin(); a != it.value().end(); ++a)
            merged.m_byAction[it.key()].insert(a.key(), a.value());
    return merged;
}

void CoreFaults::add(const QString &entry)
{
    if (entry.isEmpty() || entry.startsWith(QLatin1Char('#')))
        return;
    QString knob = entry;
    QString action;
    int ms = 0;
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    if (eq >= 0) {
        knob = entry.left(eq).trimmed();
        action = entry.mid(eq + 1).trimmed();
        const qsizetype colon = action.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            ms = action.mid(colon + 1).toInt();
            action = action.left(colon).trimmed();
        }
    }
    if (action.isEmpty())
        m_atConnect.insert(knob, true);
    else
        m_byAction[knob].insert(action, ms);
}

bool CoreFaults::onAction(const QString &knob, const QString &action) const
{
    const auto it = m_byAction.constFind(knob);
    return it != m_byAction.constEnd() && it->contains(action);
}

std::optional<int> CoreFaults::lateReplyMs(const QString &action) const
{
    const auto it = m_byAction.constFind(QStringLiteral("late-reply"));
    if (it == m_byAction.constEnd() || !it->contains(action))
        return std::nullopt;
    return it->value(action);
}

} // namespace bw::standin
