#include "core/core_stats_sampler.h"

#include "models/records/app_exception.h"
#include "core/core_client.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/placeholder.h"

#include <exception>
#include <utility>

namespace bw {

namespace {

bool pausesFor(AppLifecycleState state)
{
    return state == AppLifecycleState::hidden || state == AppLifecycleState::paused ||
           state == AppLifecycleState::detached;
}

void logSamplerEvent(const QString &text)
{
    try {
        appLog(QStringLiteral("[conn-sampler] ") + text);
    } catch (...) {
    }
}

} // namespace

CoreStatsSampler::CoreStatsSampler(Fetch fetch, QObject *parent) : QObject(parent), m_fetch(std::move(fetch)) {}

CoreStatsSampler::Fetch CoreStatsSampler::fetchFrom(CoreClient &client)
{
    return [&client] { return client.getConnections(); };
}

CoreStatsSampler::~CoreStatsSampler() = default;

void CoreStatsSampler::publish(ConnectionSample sample)
{
    if (sample == m_sample)
        return;
    m_sample = std::move(sample);
    emit sampleChanged();
}

void CoreStatsSampler::acquireSamplerHold()
{
    if (m_holdCount++ > 0)
        return;
    ++m_generation;
    m_lifecyclePaused = pausesFor(m_lifecycle);
    if (!isPaused())
        startTick();
}

void CoreStatsSampler::releaseSamplerHold()
{
    if (m_holdCount == 0)
        return;
    if (--m_holdCount > 0)
        return;
    m_timer.reset();
    ++m_generation;
    publish(ConnectionSample{});
    m_watchedAfterResume.reset();
}

void CoreStatsSampler::onLifecycleChanged(AppLifecycleState state)
{
    m_lifecycle = state;
    // Only a holder's sampler follows the lifecycle; the first hold reads it.
    if (m_holdCount == 0)
        return;
    const bool wasPaused = isPaused();
    m_lifecyclePaused = pausesFor(state);
    sampleCoreStats(wasPaused);
}

void CoreStatsSampler::setWindowVisible(bool visible)
{
    const bool wasPaused = isPaused();
    m_windowHidden = !visible;
    sampleCoreStats(wasPaused);
}

void CoreStatsSampler::sampleCoreStats(bool wasPaused)
{
    const bool paused = isPaused();
    if (paused == wasPaused)
        return;
    const QString starts = QStringLiteral(" fetchStarts=") + QString::number(m_fetchStarts);
    if (paused) {
        m_timer.reset();
        logSamplerEvent(QStringLiteral("sampling paused (") +
                        (m_windowHidden ? QStringLiteral("window hidden") : QStringLiteral("app lifecycle")) +
                        QLatin1Char(')') + starts);
        return;
    }
    logSamplerEvent(QStringLiteral("sampling resumed") + starts);
    if (m_holdCount == 0)
        return;
    if (!m_inFlight) {
        startTick();
        return;
    }
    if (m_watchedAfterResume && m_watchedAfterResume->sameAs(m_inFlight->shot))
        return;
    m_watchedAfterResume = m_inFlight->shot;
    (void)resumeAfterInFlight(m_inFlight->shot, m_generation);
}

QCoro::Task<void> CoreStatsSampler::resumeAfterInFlight(OneShot<FetchOutcome> shot, qint64 generation)
{
    const std::weak_ptr<CoreStatsSampler *> alive = m_self;
    // Woken from the loop, after a tick that waits on the same fetch has had
    // its turn to schedule the next one.
    (void)co_await shot.wait(-1);
    if (alive.expired())
        co_return;
    if (m_watchedAfterResume && m_watchedAfterResume->sameAs(shot))
        m_watchedAfterResume.reset();
    if (generation == m_generation && m_holdCount > 0 && !isPaused() && !(m_timer && m_timer->isActive()))
        startTick();
}

void CoreStatsSampler::startTick()
{
    (void)runSamplerTick();
}

QCoro::Task<void> CoreStatsSampler::runSamplerTick()
{
    if (m_holdCount == 0 || isPaused())
        co_return;
    const std::weak_ptr<CoreStatsSampler *> alive = m_self;
    const qint64 generation = m_generation;
    std::exception_ptr failure;
    try {
        co_await samplerTick();
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    if (failure) {
        try {
            recordSamplerFailure(QStringLiteral("tick error: ") + exceptionText(failure));
        } catch (...) {
        }
    }
    if (generation == m_generation && m_holdCount > 0 && !isPaused())
        scheduleNextTick();
}

void CoreStatsSampler::scheduleNextTick()
{
    m_timer.reset();
    m_timer = clock().singleShot(samplerInterval(), [this] { startTick(); });
}

qint64 CoreStatsSampler::samplerInterval() const
{
    return (!m_slow && m_sample.failureCount < kFailureThreshold) ? kTickMs : kSlowTickMs;
}

QCoro::Task<void> CoreStatsSampler::samplerTick()
{
    if (m_holdCount == 0 || isPaused())
        co_return;
    if (!m_inFlight) {
        std::optional<OneShot<FetchOutcome>> shot;
        try {
            shot = startFetch(false);
        } catch (...) {
            recordSamplerFailure(QStringLiteral("fetch threw synchronously: ") + exceptionText(std::current_exception()));
            co_return;
        }
        ++m_fetchStarts;
        co_await awaitFetchWithSalvage(*shot);
        co_return;
    }
    if (!m_inFlight->shared) {
        recordSamplerFailure(QStringLiteral("previous fetch still in flight"));
        co_return;
    }
    co_await awaitFetchWithSalvage(m_inFlight->shot);
}

OneShot<CoreStatsSampler::FetchOutcome> CoreStatsSampler::startFetch(bool shared)
{
    QCoro::Task<ConnectionsSnapshot> task = m_fetch();
    OneShot<FetchOutcome> shot;
    m_inFlight = InFlight{shot, shared};
    (void)settleFetch(m_self, std::move(task), shot);
    return shot;
}

QCoro::Task<void> CoreStatsSampler::settleFetch(std::weak_ptr<CoreStatsSampler *> self,
                                                QCoro::Task<ConnectionsSnapshot> task, OneShot<FetchOutcome> shot)
{
    std::optional<FetchOutcome> outcome;
    try {
        outcome.emplace(co_await std::move(task));
    } catch (...) {
        outcome.emplace(unexpected(exceptionText(std::current_exception())));
    }
    if (auto alive = self.lock()) {
        CoreStatsSampler *sampler = *alive;
        if (!outcome->hasValue())
            sampler->logConnSampler(QStringLiteral("late fetch error: ") + outcome->error());
        // The one place that frees the slot, before anyone waiting hears of it.
        if (sampler->m_inFlight && sampler->m_inFlight->shot.sameAs(shot))
            sampler->m_inFlight.reset();
    }
    shot.complete(std::move(*outcome));
}

QCoro::Task<void> CoreStatsSampler::awaitFetchWithSalvage(OneShot<FetchOutcome> shot)
{
    const std::weak_ptr<CoreStatsSampler *> alive = m_self;
    const qint64 generation = m_generation;
    const qint64 startedMs = clock().monotonicMs();
    const std::optional<FetchOutcome> outcome = co_await shot.wait(kSalvageMs);
    if (alive.expired())
        co_return;
    if (!outcome) {
        if (generation != m_generation)
            co_return;
        markSlowFetch(startedMs);
        if (!isPaused())
            recordSamplerFailure(QStringLiteral(
                "fetch exceeded 25s salvage timeout; transport gate stays closed until the fetch settles"));
        co_return;
    }
    if (generation != m_generation)
        co_return;
    if (!outcome->hasValue()) {
        markSlowFetch(startedMs);
        if (!isPaused())
            recordSamplerFailure(QStringLiteral("fetch threw: ") + outcome->error());
        co_return;
    }
    const ConnectionsSnapshot &snapshot = outcome->value();
    if (!snapshot.ok) {
        markSlowFetch(startedMs);
        if (!isPaused())
            recordSamplerFailure();
        co_return;
    }
    m_slow = false;
    if (isPaused())
        co_return;
    publish(ConnectionSample{snapshot.connections, clock().nowMs(), 0});
}

void CoreStatsSampler::markSlowFetch(qint64 startedMs)
{
    if (clock().monotonicMs() - startedMs > kSlowFetchMs)
        m_slow = true;
}

void CoreStatsSampler::recordSamplerFailure(const std::optional<QString> &message)
{
    ConnectionSample next = m_sample;
    ++next.failureCount;
    publish(std::move(next));
    if (message)
        logConnSampler(*message);
}

void CoreStatsSampler::logConnSampler(const QString &message)
{
    const qint64 now = clock().monotonicMs();
    if (m_logWindowStartMs && now - *m_logWindowStartMs < kLogWindowMs) {
        ++m_suppressedInWindow;
        return;
    }
    m_logWindowStartMs = now;
    QString line = QStringLiteral("[conn-sampler] ") + message;
    if (m_suppressedInWindow >= 1)
        line += QStringLiteral(" (+") + QString::number(m_suppressedInWindow) + QStringLiteral(" more in last window)");
    m_suppressedInWindow = 0;
    try {
        appLog(line, LogLevel::warning);
    } catch (...) {
    }
}

OneShot<CoreStatsSampler::FetchOutcome> CoreStatsSampler::sharedConnectionsFetch()
{
    if (m_inFlight)
        return m_inFlight->shot;
    try {
        return startFetch(true);
    } catch (...) {
        logConnSampler(QStringLiteral("shared fetch threw synchronously: ") + exceptionText(std::current_exception()));
        OneShot<FetchOutcome> done;
        done.complete(ConnectionsSnapshot{});
        return done;
    }
}

CoreStatsSampler &coreStatsSampler()
{
    static auto *none = new CoreStatsSampler([]() -> QCoro::Task<ConnectionsSnapshot> {
        placeholderReached(QStringLiteral("core.statsSampler"));
        co_return ConnectionsSnapshot{};
    });
    return installedCoreStatsSampler().currentOr(*none);
}

} // namespace bw
