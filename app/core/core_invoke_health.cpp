/*
 * Keeps a rolling list of call outcomes, derives the degraded verdict from its newest entries
 * after each record, and formats such lists as text for diagnosis.
 */
#include "core/core_invoke_health.h"

#include <QHash>

#include <algorithm>

namespace bw {

CoreInvokeHealth &CoreInvokeHealth::instance()
{
    static CoreInvokeHealth *health = new CoreInvokeHealth();
    return *health;
}

CoreInvokeHealth::CoreInvokeHealth(QObject *parent) : QObject(parent) {}

void CoreInvokeHealth::record(const QString &name, bool ok)
{
    m_outcomes.append({name, ok});
    while (m_outcomes.size() > kKept)
        m_outcomes.removeFirst();
    bool degraded = false;
    // Below three outcomes the verdict is false; with three or four the window is the whole list.
    // For ok, fail, fail, fail, ok the link is degraded; one more ok still leaves three failures
    // among the newest five, a second leaves two and clears it.
    if (m_outcomes.size() >= kFailuresForDegraded) {
        const qsizetype window = qMin<qsizetype>(m_outcomes.size(), kWindow);
        int failures = 0;
        for (qsizetype i = m_outcomes.size() - window; i < m_outcomes.size(); ++i)
            failures += m_outcomes[i].ok ? 0 : 1;
        degraded = failures >= kFailuresForDegraded;
    }
    if (degraded != m_degraded) {
        // Stored before the signal, so a slot that asks for the verdict gets the new one.
        m_degraded = degraded;
        emit degradedChanged(degraded);
    }
}

QString invokeHealthEntryText(const QString &actionName, const QList<InvokeOutcome> &outcomes)
{
    const auto failed = std::count_if(outcomes.cbegin(), outcomes.cend(), [](const InvokeOutcome &o) { return !o.ok; });
    return actionName + QStringLiteral(": ") + QString::number(failed) + QLatin1Char('/')
           + QString::number(outcomes.size()) + QStringLiteral(" fail");
}

QString invokeHealthSummary(const QList<InvokeOutcome> &outcomes)
{
    if (outcomes.isEmpty())
        return QStringLiteral("no events");
    // QHash has no fixed order, so the names are listed separately: a ok, b failed, a failed gives
    // "a: 1/2 fail, b: 1/1 fail".
    QStringList order;
    QHash<QString, QList<InvokeOutcome>> groups;
    for (const InvokeOutcome &outcome : outcomes) {
        if (!groups.contains(outcome.actionName))
            order.append(outcome.actionName);
        groups[outcome.actionName].append(outcome);
    }
    QStringList entries;
    for (const QString &name : order)
        entries.append(invokeHealthEntryText(name, groups.value(name)));
    return entries.join(QStringLiteral(", "));
}

} // namespace bw
