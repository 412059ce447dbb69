/*
 * Keeps one account's usage history in memory, feeds it from connection snapshots and saves it to
 * a sealed file. Starting loads the file, a successful load arms the first tick, and a tick that
 * stays current queues a flush when one is due and arms its successor. Flushes, maintenance,
 * clearing and purging are links of one FIFO chain; a load first waits for an empty link, so it
 * sees the results of earlier file work. Coroutines may resume after a stop, a clear or an account
 * change, so they test the alive flag first and, where the work belongs to one session, the token.
 */
#include "stats/traffic_sample_recorder.h"

#include "account/auth_service.h"
#include "api/session_fence.h"
#include "core/core_stats_sampler.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/derived_providers.h"
#include "models/state/single_instance_lock.h"
#include "platform/crypto.h"
#include "platform/placeholder.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "platform/with_timeout.h"
#include "shell/app_shell_host.h"
#include "stats/traffic_sample_log.h"
#include "stats/usage_aggregation.h"
#include "storage/vault/storage_key.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <cstring>
#include <vector>

namespace bw {

// Completion state of one link, held by shared_ptr because waiters may keep it after the link has
// left the queue.
struct TrafficSampleRecorder::LinkDone
{
    bool finished = false;
    std::vector<std::coroutine_handle<>> waiters;
};

struct TrafficSampleRecorder::Link
{
    // The closure has to outlive the coroutine it returns, because a lambda coroutine reads its
    // captures through the closure. drainChain holds the Link until the op has finished.
    std::function<QCoro::Task<>()> op;
    std::shared_ptr<LinkDone> done;
};

namespace {

// Suspends a coroutine until drainChain sets finished and resumes the stored handles. For a link
// that has already run, await_ready is true and the waiter goes on without suspending.
struct DoneAwaiter
{
    explicit DoneAwaiter(std::shared_ptr<TrafficSampleRecorder::LinkDone> d) : done(std::move(d)) {}
    std::shared_ptr<TrafficSampleRecorder::LinkDone> done;
    bool await_ready() const noexcept { return done->finished; }
    void await_suspend(std::coroutine_handle<> waiter) { done->waiters.push_back(waiter); }
    void await_resume() const noexcept {}
};

// Takes the pointer by value so that the coroutine frame owns it. A null pointer, as m_tail is
// before the first link, completes at once.
QCoro::Task<> awaitDone(std::shared_ptr<TrafficSampleRecorder::LinkDone> done)
{
    if (done)
        co_await DoneAwaiter{done};
}

QString failureText(const std::exception_ptr &error)
{
    return exceptionText(error);
}

double systemRandom()
{
    const QByteArray bytes = crypto::randomBytes(8);
    quint64 bits = 0;
    std::memcpy(&bits, bytes.constData(), sizeof bits);
    // 53 random bits give every representable step of [0, 1).
    return double(bits >> 11) / double(quint64(1) << 53);
}

// Without a root container the answer is false, so a tick treats the proxy as stopped and fetches
// nothing.
bool proxyRunsNow()
{
    ProviderContainer *container = installedRootContainer().current();
    if (!container) {
        placeholderReached(QStringLiteral("stats.runState"));
        return false;
    }
    return container->read(isStartProvider);
}

// An id below 1 counts as nobody signed in, which makes startTrafficSamplingAfterSignIn skip its
// start.
std::optional<qint64> signedInAccount()
{
    const std::optional<UserInfo> user = AuthService::instance().currentUser().value();
    if (!user || user->id < 1)
        return std::nullopt;
    return user->id;
}

// An unset, unparsable or too small value falls back to the default instead of being raised to the
// minimum: 500 gives 60000, while 1000 is accepted.
qint64 configuredSampleInterval()
{
    bool ok = false;
    const qint64 ms = qEnvironmentVariable(kSampleIntervalEnvironmentVariable).toLongLong(&ok);
    return ok && ms >= kMinSampleIntervalMs ? ms : kSampleIntervalMs;
}

} // namespace

TrafficRecorderOps TrafficRecorderOps::system()
{
    TrafficRecorderOps ops;
    ops.fetchConnections = fetchConnectionsShared;
    ops.readIsStart = proxyRunsNow;
    ops.lockAuthorityUncertain = [] { return bw::lockAuthorityUncertain(); };
    ops.directory = [] { return trafficSampleDir(); };
    ops.storageKey = [] { return configEncryptionKey(); };
    ops.encodeWorker = [](UsageEncodeRequest r) { return runUsageEncodeWorker(std::move(r)); };
    ops.openWorker = [](UsageOpenRequest r) { return runUsageOpenWorker(std::move(r)); };
    ops.random = systemRandom;
    ops.readFile = [](const QString &path, qint64 maxBytes) { return readUsageFile(path, maxBytes); };
    ops.writeFile = [](const QString &path, const QByteArray &bytes) { return writeFileAtomically(path, bytes); };
    ops.deleteFileSet = deleteUsageFileSet;
    ops.fileSetExists = usageFileSetExists;
    ops.purgeOldFiles = purgeOldUsageFiles;
    ops.deleteStoreDir = [](QString dir) { return deleteUsageStoreDir(std::move(dir)); };
    ops.signedInUserId = signedInAccount;
    ops.authGeneration = [] { return sessionFence().authGeneration(); };
    // Read once here, so a later change of the environment does not reach a recorder already
    // built.
    ops.sampleIntervalMs = configuredSampleInterval();
    return ops;
}

// A throw here surfaces at the tick's co_await, where it is logged and counted as an unavailable
// minute.
QCoro::Task<ConnectionsSnapshot> fetchConnectionsShared()
{
    const OneShot<CoreStatsSampler::FetchOutcome> shot = coreStatsSampler().sharedConnectionsFetch();
    const CoreStatsSampler::FetchOutcome outcome = co_await shot;
    if (!outcome.hasValue())
        throw std::runtime_error(outcome.error().toStdString());
    co_return outcome.value();
}

TrafficSampleRecorder::TrafficSampleRecorder(TrafficRecorderOps o) : ops(std::move(o)) {}

TrafficSampleRecorder::~TrafficSampleRecorder()
{
    *m_alive = false;
}

// The counter lets a flush see that the history changed while its older snapshot was being
// written, which the flag alone can't show.
void TrafficSampleRecorder::markHistoryDirty()
{
    dirty = true;
    ++mutationCount;
}

// The callback holds a bare pointer to the recorder, so it must not be called once the recorder is
// gone.
MarkHistoryDirty TrafficSampleRecorder::dirtyMarker()
{
    return [this] { markHistoryDirty(); };
}

// An exception from a directly connected receiver is swallowed so that callers such as stop and
// the load path finish their work. The revision stays incremented.
void TrafficSampleRecorder::bumpRecorderRevision()
{
    try {
        ++revision;
        emit revisionChanged(revision);
    } catch (...) {
    }
}

// A repeated start for the running account changes nothing, not even the preference; setEnabled is
// what switches recording within a session.
void TrafficSampleRecorder::startTrafficSampling(qint64 account, bool preference)
{
    if (running && accountId == account)
        return;
    // Has to come before accountId changes, because the final flush is filed under the account
    // being left.
    if (running)
        stopTrafficSampleRecorder();
    running = true;
    const bool certain = !ops.lockAuthorityUncertain();
    if (preference && !certain) {
        logTrafficSample(QStringLiteral(
            "recording disabled this session: single-instance lock authority uncertain (possible dual writer on "
            "shared store); history stays readable, preference untouched"));
    }
    recordingEnabled = preference && certain;
    accountId = account;
    // Makes tokens taken before this start stale, so their continuations end at their next check.
    ++generation;
    hydrateRetries = 0;
    hydrateState = TrafficHydrateState::pending;
    // With recording off nothing is loaded here; hydrateTrafficView loads the history when it is
    // asked to.
    if (recordingEnabled)
        hydrateUsageHistory();
    // Scheduled with recording off too, so that expired files are still removed.
    scheduleHousekeeping(true);
    bumpRecorderRevision();
}

void TrafficSampleRecorder::stopTrafficSampleRecorder()
{
    // The history is serialized before it is reset below. Account and JSON travel with the
    // operation, because an ordinary flush would run later and find the history gone.
    if (running && dirty && history)
        enqueueFinalFlush(accountId, usageHistoryToJson(*history));
    sampleTimer.reset();
    hydrateRetryTimer.reset();
    housekeepingTimer.reset();
    running = false;
    // Ticks, loads and ordinary flushes still waiting on something hold the old generation and
    // give up when they resume.
    ++generation;
    history.reset();
    sampling->forgetConnections();
    dirty = false;
    flushQueued = false;
    hydrateState = TrafficHydrateState::pending;
    flushFailureStreak = 0;
    lastFlushAttemptAtMs.reset();
    lastDegradeLevel = 0;
    bumpRecorderRevision();
}

// The link is in the queue when this returns, so a caller may drop the task and the op still runs.
// An op must not await another link of this chain: drainChain would wait for the op, and the op
// for a link behind it.
QCoro::Task<> TrafficSampleRecorder::enqueueTrafficSampleOp(std::function<QCoro::Task<>()> op)
{
    auto link = std::make_shared<Link>(Link{std::move(op), std::make_shared<LinkDone>()});
    m_queue.push_back(link);
    m_tail = link->done;
    // One drain loop serves the queue. Links added while it runs are picked up by its loop
    // condition, so no second loop is posted and links never overlap.
    if (!m_draining) {
        m_draining = true;
        // Never inside the caller: a link starts on a later turn of the loop,
        // after the caller has finished what it was doing (stop resets the
        // degrade level after queueing the final flush, for one).
        QMetaObject::invokeMethod(
            this, [this] { drainChain(); }, Qt::QueuedConnection);
    }
    return awaitDone(link->done);
}

QCoro::Task<> TrafficSampleRecorder::awaitChainTail()
{
    return awaitDone(m_tail);
}

qsizetype TrafficSampleRecorder::pendingLinks() const
{
    return qsizetype(m_queue.size());
}

QCoro::Task<> TrafficSampleRecorder::drainChain()
{
    const auto alive = m_alive;
    while (*alive && !m_queue.empty()) {
        const std::shared_ptr<Link> link = m_queue.front();
        // Removed before it runs, so pendingLinks does not count the link in progress.
        m_queue.pop_front();
        try {
            // The next link waits for the whole op, including its suspensions. That is what keeps
            // a flush, a deletion and a purge from interleaving.
            co_await link->op();
        } catch (...) {
            logTrafficSample(QStringLiteral("fifo op failed: ") + failureText(std::current_exception()));
        }
        // Set before the waiters resume, so a coroutine that awaits this link from now on does not
        // suspend into a list that is no longer visited.
        link->done->finished = true;
        // A resumed waiter may destroy the recorder. The local link and alive flag stay valid
        // then, and the loop tests the flag before it looks at the queue.
        const auto waiters = std::exchange(link->done->waiters, {});
        for (const auto waiter : waiters)
            waiter.resume();
    }
    if (*alive)
        m_draining = false;
}

// Spreads ticks evenly around the interval, with the bound scaled to it. At 60000 the bound is
// 5000, so a random value of 0.75 gives 2500 and a delay of 62500. At 1000 the integer division
// gives a bound of 83, hence delays from 917 to 1083.
qint64 TrafficSampleRecorder::nextSampleDelay()
{
    const qint64 interval = ops.sampleIntervalMs > 0 ? ops.sampleIntervalMs : kSampleIntervalMs;
    const qint64 bound = interval * kSampleJitterMs / kSampleIntervalMs;
    const double r = ops.random();
    const auto jitter = qint64(std::round((2.0 * r - 1.0) * double(bound)));
    return interval + std::clamp(jitter, -bound, bound);
}

void TrafficSampleRecorder::scheduleNextSample()
{
    sampleTimer.reset();
    sampleTimer = bw::clock().singleShot(nextSampleDelay(), [this] {
        // Resetting the timer may destroy the closure being run and its captured pointer with it,
        // so the pointer is copied to a local first.
        TrafficSampleRecorder *self = this;
        self->sampleTimer.reset();
        self->runSampleTick();
    });
}

// Returning at the guard arms no successor. Ticks begin again when a load succeeds or when
// clearAll re-arms them. While the proxy is stopped, ticks go on without fetching, which is how a
// restart is noticed.
QCoro::Task<> TrafficSampleRecorder::runSampleTick()
{
    if (!running || !recordingEnabled || !history || tickInFlight)
        co_return;
    tickInFlight = true;
    const RecorderToken t = token();
    const auto alive = m_alive;
    try {
        if (!ops.readIsStart()) {
            // Only the change from running to stopped drops the baseline; further ticks while
            // stopped leave it alone.
            if (proxyWasRunning) {
                sampling->forgetConnections();
                proxyWasRunning = false;
            }
        } else {
            proxyWasRunning = true;
            refreshLocalAddressesIfDue(sampling);
            std::optional<ConnectionsSnapshot> snapshot;
            try {
                // The snapshot stays empty both when the time limit passes and when the fetch
                // throws. Either way the minute is recorded as unavailable, provided the token is
                // still current.
                snapshot = co_await withTimeout(ops.fetchConnections(), kSampleFetchTimeoutMs);
            } catch (...) {
                if (*alive)
                    logTrafficSample(QStringLiteral("tick fetch threw: ") + failureText(std::current_exception()));
            }
            // Has to be tested before any member is read, since the recorder may have been
            // destroyed during the wait.
            if (!*alive)
                co_return;
            if (!snapshot) {
                if (isCurrent(t))
                    addIpcUnavailableMinute(history ? &*history : nullptr, dirtyMarker());
            } else if (!isCurrent(t)) {
                tickInFlight = false;
                co_return;
            } else if (!snapshot->ok) {
                addIpcUnavailableMinute(history ? &*history : nullptr, dirtyMarker());
            } else {
                recordConnectionsSnapshot(history ? &*history : nullptr, *sampling, *snapshot, dirtyMarker());
                flushIfDue(bw::clock().nowMs());
            }
        }
    } catch (...) {
        if (!*alive)
            co_return;
        logTrafficSample(QStringLiteral("tick error: ") + failureText(std::current_exception()));
    }
    tickInFlight = false;
    // A stale tick must not arm the timer, because whatever made it stale decides whether sampling
    // goes on. Otherwise two series of ticks could run side by side.
    if (isCurrent(t) && running && recordingEnabled)
        scheduleNextSample();
}

// Waits 60 s, 300 s and 900 s before the three retries, so a load is tried four times in all
// before the state becomes stoppedTransient. The token is captured so that a retry left over from
// an earlier session or epoch does nothing.
void TrafficSampleRecorder::armHydrateRetry(const RecorderToken &t)
{
    if (hydrateRetries < kHydrateMaxRetries) {
        const qint64 wait = kBackoffTableMs[hydrateRetries];
        ++hydrateRetries;
        hydrateRetryTimer.reset();
        hydrateRetryTimer = bw::clock().singleShot(wait, [this, t] {
            TrafficSampleRecorder *self = this;
            if (self->isCurrent(t))
                self->hydrateUsageHistory();
        });
        return;
    }
    // Giving up leaves history empty on purpose: a fresh one would be flushed over a file that is
    // perhaps only unreadable for the moment.
    hydrateState = TrafficHydrateState::stoppedTransient;
    bumpRecorderRevision();
    logTrafficSample(QStringLiteral("hydrate failed after ") + QString::number(hydrateRetries)
                     + QStringLiteral(" transient retries; sampling stays off this session (30-day history protected)"));
}

// Loads the history for recording and, on success, starts the ticks. It waits on the chain itself,
// so it must not be run as a link.
QCoro::Task<> TrafficSampleRecorder::hydrateUsageHistory()
{
    const RecorderToken t = token();
    const auto alive = m_alive;
    // The empty link finishes after the file work queued before it. When the same account stops
    // and starts again, the load therefore reads what the final flush wrote.
    co_await enqueueTrafficSampleOp([]() -> QCoro::Task<> { co_return; });
    if (!*alive || !isCurrent(t))
        co_return;
    priv::LoadOutcome outcome = priv::LoadOutcome::transient;
    try {
        const QString dir = co_await ops.directory();
        if (!*alive || !isCurrent(t))
            co_return;
        const QString path = usageHistoryPath(dir, t.accountId);
        SecretBytes key = co_await ops.storageKey();
        if (!*alive || !isCurrent(t))
            co_return;
        outcome = co_await loadUsageStore(*this, path, std::move(key), t);
    } catch (...) {
        if (!*alive)
            co_return;
        logTrafficSample(QStringLiteral("hydrate infra threw (treated as transient): ")
                         + failureText(std::current_exception()));
        // A failure to get the directory or the key says nothing about the file, so it leads to a
        // retry and not to a fresh history.
        outcome = priv::LoadOutcome::transient;
    }
    if (!*alive || !isCurrent(t))
        co_return;
    switch (outcome) {
    case priv::LoadOutcome::ok:
        hydrateState = TrafficHydrateState::ok;
        trimWindow(history ? &*history : nullptr, dirtyMarker());
        bumpRecorderRevision();
        proxyWasRunning = ops.readIsStart();
        // Counts the load as a flush, so the first periodic write comes at least 900 s later.
        lastFlushAtMs = bw::clock().nowMs();
        scheduleNextSample();
        break;
    case priv::LoadOutcome::transient:
        armHydrateRetry(t);
        break;
    // The token moved during the load, so there is nothing to retry for this session.
    case priv::LoadOutcome::aborted:
        break;
    }
}

// Loads the history for display when this run does not record. It arms neither ticks nor retries;
// after a failure the state is not ok, so a later call tries again.
QCoro::Task<> TrafficSampleRecorder::hydrateTrafficView()
{
    if (!running || recordingEnabled || hydrateState == TrafficHydrateState::ok || viewHydrateInFlight)
        co_return;
    // Keeps repeated requests from loading side by side. It is cleared at the end even when the
    // token went stale, or later requests would be refused.
    viewHydrateInFlight = true;
    const RecorderToken t = token();
    const auto alive = m_alive;
    try {
        co_await enqueueTrafficSampleOp([]() -> QCoro::Task<> { co_return; });
        if (*alive && isCurrent(t)) {
            const QString dir = co_await ops.directory();
            if (*alive && isCurrent(t)) {
                SecretBytes key = co_await ops.storageKey();
                if (*alive && isCurrent(t)) {
                    const QString path = usageHistoryPath(dir, t.accountId);
                    const priv::LoadOutcome outcome = co_await loadUsageStore(*this, path, std::move(key), t);
                    if (*alive && isCurrent(t) && outcome == priv::LoadOutcome::ok) {
                        hydrateState = TrafficHydrateState::ok;
                        trimWindow(history ? &*history : nullptr, dirtyMarker());
                        bumpRecorderRevision();
                    }
                }
            }
        }
    } catch (...) {
        if (*alive)
            logTrafficSample(QStringLiteral("view hydrate failed (page stays empty): ")
                             + failureText(std::current_exception()));
    }
    if (*alive)
        viewHydrateInFlight = false;
}

void TrafficSampleRecorder::scheduleHousekeeping(bool first)
{
    // Generation and account are captured instead of a full token, because clearAll and switching
    // recording off move the epoch, and neither should end the daily run.
    const qint64 gen = generation;
    const qint64 account = accountId;
    housekeepingTimer.reset();
    housekeepingTimer = bw::clock().singleShot(first ? kFirstHousekeepingMs : kHousekeepingIntervalMs,
                                               [this, gen, account] {
                                                   TrafficSampleRecorder *self = this;
                                                   self->runHousekeeping(gen, account);
                                               });
}

// Trims and flushes first, then waits for the file purge. The next run is armed only after that,
// so runs can't overlap and the 24 hours count from the end of the maintenance.
QCoro::Task<> TrafficSampleRecorder::runHousekeeping(qint64 gen, qint64 account)
{
    const auto stale = [this, gen, account] { return !running || generation != gen || accountId != account; };
    if (stale())
        co_return;
    trimWindow(history ? &*history : nullptr, dirtyMarker());
    flushIfDue(bw::clock().nowMs());
    const auto alive = m_alive;
    co_await enqueueUsageMaintenance();
    if (*alive && !stale())
        scheduleHousekeeping(false);
}

void TrafficSampleRecorder::flushIfDue(qint64 nowMs)
{
    if (!dirty || !history)
        return;
    // Measured from the last successful flush. After a failure this time has usually passed
    // already, and the backoff below sets the pace.
    if (lastFlushAtMs && nowMs - *lastFlushAtMs < kFlushSpacingMs)
        return;
    if (!flushBackoffElapsed(nowMs))
        return;
    enqueueFlush();
}

// The wait grows with the streak: one failure gives 60 s, two give 300 s, three or more give 900
// s. The index is capped at 2 to stay inside the table.
bool TrafficSampleRecorder::flushBackoffElapsed(qint64 nowMs) const
{
    if (flushFailureStreak == 0 || !lastFlushAttemptAtMs)
        return true;
    const qint64 wait = kBackoffTableMs[std::min(flushFailureStreak - 1, 2)];
    return nowMs - *lastFlushAttemptAtMs >= wait;
}

QCoro::Task<> TrafficSampleRecorder::enqueueFlush()
{
    // A flush that has not started yet will serialize the history as it is then, so it covers this
    // request too. Awaiting the tail may also wait for links queued behind it.
    if (flushQueued)
        return awaitDone(m_tail);
    flushQueued = true;
    return enqueueTrafficSampleOp([this] { return flushUsageHistory(); });
}

QCoro::Task<> TrafficSampleRecorder::flushUsageHistory()
{
    // Cleared at the start, not at the end, so that changes made while this flush is under way can
    // queue another one.
    flushQueued = false;
    if (!dirty || !history)
        co_return;
    // Taken when the link runs, not when it was queued. A flush queued by setEnabled(false)
    // therefore carries the epoch set right after queueing and is not dropped as stale.
    const RecorderToken t = token();
    // Counter and JSON are taken with no suspension in between, so the count belongs to exactly
    // this snapshot.
    const qint64 mutationsAtStart = mutationCount;
    Json json = usageHistoryToJson(*history);
    lastFlushAttemptAtMs = bw::clock().nowMs();
    const auto alive = m_alive;
    QString failure;
    try {
        const QString dir = co_await ops.directory();
        if (!*alive || !isCurrent(t))
            co_return;
        SecretBytes key = co_await ops.storageKey();
        if (!*alive || !isCurrent(t))
            co_return;
        UsageEncodeRequest request;
        request.storeJson = std::move(json);
        request.key = std::move(key);
        // Starts one level below the last one used, so that a history which has shrunk can work
        // its way back to full detail: after level 2 the next flush starts at 1, after 0 at 0.
        request.startLevel = std::max(lastDegradeLevel - 1, 0);
        const UsageEncodeResult result = co_await ops.encodeWorker(std::move(request));
        if (!*alive || !isCurrent(t))
            co_return;
        if (!result.sealed) {
            ++flushFailureStreak;
            logTrafficSample(QStringLiteral("flush encode failed (streak ") + QString::number(flushFailureStreak)
                             + QStringLiteral("): ") + result.error.value_or(QString()));
            co_return;
        }
        if (result.level > 0) {
            logTrafficSample(QStringLiteral("flush degraded to level ") + QString::number(result.level)
                             + QStringLiteral(" (raw ") + QString::number(result.rawSize) + QStringLiteral("B)"));
        }
        // No suspension lies between the token check above and this write, so a clear or an
        // account change can't slip in and have old data written after it.
        const IoResult written = ops.writeFile(usageHistoryPath(dir, t.accountId), *result.sealed);
        if (!written) {
            failure = written.error;
        } else if (isCurrent(t)) {
            // If samples arrived during the encoding, the file is already behind, and the flag
            // stays set for the next flush.
            if (mutationCount == mutationsAtStart)
                dirty = false;
            lastFlushAtMs = bw::clock().nowMs();
            flushFailureStreak = 0;
            lastDegradeLevel = result.level;
            co_return;
        } else {
            co_return;
        }
    } catch (...) {
        if (!*alive)
            co_return;
        failure = failureText(std::current_exception());
    }
    // Thrown errors and failed writes end here. The history stays dirty, and the longer streak
    // delays the next periodic attempt.
    ++flushFailureStreak;
    logTrafficSample(QStringLiteral("flush attempt failed (streak ") + QString::number(flushFailureStreak)
                     + QStringLiteral(", backoff-gated retry): ") + failure);
}

QCoro::Task<> TrafficSampleRecorder::enqueueFinalFlush(qint64 account, Json storeJson)
{
    return enqueueTrafficSampleOp([this, account, storeJson] { return finalFlush(account, storeJson); });
}

// Tests only the alive flag, since stop has already moved the generation and a token check would
// drop the write. There is one attempt and no retry; on failure the file keeps what the last
// successful flush wrote.
QCoro::Task<> TrafficSampleRecorder::finalFlush(qint64 account, Json storeJson)
{
    const QString prefix = QStringLiteral("final flush for u") + QString::number(account);
    const auto alive = m_alive;
    QString failure;
    try {
        const QString dir = co_await ops.directory();
        if (!*alive)
            co_return;
        SecretBytes key = co_await ops.storageKey();
        if (!*alive)
            co_return;
        UsageEncodeRequest request;
        request.storeJson = std::move(storeJson);
        request.key = std::move(key);
        request.startLevel = std::max(lastDegradeLevel - 1, 0);
        const UsageEncodeResult result = co_await ops.encodeWorker(std::move(request));
        if (!*alive)
            co_return;
        if (!result.sealed) {
            logTrafficSample(prefix + QStringLiteral(" encode failed: ") + result.error.value_or(QString()));
            co_return;
        }
        const IoResult written = ops.writeFile(usageHistoryPath(dir, account), *result.sealed);
        if (written) {
            logTrafficSample(prefix + QStringLiteral(" done (") + QString::number(result.sealed->size())
                             + QStringLiteral("B)"));
            co_return;
        }
        failure = written.error;
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    logTrafficSample(prefix + QStringLiteral(" failed (best-effort, history keeps last flush): ") + failure);
}

QCoro::Task<> TrafficSampleRecorder::enqueueUsageMaintenance()
{
    return enqueueTrafficSampleOp([this] { return runUsageMaintenance(*this); });
}

// Memory is emptied before the first suspension, while the files go in chain order. The result is
// shared with the operation, which fills it in before this coroutine resumes.
QCoro::Task<bool> TrafficSampleRecorder::clearAll()
{
    // Makes a flush, tick or load in progress stale, so that none of them can bring the old
    // records back after the clear.
    ++epoch;
    const qint64 acct = accountId;
    sampling->forgetConnections();
    dirty = false;
    // A history that was not loaded stays unloaded; the hydrate further down deals with that case.
    if (history)
        history = newUsageHistory(acct, bw::clock().nowMs());
    const auto alive = m_alive;
    auto result = std::make_shared<bool>(false);
    co_await enqueueTrafficSampleOp([this, acct, result]() -> QCoro::Task<> {
        const auto aliveHere = m_alive;
        try {
            const QString dir = co_await ops.directory();
            if (!*aliveHere)
                co_return;
            const QString path = usageHistoryPath(dir, acct);
            // Success is judged by whether files remain, so clearing an account that had none also
            // answers true.
            ops.deleteFileSet(path);
            *result = !ops.fileSetExists(path);
        } catch (...) {
            logTrafficSample(QStringLiteral("clearAll failed: ") + failureText(std::current_exception()));
            *result = false;
        }
    });
    if (!*alive)
        co_return *result;
    // The new epoch ended the running ticks or load, so one of them has to be started again. The
    // account is compared because another one may have started during the wait.
    if (running && recordingEnabled && accountId == acct) {
        if (hydrateState == TrafficHydrateState::ok) {
            scheduleNextSample();
        } else {
            hydrateRetries = 0;
            hydrateState = TrafficHydrateState::pending;
            hydrateUsageHistory();
        }
    }
    bumpRecorderRevision();
    co_return *result;
}

// Switching on is refused while the lock authority is uncertain; switching off is not. Asking for
// the current value does nothing.
QCoro::Task<> TrafficSampleRecorder::setEnabled(bool enabled)
{
    if (enabled && ops.lockAuthorityUncertain()) {
        logTrafficSample(QStringLiteral("setEnabled(true) blocked: single-instance lock authority uncertain"));
        co_return;
    }
    if (enabled == recordingEnabled)
        co_return;
    recordingEnabled = enabled;
    if (!enabled) {
        sampleTimer.reset();
        // Queued without the periodic spacing or backoff, so the latest samples are written at
        // once. Awaiting it comes last, because the baseline and epoch must change before control
        // returns to the loop.
        QCoro::Task<> flushed = enqueueFlush();
        sampling->forgetConnections();
        ++epoch;
        co_await std::move(flushed);
        co_return;
    }
    if (running) {
        // Switching on loads the file again, behind any flush still queued, and the successful
        // load starts the ticks.
        hydrateRetries = 0;
        hydrateState = TrafficHydrateState::pending;
        hydrateUsageHistory();
    }
}

// Removes files past the retention period. A failure is only logged; the next housekeeping run
// tries again.
QCoro::Task<> runUsageMaintenance(TrafficSampleRecorder &recorder)
{
    const auto alive = recorder.aliveFlag();
    QString failure;
    try {
        const QString dir = co_await recorder.ops.directory();
        if (!*alive)
            co_return;
        const IoResult purged = recorder.ops.purgeOldFiles(dir, bw::clock().nowMs() - kUsageRetentionMs);
        if (purged)
            co_return;
        failure = purged.error;
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    logTrafficSample(QStringLiteral("maintenance failed: ") + failure);
}

namespace {

// A decoded history of the expected account, or nothing.
std::optional<UsageHistory> historyOf(const UsageFileOpenResult &opened, qint64 accountId)
{
    if (opened.kind != TrafficDecodeStatus::ok)
        return std::nullopt;
    // Decoding can succeed and parsing still yield nothing, for instance for another account's
    // history. The caller treats both as an unusable file.
    return parseUsageHistory(opened.map, accountId);
}

} // namespace

// Tries the primary file, then the ".bak", then starts empty. A transient read error at either
// file stops the search, because falling through would replace history that may be readable later.
QCoro::Task<priv::LoadOutcome> loadUsageStore(TrafficSampleRecorder &recorder, QString path, SecretBytes key,
                                              RecorderToken token)
{
    const auto alive = recorder.aliveFlag();
    const auto current = [&] { return *alive && recorder.isCurrent(token); };
    const UsageFileRead primary = recorder.ops.readFile(path, kUsageReadCap);
    if (primary.kind == RawFileReadStatus::transient)
        co_return priv::LoadOutcome::transient;
    if (primary.kind == RawFileReadStatus::ok) {
        UsageOpenRequest request;
        request.bytes = primary.bytes;
        // Cloned because the original is still needed if the ".bak" has to be opened.
        request.key = key.clone();
        const UsageFileOpenResult opened = co_await recorder.ops.openWorker(std::move(request));
        if (!current())
            co_return priv::LoadOutcome::aborted;
        if (std::optional<UsageHistory> decoded = historyOf(opened, token.accountId)) {
            // Zero stands for a missing start time and is replaced by the present moment. The
            // history is not marked dirty for this.
            if (decoded->collectionStartedAtMs == 0)
                decoded->collectionStartedAtMs = bw::clock().nowMs();
            recorder.history = std::move(*decoded);
            co_return priv::LoadOutcome::ok;
        }
        const QString reason = opened.kind == TrafficDecodeStatus::ok
                                   ? QStringLiteral("not a usage history of this account")
                                   : opened.reason;
        logTrafficSample(QStringLiteral("primary store corrupt (") + reason + QStringLiteral("); trying .bak"));
    }
    // Reached after an unusable primary and after a read status that is neither ok nor transient.
    const UsageFileRead backup = recorder.ops.readFile(path + QStringLiteral(".bak"), kUsageReadCap);
    if (backup.kind == RawFileReadStatus::transient)
        co_return priv::LoadOutcome::transient;
    if (backup.kind == RawFileReadStatus::ok) {
        UsageOpenRequest request;
        request.bytes = backup.bytes;
        request.key = std::move(key);
        const UsageFileOpenResult opened = co_await recorder.ops.openWorker(std::move(request));
        if (!current())
            co_return priv::LoadOutcome::aborted;
        if (std::optional<UsageHistory> decoded = historyOf(opened, token.accountId)) {
            recorder.history = std::move(*decoded);
            // The recovered history exists only in the backup, so it is marked dirty for a later
            // flush to write the primary again.
            recorder.markHistoryDirty();
            logTrafficSample(QStringLiteral("recovered traffic store from .bak"));
            co_return priv::LoadOutcome::ok;
        }
    }
    // Without this check a stale load could replace the history of a newer session with an empty
    // one.
    if (!current())
        co_return priv::LoadOutcome::aborted;
    logTrafficSample(QStringLiteral("traffic store unreadable (primary+bak); starting fresh"));
    // Not marked dirty here, so the unreadable files stay until something changes the new history
    // and a flush follows.
    recorder.history = newUsageHistory(token.accountId, bw::clock().nowMs());
    co_return priv::LoadOutcome::ok;
}

TrafficSampleRecorder &trafficSampleRecorder()
{
    // Lives for the process: detached continuations may still reach it at exit.
    static auto *const recorder = new TrafficSampleRecorder;
    return installedTrafficSampleRecorder().currentOr(*recorder);
}

QCoro::Task<bool> readTrafficSampleEnabled()
{
    co_return preferences().getBool(QString::fromLatin1(kTrafficSampleEnabledKey)).value_or(true);
}

QCoro::Task<bool> saveTrafficSampleEnabled(bool value)
{
    try {
        co_return preferences().setBool(QString::fromLatin1(kTrafficSampleEnabledKey), value);
    } catch (...) {
        logTrafficSample(QStringLiteral("save enabled pref failed: ") + failureText(std::current_exception()));
    }
    co_return false;
}

void startTrafficSampling(qint64 accountId, bool preference)
{
    trafficSampleRecorder().startTrafficSampling(accountId, preference);
}

QCoro::Task<> startTrafficSamplingAfterSignIn(qint64 userId)
{
    try {
        TrafficSampleRecorder &recorder = trafficSampleRecorder();
        // Read before the wait. Comparing the user id alone would miss a sign-out followed by a
        // sign-in of the same user.
        const qint64 generation = recorder.ops.authGeneration();
        const bool enabled = co_await readTrafficSampleEnabled();
        if (recorder.ops.authGeneration() != generation || recorder.ops.signedInUserId() != userId) {
            appLog(QStringLiteral("[traffic-sample] start skipped: auth session changed during pref read (stale "
                                  "continuation must not revive old-account recorder)"));
            co_return;
        }
        recorder.startTrafficSampling(userId, enabled);
    } catch (...) {
        appLog(QStringLiteral("[traffic-sample] start failed (non-fatal): ") + failureText(std::current_exception()),
               LogLevel::warning);
    }
}

void stopTrafficSampleRecorder()
{
    trafficSampleRecorder().stopTrafficSampleRecorder();
}

QCoro::Task<> enqueueTrafficSampleOp(std::function<QCoro::Task<>()> op)
{
    return trafficSampleRecorder().enqueueTrafficSampleOp(std::move(op));
}

namespace {
QCoro::Task<> purgeStore(TrafficSampleRecorder &recorder, std::optional<QString> &outcome);
} // namespace

// Runs as a link, so a final flush queued before it can't recreate files after the removal.
QCoro::Task<bool> purgeAllTrafficSamples()
{
    TrafficSampleRecorder &recorder = trafficSampleRecorder();
    // Three states: unset means the operation never reported, blank text means success, and other
    // text is the reason for the failure.
    auto outcome = std::make_shared<std::optional<QString>>();
    auto op = [&recorder, outcome]() -> QCoro::Task<> {
        try {
            co_await purgeStore(recorder, *outcome);
        } catch (...) {
            *outcome = failureText(std::current_exception());
        }
    };
    co_await recorder.enqueueTrafficSampleOp(std::move(op));
    const QString failure = outcome->value_or(QStringLiteral("the purge did not run"));
    if (failure.isEmpty())
        co_return true;
    logTrafficSample(QStringLiteral("purge failed (files stay encrypted; 30d sweep fallback): ") + failure);
    co_return false;
}

namespace {
QCoro::Task<> purgeStore(TrafficSampleRecorder &recorder, std::optional<QString> &outcome)
{
    {
        // Only finding the directory is limited, to 3 s, so that it can't hold up the chain for
        // good. The removal below is awaited without a limit.
        std::optional<QString> dir = co_await withTimeout(recorder.ops.directory(), kPurgeResolveTimeoutMs);
        if (!dir) {
            outcome = QStringLiteral("resolving the usage store timed out");
            co_return;
        }
        // An error and a plain false are both failures; false means the removal returned but the
        // directory remains.
        const Expected<bool, QString> removed = co_await recorder.ops.deleteStoreDir(*dir);
        if (!removed.hasValue())
            outcome = removed.error();
        else if (!removed.value())
            outcome = QStringLiteral("the usage store is still there");
        else
            outcome = QString();
    }
}

} // namespace

} // namespace bw
