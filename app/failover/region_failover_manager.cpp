/*
 * Watches the proxy each monitored group uses, probes it on a timer or on request, and starts a
 * line switch once a failure is confirmed. A tick picks the groups to probe, runs them in batches
 * and passes each result through a per-group phase: a failed probe of a healthy group leads to a
 * burst of repeat probes, and only when those fail too do the hooks take over. Policy document,
 * line maps, running state and user toggle together decide whether the manager is active, and
 * nearly every step asks that again. Work that resumes after a wait first compares the alive flag
 * or the generation, since a logout or destruction may have come in between. Results leave through
 * observable values for status, group views, snapshots and recent events.
 */
#include "failover/region_failover_manager.h"

#include "api/line_setting_prefs.h"
#include "core/core_client.h"
#include "failover/line_switch.h"
#include "failover/prefs_write_seam.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "platform/app_lifecycle.h"
#include "platform/clock.h"
#include "platform/one_shot.h"
#include "platform/placeholder.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"

#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace bw {

namespace {

Json fieldsOf(std::initializer_list<std::pair<const char *, Json>> entries)
{
    Json out = Json::object();
    for (const auto &[key, value] : entries)
        out[key] = value;
    return out;
}

Json textJson(const QString &value) { return toStd(value); }

// A QSet has no fixed iteration order, so the names are sorted to make equal sets give equal log
// text.
Json sortedList(const QSet<QString> &names)
{
    QStringList list(names.cbegin(), names.cend());
    list.sort();
    Json out = Json::array();
    for (const QString &name : list)
        out.push_back(toStd(name));
    return out;
}

QString phaseText(FailoverPhase phase)
{
    switch (phase) {
    case FailoverPhase::healthy:
        return QStringLiteral("healthy");
    case FailoverPhase::verifying:
        return QStringLiteral("verifying");
    case FailoverPhase::failedOver:
        return QStringLiteral("failedOver");
    }
    // The switch has no default so that a compiler can point out a new phase; this line is reached
    // only by a value outside the enum.
    return QString();
}

// Durations and intervals are measured on this clock, so a change of the system time cannot
// stretch or cut them. Holds and switch logs use the wall clock instead, and the two must not be
// mixed.
qint64 monotonic() { return clock().monotonicMs(); }

// One value as the log line writes it: texts bare, with every control
// character escaped (proxy names come from the subscription, and a line
// break in one must not split the event); the rest as JSON.
QString valueText(const Json &value)
{
    if (value.is_string()) {
        const QString raw = fromStd(value.get<std::string>());
        QString out;
        out.reserve(raw.size());
        for (const QChar c : raw) {
            const char16_t u = c.unicode();
            if (u == u'\n')
                out += QStringLiteral("\\n");
            else if (u == u'\r')
                out += QStringLiteral("\\r");
            else if (u == u'\t')
                out += QStringLiteral("\\t");
            else if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029)
                out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
        return out;
    }
    return fromStd(value.dump());
}

// One URL's test of a probe race; the first success settles the race, the
// last failure settles it as failed.
struct ProbeRace
{
    // URLs that have not answered yet. It must hold the full count before the first test starts,
    // or one early failure would look like the last.
    qsizetype pending = 0;
    OneShot<ProbeOutcome> result;
};

// Takes its texts by value and shares the race, because the prober may time out and return while
// this test is still waiting for the core.
QCoro::Task<void> raceOneUrl(CoreClient *client, QString proxy, QString url, std::shared_ptr<ProbeRace> race)
{
    std::optional<Delay> delay;
    try {
        delay = co_await client->asyncTestDelay(proxy, url);
    } catch (...) {
        // Counts as this URL's failure only.
    }
    // Counted down before the check below, so that the last test to finish sees 0. With three
    // URLs, two failures leave 1 and settle nothing; the third leaves 0.
    --race->pending;
    // A missing reply, a reply without a value and a delay below 1 are all treated as failure.
    if (delay && delay->value && *delay->value >= 1) {
        ProbeOutcome outcome;
        outcome.ok = true;
        outcome.delayMs = *delay->value;
        outcome.url = url;
        outcome.atMs = clock().nowMs();
        race->result.complete(outcome);
    } else if (race->pending == 0) {
        ProbeOutcome failed;
        failed.atMs = clock().nowMs();
        race->result.complete(failed);
    }
}

// Lets a batch wait for all its jobs through one shared counter. The probe handles its own
// exceptions, so a job that fails is still counted down and the batch does not hang.
QCoro::Task<void> runCountedJob(RegionFailoverManager *manager, GroupProbeJob job, std::shared_ptr<qsizetype> left,
                                OneShot<bool> done)
{
    co_await manager->probeOneGroup(std::move(job));
    if (--*left == 0)
        done.complete(true);
}

// A raw override value read leniently: integers, truncated numbers and
// integer texts; anything else (or absent) is none. Out-of-range numbers
// clamp, never overflow.
std::optional<qint64> overrideInt(const Json &override, const char *key)
{
    // The key's presence is checked first because the read below goes through a const object,
    // which cannot add a missing key.
    if (!override.is_object() || !override.contains(key))
        return std::nullopt;
    const Json &value = override[key];
    if (!value.is_number() && !value.is_string())
        return std::nullopt;
    // The smallest 64-bit value marks "unreadable". The clamp range starts one above it, so even a
    // hugely negative number in the document cannot be mistaken for the marker.
    constexpr qint64 kNone = std::numeric_limits<qint64>::min();
    const qint64 read =
        readClampedInt(value, kNone, std::numeric_limits<qint64>::min() + 1, std::numeric_limits<qint64>::max());
    if (read == kNone)
        return std::nullopt;
    return read;
}

// Visits every override in the document, whether or not its line or protocol is selected at the
// moment.
template <typename Visit>
void forEachOverride(const FailoverPolicyDocument &document, Visit visit)
{
    for (const auto &[lineId, override] : document.byLineId)
        visit(override);
    for (const auto &[protocol, override] : document.byProtocol)
        visit(override);
}

// An unknown line has no hold, and a hold ends at its exact time: one until 5000 no longer counts
// when nowMs is 5000.
bool inFuture(const QHash<qint64, qint64> &holds, qint64 lineId, qint64 nowMs)
{
    const auto it = holds.constFind(lineId);
    return it != holds.constEnd() && *it > nowMs;
}

} // namespace

// Original and target start out equal. They differ only while a group runs on a fallback, and the
// original stays the key by which a change of selection is noticed.
FailoverGroupState FailoverGroupState::fresh(const QString &proxy, qint64 lineId)
{
    FailoverGroupState state;
    state.originalProxy = proxy;
    state.currentTarget = proxy;
    state.lineId = lineId;
    return state;
}

QString failoverEventLine(const QString &name, const Json &fields, qint64 wallUs)
{
    // Rounds down for times before the epoch as well, so the rest is never negative: for -1 µs, ms
    // is -(1000 / 1000) = -1 and micros is -1 + 1000 = 999.
    const qint64 ms = wallUs >= 0 ? wallUs / 1000 : -((-wallUs + 999) / 1000);
    const int micros = int(wallUs - ms * 1000);
    QString time = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The three digits continue the milliseconds: 1234567 µs ends in .234 and gets 567 appended,
    // giving .234567. The zero padding matters, as 7 must become 007. A whole millisecond keeps
    // three decimals.
    if (micros != 0)
        time += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    QString line = QStringLiteral("[failover-event] ") + time + u' ' + name;
    if (fields.is_object() && !fields.empty()) {
        for (auto it = fields.begin(); it != fields.end(); ++it)
            line += u' ' + fromStd(it.key()) + u'=' + valueText(*it);
    }
    return line;
}

// --- hooks --------------------------------------------------------------

QCoro::Task<void> RegionFailoverHooks::failoverLine(RegionFailoverManager &manager, QString group,
                                                    FailoverGroupStatePtr state, QString, FailoverPolicy policy)
{
    // The bw:: prefix is needed to reach the free function, since the plain name would find this
    // member first.
    co_await bw::failoverLine(manager, std::move(group), std::move(state), std::move(policy));
}

QCoro::Task<void> RegionFailoverHooks::revertCheck(RegionFailoverManager &manager)
{
    // Without the bw:: prefix this would call the hook itself again without end.
    co_await bw::revertCheck(manager);
}

// No line has entry replicas (the table stays empty), so there is nothing to
// switch back.
QCoro::Task<void> RegionFailoverHooks::entryRevertCheck(RegionFailoverManager &) { co_return; }

// Called for a successful probe of a healthy group; the default takes no action on it.
void RegionFailoverHooks::entryDegradationCheck(RegionFailoverManager &, const QString &,
                                                const FailoverGroupStatePtr &, const ProbeOutcome &,
                                                const FailoverPolicy &)
{
}

void RegionFailoverHooks::raiseLinePrompt(RegionFailoverManager &, const QString &, const QString &,
                                          const FailoverGroupStatePtr &, const QString &)
{
    placeholderReached(QStringLiteral("failover.prompts"));
}

void RegionFailoverHooks::cacheDeadCandidate(RegionFailoverManager &, qint64, const QString &)
{
    placeholderReached(QStringLiteral("failover.prompts"));
}

void RegionFailoverHooks::startRecommendation(RegionFailoverManager &)
{
    placeholderReached(QStringLiteral("failover.recommendation"));
}

void RegionFailoverHooks::resetRecommendation(RegionFailoverManager &)
{
    placeholderReached(QStringLiteral("failover.recommendation"));
}

void RegionFailoverHooks::subscribeNetworkChanges(RegionFailoverManager &)
{
    placeholderReached(QStringLiteral("failover.latencyMonitor"));
}

void RegionFailoverHooks::cancelNetworkSubscription(RegionFailoverManager &)
{
    placeholderReached(QStringLiteral("failover.latencyMonitor"));
}

// Returns a source of whole numbers from 0 up to and including the bound.
JitterSource systemJitterSource()
{
    return [](qint64 bound) -> qint64 {
        if (bound <= 0)
            return 0;
        // bounded() leaves out its upper limit, so 1 is added to make the bound itself possible: a
        // bound of 20 draws from 0 to 20. Adding after the unsigned cast keeps the largest qint64
        // from overflowing.
        return qint64(QRandomGenerator::global()->bounded(quint64(bound) + 1));
    };
}

// --- the manager ----------------------------------------------------------

RegionFailoverManager::RegionFailoverManager(ProviderContainer &container, CoreClient &client,
                                             RegionFailoverHooks *hooks, JitterSource jitter)
    : m_container(container), m_client(client), m_hooks(hooks), m_jitter(std::move(jitter))
{
    if (!m_jitter)
        m_jitter = systemJitterSource();
    // The queue starts with a finished entry, otherwise the first change would wait for a
    // predecessor that does not exist.
    m_changeTail.complete(true);
    // Routes are derived from the group views here, so setting groupViews is enough to update
    // them, also when a logout empties it.
    groupViews.listen([this](const OrderedMap<QString, FailoverGroupView> &views) {
        m_container.set(failoverRoutesProvider, failoverRoutesOf(views));
    });
}

// Runs changes strictly one after another by chaining them: each call leaves its own unfinished
// entry as the tail and waits for the one before it. A failed action passes its exception to its
// own caller and does not block the next.
QCoro::Task<void> RegionFailoverManager::runSerializedChange(std::function<QCoro::Task<void>()> action)
{
    const std::shared_ptr<bool> alive = m_alive;
    const qint64 generation = m_generation;
    // The tail is replaced before the first wait. If A is running and B and C arrive, B waits for
    // A and C finds B's entry, not A's.
    const OneShot<bool> previous = std::exchange(m_changeTail, OneShot<bool>());
    OneShot<bool> mine = m_changeTail;
    try {
        co_await previous;
    } catch (...) {
        // The previous switch's outcome is its caller's.
    }
    // The alive flag is read first, because the generation check touches the manager, which may be
    // gone.
    if (!*alive || !current(generation)) {
        // The entry must be finished on every way out, including this one, or all changes queued
        // behind it would wait forever.
        mine.complete(true);
        throw ChangeProxySuperseded();
    }
    try {
        co_await action();
    } catch (...) {
        mine.complete(true);
        throw;
    }
    mine.complete(true);
}

void RegionFailoverManager::scheduleGroupRecheck(const QString &group)
{
    // Gives the core three seconds to settle before probing. The timer belongs to the manager, so
    // a reset or destruction drops it together with the captured pointer.
    later(3000, [this, group] {
        TickRestriction restriction;
        if (!group.isEmpty())
            restriction = QSet<QString>{group};
        // An empty group name leaves the restriction unset, which asks for all groups. The reason
        // is not "periodic", so the first round ignores the probe interval.
        requestTick(QStringLiteral("post_changeproxy"), restriction);
    });
}

// Suspended coroutines hold their own copy of the alive flag, so it outlives the manager and tells
// them on waking not to touch any member.
RegionFailoverManager::~RegionFailoverManager()
{
    *m_alive = false;
    // These timers run callbacks that capture the manager, so they are dropped before its other
    // members go.
    m_tickTimer.reset();
    m_flushTimer.reset();
    m_laterTimers.clear();
}

void RegionFailoverManager::setHooks(RegionFailoverHooks *hooks) { m_hooks = hooks; }

RegionFailoverHooks &RegionFailoverManager::hooks()
{
    // Stands in when no hooks are installed, so callers can use the result without a null check.
    static RegionFailoverHooks none;
    return m_hooks ? *m_hooks : none;
}

void RegionFailoverManager::later(qint64 ms, std::function<void()> run)
{
    // Fired timers are dropped on the next arming; a handful at most live.
    std::erase_if(m_laterTimers, [](const std::unique_ptr<Timer> &t) { return !t->isActive(); });
    // The list owns the timers, which lets a logout cancel everything still waiting by emptying
    // it.
    m_laterTimers.push_back(clock().singleShot(ms, std::move(run)));
}

bool RegionFailoverManager::readRunning() const { return m_container.read(isStartProvider); }

// Notes a change of the running state and queues the follow-up work. It is called from the
// activity check itself, so it has to be cheap and harmless when repeated.
void RegionFailoverManager::noteRunning(bool running)
{
    // The start time is set once per run; later calls with true keep it, and a stop forgets it.
    if (!running)
        m_runningSinceMs.reset();
    else if (!m_runningSinceMs)
        m_runningSinceMs = clock().nowMs();
    // Before anything was seen the state counts as stopped, so a first "not running" is no
    // transition, while a first "running" is.
    if (m_lastRunning.value_or(false) == running)
        return;
    // Stored before the work is queued, because arming the timer leads back here and would
    // otherwise queue it again.
    m_lastRunning = running;
    // Deferred to the event loop so that a mere query never re-arms the timer in the middle of its
    // caller's work. With m_context as receiver, Qt drops the call once that object is destroyed.
    QTimer::singleShot(0, &m_context, [this, running] {
        if (!m_started)
            return;
        armTickTimer();
        publishManagerStatus();
        recordFailoverEvent(QStringLiteral("vpn_running_transition"), fieldsOf({{"running", running}}));
    });
}

// The gate for probing: every condition must hold. It is more than a query, since it also notes
// the running state and may thereby queue a timer change.
bool RegionFailoverManager::isManagerActive()
{
    if (!m_started)
        return false;
    const bool running = readRunning();
    noteRunning(running);
    if (!running)
        return false;
    if (m_document.killSwitch || m_document.globalPause || m_document.readOnly)
        return false;
    // A fetch time of 0 means that no policy has been fetched yet.
    if (m_document.fetchedAt.toMSecsSinceEpoch() == 0)
        return false;
    // A toggle that was never set counts as on.
    return !isPolicyStale(m_document) && !m_lineMaps.lineIdMap().isEmpty() && m_userToggle.value_or(true);
}

// Never fetched counts as stale. The limit itself is still fresh, and so is a fetch time ahead of
// the clock, because the difference is then negative.
bool RegionFailoverManager::isPolicyStale(const FailoverPolicyDocument &document)
{
    const qint64 fetched = document.fetchedAt.toMSecsSinceEpoch();
    if (fetched == 0)
        return true;
    return clock().nowMs() - fetched > kStaleAfterMs;
}

// Must cover the same conditions as isManagerActive, as the published status takes an empty text
// to mean active. The order decides which reason is shown when several apply: the user's own
// switch-off comes before the administrator's flags.
QString RegionFailoverManager::managerInactiveReason()
{
    if (!m_started)
        return QStringLiteral("管理器未启动");
    const bool running = readRunning();
    noteRunning(running);
    if (!running)
        return QStringLiteral("VPN 未启动");
    // Comparing the optional with false matches only an explicit switch-off; an unset toggle is
    // not equal to false.
    if (m_userToggle == false)
        return QStringLiteral("已被你手动关闭");
    if (m_document.killSwitch)
        return QStringLiteral("管理员已暂停自动切换 (kill_switch)");
    if (m_document.globalPause)
        return QStringLiteral("管理员已暂停常驻探测 (global_pause)");
    if (m_document.readOnly)
        return QStringLiteral("客户端版本过低，仅展示策略不切换");
    if (m_document.fetchedAt.toMSecsSinceEpoch() == 0)
        return QStringLiteral("尚未拉取到策略");
    if (isPolicyStale(m_document))
        return QStringLiteral("与服务器超过 24 小时未同步");
    if (m_lineMaps.lineIdMap().isEmpty())
        return QStringLiteral("尚未收到节点 ID 映射");
    return QString();
}

void RegionFailoverManager::publishManagerStatus()
{
    FailoverManagerStatus next;
    // The active flag is taken from the reason, so the two can never contradict each other within
    // one status.
    next.reason = managerInactiveReason();
    next.active = next.reason.isEmpty();
    next.killSwitch = m_document.killSwitch;
    next.globalPause = m_document.globalPause;
    next.readOnly = m_document.readOnly;
    next.stale = isPolicyStale(m_document);
    next.policyRevision = m_document.policyRevision;
    status.set(next);
}

// Finds the shortest interval, as the one shared timer must be quick enough for the most demanding
// line; slower lines are held back by their own policy in tickOnce. Overrides below 30 are
// ignored: a global 120 with overrides 60, 20 and 300 gives 60.
qint64 RegionFailoverManager::effectiveProbeIntervalSec() const
{
    qint64 result = m_document.global.probeIntervalSec;
    forEachOverride(m_document, [&result](const Json &override) {
        const std::optional<qint64> v = overrideInt(override, "probe_interval_sec");
        if (v && *v >= 30 && *v < result)
            result = *v;
    });
    return result;
}

// The smallest valid jitter wins, so a single override of 0 turns the spread off for the shared
// timer. Values outside 0 to 300 are ignored.
qint64 RegionFailoverManager::effectiveProbeJitterSec() const
{
    qint64 result = m_document.global.probeJitterSec;
    forEachOverride(m_document, [&result](const Json &override) {
        const std::optional<qint64> v = overrideInt(override, "probe_jitter_sec");
        if (v && *v >= 0 && *v <= 300 && *v < result)
            result = *v;
    });
    return result;
}

bool RegionFailoverManager::tickTimerArmed() const { return m_tickTimer && m_tickTimer->isActive(); }

// Always starts over: the old timer goes first, so an inactive manager is left with none and an
// armed interval of 0. Must be called again after a change to activity, interval or jitter.
void RegionFailoverManager::armTickTimer()
{
    m_tickTimer.reset();
    m_armedIntervalSec = 0;
    if (!isManagerActive()) {
        recordFailoverEvent(QStringLiteral("timer_skipped"), fieldsOf({{"reason", textJson(managerInactiveReason())}}));
        return;
    }
    const qint64 base = std::clamp<qint64>(effectiveProbeIntervalSec(), 30, 600);
    const qint64 jitter = std::clamp<qint64>(effectiveProbeJitterSec(), 0, 300);
    qint64 interval = base;
    // Draws an offset between -jitter and +jitter. With base 60 and jitter 10 the source gives 0
    // to 20, minus 10, so the interval lies between 50 and 70. It is drawn once per arming and not
    // for each tick.
    if (jitter != 0)
        interval += std::clamp<qint64>(m_jitter(2 * jitter), 0, 2 * jitter) - jitter;
    // Limited again because jitter can leave the range: base 30 with an offset of -10 would give
    // 20 and becomes 30.
    interval = std::clamp<qint64>(interval, 30, 600);
    m_tickTimer = clock().periodic(interval * 1000, [this] {
        // Dropping a QCoro task does not stop its coroutine, so the tick runs on by itself.
        QCoro::Task<void> ticking = runTick(QStringLiteral("periodic"), std::nullopt);
    });
    m_armedIntervalSec = interval;
    recordFailoverEvent(QStringLiteral("timer_armed"), fieldsOf({{"interval_sec", interval}, {"base_sec", base}}));
}

void RegionFailoverManager::requestTick(const QString &reason, const TickRestriction &restriction)
{
    if (!isManagerActive())
        return;
    QCoro::Task<void> ticking = runTick(reason, restriction);
}

// Allows one tick at a time. Requests that arrive during a tick are merged and served by further
// rounds of the same tick, until nothing is waiting, the manager is inactive, or the round or time
// limit is reached.
QCoro::Task<void> RegionFailoverManager::runTick(QString reason, TickRestriction restriction)
{
    if (m_busy) {
        m_followUp = true;
        // A request for all groups swallows the narrower ones. Waiting requests for A and then B
        // give the set A, B; one without restriction then clears the set, and later named groups
        // no longer narrow it.
        if (!restriction || restriction->isEmpty()) {
            m_pendingUnrestricted = true;
            m_pendingRestriction.reset();
        } else if (!m_pendingUnrestricted) {
            if (!m_pendingRestriction)
                m_pendingRestriction.emplace();
            *m_pendingRestriction += *restriction;
        }
        Json fields = fieldsOf({{"reason", textJson(reason)}});
        if (restriction)
            fields["deferred_groups"] = sortedList(*restriction);
        fields["pending_unrestricted"] = m_pendingUnrestricted;
        if (m_pendingRestriction && !m_pendingRestriction->isEmpty())
            fields["pending_union_size"] = m_pendingRestriction->size();
        recordFailoverEvent(QStringLiteral("tick_coalesced"), fields);
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    const qint64 generation = m_generation;
    m_busy = true;
    m_pendingRestriction.reset();
    m_pendingUnrestricted = false;
    // The time budget runs from here over all rounds together, not per round.
    m_tickStartMs = monotonic();
    qint64 firstRoundMs = 0;
    int rounds = 0;
    bool stopped = false;
    for (int n = 1; n <= kMaxRounds; ++n) {
        // Cleared before the round starts, so that only requests arriving during it lead to
        // another one.
        m_followUp = false;
        const qint64 roundStart = monotonic();
        bool forced = false;
        TickRestriction roundRestriction;
        if (n == 1) {
            // Only the first round of a requested tick is forced. Follow-up rounds respect each
            // group's probe interval, but a group whose proxy has just changed has no earlier
            // probe and is tested anyway.
            forced = reason != u"periodic";
            roundRestriction = restriction;
        } else if (!m_pendingUnrestricted && m_pendingRestriction && !m_pendingRestriction->isEmpty()) {
            roundRestriction = *m_pendingRestriction;
        }
        // The waiting set is consumed before the round suspends; whatever is added from then on
        // belongs to the next round.
        m_pendingRestriction.reset();
        m_pendingUnrestricted = false;
        std::exception_ptr failure;
        try {
            co_await tickOnce(forced, roundRestriction);
        } catch (...) {
            // The error is kept and logged only after the checks below, so a tick that has been
            // superseded ends silently.
            failure = std::current_exception();
        }
        // A reset meanwhile owns the tick machinery now.
        if (!*alive || !current(generation))
            co_return;
        rounds = n;
        // A failed round still counts towards the cap and does not prevent a follow-up.
        if (failure) {
            appLog(QStringLiteral("[RegionFailoverManager] tick error (%1 iter=%2): %3")
                       .arg(reason)
                       .arg(n)
                       .arg(exceptionText(failure)),
                   LogLevel::warning);
        } else {
            Json fields = fieldsOf({{"reason", textJson(reason)}, {"iteration", n}});
            if (n > 1)
                fields["queued_followup"] = true;
            recordFailoverEvent(QStringLiteral("tick_done"), fields);
        }
        if (n == 1)
            firstRoundMs = monotonic() - roundStart;
        // If the first round took 80 % of the interval or more, the next periodic tick is close
        // and a follow-up would only pile up work. At 60 s the limit is 48000 ms.
        const qint64 minIntervalMs = std::llround(double(effectiveProbeIntervalSec()) * 1000.0 * 0.8);
        if (m_followUp && firstRoundMs >= minIntervalMs) {
            recordFailoverEvent(QStringLiteral("tick_backoff_skip_followup"),
                                fieldsOf({{"reason", textJson(reason)},
                                          {"first_round_ms", firstRoundMs},
                                          {"min_interval_ms", minIntervalMs},
                                          {"ratio", 0.8}}));
            stopped = true;
            break;
        }
        const qint64 elapsed = monotonic() - *m_tickStartMs;
        if (elapsed >= kTickBudgetMs) {
            recordFailoverEvent(QStringLiteral("tick_budget_exceeded"),
                                fieldsOf({{"reason", textJson(reason)},
                                          {"elapsed_ms", elapsed},
                                          {"budget_ms", kTickBudgetMs},
                                          {"iteration", n}}));
            stopped = true;
            break;
        }
        if (!m_followUp || !isManagerActive())
            break;
    }
    // Recorded only if a request was still waiting when the last permitted round ended.
    if (!stopped && rounds == kMaxRounds && m_followUp)
        recordFailoverEvent(QStringLiteral("tick_iteration_cap"), fieldsOf({{"reason", textJson(reason)}, {"cap", kMaxRounds}}));
    // Reached only by the tick that still owns the machinery. A superseded one returns earlier, so
    // it cannot release a newer tick's lock.
    m_busy = false;
    m_tickStartMs.reset();
}

FailoverPolicy RegionFailoverManager::linePolicy(qint64 lineId, const QString &proxy) const
{
    // Stays unset when the proxy has no known protocol, which is different from having an empty
    // one.
    std::optional<QString> protocol;
    if (m_lineMaps.protocolMap().contains(proxy))
        protocol = m_lineMaps.protocolMap().value(proxy);
    return resolveLinePolicy(m_document, lineId, protocol, proxy);
}

// One round: drops states that no longer apply, collects the groups due for a probe, runs them in
// batches and publishes the result. All waits come after the jobs are collected, so the collecting
// works on one consistent selection.
QCoro::Task<void> RegionFailoverManager::tickOnce(bool forced, TickRestriction restriction)
{
    if (!isManagerActive())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const qint64 generation = m_generation;
    const qint64 roundStart = monotonic();
    m_lastRoundStartMs = roundStart;
    m_roundStartedAtMs = clock().nowMs();

    const QList<Group> groups = m_container.read(groupsProvider);
    const std::optional<Profile> profile = m_container.read(currentProfileProvider);
    const SelectedMap selectedMap = profile ? profile->selectedMap : SelectedMap();
    const MonitoredSelection selection = m_lineMaps.buildMonitoredSelection(groups, selectedMap);

    if (selection.isEmpty()) {
        // The views are published only when there was something to clear, so idle rounds do not
        // wake the listeners.
        if (!m_states.isEmpty()) {
            m_states.clear();
            publishGroupViews();
        }
        recordFailoverEvent(QStringLiteral("tick_skip_no_monitored_selection"),
                            fieldsOf({{"sidecar_size", m_lineMaps.lineIdMap().size()}}));
        m_roundStartedAtMs.reset();
        co_return;
    }

    const qsizetype before = m_states.size();
    // Dropping a group that runs on a fallback loses its original proxy, so that is written to the
    // event first.
    Json droppedFailedOver = Json::array();
    for (auto it = m_states.begin(); it != m_states.end();) {
        if (selection.contains(it.key())) {
            ++it;
            continue;
        }
        if (it.value()->phase == FailoverPhase::failedOver)
            droppedFailedOver.push_back(fieldsOf({{"group", textJson(it.key())},
                                                  {"line_id", it.value()->lineId},
                                                  {"original", textJson(it.value()->originalProxy)}}));
        it = m_states.erase(it);
    }
    if (!droppedFailedOver.empty())
        recordFailoverEvent(QStringLiteral("prune_dropped_failed_over"),
                            fieldsOf({{"count", droppedFailedOver.size()}, {"entries", droppedFailedOver}}));
    if (m_states.size() != before)
        recordFailoverEvent(QStringLiteral("states_pruned_to_scope"),
                            fieldsOf({{"new_size", m_states.size()}, {"scope_size", selection.size()}}));

    const bool restricted = restriction && !restriction->isEmpty();
    std::optional<QSet<QString>> remapped;
    if (restricted) {
        // A requested group need not be the one that is monitored, so the names are mapped to
        // monitored groups first. An empty result stays a restriction and probes nothing; it does
        // not fall back to all groups.
        remapped = m_lineMaps.remapRestriction(*restriction, selection, groups, selectedMap);
        if (*remapped != *restriction)
            recordFailoverEvent(QStringLiteral("restrict_remapped"),
                                fieldsOf({{"from", sortedList(*restriction)}, {"to", sortedList(*remapped)}}));
        if (remapped->isEmpty())
            recordFailoverEvent(QStringLiteral("restricted_tick_miss"),
                                fieldsOf({{"requested", sortedList(*restriction)},
                                          {"missing", sortedList(*restriction)},
                                          {"selected_map_size", selection.size()},
                                          {"note", "after_remap_empty"}}));
    }

    // Proxies already covered in this round. If groups A and B both use P, the first in selection
    // order is probed, and the other loses its state so that one outage cannot trigger two
    // switches.
    QSet<QString> taken;
    QList<GroupProbeJob> jobs;
    const LineIdMap &lineIds = m_lineMaps.lineIdMap();
    for (const auto &[group, proxy] : selection) {
        if (proxy.isEmpty() || (remapped && !remapped->contains(group)))
            continue;
        if (taken.contains(proxy)) {
            if (m_states.remove(group))
                recordFailoverEvent(QStringLiteral("states_dropped_after_dedup"),
                                    fieldsOf({{"group", textJson(group)}, {"proxy", textJson(proxy)}}));
            continue;
        }
        taken.insert(proxy);
        // Valid line ids start at 1, so 0 can stand for a proxy without a known line.
        const qint64 lineId = lineIds.value(proxy, 0);
        if (lineId < 1) {
            recordFailoverEvent(QStringLiteral("skip_no_lineid"), fieldsOf({{"group", textJson(group)}, {"proxy", textJson(proxy)}}));
            continue;
        }
        const FailoverPolicy policy = linePolicy(lineId, proxy);
        if (!policy.enabled || !policy.regionFailoverEnabled) {
            recordFailoverEvent(QStringLiteral("skip_disabled"), fieldsOf({{"line_id", lineId},
                                                                          {"proxy", textJson(proxy)},
                                                                          {"enabled", policy.enabled},
                                                                          {"region_enabled", policy.regionFailoverEnabled}}));
            continue;
        }
        FailoverGroupStatePtr state = m_states.value(group);
        // A different original proxy means that the selection itself changed, so the old phase,
        // target and probe time no longer apply.
        if (!state || state->originalProxy != proxy) {
            if (state) {
                recordFailoverEvent(QStringLiteral("group_proxy_changed"),
                                    fieldsOf({{"group", textJson(group)},
                                              {"old_proxy", textJson(state->originalProxy)},
                                              {"new_proxy", textJson(proxy)},
                                              {"old_phase", textJson(phaseText(state->phase))}}));
                // The old proxy's measurement is removed from both the waiting and the published
                // snapshots, otherwise its delay would be shown for the new proxy.
                m_pendingSnapshots.remove(group);
                if (monitorSnapshots.value().contains(group)) {
                    auto published = monitorSnapshots.value();
                    published.remove(group);
                    monitorSnapshots.set(published);
                }
            }
            // A new object is created and the old one is not reused: a probe still in flight
            // compares the pointer and discards its result when the group has moved on.
            state = std::make_shared<FailoverGroupState>(FailoverGroupState::fresh(proxy, lineId));
            m_states.insert(group, state);
        }
        const qint64 now = monotonic();
        // The 500 ms of slack keep a timer that fires a little early from skipping a whole
        // interval: at 60 s a group is due again after 59500 ms. Only healthy groups are held
        // back.
        if (!forced && state->phase == FailoverPhase::healthy && state->lastProbeAtMs &&
            now - *state->lastProbeAtMs < policy.probeIntervalSec * 1000 - 500)
            continue;
        state->lastProbeAtMs = now;
        // Probes the proxy that carries the traffic, which is the fallback while a group is failed
        // over.
        jobs.append(GroupProbeJob{group, state, policy, state->currentTarget, lineId});
    }

    // Rounds up: with a batch size of 4, 9 jobs give (9 + 3) / 4 = 3 batches, and no jobs give
    // none.
    const qsizetype totalBatches = (jobs.size() + kBatchSize - 1) / kBatchSize;
    for (qsizetype b = 0; b < totalBatches; ++b) {
        // Asked before each batch, since the proxy may have been stopped or the policy paused
        // while the previous one ran.
        if (!isManagerActive())
            break;
        co_await runBatch(jobs.mid(b * kBatchSize, kBatchSize));
        if (!*alive || !current(generation))
            co_return;
        // Measured from the start of the whole tick, so time spent in earlier rounds counts as
        // well.
        const qint64 elapsed = monotonic() - m_tickStartMs.value_or(roundStart);
        if (elapsed >= kTickBudgetMs) {
            recordFailoverEvent(QStringLiteral("tick_budget_exceeded_in_phase2"),
                                fieldsOf({{"elapsed_ms", elapsed},
                                          {"budget_ms", kTickBudgetMs},
                                          {"batches_done", b + 1},
                                          {"total_batches", totalBatches}}));
            // Leaves only the loop; the revert checks and the publishing below still take place.
            break;
        }
    }

    // Switching back looks at all groups, so it is left to rounds without a restriction.
    if (!restricted) {
        co_await hooks().revertCheck(*this);
        if (!*alive || !current(generation))
            co_return;
        co_await hooks().entryRevertCheck(*this);
        if (!*alive || !current(generation))
            co_return;
    }

    pruneHoldsAndLogs();
    flushMonitorSnapshots();
    publishGroupViews();
    m_roundStartedAtMs.reset();
}

// Starts all jobs at once and returns when the slowest is done, including any verification and
// switch that its probe led to.
QCoro::Task<void> RegionFailoverManager::runBatch(QList<GroupProbeJob> jobs)
{
    // Without jobs nothing would ever complete the signal awaited below.
    if (jobs.isEmpty())
        co_return;
    // Set to the full size before any job starts, so a job that finishes at once cannot end the
    // batch early.
    auto left = std::make_shared<qsizetype>(jobs.size());
    OneShot<bool> done;
    for (GroupProbeJob &job : jobs) {
        QCoro::Task<void> probing = runCountedJob(this, std::move(job), left, done);
    }
    co_await done;
}

// Keeps the tables from growing: ended holds are removed, and so are switch times older than the
// staleness limit, along with lines that have none left.
void RegionFailoverManager::pruneHoldsAndLogs()
{
    const qint64 now = clock().nowMs();
    const auto dropPassed = [now](QHash<qint64, qint64> &holds) {
        for (auto it = holds.begin(); it != holds.end();)
            it = *it <= now ? holds.erase(it) : std::next(it);
    };
    dropPassed(m_userHolds);
    dropPassed(m_capHolds);
    const auto dropOld = [now](QHash<qint64, QList<qint64>> &log) {
        for (auto it = log.begin(); it != log.end();) {
            it->removeIf([now](qint64 t) { return now - t > kStaleAfterMs; });
            it = it->isEmpty() ? log.erase(it) : std::next(it);
        }
    };
    dropOld(m_switchLog);
    dropOld(m_entrySwitchLog);
}

// Tests all URLs of the policy at the same time and takes the first success. One reachable URL is
// enough to call the proxy alive.
QCoro::Task<ProbeOutcome> RegionFailoverManager::probeTarget(QString proxy, FailoverPolicy policy, qint64 timeoutMs)
{
    // With no URL there is nothing to test, which counts as success without a delay, so such a
    // policy never causes a switch.
    if (policy.probeUrls.isEmpty()) {
        ProbeOutcome at;
        at.ok = true;
        at.atMs = clock().nowMs();
        co_return at;
    }
    auto race = std::make_shared<ProbeRace>();
    race->pending = policy.probeUrls.size();
    OneShot<ProbeOutcome> result = race->result;
    for (const QString &url : policy.probeUrls) {
        QCoro::Task<void> testing = raceOneUrl(&m_client, proxy, url, race);
    }
    // Waits at least 1 ms even for a zero or negative timeout. Tests still running afterwards hold
    // the race themselves and can finish late without harm to this result.
    const std::optional<ProbeOutcome> settled = co_await result.wait(std::max<qint64>(1, timeoutMs));
    if (settled)
        co_return *settled;
    ProbeOutcome timedOut;
    timedOut.atMs = clock().nowMs();
    co_return timedOut;
}

// Probes one group and acts on the result. Nothing may escape from here, because the batch counter
// relies on a normal return.
QCoro::Task<void> RegionFailoverManager::probeOneGroup(GroupProbeJob job)
{
    const std::shared_ptr<bool> alive = m_alive;
    const QString group = job.group;
    try {
        const ProbeOutcome outcome = co_await probeTarget(job.target, job.policy, job.policy.probeTimeoutMs);
        if (!*alive)
            co_return;
        // The result is discarded when the manager went inactive or the group got a new state
        // during the probe; acting on it would judge a proxy no longer in use.
        if (!isManagerActive() || m_states.value(job.group) != job.state)
            co_return;
        updateGroupMonitor(job.group, outcome);
        // Routine successes are not recorded, as they would push the interesting entries out of
        // the limited event list.
        if (!outcome.ok || job.state->phase != FailoverPhase::healthy) {
            Json fields = fieldsOf({{"line_id", job.lineId},
                                    {"target", textJson(job.target)},
                                    {"ok", outcome.ok},
                                    {"phase", textJson(phaseText(job.state->phase))}});
            if (outcome.ok && outcome.delayMs)
                fields["delay_ms"] = *outcome.delayMs;
            recordFailoverEvent(QStringLiteral("probe_result"), fields);
        }
        co_await reactToProbe(job.group, job.state, job.target, outcome, job.policy);
    } catch (...) {
        if (*alive)
            appLog(QStringLiteral("[RegionFailoverManager] _probeOneGroup error (%1): %2")
                       .arg(group, exceptionText(std::current_exception())),
                   LogLevel::warning);
    }
}

// Decides by phase what a probe result means. Only a failure in the healthy phase can start a
// verification.
QCoro::Task<void> RegionFailoverManager::reactToProbe(QString group, FailoverGroupStatePtr state, QString target,
                                                      ProbeOutcome outcome, FailoverPolicy policy)
{
    switch (state->phase) {
    case FailoverPhase::failedOver:
        if (!outcome.ok) {
            recordFailoverEvent(QStringLiteral("failed_over_target_died"),
                                fieldsOf({{"line_id", state->lineId}, {"target", textJson(target)}}));
            // A dead fallback is announced but not replaced from here; the group keeps its phase.
            hooks().raiseLinePrompt(*this, group, QStringLiteral("failed_over_target_died"), state, target);
        }
        co_return;
    case FailoverPhase::verifying:
        // A verification already owns this state and will settle it.
        co_return;
    case FailoverPhase::healthy:
        break;
    }
    if (outcome.ok) {
        hooks().entryDegradationCheck(*this, group, state, outcome, policy);
        co_return;
    }
    const qint64 now = clock().nowMs();
    // Any one of three running holds stops the failure here: the user's, the switch cap's, or the
    // one set when no candidate was found.
    if (inFuture(m_userHolds, state->lineId, now) || inFuture(m_capHolds, state->lineId, now) ||
        inFuture(m_noCandidate, state->lineId, now))
        co_return;
    // Set before the first wait, so another probe of this group that finishes meanwhile sees the
    // phase and leaves it alone.
    state->phase = FailoverPhase::verifying;
    co_await verifyBurst(group, state, target, policy);
}

// Repeats the probe one attempt after another, so a brief dropout does not cause a switch. With a
// count of 3 the line must fail four times in all, including the probe that led here. The first
// success ends it.
QCoro::Task<void> RegionFailoverManager::verifyBurst(QString group, FailoverGroupStatePtr state, QString target,
                                                     FailoverPolicy policy)
{
    const std::shared_ptr<bool> alive = m_alive;
    const qint64 generation = m_generation;
    for (qint64 attempt = 0; attempt < policy.verifyBurstCount; ++attempt) {
        const ProbeOutcome outcome = co_await probeTarget(target, policy, policy.verifyBurstTimeoutMs);
        if (!*alive || !current(generation))
            co_return;
        updateGroupMonitor(group, outcome);
        if (outcome.ok) {
            state->phase = FailoverPhase::healthy;
            recordFailoverEvent(QStringLiteral("verify_recovered"),
                                fieldsOf({{"line_id", state->lineId}, {"attempt_idx", attempt}}));
            co_return;
        }
    }
    recordFailoverEvent(QStringLiteral("verify_confirmed_dead"), fieldsOf({{"line_id", state->lineId}}));
    // The phase is still verifying at this point; the hook receives the state in that condition
    // and decides what follows.
    co_await hooks().failoverLine(*this, group, state, target, policy);
}

// Collects measurements and publishes them together a little later, so a batch does not wake the
// listeners once per group. Errors are swallowed because the display must not disturb a probe.
void RegionFailoverManager::updateGroupMonitor(const QString &group, const ProbeOutcome &outcome)
{
    try {
        if (!isManagerActive())
            return;
        std::optional<GroupMonitorSnapshot> previous;
        // The waiting snapshot is newer than the published one. Ignoring it would lose failures
        // counted since the last flush.
        if (m_pendingSnapshots.contains(group))
            previous = m_pendingSnapshots.value(group);
        else if (monitorSnapshots.value().contains(group))
            previous = monitorSnapshots.value().value(group);
        GroupMonitorSnapshot next;
        if (outcome.ok)
            next.lastDelayMs = outcome.delayMs;
        next.measuredAtMs = outcome.atMs;
        // Counts failures in a row up to the cap: after 2, another failure gives 3 and a success
        // gives 0. A failure also leaves the delay empty, so no old value is shown.
        next.consecutiveFailures =
            outcome.ok ? 0 : std::min(kMonitorFailureCap, (previous ? previous->consecutiveFailures : 0) + 1);
        m_pendingSnapshots.insert(group, next);
        // The first measurement starts the timer and later ones join it, so steady probing cannot
        // keep pushing the flush back.
        if (!m_flushTimer)
            m_flushTimer = clock().singleShot(kSnapshotFlushMs, [this] { flushMonitorSnapshots(); });
    } catch (...) {
    }
}

void RegionFailoverManager::flushMonitorSnapshots()
{
    // Has to be cleared even when nothing is waiting, since a leftover timer would stop the next
    // measurement from arming a new one.
    m_flushTimer.reset();
    if (m_pendingSnapshots.isEmpty())
        return;
    // Taken out before the activity check, so measurements of an inactive manager are discarded
    // and do not turn up later.
    const OrderedMap<QString, GroupMonitorSnapshot> pending = std::exchange(m_pendingSnapshots, {});
    if (!isManagerActive())
        return;
    OrderedMap<QString, GroupMonitorSnapshot> next = monitorSnapshots.value();
    for (const auto &[group, snapshot] : pending)
        next.insert(group, snapshot);
    monitorSnapshots.set(next);
}

// Writes an event to the log and puts it at the front of the recent list, dropping the oldest
// beyond the limit. It never throws, so callers can record in the middle of a state change.
void RegionFailoverManager::recordFailoverEvent(const QString &name, const Json &fields)
{
    try {
        // One clock reading serves both the log line and the list entry, so they can be matched;
        // the entry keeps whole milliseconds only.
        const qint64 us = clock().nowUs();
        appLog(failoverEventLine(name, fields, us));
        FailoverEvent event;
        event.name = name;
        event.time = QDateTime::fromMSecsSinceEpoch(us / 1000);
        event.fields = fields.is_object() ? fields : Json::object();
        QList<FailoverEvent> events = recentEvents.value();
        events.prepend(std::move(event));
        if (events.size() > kFailoverEventsKept)
            events.resize(kFailoverEventsKept);
        recentEvents.set(std::move(events));
    } catch (...) {
    }
}

// Lists only groups whose traffic really goes elsewhere: a failed-over group with no target, or
// with the original as its target, gets no route.
FailoverRoutes failoverRoutesOf(const OrderedMap<QString, FailoverGroupView> &views)
{
    FailoverRoutes routes;
    for (const auto &[group, view] : views)
        if (view.phase == FailoverPhase::failedOver && !view.currentTarget.isEmpty() &&
            view.currentTarget != view.originalProxy)
            routes.insert(group, FailoverRoute{view.originalProxy, view.currentTarget});
    return routes;
}

void RegionFailoverManager::publishGroupViews()
{
    // Sorted by name, so the order of the views does not depend on how the states are stored.
    QStringList names = m_states.keys();
    names.sort();
    OrderedMap<QString, FailoverGroupView> views;
    for (const QString &name : names) {
        const FailoverGroupState &s = *m_states.value(name);
        FailoverGroupView view;
        view.originalProxy = s.originalProxy;
        view.currentTarget = s.currentTarget;
        view.phase = s.phase;
        view.failedOverAtMs = s.failedOverAtMs;
        view.switchTimesMs = m_switchLog.value(s.lineId);
        view.entryReplicaIndex = s.entryReplicaIndex;
        view.entrySwitchTimesMs = m_entrySwitchLog.value(s.lineId);
        views.insert(name, view);
    }
    groupViews.set(std::move(views));
}

// Judged by the original proxy, so a group on a fallback stays as long as its own line is known.
void RegionFailoverManager::dropGroupStatesWithoutLine(const LineIdMap &lineIds)
{
    for (auto it = m_states.begin(); it != m_states.end();)
        it = lineIds.contains(it.value()->originalProxy) ? std::next(it) : m_states.erase(it);
}

int RegionFailoverManager::dropGroupStatesOutside(const MonitoredSelection &selection)
{
    int dropped = 0;
    for (auto it = m_states.begin(); it != m_states.end();) {
        if (selection.contains(it.key())) {
            ++it;
        } else {
            it = m_states.erase(it);
            ++dropped;
        }
    }
    return dropped;
}

void RegionFailoverManager::storeFlag(const char *key, bool value)
{
    // Compares the text of the key and not the pointer. The result only chooses between the two
    // save functions.
    const bool killSwitch = qstrcmp(key, kFailoverKillSwitchKey) == 0;
    QCoro::Task<bool> storing =
        runFailoverPrefsWrite([killSwitch, value] { return killSwitch ? saveFailoverKillSwitch(value) : saveFailoverGlobalPause(value); });
}

// Puts a new policy into effect. Activity, interval and jitter are read before the document is
// replaced, because afterwards there is nothing left to compare with.
void RegionFailoverManager::applyPolicyDocument(const FailoverPolicyDocument &document)
{
    const bool wasActive = isManagerActive();
    const qint64 interval = effectiveProbeIntervalSec();
    const qint64 jitter = effectiveProbeJitterSec();
    m_document = document;
    storeFlag(kFailoverKillSwitchKey, document.killSwitch);
    storeFlag(kFailoverGlobalPauseKey, document.globalPause);
    // Re-armed only when one of the three changed. Doing it for every document would restart the
    // countdown each time and could keep postponing the periodic tick.
    if (isManagerActive() != wasActive || effectiveProbeIntervalSec() != interval || effectiveProbeJitterSec() != jitter)
        armTickTimer();
    // The new policy may permit candidates the old one did not, so lines without one may try again
    // at once.
    if (!m_noCandidate.isEmpty()) {
        recordFailoverEvent(QStringLiteral("no_candidate_cooldown_cleared"),
                            fieldsOf({{"reason", "policy_changed"}, {"count", m_noCandidate.size()}}));
        m_noCandidate.clear();
    }
    publishManagerStatus();
}

// Takes effect in memory immediately; the write to the preferences runs on its own, and its
// failure is only logged.
void RegionFailoverManager::setFailoverUserToggle(bool enabled)
{
    m_userToggle = enabled;
    QCoro::Task<bool> storing = runFailoverPrefsWrite([enabled] {
        const bool kept = preferences().setBool(QString::fromLatin1(kFailoverUserToggleKey), enabled);
        if (!kept)
            appLog(QStringLiteral("[secure-storage] saveFailoverUserToggle persist failed: prefs flush returned false"),
                   LogLevel::warning);
        return kept;
    });
    armTickTimer();
    publishManagerStatus();
}

void RegionFailoverManager::loadFailoverUserToggle()
{
    // A missing preference leaves the toggle unset, which counts as on.
    m_userToggle = preferences().getBool(QString::fromLatin1(kFailoverUserToggleKey));
}

void RegionFailoverManager::onUserChangedProxy(const QString &group)
{
    if (!readRunning())
        return;
    // Waits before probing so the new choice can take hold. Activity is asked again when the timer
    // fires.
    later(kUserChangeDelayMs, [this, group] {
        TickRestriction restriction;
        if (!group.isEmpty())
            restriction = QSet<QString>{group};
        requestTick(QStringLiteral("user_changed"), restriction);
    });
}

void RegionFailoverManager::onAppLifecycleChanged(AppLifecycleState state)
{
    if (state != AppLifecycleState::resumed)
        return;
    // A round begun within the resume window is recent enough, so quick switching between apps
    // does not start a probe each time.
    if (m_lastRoundStartMs && monotonic() - *m_lastRoundStartMs < kResumeWindowMs)
        return;
    requestTick(QStringLiteral("app_resumed"), std::nullopt);
}

// Brings back the administrator's flags from the last run. The fetch time is not restored, so
// these flags can hold the manager back but cannot make it active without a fetched policy.
void RegionFailoverManager::restoreStoredPolicyFlags()
{
    const std::optional<bool> killSwitch = preferences().getBool(QString::fromLatin1(kFailoverKillSwitchKey));
    const std::optional<bool> globalPause = preferences().getBool(QString::fromLatin1(kFailoverGlobalPauseKey));
    const std::optional<qint64> minBuild = preferences().getInt(QString::fromLatin1(kFailoverMinSupportedBuildKey));
    if (!killSwitch && !globalPause && !minBuild)
        return;
    const bool wasActive = isManagerActive();
    FailoverPolicyDocument next = m_document;
    if (killSwitch)
        next.killSwitch = *killSwitch;
    if (globalPause)
        next.globalPause = *globalPause;
    if (minBuild) {
        next.minSupportedBuild = *minBuild;
        // Build 120 with a minimum of 130 is read-only, and so is an unknown build of 0 or less. A
        // stored minimum below 1 leaves the flag as it was.
        if (*minBuild >= 1)
            next.readOnly = m_buildCode <= 0 || m_buildCode < *minBuild;
    }
    m_document = next;
    if (isManagerActive() != wasActive)
        armTickTimer();
    publishManagerStatus();
}

void RegionFailoverManager::start()
{
    if (m_started)
        return;
    m_started = true;
    // Work left over from an earlier run carries the old number and stops at its next check.
    ++m_generation;
    if (!m_networkSubscribed) {
        m_networkSubscribed = true;
        hooks().subscribeNetworkChanges(*this);
    }
    hooks().startRecommendation(*this);
    if (!m_lifecycleConnection)
        // A resume, not a focus return.
        m_lifecycleConnection = QObject::connect(&appLifecycle(), &AppLifecycle::cameBack, &m_context,
                                                 [this] { onAppLifecycleChanged(AppLifecycleState::resumed); });
    // Nobody else asks while the proxy goes up or down, so the running
    // state is followed here.
    m_runningWatch = m_container.listen(isStartProvider, [this](bool, bool) {
        // Called for its side effect: the check notes the running state, which queues the
        // re-arming of the timer.
        if (m_started)
            (void)isManagerActive();
    });
    // Read after this turn; a reset or a new start meanwhile drops them.
    const qint64 generation = m_generation;
    QTimer::singleShot(0, &m_context, [this, generation] {
        if (current(generation))
            m_lineMaps.restoreLineMaps();
    });
    QTimer::singleShot(0, &m_context, [this, generation] {
        if (current(generation))
            restoreStoredPolicyFlags();
    });
    armTickTimer();
    publishManagerStatus();
}

// Frees the tick lock even if a tick is still suspended; that tick notices on waking that it was
// superseded and returns without touching these fields.
void RegionFailoverManager::clearTickMachinery()
{
    m_busy = false;
    m_followUp = false;
    m_pendingRestriction.reset();
    m_pendingUnrestricted = false;
    m_tickStartMs.reset();
    m_lastRoundStartMs.reset();
    m_roundStartedAtMs.reset();
}

// Returns the manager to its state before start, so that nothing of one account reaches the next.
// The stored preferences are not touched here.
void RegionFailoverManager::resetFailoverManagerOnLogout()
{
    // Cleared first, so callbacks and activity checks triggered by the steps below already find
    // the manager stopped.
    m_started = false;
    m_tickTimer.reset();
    m_armedIntervalSec = 0;
    if (m_networkSubscribed) {
        m_networkSubscribed = false;
        hooks().cancelNetworkSubscription(*this);
    }
    hooks().resetRecommendation(*this);
    QObject::disconnect(m_lifecycleConnection);
    m_lifecycleConnection = {};
    m_runningWatch.cancel();
    m_laterTimers.clear();
    m_states.clear();
    m_switchLog.clear();
    m_entrySwitchLog.clear();
    m_entryInFlight.clear();
    m_userHolds.clear();
    m_capHolds.clear();
    m_noCandidate.clear();
    // Switches still queued see the new generation and end superseded; new
    // ones do not wait for them.
    m_changeTail = OneShot<bool>();
    m_changeTail.complete(true);
    clearTickMachinery();
    m_document = defaultFailoverPolicyDocument();
    m_lineMaps.reset();
    m_lastRunning.reset();
    m_runningSinceMs.reset();
    // Listeners are told with empty values; for the views this also empties the published routes.
    groupViews.set({});
    monitorSnapshots.set({});
    lastNoCandidateAtMs.set(std::nullopt);
    recentEvents.set({});
    // Timer and waiting snapshots go together, or a late flush could publish measurements from
    // before the logout.
    m_flushTimer.reset();
    m_pendingSnapshots.clear();
    m_userToggle.reset();
    m_lastNetworkTickMs.reset();
    // Comes last, so the status describes the finished reset and gives "not started" as its
    // reason.
    publishManagerStatus();
}

} // namespace bw
