#pragma once

// The latency of the line in use as the dashboard shows it. The monitor that
// measures it lives above the pages and installs itself here; until then it
// is not running and knows no line.

#include "models/records/core_proxies.h"
#include "models/records/enums_core_link.h"
#include "models/records/enums_failover.h"
#include "models/values/ordered_map.h"
#include "platform/replaceable.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <optional>

namespace bw {

struct CurrentProxyLatency
{
    QString proxyName;
    bool onBackupLine = false;
    std::optional<qint64> delayMs;
    std::optional<QDateTime> measuredAt;
    CurrentProxyLatencyStatus freshness = CurrentProxyLatencyStatus::unknown;
    bool operator==(const CurrentProxyLatency &) const = default;
};

// What the monitor last took from the dashboard. A new offer is taken only
// while the monitor accepts inputs (from its creation until a stop, and again
// from the next start), and only when it holds nothing yet or one of the
// three is not the very value it holds (identity, not equality: the providers
// hand out shared copies, so an unchanged value costs no comparison).
class LatencyMonitorInputs
{
public:
    bool offer(bool accepting, const QList<Group> &groups, Mode mode, const OrderedMap<QString, QString> &selections);
    bool hasInputs() const { return m_has; }
    const QList<Group> &groups() const { return m_groups; }
    Mode mode() const { return m_mode; }
    const OrderedMap<QString, QString> &selections() const { return m_selections; }
    void clear() { *this = LatencyMonitorInputs(); }

private:
    bool m_has = false;
    QList<Group> m_groups;
    Mode m_mode = Mode::rule;
    OrderedMap<QString, QString> m_selections;
};

class CurrentProxyLatencyMonitor : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual CurrentProxyLatency current() const = 0;
    // The dashboard's inputs after each of its frames; see LatencyMonitorInputs.
    virtual void updateInputs(const QList<Group> &groups, Mode mode, const OrderedMap<QString, QString> &selections) = 0;
    // The failover boot starts it after sign-in; the sign-out, the expired
    // session and the local rescue stop it.
    virtual void startMonitor();
    virtual void stopMonitor();

signals:
    // After every change of current().
    void changed();
};

inline Replaceable<CurrentProxyLatencyMonitor *> &installedLatencyMonitor()
{
    return processWideSlot<CurrentProxyLatencyMonitor *>();
}
CurrentProxyLatencyMonitor &currentProxyLatencyMonitor();

} // namespace bw
