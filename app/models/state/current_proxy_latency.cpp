/*
 * Decides whether newly offered dashboard inputs differ from the held ones, and hands out the
 * installed latency monitor. While the slot is empty, callers get one shared idle monitor instead.
 * That monitor reports a default latency and keeps no inputs.
 */
#include "models/state/current_proxy_latency.h"
#include "platform/placeholder.h"

namespace bw {
namespace {

class IdleLatencyMonitor final : public CurrentProxyLatencyMonitor
{
public:
    CurrentProxyLatency current() const override
    {
        placeholderReached(QStringLiteral("failover.latencyMonitor"));
        return {};
    }
    void updateInputs(const QList<Group> &, Mode, const OrderedMap<QString, QString> &) override
    {
        placeholderReached(QStringLiteral("failover.latencyMonitor"));
    }
};

// Copies of one stored map share their entries, so the same first entry in
// memory is the same map; two empty maps count as the same.
bool sameMap(const OrderedMap<QString, QString> &a, const OrderedMap<QString, QString> &b)
{
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    return &*a.begin() == &*b.begin();
}

} // namespace

void CurrentProxyLatencyMonitor::startMonitor() { placeholderReached(QStringLiteral("failover.latencyMonitor")); }

void CurrentProxyLatencyMonitor::stopMonitor() { placeholderReached(QStringLiteral("failover.latencyMonitor")); }

bool LatencyMonitorInputs::offer(bool accepting, const QList<Group> &groups, Mode mode,
                                 const OrderedMap<QString, QString> &selections)
{
    if (!accepting)
        return false;
    // m_has is tested first because fresh inputs already look like an empty list, Mode::rule and
    // an empty map. Without it, a first offer of exactly those would be refused.
    if (m_has && m_groups.isSharedWith(groups) && m_mode == mode && sameMap(m_selections, selections))
        return false;
    m_has = true;
    // The held copies keep the shared storage alive, so its address cannot return as another
    // value's.
    m_groups = groups;
    m_mode = mode;
    m_selections = selections;
    return true;
}

CurrentProxyLatencyMonitor &currentProxyLatencyMonitor()
{
    static IdleLatencyMonitor idle;
    return installedLatencyMonitor().currentOr(idle);
}

} // namespace bw
