/*
 * Turns version hints into delayed update checks and keeps the last accepted offer and the badge
 * state. onHintReceived drops hints that are installed, handled or cooling down, then stores the
 * rest and starts a jitter timer; when it fires, runPostJitterFetch asks the UpdateService, hands
 * an offer to the dispatcher and records the outcome. A generation number ties each timer to its
 * schedule, so a replaced run cannot reset the state of its successor. forceCheck goes around
 * jitter and deduplication but fills the same cached offer. Hints are ignored until start() has
 * been called.
 */
#include "update/update_refresh_coordinator.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "update/update_check_rules.h"
#include "update/update_service.h"
#include "update/update_store.h"

#include <QRandomGenerator>

namespace bw {
namespace {

const QString kTag = QStringLiteral("[UpdateRefreshCoordinator] ");

QString key(const char *k) { return QString::fromLatin1(k); }

} // namespace

std::optional<HandledUpdateHint> getLastUpdateHintHandled()
{
    try {
        Preferences &prefs = preferences();
        const std::optional<qint64> version = prefs.getInt(key(kHandledHintVersionKey));
        const std::optional<qint64> at = prefs.getInt(key(kHandledHintAtKey));
        if (!version || !at || *version <= 0 || *at <= 0)
            return std::nullopt;
        const std::optional<QString> urgency = prefs.getString(key(kHandledHintUrgencyKey));
        return HandledUpdateHint{*version, *at, urgency ? *urgency : QStringLiteral("normal")};
    } catch (...) {
        // An unreadable store counts as no record, so the hint is treated as not yet handled
        // rather than lost.
        appLog(QStringLiteral("[SecureStorage] getLastUpdateHintHandled failed: ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
        return std::nullopt;
    }
}

// Makes three separate writes and stops at the first refusal. Failures are logged and not thrown,
// so the dispatch that led here still finishes normally.
void saveLastUpdateHintHandled(qint64 atMs, const QString &urgency, qint64 versionCode)
{
    const auto failed = [&](const QString &error) {
        // The two-string arg() fills both places in one pass, so a percent sign in the urgency
        // word is not taken for a place marker.
        appLog(QStringLiteral("[SecureStorage] saveLastUpdateHintHandled failed (v%1 %2): %3")
                   .arg(versionCode)
                   .arg(urgency, error),
               LogLevel::warning);
    };
    try {
        Preferences &prefs = preferences();
        if (!prefs.setInt(key(kHandledHintVersionKey), versionCode) || !prefs.setInt(key(kHandledHintAtKey), atMs) ||
            !prefs.setString(key(kHandledHintUrgencyKey), urgency))
            failed(QStringLiteral("write refused"));
    } catch (...) {
        failed(exceptionText(std::current_exception()));
    }
}

// The word is matched exactly: "critical" gives 300000 to 600000 ms, and a word not listed here
// gets the longest window of 15 to 30 minutes.
std::pair<qint64, qint64> hintJitterWindowMs(const QString &urgency)
{
    constexpr qint64 minute = 60 * 1000;
    if (urgency == QLatin1String("critical"))
        return {5 * minute, 10 * minute};
    if (urgency == QLatin1String("urgent"))
        return {5 * minute, 15 * minute};
    return {15 * minute, 30 * minute};
}

UpdateRefreshCoordinator::UpdateRefreshCoordinator(UpdateService *service, RandomSource random, QObject *parent)
    : QObject(parent), m_service(service), m_random(std::move(random))
{
    if (!m_random)
        m_random = [](qint64 bound) {
            // bounded() excludes its upper limit, hence the 1 added: a bound of 600000 can yield 0
            // and 600000 alike.
            return static_cast<qint64>(QRandomGenerator::global()->bounded(static_cast<quint64>(bound) + 1));
        };
}

// A post-jitter fetch that is still waiting shares the flag, sees false when it resumes and leaves
// without touching members.
UpdateRefreshCoordinator::~UpdateRefreshCoordinator()
{
    *m_alive = false;
    QObject::disconnect(m_listening);
}

UpdateService &UpdateRefreshCoordinator::service()
{
    return m_service != nullptr ? *m_service : updateService();
}

void UpdateRefreshCoordinator::start(qint64 currentBuild, Dispatcher dispatcher)
{
    // Builds below 1 become 0, which means unknown and turns off the already-installed test in
    // onHintReceived.
    m_currentBuild = currentBuild >= 1 ? currentBuild : 0;
    m_dispatcher = std::move(dispatcher);
    m_started = true;
    // A repeated start() replaces the build and the dispatcher but keeps the one connection. The
    // phase is noted before connecting so that the first change has something to be compared with.
    if (!m_listening) {
        m_lastPhase = service().downloader().phase();
        m_listening = connect(&service(), &UpdateService::changed, this, [this] { onServiceChanged(); });
    }
}

// Drops the timer, the dispatcher, the cool-down and the schedule. The cached offer and the last
// handled version stay, so they still count after another start().
void UpdateRefreshCoordinator::stop()
{
    m_started = false;
    m_dispatcher = {};
    m_timer.reset();
    m_inFlight = false;
    if (m_inFlightResult) {
        // The result is moved out of the member before it is completed, so code woken by it finds
        // the slot already empty.
        std::optional<OneShot<bool>> pending = std::exchange(m_inFlightResult, std::nullopt);
        pending->complete(true);
    }
    m_coolDownUntil.reset();
    // A fetch still under way holds the old number, so when it ends it leaves the state of a later
    // schedule alone.
    ++m_generation;
    m_scheduledVersion.reset();
    m_scheduledUrgency.reset();
    m_state = HintScheduleState::idle;
    if (m_listening) {
        QObject::disconnect(m_listening);
        m_listening = {};
        m_lastPhase.reset();
    }
}

// The tests run from cheap to costly and their order matters: the installed build first, then the
// waiting or running schedule, then handled versions in memory and in storage, then the cool-down.
// A hint that passes them all is scheduled.
QCoro::Task<> UpdateRefreshCoordinator::onHintReceived(qint64 v, QString u)
{
    if (!m_started || v <= 0)
        co_return;
    const QString urgency = normalizeUrgency(u);
    const int rank = urgencyRank(urgency);
    try {
        // With build 120 running, a hint for 120 or 118 is already satisfied, so the stored hint
        // and its badge are removed.
        if (m_currentBuild > 0 && m_currentBuild >= v) {
            clearPendingUpdateHint();
            reloadUpdateBadge();
            co_return;
        }
        if (m_state == HintScheduleState::scheduled && m_scheduledVersion == v) {
            // A repeat of the same or lower urgency keeps the running wait. A higher one cancels
            // it and goes on to draw a new delay: build 130 waiting as "normal" for up to 30
            // minutes and then hinted as "critical" waits 5 to 10 minutes from now.
            if (urgencyRank(m_scheduledUrgency) >= rank)
                co_return;
            m_timer.reset();
            ++m_generation;
            m_scheduledVersion.reset();
            m_scheduledUrgency.reset();
            m_state = HintScheduleState::idle;
            appLog(kTag + QStringLiteral("escalation v%1: cancelled prior jitter, will reschedule with %2")
                              .arg(v)
                              .arg(urgency));
        }
        if (m_state == HintScheduleState::dispatching && m_scheduledVersion == v)
            co_return;
        // After 130 was handled as "urgent", a hint for 129 is dropped at any urgency and 130 is
        // dropped unless it is more urgent, while 131 passes.
        if (m_lastHandledVersion &&
            (v < *m_lastHandledVersion || (v == *m_lastHandledVersion && urgencyRank(m_lastHandledUrgency) >= rank)))
            co_return;
        const qint64 now = clock().nowMs();
        // The stored record covers restarts, where the members above start empty. It applies to
        // the same version only and lapses after 12 hours, measured by wall clock because a
        // monotonic clock does not compare across restarts.
        if (const std::optional<HandledUpdateHint> h = getLastUpdateHintHandled();
            h && h->versionCode == v && urgencyRank(h->urgency) >= rank && h->atMs > 0 && now - h->atMs < kHandledHintDedupMs)
            co_return;
        if (m_coolDownUntil && now < *m_coolDownUntil)
            co_return;
        if (m_inFlight) {
            if (m_inFlightResult) {
                // A copy is awaited because the member may be reset or refilled before the wait
                // ends. The waiting hint is then dropped, not scheduled after the first.
                const OneShot<bool> running = *m_inFlightResult;
                co_await running;
            }
            co_return;
        }
        m_inFlight = true;
        m_inFlightResult.emplace();
        const OneShot<bool> mine = *m_inFlightResult;
        // The error is held back so that the in-flight mark is cleared and waiters are released
        // first; only then does it reach the outer handler, which starts the cool-down.
        std::exception_ptr error;
        try {
            co_await scheduleHintFetch(v, urgency);
        } catch (...) {
            error = std::current_exception();
        }
        m_inFlight = false;
        // stop() may have emptied the slot and a later hint filled it again, so only this call's
        // own result is removed.
        if (m_inFlightResult && m_inFlightResult->sameAs(mine))
            m_inFlightResult.reset();
        OneShot<bool>(mine).complete(true);
        if (error)
            std::rethrow_exception(error);
    } catch (...) {
        // The cool-down holds back hints for all versions, and the exception ends here rather than
        // reaching the caller.
        m_coolDownUntil = clock().nowMs() + kHintCoolDownMs;
        appLog(kTag + QStringLiteral("onHintReceived failed: ") + exceptionText(std::current_exception()) +
                   QStringLiteral("; cooling down 60s"),
               LogLevel::warning);
    }
}

// Stores the hint before the wait begins, so the badge shows it during the jitter and it is still
// there if the app quits before the timer fires.
QCoro::Task<> UpdateRefreshCoordinator::scheduleHintFetch(qint64 v, QString urgency)
{
    savePendingUpdateHint(urgency, v);
    reloadUpdateBadge();
    const auto [lower, upper] = hintJitterWindowMs(urgency);
    // For "urgent" the window is 300000 to 900000 ms, so the source draws from 0 to 600000; a draw
    // of 240000 gives 540000 ms, or 9 minutes.
    const qint64 delay = lower + m_random(upper - lower);
    appLog(kTag + QStringLiteral("%1 hint v%2; will fetch update-check after %3s jitter")
                      .arg(urgency)
                      .arg(v)
                      .arg(delay / 1000));
    m_timer.reset();
    // The timer captures this number by value. Any later schedule, escalation or stop() raises the
    // member, and a callback with the old number then does nothing.
    const qint64 g = ++m_generation;
    m_scheduledVersion = v;
    m_scheduledUrgency = urgency;
    m_state = HintScheduleState::scheduled;
    m_timerDueAt = clock().monotonicMs() + delay;
    // The callback carries its own reference to the alive flag and tests it before using any
    // member.
    m_timer = clock().singleShot(delay, [this, g, urgency, alive = m_alive] {
        if (!*alive)
            return;
        QCoro::Task<> fetching = runPostJitterFetch(g, urgency);
    });
    // Nothing is awaited here, so onHintReceived completes once the timer is set and not when the
    // fetch is done.
    co_return;
}

// If run 4 ends after a new hint started schedule 5, the numbers differ and schedule 5 keeps its
// version, urgency and state.
void UpdateRefreshCoordinator::resetIfCurrent(qint64 g)
{
    if (m_generation != g)
        return;
    m_scheduledVersion.reset();
    m_scheduledUrgency.reset();
    m_state = HintScheduleState::idle;
}

QCoro::Task<> UpdateRefreshCoordinator::runPostJitterFetch(qint64 g, QString urgency)
{
    if (m_generation != g)
        co_return;
    // The timer that called us must not be destroyed from inside its own
    // callback's frame; Timer allows it, but the slot is cleared either way.
    m_timer.reset();
    // The scheduled version stays set while dispatching, which is how onHintReceived recognises
    // and ignores a repeat of it during the fetch.
    m_state = HintScheduleState::dispatching;
    if (!m_started) {
        resetIfCurrent(g);
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    try {
        const UpdateCheckOutcome o = co_await service().checkForUpdateOutcome();
        if (!*alive)
            co_return;
        // A failed check sets no cool-down and marks nothing handled, so the next hint for this
        // version can schedule another one.
        if (const auto *failed = std::get_if<CheckFailed>(&o)) {
            appLog(kTag + QStringLiteral("post-jitter fetch failed: ") + failed->error +
                       QStringLiteral("; leaving pendingUpdateHint intact for retry"),
                   LogLevel::warning);
        } else if (std::holds_alternative<NoUpdate>(o)) {
            // This answer is taken as final, because the service reports a higher build known
            // locally as NonAuthoritativeDemote instead.
            clearPendingUpdateHint();
            reloadUpdateBadge();
        } else if (std::holds_alternative<NonAuthoritativeDemote>(o)) {
            appLog(kTag + QStringLiteral("post-jitter: server 无更新但本地有更高待安装版本(非权威 demote)→ "
                                         "保留红点,不 dispatch/不 mark dedup"));
        } else {
            // The offered build may differ from the hinted one, and from here on the offered one
            // counts: a hint for 130 answered with 131 stores and marks 131.
            const UpdateInfo info = std::get<UpdateAvailable>(o).info;
            const qint64 n = info.versionCode;
            // True means a higher build is already held locally, so the lower offer must replace
            // neither the cache nor the stored hint.
            const bool demoted = co_await service().dropStaleSnapshotIfNewerAvailable(n);
            if (!*alive)
                co_return;
            if (demoted) {
                appLog(kTag + QStringLiteral("post-jitter: v%1 低于本地快照(非权威 demote,疑 S3 从库延迟)→ "
                                             "保留现有红点/cache,不 dispatch、不 mark dedup(下次心跳自愈)")
                                  .arg(n));
            } else {
                m_cached = info;
                savePendingUpdateHint(urgency, n);
                reloadUpdateBadge();
                if (m_dispatcher) {
                    DispatchOutcome outcome = DispatchOutcome::failed;
                    try {
                        // The dispatcher runs from a copy, since a stop() or start() during the
                        // wait replaces the member and would destroy the callable and its captures
                        // in mid-run.
                        const Dispatcher dispatcher = m_dispatcher;
                        outcome = co_await dispatcher(info);
                    } catch (...) {
                        appLog(kTag + QStringLiteral("dispatcher threw: ") + exceptionText(std::current_exception()),
                               LogLevel::warning);
                        outcome = DispatchOutcome::failed;
                    }
                    if (!*alive)
                        co_return;
                    // The outcome is recorded before the state returns to idle, so a repeated hint
                    // meets either the dispatching state or the finished record.
                    onDispatchOutcome(outcome, n, urgency);
                }
            }
        }
    } catch (...) {
        if (!*alive)
            co_return;
        appLog(kTag + QStringLiteral("post-jitter pipeline error: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    resetIfCurrent(g);
}

// Sorts outcomes into three kinds: a failure cools down, a demoted or hidden offer leaves no trace
// so that the next hint tries again, and the remaining ones mark the version as handled.
void UpdateRefreshCoordinator::onDispatchOutcome(DispatchOutcome outcome, qint64 n, const QString &urgency)
{
    switch (outcome) {
    case DispatchOutcome::failed:
        m_coolDownUntil = clock().nowMs() + kHintCoolDownMs;
        appLog(kTag + QStringLiteral("dispatch outcome=failed v%1; cooling down 60s, not marking dedup").arg(n),
               LogLevel::warning);
        return;
    case DispatchOutcome::suppressedDemote:
        appLog(kTag + QStringLiteral("dispatch outcome=suppressedDemote v%1(疑 S3 从库延迟)— 不 mark dedup,留待下次心跳自愈")
                          .arg(n));
        return;
    case DispatchOutcome::suppressedHidden:
        return;
    case DispatchOutcome::shown:
    case DispatchOutcome::suppressedSilent:
    case DispatchOutcome::suppressedSkipped:
    case DispatchOutcome::suppressedDedup:
        // Kept in memory without a time limit and in storage for the 12-hour window, so within one
        // run the version stays handled at this urgency or below.
        m_lastHandledVersion = n;
        m_lastHandledUrgency = urgency;
        saveLastUpdateHintHandled(clock().nowMs(), urgency, n);
        return;
    }
}

void UpdateRefreshCoordinator::onServiceChanged()
{
    const UpdateDownloadState phase = service().downloader().phase();
    // A ready build that falls back to idle has been dropped, so its offer must not be served from
    // the cache. Other changes, such as downloading to idle, leave the cache alone. The previous
    // phase is known only between start() and stop().
    if (m_lastPhase == UpdateDownloadState::ready && phase == UpdateDownloadState::idle && m_cached) {
        appLog(kTag + QStringLiteral("snapshot dropped (ready→idle), invalidating cached UpdateInfo v%1 to prevent stale "
                                     "install after server demote/rollback")
                          .arg(m_cached->versionCode));
        m_cached.reset();
    }
    m_lastPhase = phase;
}

std::optional<UpdateInfo> UpdateRefreshCoordinator::cachedInfoMatchingActive()
{
    if (m_cached && m_cached->versionCode == service().downloader().activeVersion)
        return m_cached;
    return std::nullopt;
}

QCoro::Task<std::optional<UpdateInfo>> UpdateRefreshCoordinator::forceCheck()
{
    // Later callers wait on a copy of the first caller's result and start no request of their own.
    if (m_forced) {
        const OneShot<std::optional<UpdateInfo>> running = *m_forced;
        co_return co_await running;
    }
    m_forced.emplace();
    const OneShot<std::optional<UpdateInfo>> mine = *m_forced;
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<UpdateInfo> result;
    // Used when the server's answer ranks below a locally held build: the cached offer is returned
    // only if it names the build the downloader holds, otherwise nothing is.
    const auto matching = [this](const QString &head, const QString &miss) {
        std::optional<UpdateInfo> found = cachedInfoMatchingActive();
        appLog(kTag + head + (found ? QStringLiteral("cache 匹配就绪版本 → 返回它") : miss));
        return found;
    };
    try {
        const UpdateCheckOutcome o = co_await service().checkForUpdateOutcome();
        if (const auto *available = std::get_if<UpdateAvailable>(&o)) {
            const UpdateInfo info = available->info;
            const bool demoted = co_await service().dropStaleSnapshotIfNewerAvailable(info.versionCode);
            if (*alive) {
                // With build 125 held and 124 offered, the cache is not overwritten, so an offer
                // for 125 survives a server that lags behind.
                if (demoted) {
                    result = matching(QStringLiteral("forceCheck: v%1 低于本地快照(非权威 demote)→ 不覆盖 cache;")
                                          .arg(info.versionCode),
                                      QStringLiteral("cache 不匹配就绪版本 → 返回 null(banner 走稍后重试)"));
                } else {
                    m_cached = info;
                    result = info;
                }
            }
        } else if (std::holds_alternative<NonAuthoritativeDemote>(o)) {
            result = matching(QStringLiteral("forceCheck: server 无更新但本地有更高待安装版本(非权威 demote)→ "),
                              QStringLiteral("cache 不匹配就绪版本 → 返回 null"));
        } else if (const auto *failed = std::get_if<CheckFailed>(&o)) {
            appLog(kTag + QStringLiteral("forceCheck failed: ") + failed->error, LogLevel::warning);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (*alive)
            m_forced.reset();
        OneShot<std::optional<UpdateInfo>>(mine).fail(error);
        std::rethrow_exception(error);
    }
    // The slot is emptied before the result is completed, so a waiter that calls forceCheck again
    // starts a new check instead of getting this result.
    if (*alive && m_forced && m_forced->sameAs(mine))
        m_forced.reset();
    OneShot<std::optional<UpdateInfo>>(mine).complete(result);
    co_return result;
}

UpdateRefreshCoordinator &updateRefreshCoordinator()
{
    // Allocated once and not deleted, so no destructor runs at process exit, when other statics
    // may already be gone.
    static UpdateRefreshCoordinator *fallback = new UpdateRefreshCoordinator;
    return installedUpdateRefreshCoordinator().currentOr(*fallback);
}

UpdateBadge::UpdateBadge(UpdateService *service, QObject *parent) : UpdateBadgeNotifier(parent), m_service(service)
{
    UpdateService &s = m_service != nullptr ? *m_service : updateService();
    connect(&s, &UpdateService::changed, this, [this] { reload(); });
    reload();
}

UpdateBadgeState UpdateBadge::value() const
{
    UpdateBadgeState state = m_state;
    // Both manual-check flags are read afresh on each call and not kept in m_state, so reload()
    // neither compares nor publishes them.
    state.checking = manualCheckRunning();
    state.checkFailed = manualCheckFailed();
    return state;
}

void UpdateBadge::reload()
{
    try {
        UpdateService &s = m_service != nullptr ? *m_service : updateService();
        const std::optional<PendingUpdateHint> hint = loadPendingUpdateHint();
        UpdateBadgeState next;
        next.hasPendingHint = hint.has_value();
        next.downloadReady = s.downloader().phase() == UpdateDownloadState::ready;
        if (hint) {
            next.versionCode = hint->versionCode;
            next.urgency = hint->urgency;
            // A missing arrival time is left empty instead of being passed on as time 0.
            if (hint->receivedAtMs > 0)
                next.receivedAt = hint->receivedAtMs;
        }
        // The service signals for many reasons, and this comparison keeps those that leave hint
        // and readiness unchanged from reaching the badge's listeners.
        if (next == m_state)
            return;
        m_state = next;
        emit changed();
    } catch (...) {
        appLog(QStringLiteral("[UpdateBadgeNotifier] _reload failed: ") + exceptionText(std::current_exception()) +
                   QStringLiteral("; keeping last UI state, will retry on next refresh"),
               LogLevel::warning);
    }
}

void reloadUpdateBadge()
{
    // The cast gives null when a different notifier is installed, and the call then does nothing.
    if (auto *badge = qobject_cast<UpdateBadge *>(&updateBadgeNotifier()))
        badge->reload();
}

} // namespace bw
