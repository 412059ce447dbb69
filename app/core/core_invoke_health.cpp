#include "core/core_invoke_health.h"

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
    if (m_outcomes.size() >= kFailuresForDegraded) {
        const qsizetype window = qMin<qsizetype>(m_outcomes.size(), kWindow);
        int failures = 0;
        for (qsizetype i = m_outcomes.size() - window; i < m_outcomes.size(); ++i)
            failures += m_outcomes[i].ok ? 0 : 1;
        degraded = failures >= kFailuresForDegraded;
    }
    if (degraded != m_degraded) {
        m_degraded = degraded;
        emit degradedChanged(degraded);
    }
}

} // namespace bw
