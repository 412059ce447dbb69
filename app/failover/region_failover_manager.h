#pragma once

// The region failover manager: while the proxy runs, it probes through the
// core the lines the user chose in the proxy groups, under the policy the
// service sends and only for proxies the service gave a line id, and confirms
// a line that stops answering as dead. What happens to a dead line (the
// switch, the revert, the prompts) belongs to the hooks below, which the
// later parts of the failover fill.
//
// One per process; everything runs on the UI loop. Work that spans a wait
// captures the start generation and gives up when it moved or the manager
// stopped; a probe also gives up when its group's state was replaced.

#include "failover/failover_policy.h"
#include "failover/failover_routes.h"
#include "failover/line_maps.h"
#include "models/records/enums_failover.h"
#include "models/records/service_start_states.h"
#include "models/values/ordered_map.h"
#include "platform/json.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"
#include "platform/state/provider_container.h"
#include "platform/value_notifier.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace bw {

class CoreClient;
class ProviderContainer;
class Timer;
enum class AppLifecycleState;

inline constexpr const char *kFailoverUserToggleKey = "client_failover_user_toggle";
inline constexpr const char *kFailoverMinSupportedBuildKey = "client_failover_min_supported_build";

// One monitored group's line. Times are wall milliseconds since the epoch,
// except lastProbeAtMs, which is monotonic (it only measures the interval).
struct FailoverGroupState
{
    QString originalProxy;
    qint64 lineId = 0;
    QString currentTarget;
    FailoverPhase phase = FailoverPhase::healthy;
    std::optional<qint64> failedOverAtMs;
    std::optional<qint64> nextRevertProbeAtMs;
    qint64 revertSuccessCount = 0;
    qint64 revertBackoffSec = 60;
    std::optional<qint64> lastProbeAtMs;
    qint64 entryReplicaIndex = 0;
    qint64 entryDegradedCount = 0;
    std::optional<qint64> nextEntryRevertProbeAtMs;
    qint64 entryRevertSuccessCount = 0;

    static FailoverGroupState fresh(const QString &proxy, qint64 lineId);
};
using FailoverGroupStatePtr = std::shared_ptr<FailoverGroupState>;

// One probe of one round; state is compared by identity when the probe ends.
struct GroupProbeJob
{
    QString group;
    FailoverGroupStatePtr state;
    FailoverPolicy policy;
    QString target;
    qint64 lineId = 0;
};

struct ProbeOutcome
{
    bool ok = false;
    // Only when ok (and a URL answered).
    std::optional<qint64> delayMs;
    std::optional<QString> url;
    qint64 atMs = 0;
};

// The latest probe result of a group, for the current proxy's latency.
struct GroupMonitorSnapshot
{
    std::optional<qint64> lastDelayMs;
    qint64 measuredAtMs = 0;
    qint64 consecutiveFailures = 0;
    bool operator==(const GroupMonitorSnapshot &) const = default;
};
inline constexpr qint64 kMonitorFailureCap = 1073741824;

struct FailoverGroupView
{
    QString originalProxy;
    QString currentTarget;
    FailoverPhase phase = FailoverPhase::healthy;
    std::optional<qint64> failedOverAtMs;
    QList<qint64> switchTimesMs;
    qint64 entryReplicaIndex = 0;
    qint64 entryReplicaCount = 0;
    QList<qint64> entrySwitchTimesMs;
    bool operator==(const FailoverGroupView &) const = default;
};

// The groups the views show moved off their line, with the line each runs on.
FailoverRoutes failoverRoutesOf(const OrderedMap<QString, FailoverGroupView> &views);

struct FailoverEvent
{
    QString name;
    QDateTime time;
    // An object whose key order is the event's.
    Json fields = Json::object();
    bool operator==(const FailoverEvent &) const = default;
};
inline constexpr int kFailoverEventsKept = 100;

// The log line of an event: "[failover-event] <local ISO time> <name>[ k=v ...]".
// Control characters in text values are escaped, so one event is one line.
QString failoverEventLine(const QString &name, const Json &fields, qint64 wallUs);

class RegionFailoverManager;

// Thrown into a queued switch whose turn came after the manager stopped or
// started again: the switch belongs to a session that is over.
struct ChangeProxySuperseded final : std::exception
{
    const char *what() const noexcept override { return "ChangeProxySuperseded"; }
};

// What the later parts of the failover do with the manager's findings. The
// switch, the revert and the entry checks run the line switch (line_switch.h);
// every other default stands for a part not built yet and only marks itself.
class RegionFailoverHooks
{
public:
    virtual ~RegionFailoverHooks() = default;
    virtual QCoro::Task<void> failoverLine(RegionFailoverManager &manager, QString group, FailoverGroupStatePtr state,
                                           QString deadTarget, FailoverPolicy policy);
    virtual QCoro::Task<void> revertCheck(RegionFailoverManager &manager);
    virtual QCoro::Task<void> entryRevertCheck(RegionFailoverManager &manager);
    // A healthy line answered: the entry replicas' degradation check.
    virtual void entryDegradationCheck(RegionFailoverManager &manager, const QString &group,
                                       const FailoverGroupStatePtr &state, const ProbeOutcome &outcome,
                                       const FailoverPolicy &policy);
    virtual void raiseLinePrompt(RegionFailoverManager &manager, const QString &group, const QString &reason,
                                 const FailoverGroupStatePtr &state, const QString &excludeProxy);
    virtual void cacheDeadCandidate(RegionFailoverManager &manager, qint64 lineId, const QString &proxy);
    virtual void startRecommendation(RegionFailoverManager &manager);
    virtual void resetRecommendation(RegionFailoverManager &manager);
    // The watcher that turns network changes into "network_change" ticks.
    virtual void subscribeNetworkChanges(RegionFailoverManager &manager);
    virtual void cancelNetworkSubscription(RegionFailoverManager &manager);
};

// A uniform draw from 0 to bound, both included.
using JitterSource = std::function<qint64(qint64 bound)>;
JitterSource systemJitterSource();

class RegionFailoverManager final : public LineMapsHost
{
public:
    static constexpr int kBatchSize = 6;
    static constexpr qint64 kTickBudgetMs = 60000;
    static constexpr int kMaxRounds = 3;
    static constexpr qint64 kSnapshotFlushMs = 100;
    static constexpr qint64 kUserChangeDelayMs = 200;
    static constexpr qint64 kResumeWindowMs = 60000;
    static constexpr qint64 kStaleAfterMs = 24LL * 3600 * 1000;

    RegionFailoverManager(ProviderContainer &container, CoreClient &client, RegionFailoverHooks *hooks = nullptr,
                          JitterSource jitter = systemJitterSource());
    ~RegionFailoverManager() override;
    RegionFailoverManager(const RegionFailoverManager &) = delete;
    RegionFailoverManager &operator=(const RegionFailoverManager &) = delete;

    void setHooks(RegionFailoverHooks *hooks);
    void setBuildCode(qint64 buildCode) { m_buildCode = buildCode; }
    qint64 buildCode() const { return m_buildCode; }

    // --- lifecycle -------------------------------------------------------
    void start();
    void resetFailoverManagerOnLogout();
    bool isStarted() const { return m_started; }
    qint64 generation() const { return m_generation; }
    // The boot's step before start: the stored user switch (absent stays unset).
    void loadFailoverUserToggle();

    // --- activity and status ---------------------------------------------
    bool isManagerActive() override;
    QString managerInactiveReason();
    void publishManagerStatus() override;
    static bool isPolicyStale(const FailoverPolicyDocument &document);

    // --- timer and ticks --------------------------------------------------
    void armTickTimer() override;
    bool tickTimerArmed() const;
    // The period of the armed timer, in seconds; 0 when none is armed.
    qint64 armedIntervalSec() const { return m_armedIntervalSec; }
    qint64 effectiveProbeIntervalSec() const;
    qint64 effectiveProbeJitterSec() const;
    void requestTick(const QString &reason, const TickRestriction &restriction) override;
    QCoro::Task<void> runTick(QString reason, TickRestriction restriction);
    QCoro::Task<void> tickOnce(bool forced, TickRestriction restriction);
    bool tickRunning() const { return m_busy; }

    // --- probing -----------------------------------------------------------
    QCoro::Task<ProbeOutcome> probeTarget(QString proxy, FailoverPolicy policy, qint64 timeoutMs);
    QCoro::Task<void> probeOneGroup(GroupProbeJob job);
    QCoro::Task<void> reactToProbe(QString group, FailoverGroupStatePtr state, QString target, ProbeOutcome outcome,
                                   FailoverPolicy policy);
    QCoro::Task<void> verifyBurst(QString group, FailoverGroupStatePtr state, QString target, FailoverPolicy policy);
    void updateGroupMonitor(const QString &group, const ProbeOutcome &outcome);
    void flushMonitorSnapshots();

    // --- switches -------------------------------------------------------------
    // Runs action after every switch queued before it, one at a time, and
    // hands on its failure. A switch whose turn comes after a sign-out or a
    // new start throws ChangeProxySuperseded instead of running.
    QCoro::Task<void> runSerializedChange(std::function<QCoro::Task<void>()> action);
    // A restricted tick for group 3 s after a switch (unrestricted when empty).
    void scheduleGroupRecheck(const QString &group);
    // The lines' own policy (with the proxy's protocol).
    FailoverPolicy linePolicy(qint64 lineId, const QString &proxy) const;
    bool isCurrent(qint64 generation) const { return current(generation); }
    // False once the manager is destroyed; for work that outlives a wait.
    std::shared_ptr<bool> aliveToken() const { return m_alive; }
    RegionFailoverHooks &hooks();

    // --- events and views --------------------------------------------------
    void recordFailoverEvent(const QString &name, const Json &fields) override;
    void publishGroupViews() override;

    // --- inputs --------------------------------------------------------------
    void applyPolicyDocument(const FailoverPolicyDocument &document);
    void setFailoverUserToggle(bool enabled);
    std::optional<bool> userToggle() const { return m_userToggle; }
    void onUserChangedProxy(const QString &group);
    void onAppLifecycleChanged(AppLifecycleState state);
    void applySidecarMap(const LineIdMap &map) { m_lineMaps.applySidecarMap(map); }
    void applyProtocolMap(const ProtocolMap &map) { m_lineMaps.applyProtocolMap(map); }
    void applyProxyRenameMap(const ProxyRenameMap &renames) { m_lineMaps.applyProxyRenameMap(renames); }
    // The stored kill switch, global pause and minimum build laid over the
    // document (run by start, dropped when the generation moved).
    void restoreStoredPolicyFlags();

    // --- the rest of the state, for the later parts and for views ----------
    const FailoverPolicyDocument &policyDocument() const override { return m_document; }
    LineMaps &lineMaps() { return m_lineMaps; }
    const QHash<QString, FailoverGroupStatePtr> &groupStates() const { return m_states; }
    QHash<qint64, qint64> &userHolds() { return m_userHolds; }
    QHash<qint64, qint64> &capHolds() { return m_capHolds; }
    QHash<qint64, qint64> &noCandidateCooldowns() { return m_noCandidate; }
    QHash<qint64, QList<qint64>> &switchLog() { return m_switchLog; }
    QHash<qint64, QList<qint64>> &entrySwitchLog() { return m_entrySwitchLog; }
    QSet<qint64> &entryChangesInFlight() { return m_entryInFlight; }
    std::optional<qint64> runningSinceMs() const { return m_runningSinceMs; }
    std::optional<qint64> lastNetworkTickAtMs() const { return m_lastNetworkTickMs; }
    // The wall time the round under way started; none between rounds. The
    // revert's due times count from it, so that a probe due a whole number
    // of rounds later is due in that round, however late in its own round
    // the switch or the last probe came.
    std::optional<qint64> roundStartedAtMs() const { return m_roundStartedAtMs; }
    void setLastNetworkTickAtMs(std::optional<qint64> ms) { m_lastNetworkTickMs = ms; }
    ProviderContainer &container() const { return m_container; }
    CoreClient &client() const { return m_client; }

    // LineMapsHost
    void dropGroupStatesWithoutLine(const LineIdMap &lineIds) override;
    int dropGroupStatesOutside(const MonitoredSelection &selection) override;
    int noCandidateCooldownCount() const override { return int(m_noCandidate.size()); }
    void clearNoCandidateCooldowns() override { m_noCandidate.clear(); }

    // The five observables.
    ValueNotifier<OrderedMap<QString, FailoverGroupView>> groupViews;
    ValueNotifier<FailoverManagerStatus> status{initialFailoverManagerStatus()};
    ValueNotifier<std::optional<qint64>> lastNoCandidateAtMs;
    // Counts every "no_candidate" pass of the process (never reset), so each
    // one is heard even when two share a millisecond.
    ValueNotifier<qint64> noCandidatePasses{0};
    ValueNotifier<QList<FailoverEvent>> recentEvents;
    ValueNotifier<OrderedMap<QString, GroupMonitorSnapshot>> monitorSnapshots;

private:
    bool readRunning() const;
    void noteRunning(bool running);
    bool current(qint64 generation) const { return m_started && m_generation == generation; }
    QCoro::Task<void> runBatch(QList<GroupProbeJob> jobs);
    void pruneHoldsAndLogs();
    void clearTickMachinery();
    void later(qint64 ms, std::function<void()> run);
    void storeFlag(const char *key, bool value);

    ProviderContainer &m_container;
    CoreClient &m_client;
    RegionFailoverHooks *m_hooks = nullptr;
    JitterSource m_jitter;
    LineMaps m_lineMaps{*this};
    QObject m_context;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    bool m_started = false;
    qint64 m_generation = 0;
    FailoverPolicyDocument m_document = defaultFailoverPolicyDocument();
    qint64 m_buildCode = 0;
    std::optional<bool> m_userToggle;
    QHash<QString, FailoverGroupStatePtr> m_states;
    QHash<qint64, QList<qint64>> m_switchLog;
    QHash<qint64, QList<qint64>> m_entrySwitchLog;
    QSet<qint64> m_entryInFlight;
    QHash<qint64, qint64> m_userHolds;
    QHash<qint64, qint64> m_capHolds;
    QHash<qint64, qint64> m_noCandidate;
    // The last queued switch; settled when it ended. Fresh at every reset.
    OneShot<bool> m_changeTail;

    std::unique_ptr<Timer> m_tickTimer;
    qint64 m_armedIntervalSec = 0;
    bool m_busy = false;
    bool m_followUp = false;
    std::optional<QSet<QString>> m_pendingRestriction;
    bool m_pendingUnrestricted = false;
    std::optional<qint64> m_tickStartMs;     // monotonic
    std::optional<qint64> m_lastRoundStartMs; // monotonic
    std::optional<qint64> m_roundStartedAtMs;  // wall

    std::optional<qint64> m_runningSinceMs;
    std::optional<bool> m_lastRunning;
    std::optional<qint64> m_lastNetworkTickMs;

    OrderedMap<QString, GroupMonitorSnapshot> m_pendingSnapshots;
    std::unique_ptr<Timer> m_flushTimer;
    std::vector<std::unique_ptr<Timer>> m_laterTimers;
    QMetaObject::Connection m_lifecycleConnection;
    Subscription m_runningWatch;
    bool m_networkSubscribed = false;
};

// The process-wide manager; the app's composition installs its own. Without
// one, nothing is there to hand calls to.
inline Replaceable<RegionFailoverManager *> &installedRegionFailoverManager()
{
    return processWideSlot<RegionFailoverManager *>();
}

} // namespace bw
