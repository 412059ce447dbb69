/*
 * Parses short fault entries into two tables and answers lookups on them: faults that apply at
 * connect, and faults tied to an action, proxy or address. Entries from the environment form the
 * base; current() lays those of the control file over a copy on each call, so edits to the file
 * show at the next call. All entries pass through add, which picks the table and the way the value
 * is split.
 */
#include "core_faults.h"

#include <QFile>
#include <QRegularExpression>

namespace bw::standin {

CoreFaults CoreFaults::parse(const QString &text)
{
    CoreFaults faults;
    static const QRegularExpression separators(QStringLiteral("[,\\n\\r]"));
    // Line breaks of both kinds and commas separate entries alike, so the same parser serves the
    // variable and the file. The empty part inside a CR LF pair is skipped.
    for (const QString &entry : text.split(separators, Qt::SkipEmptyParts))
        faults.add(entry.trimmed());
    return faults;
}

CoreFaults CoreFaults::fromEnvironment()
{
    CoreFaults faults = parse(qEnvironmentVariable("BRINDLEWAVE_CORE_FAULTS"));
    // Just the path is kept here; the file is read in current(). Sets made by parse() alone have
    // no path, so a control file cannot lead on to another one.
    faults.m_controlFile = qEnvironmentVariable("BRINDLEWAVE_CORE_CONTROL");
    return faults;
}

CoreFaults CoreFaults::current() const
{
    // Starts from the environment's set each time, so a fault taken out of the file is gone at the
    // next call. The file can add faults or replace the number of an existing one, but cannot
    // remove one. An unreadable file counts as empty.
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
    // Handled before the general split at the first colon, which would cut an IPv6 address apart.
    if (eq >= 0 && entry.left(eq).trimmed() == QStringLiteral("extra-connections")) {
        addExtraConnections(entry.mid(eq + 1).trimmed());
        return;
    }
    // Proxy names may hold colons: the dead and silent knobs take the whole
    // rest, the delay knob splits at the last colon.
    if (eq >= 0) {
        const QString proxyKnob = entry.left(eq).trimmed();
        const QString value = entry.mid(eq + 1).trimmed();
        if (proxyKnob == QStringLiteral("dead-proxy") || proxyKnob == QStringLiteral("silent-proxy")) {
            // An entry without a name is dropped here; going on would file it as a fault at
            // connect.
            if (!value.isEmpty())
                m_byAction[proxyKnob].insert(value, 0);
            return;
        }
        if (proxyKnob == QStringLiteral("proxy-delay")) {
            const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
            bool ok = false;
            // "proxy-delay=a:b:50" gives the name "a:b" and 50. With no colon, nothing before it
            // or no number after it, ok stays false and the entry is ignored.
            const int delay = colon > 0 ? value.mid(colon + 1).trimmed().toInt(&ok) : 0;
            if (ok)
                m_byAction[proxyKnob].insert(value.left(colon).trimmed(), delay);
            return;
        }
    }
    if (eq >= 0) {
        knob = entry.left(eq).trimmed();
        action = entry.mid(eq + 1).trimmed();
        // "late-reply=getIsInit:3000" becomes knob late-reply, action getIsInit and 3000 ms. Text
        // that is not a number gives 0.
        const qsizetype colon = action.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            ms = action.mid(colon + 1).toInt();
            action = action.left(colon).trimmed();
        }
    }
    // The presence of an action chooses the table: "exit" acts at connect, "exit=setupConfig" on
    // that action.
    if (action.isEmpty())
        m_atConnect.insert(knob, true);
    else
        m_byAction[knob].insert(action, ms);
}

void CoreFaults::addExtraConnections(const QString &value)
{
    // An address and a count after its last colon; an IPv6 address, whose
    // own colons would mislead that, comes in brackets.
    QString address = value;
    QString count;
    if (value.startsWith(QLatin1Char('['))) {
        const qsizetype close = value.indexOf(QLatin1Char(']'));
        if (close < 0)
            return;
        // For "[fd00::5]:2" the bracket closes at index 8, so the address is the 7 characters
        // after the first and the count is "2".
        address = value.mid(1, close - 1);
        if (value.mid(close + 1).startsWith(QLatin1Char(':')))
            count = value.mid(close + 2);
    } else if (value.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        address = value.left(colon);
        count = value.mid(colon + 1);
    }
    address = address.trimmed();
    if (address.isEmpty())
        return;
    bool ok = false;
    const int n = count.trimmed().toInt(&ok);
    // A missing, unreadable, zero or negative count becomes 1. A repeated address replaces the
    // earlier count and does not add to it.
    m_byAction[QStringLiteral("extra-connections")].insert(address, ok && n > 0 ? n : 1);
}

QHash<QString, int> CoreFaults::extraConnections() const
{
    return m_byAction.value(QStringLiteral("extra-connections"));
}

CoreFaults::ProxyVerdict CoreFaults::proxyVerdict(const QString &proxy) const
{
    ProxyVerdict verdict;
    // The order sets which fault wins when a proxy is named in several: dead, then silent, then a
    // fixed delay. A proxy in none of them keeps the default, measure.
    if (onAction(QStringLiteral("dead-proxy"), proxy))
        verdict.kind = ProxyVerdict::dead;
    else if (onAction(QStringLiteral("silent-proxy"), proxy))
        verdict.kind = ProxyVerdict::silent;
    else if (onAction(QStringLiteral("proxy-delay"), proxy)) {
        verdict.kind = ProxyVerdict::fixed;
        verdict.delayMs = m_byAction.value(QStringLiteral("proxy-delay")).value(proxy);
    }
    return verdict;
}

bool CoreFaults::onAction(const QString &knob, const QString &action) const
{
    const auto it = m_byAction.constFind(knob);
    return it != m_byAction.constEnd() && it->contains(action);
}

std::optional<int> CoreFaults::lateReplyMs(const QString &action) const
{
    const auto it = m_byAction.constFind(QStringLiteral("late-reply"));
    // An action listed without a time returns 0, which differs from no value: the first means the
    // fault is set, the second that it is not.
    if (it == m_byAction.constEnd() || !it->contains(action))
        return std::nullopt;
    return it->value(action);
}

} // namespace bw::standin
