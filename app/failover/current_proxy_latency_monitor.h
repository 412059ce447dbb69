#pragma once

// Which line the user is on, how fast it answered lately and how far that
// figure can be trusted. It measures nothing itself: the figures are the
// region failover manager's probe snapshots, so the dashboard costs no probe
// traffic. The label shows from the first inputs on, before the failover
// stack starts; after a stop nothing is taken until the next start, so a
// dashboard still on screen during a sign-out cannot bring back the old
// account's line.
//
// Also here: the watcher that turns the machine's network changes into the
// manager's "network_change" ticks.

#include "models/records/core_proxies.h"
#include "models/records/enums_core_link.h"
#include "models/state/current_proxy_latency.h"
#include "models/values/ordered_map.h"

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class RegionFailoverManager;
class Timer;

struct CurrentLineResolution
{
    // The innermost visible group the selection passed through.
    QString groupKey;
    QString label;
    // The name at the end of the chain, without a leading "_e<digits>_".
    QString proxyName;
    bool reachedHiddenGroup = false;
    bool operator==(const CurrentLineResolution &) const = default;
};

// The line the selections lead to from the first visible group (in rule mode
// not "GLOBAL"), at most four hops deep; none in direct mode, without such a
// group, or when the chain ends in an empty name. Pure.
std::optional<CurrentLineResolution> resolveCurrentLine(const QList<Group> &groups, Mode mode,
                                                        const OrderedMap<QString, QString> &selected);

class ManagerLatencyMonitor final : public CurrentProxyLatencyMonitor
{
    Q_OBJECT

public:
    static constexpr qint64 kRecomputeMs = 60000;
    static constexpr qint64 kStaleUs = 200LL * 1000 * 1000;
    static constexpr qint64 kUnknownUs = 300LL * 1000 * 1000;
    static constexpr qint64 kCheckingWindowUs = 30LL * 1000 * 1000;

    // The manager is looked up at each use; none reads as inactive.
    explicit ManagerLatencyMonitor(std::function<RegionFailoverManager *()> manager);
    ~ManagerLatencyMonitor() override;

    CurrentProxyLatency current() const override { return m_published; }
    void updateInputs(const QList<Group> &groups, Mode mode, const OrderedMap<QString, QString> &selections) override;
    void startMonitor() override;
    void stopMonitor() override;

    CurrentProxyLatency compute();
    void recompute();
    bool isStarted() const { return m_started; }
    bool isAccepting() const { return m_accepting; }

    // A failing computation in tests.
    void setComputeFaultForTest(std::function<void()> fault) { m_fault = std::move(fault); }

private:
    void publish(const CurrentProxyLatency &value);
    void listenToManager();
    void unlistenManager();

    std::function<RegionFailoverManager *()> m_manager;
    bool m_started = false;
    bool m_accepting = true;
    LatencyMonitorInputs m_inputs;
    std::optional<qint64> m_startedAtUs;
    std::optional<QString> m_lastGroupKey;
    std::optional<qint64> m_selectionChangedAtUs;
    std::unique_ptr<Timer> m_timer;
    RegionFailoverManager *m_listened = nullptr;
    int m_snapshotListener = -1;
    int m_statusListener = -1;
    int m_viewsListener = -1;
    CurrentProxyLatency m_published;
    std::function<void()> m_fault;
};

// Follows the connectivity source for the manager: a report equal to the one
// before is dropped, and of the rest at most one per 10 s is handled (the
// prompts' network quiet, then the tick).
class NetworkChangeWatcher final
{
public:
    static constexpr qint64 kMinIntervalMs = 10000;

    explicit NetworkChangeWatcher(std::function<void(const QString &reason)> enterNetworkQuiet);
    ~NetworkChangeWatcher();
    void subscribe(RegionFailoverManager &manager);
    void cancel();
    bool subscribed() const { return bool(m_connection); }
    void onKinds(const QStringList &kinds);

private:
    std::function<void(const QString &)> m_quiet;
    RegionFailoverManager *m_manager = nullptr;
    QMetaObject::Connection m_connection;
    std::optional<QStringList> m_previous;
};

} // namespace bw
