/*
 * Works out which line the selections lead to and publishes its latency from the failover
 * manager's snapshots. New inputs, three manager listeners and a periodic timer lead to
 * recompute(), which runs compute() and hands a changed value to publish(); that stores it and
 * then emits changed(). Before startMonitor() a value carries the label and backup flag but no
 * latency, and stopMonitor() clears the inputs and refuses new ones. NetworkChangeWatcher stands
 * apart from this: it passes connectivity reports to the manager as ticks, limited by a minimum
 * interval.
 */
#include "failover/current_proxy_latency_monitor.h"

#include "failover/region_failover_manager.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/network_connectivity.h"

#include <QRegularExpression>

#include <algorithm>

namespace bw {

namespace {

// Also ends a cycle: two groups that choose each other would otherwise keep the walk in
// resolveCurrentLine going for ever.
constexpr int kMaxHops = 4;

// The pointer leads into the caller's list and holds as long as that list is neither changed nor
// destroyed.
const Group *findGroup(const QList<Group> &groups, const QString &name)
{
    const auto it = std::find_if(groups.cbegin(), groups.cend(), [&](const Group &g) { return g.name == name; });
    return it == groups.cend() ? nullptr : &*it;
}

// A nested group's own choice: the core's for self-choosing groups, the
// user's (else the core's) for the rest.
QString hopChoice(const Group &group, const OrderedMap<QString, QString> &selected)
{
    const QString now = group.now.value_or(QString());
    // A stored selection for a self-choosing group is passed over, even if there is one.
    if (isAutoSelectGroupType(group.type))
        return now;
    const QString chosen = selected.value(group.name);
    return chosen.isEmpty() ? now : chosen;
}

bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// The leading flag (two regional indicators) of a name, or nothing.
std::optional<std::u32string> leadingFlag(const QString &text)
{
    // Regional indicators lie outside the range of a single UTF-16 unit, so a flag takes four
    // QChars but two UTF-32 codes. Comparing codes keeps surrogate pairs out of the test.
    const std::u32string codes = text.toStdU32String();
    if (codes.size() < 2 || !isRegionalIndicator(codes[0]) || !isRegionalIndicator(codes[1]))
        return std::nullopt;
    return codes.substr(0, 2);
}

QString withoutEntryPrefix(const QString &name)
{
    // Compiled once and reused. "_e12_Tokyo" becomes "Tokyo"; a bare "_e12_" becomes empty, which
    // resolveCurrentLine then rejects.
    static const QRegularExpression prefix(QStringLiteral("^_e\\d+_"));
    QString out = name;
    out.remove(prefix);
    return out;
}

CurrentProxyLatency emptyLatency() { return {}; }

QString modeName(Mode mode)
{
    switch (mode) {
    case Mode::rule:
        return QStringLiteral("rule");
    case Mode::global:
        return QStringLiteral("global");
    case Mode::direct:
        return QStringLiteral("direct");
    }
    return QStringLiteral("rule");
}

} // namespace

// Suppose the top group leads to the group "Streaming", whose choice is the line "_e1_Tokyo". The
// first hop sets groupKey to "Streaming", the second finds no group named "_e1_Tokyo" and stops,
// and the label is "Streaming · Tokyo". If both names began with the same flag, the label would be
// the line's name alone.
std::optional<CurrentLineResolution> resolveCurrentLine(const QList<Group> &groups, Mode mode,
                                                        const OrderedMap<QString, QString> &selected)
{
    if (mode == Mode::direct)
        return std::nullopt;
    // List order decides which group counts, and a group whose hidden value is unset is visible.
    const auto top = std::find_if(groups.cbegin(), groups.cend(), [&](const Group &g) {
        return !g.hidden.value_or(false) && !(mode == Mode::rule && g.name == QLatin1String("GLOBAL"));
    });
    if (top == groups.cend())
        return std::nullopt;
    QString name = currentProxyNameOfGroup(*top, selected.value(top->name));
    if (name.isEmpty())
        return std::nullopt;

    CurrentLineResolution out;
    // The top group is the key until the walk passes a nested one, so a line chosen directly in it
    // is still looked up under that group. passedGroup stays false then, which keeps the top group
    // out of the label.
    out.groupKey = top->name;
    bool passedGroup = false;
    for (int hop = 0; hop < kMaxHops; ++hop) {
        const Group *group = findGroup(groups, name);
        if (!group)
            break;
        // The walk stops before it enters a hidden group, so the name left over is that group's
        // own and groupKey stays the last visible one.
        if (group->hidden.value_or(false)) {
            out.reachedHiddenGroup = true;
            break;
        }
        const QString next = hopChoice(*group, selected);
        // A group without a choice, or one that chooses itself, ends the chain with its own name
        // as the line.
        if (next.isEmpty() || next == group->name)
            break;
        out.groupKey = group->name;
        passedGroup = true;
        name = next;
    }
    // The prefix is cut after the walk because findGroup needs the names as the groups list them.
    out.proxyName = withoutEntryPrefix(name);
    if (out.proxyName.isEmpty())
        return std::nullopt;
    const std::optional<std::u32string> groupFlag = leadingFlag(out.groupKey);
    // Two names without a flag must not count as having the same one, hence the test of groupFlag
    // before the comparison.
    const bool sameFlag = groupFlag && groupFlag == leadingFlag(out.proxyName);
    if (!passedGroup || out.groupKey == out.proxyName || sameFlag)
        out.label = out.proxyName;
    else
        out.label = out.groupKey + QStringLiteral(" · ") + out.proxyName;
    return out;
}

// --- the monitor -----------------------------------------------------------

ManagerLatencyMonitor::ManagerLatencyMonitor(std::function<RegionFailoverManager *()> manager)
    : m_manager(std::move(manager))
{
}

// The listeners capture this, so they have to be gone from the manager before the object is.
ManagerLatencyMonitor::~ManagerLatencyMonitor() { unlistenManager(); }

void ManagerLatencyMonitor::updateInputs(const QList<Group> &groups, Mode mode,
                                         const OrderedMap<QString, QString> &selections)
{
    if (m_inputs.offer(m_accepting, groups, mode, selections))
        recompute();
}

// Not a pure reading: it also records when the group key last changed, which the checking window
// at the end rests on. It may throw; recompute() deals with that.
CurrentProxyLatency ManagerLatencyMonitor::compute()
{
    if (m_fault)
        m_fault();
    if (!m_inputs.hasInputs())
        return emptyLatency();
    RegionFailoverManager *manager = m_manager ? m_manager() : nullptr;
    // While the manager runs a group on a fallback, that line is the one in
    // use, and the one its probe figures are of.
    const FailoverRoutes routes = manager ? failoverRoutesOf(manager->groupViews.value()) : FailoverRoutes();
    const std::optional<CurrentLineResolution> line =
        resolveCurrentLine(m_inputs.groups(), m_inputs.mode(), carriedSelections(routes, m_inputs.selections()));
    if (!line)
        return emptyLatency();
    CurrentProxyLatency value;
    value.proxyName = line->label;
    value.onBackupLine = line->reachedHiddenGroup;
    if (!m_started)
        return value;

    const qint64 nowUs = clock().nowUs();
    // Keyed by group, so another line within the same group does not restart the checking window.
    // The first call after a start finds no key and counts as a change.
    if (m_lastGroupKey != line->groupKey) {
        m_lastGroupKey = line->groupKey;
        m_selectionChangedAtUs = nowUs;
    }
    if (!manager || !manager->status.value().active) {
        value.freshness = CurrentProxyLatencyStatus::unsupported;
        return value;
    }
    const auto &snapshots = manager->monitorSnapshots.value();
    std::optional<GroupMonitorSnapshot> found;
    if (snapshots.contains(line->groupKey)) {
        found = snapshots.value(line->groupKey);
    } else {
        // The manager watches a line once, under one of the groups that run
        // on it, and never a self-choosing group itself: the line's figure
        // then stands under that other group. A group moved off this line
        // has figures of its fallback only, which are not this line's.
        for (const auto &[group, view] : manager->groupViews.value())
            if (view.currentTarget == line->proxyName && snapshots.contains(group)) {
                found = snapshots.value(group);
                break;
            }
    }
    if (found) {
        const GroupMonitorSnapshot snapshot = *found;
        const QDateTime measuredAt = QDateTime::fromMSecsSinceEpoch(snapshot.measuredAtMs);
        // The snapshot's milliseconds are scaled to microseconds to match nowUs. A snapshot 250 s
        // old gives 250000000, which is past kStaleUs (200 s) but short of kUnknownUs (300 s), so
        // it is stale and still shows its delay.
        const qint64 ageUs = nowUs - snapshot.measuredAtMs * 1000;
        // Tested before the age, so two failures in a row read as unstable however old the
        // snapshot is. A single failure is judged by age and delay like any other snapshot.
        if (snapshot.consecutiveFailures >= 2) {
            value.freshness = CurrentProxyLatencyStatus::unstable;
            value.measuredAt = measuredAt;
        } else if (ageUs >= kUnknownUs) {
            value.freshness = CurrentProxyLatencyStatus::unknown;
        } else if (!snapshot.lastDelayMs) {
            value.freshness = CurrentProxyLatencyStatus::checking;
            value.measuredAt = measuredAt;
        } else {
            value.freshness = ageUs >= kStaleUs ? CurrentProxyLatencyStatus::stale : CurrentProxyLatencyStatus::fresh;
            value.delayMs = snapshot.lastDelayMs;
            value.measuredAt = measuredAt;
        }
        return value;
    }
    // The window runs from the later of start and group change. Started at 0 s and changed at 50
    // s, the state is checking at 70 s and unknown from 80 s, though it shows with the next
    // recompute.
    std::optional<qint64> since = m_startedAtUs;
    if (m_selectionChangedAtUs)
        since = std::max(since.value_or(*m_selectionChangedAtUs), *m_selectionChangedAtUs);
    const bool checking = since && nowUs - *since < kCheckingWindowUs;
    value.freshness = checking ? CurrentProxyLatencyStatus::checking : CurrentProxyLatencyStatus::unknown;
    return value;
}

// Called from listeners and the timer, so a failing computation is logged and replaced by an empty
// value here and does not reach them.
void ManagerLatencyMonitor::recompute()
{
    try {
        const CurrentProxyLatency value = compute();
        if (!(value == m_published))
            publish(value);
    } catch (...) {
        appLog(QStringLiteral("[latency-monitor] recompute failed: %1 (started=%2 accepting=%3 mode=%4 groups=%5 "
                              "selected=%6; degrading to empty)")
                   .arg(exceptionText(std::current_exception()), m_started ? QStringLiteral("true") : QStringLiteral("false"),
                        m_accepting ? QStringLiteral("true") : QStringLiteral("false"),
                        modeName(m_inputs.mode()), QString::number(m_inputs.groups().size()),
                        QString::number(m_inputs.selections().size())),
               LogLevel::warning);
        publish(emptyLatency());
    }
}

void ManagerLatencyMonitor::publish(const CurrentProxyLatency &value)
{
    if (value == m_published)
        return;
    // Stored before the signal, so a slot that calls current() gets the new value.
    m_published = value;
    emit changed();
}

void ManagerLatencyMonitor::listenToManager()
{
    // Drops earlier registrations first, so a repeated call does not leave two sets of listeners.
    unlistenManager();
    RegionFailoverManager *manager = m_manager ? m_manager() : nullptr;
    if (!manager)
        return;
    m_listened = manager;
    m_snapshotListener = manager->monitorSnapshots.listen([this](const auto &) { recompute(); });
    m_statusListener = manager->status.listen([this](const auto &) { recompute(); });
    m_viewsListener = manager->groupViews.listen([this](const auto &) { recompute(); });
}

void ManagerLatencyMonitor::unlistenManager()
{
    if (!m_listened)
        return;
    // The manager may be gone already at process end.
    if (m_manager && m_manager() == m_listened) {
        // The ids mean something only to the manager that gave them out, hence the comparison with
        // m_listened.
        m_listened->monitorSnapshots.unlisten(m_snapshotListener);
        m_listened->status.unlisten(m_statusListener);
        m_listened->groupViews.unlisten(m_viewsListener);
    }
    m_listened = nullptr;
    m_snapshotListener = m_statusListener = m_viewsListener = -1;
}

void ManagerLatencyMonitor::startMonitor()
{
    if (m_started)
        return;
    // The flags and start time are set before recompute(), because compute() leaves out freshness
    // while m_started is false and measures the checking window from the start time.
    m_started = true;
    m_accepting = true;
    m_startedAtUs = clock().nowUs();
    listenToManager();
    m_timer = clock().periodic(kRecomputeMs, [this] { recompute(); });
    recompute();
    appLog(QStringLiteral("[latency-monitor] started (hasInputs=%1)")
               .arg(m_inputs.hasInputs() ? QStringLiteral("true") : QStringLiteral("false")));
}

void ManagerLatencyMonitor::stopMonitor()
{
    // Has to be read before the inputs are cleared below. It decides only whether a stop without a
    // start is logged.
    const bool hadPreStartInputs = !m_started && m_inputs.hasInputs();
    // Closed before publish(), so a slot that answers changed() by offering its inputs again is
    // already turned away.
    m_accepting = false;
    m_inputs.clear();
    m_lastGroupKey.reset();
    m_selectionChangedAtUs.reset();
    publish(emptyLatency());
    if (m_started) {
        m_started = false;
        unlistenManager();
        m_timer.reset();
        m_startedAtUs.reset();
        appLog(QStringLiteral("[latency-monitor] stopped"));
    } else if (hadPreStartInputs) {
        appLog(QStringLiteral("[latency-monitor] pre-start state cleared"));
    }
}

// --- the network-change watcher -------------------------------------------

NetworkChangeWatcher::NetworkChangeWatcher(std::function<void(const QString &)> enterNetworkQuiet)
    : m_quiet(std::move(enterNetworkQuiet))
{
}

// The connected lambda captures this, so the connection must not outlast the watcher.
NetworkChangeWatcher::~NetworkChangeWatcher() { cancel(); }

// Only the manager's address is kept, so the manager has to live until cancel() or the next
// subscribe().
void NetworkChangeWatcher::subscribe(RegionFailoverManager &manager)
{
    cancel();
    m_manager = &manager;
    m_connection = QObject::connect(&connectivitySource(), &ConnectivitySource::kindsChanged,
                                    [this](const QStringList &kinds) { onKinds(kinds); });
}

void NetworkChangeWatcher::cancel()
{
    QObject::disconnect(m_connection);
    m_connection = {};
    m_manager = nullptr;
    // Forgotten so that the first report after a new subscription counts as a change, even if it
    // equals the last one before.
    m_previous.reset();
}

void NetworkChangeWatcher::onKinds(const QStringList &kinds)
{
    if (m_previous == kinds)
        return;
    // Stored before the interval test. With a tick at 0 s, a different report at 4 s is remembered
    // but not handled, and another different one at 11 s is handled.
    m_previous = kinds;
    if (!m_manager)
        return;
    const qint64 now = clock().nowMs();
    // The time of the last tick is kept in the manager, so the interval still holds after the
    // watcher is cancelled and subscribed again.
    const std::optional<qint64> last = m_manager->lastNetworkTickAtMs();
    if (last && now - *last < kMinIntervalMs)
        return;
    m_manager->setLastNetworkTickAtMs(now);
    const QString reason = QStringLiteral("network_change");
    if (m_quiet)
        m_quiet(reason);
    m_manager->requestTick(reason, std::nullopt);
}

} // namespace bw
