/*
 * Runs delay tests for a group's lines and decides which results may be stored. A batch goes from
 * requestBatchTest() through the registered runner to runDelayBatchWaves(), which probes wave by
 * wave; each probe asks for acceptance before it starts and again before it stores. Acceptance
 * rests on generations: a newer test of the same URL and proxy, or the end of a session, shuts out
 * older results. Success times let automatic batches leave out lines tested lately, and a periodic
 * sweep removes them once they age. Since the manager may be destroyed while a test is suspended,
 * its coroutines and timers check a shared alive flag first.
 */
#include "failover/delay_auto_manager.h"

#include "models/records/app_exception.h"
#include "core/core_client.h"
#include "core/delay_waves.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "platform/clock.h"
#include "platform/state/provider_container.h"

#include <QSet>

#include <exception>

namespace bw {

namespace {

// One key format for the success times, the latest generations and a batch's tested set, so that
// the sweep can carry keys from one to the other.
QString resultKey(const QString &url, const QString &proxy) { return url + QLatin1Char('|') + proxy; }

QString sourceText(DelaySource source)
{
    return source == DelaySource::manual ? QStringLiteral("manual") : QStringLiteral("passive");
}

OrderedMap<QString, QString> currentSelectedMap(ProviderContainer &container)
{
    const std::optional<Profile> profile = container.read(currentProfileProvider);
    return profile ? profile->selectedMap : OrderedMap<QString, QString>();
}

// The proxy a listed name stands for and the URL it is tested under.
struct Resolved
{
    QString proxy;
    QString url;
};

// A listed name may be a group, in which case the proxy it currently leads to is what gets tested.
// Without a resolved proxy the name itself is used, and a missing or blank test URL gives way to
// baseUrl.
Resolved resolve(const QString &name, const QList<Group> &groups, const OrderedMap<QString, QString> &selected,
                 const QString &baseUrl)
{
    const SelectedProxyState state = computeSelectedProxyState(name, groups, selected);
    Resolved r;
    r.proxy = state.proxyName.isEmpty() ? name : state.proxyName;
    r.url = state.testUrl && !state.testUrl->trimmed().isEmpty() ? *state.testUrl : baseUrl;
    return r;
}

QString effectiveTestUrl(ProviderContainer &container, const std::optional<QString> &testUrl)
{
    return container.read(realTestUrlProvider(testUrl));
}

} // namespace

DelayAutoManager::DelayAutoManager(ProviderContainer &container, DelayTestTracker &tracker)
    : m_container(&container), m_tracker(&tracker)
{
}

// Timers and suspended coroutines hold their own reference to the flag, so it outlives the manager
// and tells them not to touch it.
DelayAutoManager::~DelayAutoManager() { *m_alive = false; }

// A missing test URL and an empty one give the same key: group "HK" becomes "HK|" either way, so
// the two count as the same batch.
QString DelayAutoManager::delayBatchKey(const QString &group, const std::optional<QString> &testUrl)
{
    return group + QLatin1Char('|') + testUrl.value_or(QString());
}

void DelayAutoManager::registerRunner(DelayBatchRunner runner) { m_runner = std::move(runner); }

bool DelayAutoManager::isBatchRunning(const QString &group, const std::optional<QString> &testUrl) const
{
    return m_runningKeys.contains(delayBatchKey(group, testUrl));
}

// The caller must hand the number back through endDelayGeneration(). As long as it is in flight,
// the sweep keeps the success times of keys it was the latest to claim.
qint64 DelayAutoManager::nextDelayGeneration()
{
    const qint64 generation = m_nextGeneration++;
    m_inFlight.insert(generation);
    return generation;
}

void DelayAutoManager::endDelayGeneration(qint64 generation)
{
    m_inFlight.remove(generation);
    m_cancelled.remove(generation);
}

// Called twice for a probe: first to claim the key, then to see whether the claim still stands. If
// generation 5 claims a key and 7 claims it after, the result of 5 is refused because 5 < 7, while
// 7 passes again because it equals the latest. With an empty URL or proxy nothing is claimed and
// cancellation alone decides.
bool DelayAutoManager::acceptDelayResult(qint64 generation, const QString &url, const QString &proxy)
{
    if (m_cancelled.contains(generation))
        return false;
    if (!url.isEmpty() && !proxy.isEmpty()) {
        const QString key = resultKey(url, proxy);
        const qint64 latest = m_latestGeneration.value(key, 0);
        if (generation < latest)
            return false;
        if (generation > latest)
            m_latestGeneration.insert(key, generation);
    }
    return true;
}

void DelayAutoManager::publishRunningBatches()
{
    // A new immutable set is made for each change, so a reader holding the earlier pointer keeps a
    // consistent picture.
    m_runningBatches = std::make_shared<const QSet<QString>>(m_runningKeys);
    if (m_runningListener)
        m_runningListener();
}

void DelayAutoManager::recordSuccess(const QString &url, const QString &proxy)
{
    if (url.isEmpty() || proxy.isEmpty())
        return;
    // Monotonic time, so setting the system clock neither ages a success nor makes it fresh again.
    m_successMs.insert(resultKey(url, proxy), clock().monotonicMs());
    // Iterates over a copy because a listener may change the list while it is being called. An
    // exception from one listener is dropped so that the others still hear of the success.
    const auto listeners = m_successListeners;
    for (const auto &listener : listeners) {
        try {
            (*listener)(url, proxy);
        } catch (...) {
        }
    }
}

bool DelayAutoManager::hasRecentDelaySuccess(const QString &url, const QString &proxy) const
{
    if (url.isEmpty() || proxy.isEmpty())
        return false;
    const auto it = m_successMs.constFind(resultKey(url, proxy));
    // The exact counterpart of the sweep's test: an age equal to kFreshMs is no longer recent here
    // and already expired there.
    return it != m_successMs.constEnd() && clock().monotonicMs() - *it < kFreshMs;
}

// Freshness is judged by the resolved proxy and URL, but the list returned holds the entries as
// given. If no URL is known or a lookup throws, the full list comes back, so doubt leads to a test
// and not to a skipped one.
QList<Proxy> DelayAutoManager::filterStaleForAutoTest(const QList<Proxy> &proxies,
                                                      const std::optional<QString> &testUrl) const
{
    try {
        const QString baseUrl = effectiveTestUrl(*m_container, testUrl);
        if (baseUrl.isEmpty())
            return proxies;
        const QList<Group> groups = m_container->read(groupsProvider);
        const auto selected = currentSelectedMap(*m_container);
        QList<Proxy> stale;
        for (const Proxy &proxy : proxies) {
            const Resolved r = resolve(proxy.name, groups, selected, baseUrl);
            if (!hasRecentDelaySuccess(r.url, r.proxy))
                stale.append(proxy);
        }
        return stale;
    } catch (...) {
        return proxies;
    }
}

// The task completes when the batch has ended, so started means that it ran through without an
// exception, not that it has just begun. The arguments are taken by value because they have to
// last across the suspension.
QCoro::Task<BatchRequestResult> DelayAutoManager::requestBatchTest(QString group, QList<Proxy> proxies,
                                                                   BatchRequestSource source,
                                                                   std::optional<QString> testUrl)
{
    if (proxies.isEmpty())
        co_return BatchRequestResult::failed;
    const QString key = delayBatchKey(group, testUrl);
    if (m_runningKeys.contains(key))
        co_return BatchRequestResult::alreadyRunning;
    // A manual request tests its full list, whatever was measured lately.
    if (source == BatchRequestSource::automatic) {
        proxies = filterStaleForAutoTest(proxies, testUrl);
        if (proxies.isEmpty())
            co_return BatchRequestResult::skippedFresh;
    }
    const qint64 generation = nextDelayGeneration();
    // Nothing suspends between the test for a running key and this insertion, so two requests for
    // the same key cannot both get through.
    m_runningKeys.insert(key);
    publishRunningBatches();
    // Collects the successes reported while this batch runs. The listener hears of each
    // recordSuccess(), so those of other tests running at the same time are in it too.
    auto tested = std::make_shared<QSet<QString>>();
    // Held by shared pointer because a std::function cannot be compared with another, and
    // removeAll() below has to find this one.
    auto listener = std::make_shared<std::function<void(const QString &, const QString &)>>(
        [tested](const QString &url, const QString &proxy) { tested->insert(resultKey(url, proxy)); });
    m_successListeners.append(listener);

    // Copied into the coroutine before the await; afterwards the member itself may no longer
    // exist.
    const std::shared_ptr<bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await runDelayBatch(std::move(proxies), testUrl,
                               source == BatchRequestSource::manual ? DelaySource::manual : DelaySource::passive,
                               generation);
    } catch (...) {
        // Kept for later so that the cleanup below is the same for a failed batch and a finished
        // one.
        failure = std::current_exception();
    }
    // If the manager went away during the batch, the members below are gone with it, so this has
    // to come before the cleanup.
    if (!*alive)
        co_return BatchRequestResult::failed;
    m_successListeners.removeAll(listener);
    if (!failure && !tested->isEmpty())
        m_batchRecords.insert(key, DelayBatchRecord{clock().monotonicMs(), *tested});
    // From here on the same group and URL can be requested again. A failed batch gets here as well
    // and so does not block its key.
    m_runningKeys.remove(key);
    publishRunningBatches();
    endDelayGeneration(generation);
    scheduleDelaySweep();
    if (failure) {
        appLog(QStringLiteral("[DelayAutoManager] requestBatchTest error: ") + exceptionText(failure), LogLevel::warning);
        co_return BatchRequestResult::failed;
    }
    co_return BatchRequestResult::started;
}

QCoro::Task<void> DelayAutoManager::runDelayBatch(QList<Proxy> proxies, std::optional<QString> testUrl,
                                                  DelaySource source, qint64 generation)
{
    if (!m_runner)
        co_return;
    // A copy of its own keeps this runner alive through the await even if another is registered
    // meanwhile.
    const DelayBatchRunner runner = m_runner;
    const std::shared_ptr<bool> alive = m_alive;
    // The alive flag is tested first, and the short circuit keeps a late result from calling into
    // a destroyed manager.
    DelayAcceptance accept = [this, alive, generation](const QString &url, const QString &proxy) {
        return *alive && acceptDelayResult(generation, url, proxy);
    };
    // The cancel query answers false throughout; a batch is called off by accept refusing its
    // results.
    co_await runner(std::move(proxies), std::move(testUrl), [] { return false; }, std::move(accept), source);
}

// A single manual probe with the same two acceptance tests as a batch probe. Zero is stored while
// it runs, then replaced by the result, or by an empty value if the probe throws.
QCoro::Task<void> DelayAutoManager::probeAndRecordDelayForPage(Proxy proxy, std::optional<QString> groupTestUrl)
{
    const qint64 generation = nextDelayGeneration();
    const std::shared_ptr<bool> alive = m_alive;
    const Resolved r = resolve(proxy.name, m_container->read(groupsProvider), currentSelectedMap(*m_container),
                               effectiveTestUrl(*m_container, groupTestUrl));
    if (!r.proxy.isEmpty() && acceptDelayResult(generation, r.url, r.proxy)) {
        m_tracker->beginManualTest(r.url, r.proxy);
        setDelay(*m_container, Delay{r.proxy, r.url, qint64(0)}, DelaySource::manual, *m_tracker);
        std::optional<Delay> result;
        std::exception_ptr failure;
        try {
            result = co_await testDelayWithRetry(r.url, r.proxy);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*alive)
            co_return;
        if (failure) {
            appLog(QStringLiteral("[delay-source] delay probe threw url=%1 name=%2 source=manual error=%3")
                       .arg(r.url, r.proxy, exceptionText(failure)),
                   LogLevel::warning);
            // Asked again because a newer test or the end of the session may have come in during
            // the probe; its state must not be overwritten by this failure.
            if (acceptDelayResult(generation, r.url, r.proxy))
                setDelay(*m_container, Delay{r.proxy, r.url, std::nullopt}, DelaySource::manual, *m_tracker);
        } else if (acceptDelayResult(generation, r.url, r.proxy)) {
            const bool stored = setDelay(*m_container, *result, DelaySource::manual, *m_tracker);
            // A probe without an answer comes back as -1, which is stored but is not a success, so
            // the line stays due for automatic tests.
            if (stored && result->value.value_or(0) >= 1)
                recordSuccess(r.url, r.proxy);
        }
        // Reached also when the result was refused, so the begin above has its matching end.
        m_tracker->endManualTest(r.url, r.proxy);
    }
    endDelayGeneration(generation);
}

void DelayAutoManager::attachDelayAutoManager()
{
    m_attached = true;
    scheduleDelaySweep();
}

// Leaves a pending automatic test in place; its callback looks at m_attached when it fires and
// does nothing.
void DelayAutoManager::detachDelayAutoManager() { m_attached = false; }

void DelayAutoManager::cancelAutoDelayTest() { m_autoTimer.reset(); }

void DelayAutoManager::scheduleAutoDelayTest(const QString &groupName)
{
    if (groupName.isEmpty() || !m_attached)
        return;
    // Assigning a new timer drops the pending one. If group A and then group B are scheduled
    // within kAutoDebounceMs, just B is tested.
    m_autoTimer = clock().singleShot(kAutoDebounceMs, [this, groupName, alive = m_alive] {
        if (!*alive)
            return;
        // The timer is being destroyed from its own callback; that is safe.
        m_autoTimer.reset();
        if (!m_attached)
            return;
        // The groups are read when the timer fires, so the test covers the lines the group has
        // then, not those at scheduling time.
        for (const Group &group : m_container->read(groupsProvider)) {
            if (group.name != groupName)
                continue;
            // The coroutine takes the manager and the group as parameters because these are copied
            // into its frame; captures would be lost with the lambda object. The task is dropped,
            // as an automatic test has nobody waiting for its result.
            auto run = [](DelayAutoManager *self, Group g) -> QCoro::Task<void> {
                co_await self->requestBatchTest(g.name, g.all, BatchRequestSource::automatic, g.testUrl);
            };
            (void)run(this, group);
            return;
        }
    });
}

void DelayAutoManager::invalidateSession()
{
    // Tests already under way run on, but their results are refused. Numbers given out from now on
    // are not in the set, so new tests work at once.
    m_cancelled.unite(m_inFlight);
    m_batchRecords.clear();
    m_successMs.clear();
}

void DelayAutoManager::clearForLogout()
{
    invalidateSession();
    // Can be cleared without letting old results in, since acceptDelayResult() looks at the
    // cancelled set before it looks here. Running keys stay until their batches return, so the
    // same request answers alreadyRunning until then.
    m_latestGeneration.clear();
}

void DelayAutoManager::scheduleDelaySweep()
{
    // One timer serves for everything recorded. The sweep drops it when nothing is left, and the
    // next finished batch or attach starts it again.
    if (m_sweepTimer)
        return;
    m_sweepTimer = clock().periodic(kSweepIntervalMs, [this, alive = m_alive] {
        if (*alive)
            runDelaySweep();
    });
}

void DelayAutoManager::runDelaySweep()
{
    try {
        const qint64 now = clock().monotonicMs();
        QSet<QString> expired;
        // Batch keys are collected first and removed after the loops, because removing an entry
        // would disturb the iteration.
        QStringList expiredBatches;
        for (auto it = m_batchRecords.constBegin(); it != m_batchRecords.constEnd(); ++it) {
            if (now - it->finishedAtMs >= kFreshMs) {
                expired.unite(it->tested);
                expiredBatches.append(it.key());
            }
        }
        for (auto it = m_successMs.constBegin(); it != m_successMs.constEnd(); ++it) {
            if (now - *it >= kFreshMs)
                expired.insert(it.key());
        }
        // A key whose latest generation is still in flight keeps its success time for now; a later
        // sweep removes it by its own age unless a new success has renewed it.
        for (const QString &key : expired) {
            const auto latest = m_latestGeneration.constFind(key);
            if (latest == m_latestGeneration.constEnd() || !m_inFlight.contains(*latest))
                m_successMs.remove(key);
        }
        for (const QString &key : expiredBatches)
            m_batchRecords.remove(key);
        if (m_batchRecords.isEmpty() && m_successMs.isEmpty())
            m_sweepTimer.reset(); // safe from inside its own tick
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[DelayAutoManager] sweep error: ") + QString::fromUtf8(e.what()), LogLevel::warning);
    }
}

DelayAutoManager &delayAutoManager()
{
    // Has to be constructed before the manager that refers to it; statics are destroyed in reverse
    // order, so it also outlasts that manager.
    static ProviderContainer fallbackContainer;
    static DelayAutoManager fallback(fallbackContainer);
    return installedDelayAutoManager().currentOr(fallback);
}

// --- the runner --------------------------------------------------------

QList<QStringList> DelayWaveSeam::splitIntoWaves(const QStringList &names) const
{
    // The qualifier is needed: without it the name would find this member and the call would
    // recurse.
    return bw::splitIntoWaves(names);
}

void DelayWaveSeam::bumpSortNum(ProviderContainer &container) const
{
    getSortNum(container);
}

DelayWaveSeam &delayWaveSeam()
{
    static DelayWaveSeam fallback;
    return installedDelayWaveSeam().currentOr(fallback);
}

// Makes up to three attempts with 500 ms between them and stops at the first positive delay.
// Answers of nothing, -1 and 80 give 80 after two pauses; three failures give -1, with no pause
// after the last. An exception from the client ends the attempts and goes to the caller.
QCoro::Task<Delay> testDelayWithRetry(QString url, QString proxy)
{
    constexpr int kAttempts = 3;
    constexpr qint64 kPauseMs = 500;
    CoreClient &client = CoreClient::installed().currentOr(CoreClient::instance());
    Delay last{proxy, url, qint64(-1)};
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const std::optional<Delay> answer = co_await client.asyncTestDelay(proxy, url);
        last = answer ? *answer : Delay{proxy, url, qint64(-1)};
        // What the core reports for a test is keyed by what was asked.
        last.name = proxy;
        last.url = url;
        // Ensures that the value is set, which the dereference below and the callers' tests for
        // success rely on.
        if (!last.value)
            last.value = -1;
        if (*last.value > 0 || attempt == kAttempts)
            break;
        co_await clock().sleep(kPauseMs);
    }
    co_return last;
}

namespace {

// Names, groups and selections are copied in because the probe outlives the call that starts it.
// After the await, manager and container are used only once accept has said yes, which includes
// the alive test.
QCoro::Task<void> probeAndRecordDelay(DelayAutoManager &manager, QString name, QList<Group> groups,
                                      OrderedMap<QString, QString> selected, QString baseUrl,
                                      DelayAcceptance accept, DelaySource source)
{
    const Resolved r = resolve(name, groups, selected, baseUrl);
    if (r.proxy.isEmpty() || !accept(r.url, r.proxy))
        co_return;
    const bool manual = source == DelaySource::manual;
    DelayTestTracker &tracker = manager.tracker();
    ProviderContainer &container = manager.container();
    if (manual)
        tracker.beginManualTest(r.url, r.proxy);
    // Ends the manual mark on each way out, whether the result is stored, refused or replaced by
    // an exception. It is declared after r, so it is destroyed while r still exists.
    struct EndManual
    {
        DelayTestTracker &tracker;
        const Resolved &r;
        bool manual;
        ~EndManual()
        {
            if (manual)
                tracker.endManualTest(r.url, r.proxy);
        }
    } endManual{tracker, r, manual};
    setDelay(container, Delay{r.proxy, r.url, qint64(0)}, source, tracker);
    std::optional<Delay> result;
    try {
        // A standard exception is settled here and does not count against the wave. Any other type
        // passes through to runDelayBatchWaves(), which collects it.
        result = co_await testDelayWithRetry(r.url, r.proxy);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[delay-source] delay probe threw url=%1 name=%2 source=%3 error=%4")
                   .arg(r.url, r.proxy, sourceText(source), QString::fromUtf8(e.what())),
               LogLevel::warning);
        if (accept(r.url, r.proxy))
            setDelay(container, Delay{r.proxy, r.url, std::nullopt}, source, tracker);
        co_return;
    }
    if (!accept(r.url, r.proxy))
        co_return;
    const bool stored = setDelay(container, *result, source, tracker);
    if (stored && result->value.value_or(0) > 0) {
        // The delay is already stored at this point, so trouble in recording the success is logged
        // and does not make the probe fail.
        try {
            manager.recordSuccess(r.url, r.proxy);
        } catch (const std::exception &e) {
            appLog(QStringLiteral("[delay-source] recordSuccess failed url=%1 name=%2 error=%3")
                       .arg(r.url, r.proxy, QString::fromUtf8(e.what())),
                   LogLevel::warning);
        }
    }
}

} // namespace

// Waves run one after another and the probes within a wave together, so the size of a wave bounds
// how many tests are in flight for the batch. An error does not stop later waves; the first one is
// thrown again after the last wave.
QCoro::Task<void> runDelayBatchWaves(DelayAutoManager &manager, QList<Proxy> proxies, std::optional<QString> testUrl,
                                     DelayCancelQuery cancelled, DelayAcceptance accept, DelaySource source)
{
    // Not consulted here. A batch that has been called off still goes through its waves, but
    // accept turns its probes away before they start.
    Q_UNUSED(cancelled);
    // The main group of a large subscription holds tens of thousands of
    // lines: a name is looked up among those already taken in a set, not in
    // the list, whose search would grow with the square of the batch.
    QStringList names;
    QSet<QString> taken;
    taken.reserve(proxies.size());
    for (const Proxy &proxy : proxies) {
        if (!taken.contains(proxy.name)) {
            taken.insert(proxy.name);
            names.append(proxy.name);
        }
    }
    ProviderContainer &container = manager.container();
    if (!names.isEmpty()) {
        // Read once for the whole batch, so that a change of selection halfway does not make later
        // waves resolve names differently from earlier ones.
        const QList<Group> groups = container.read(groupsProvider);
        const auto selected = currentSelectedMap(container);
        const QString baseUrl = effectiveTestUrl(container, testUrl);
        const QList<QStringList> waves = delayWaveSeam().splitIntoWaves(names);
        std::exception_ptr firstError;
        for (int j = 0; j < waves.size(); ++j) {
            std::vector<QCoro::Task<void>> running;
            running.reserve(waves[j].size());
            // Tasks start at once, so the whole wave is in flight before the first await.
            for (const QString &name : waves[j])
                running.push_back(probeAndRecordDelay(manager, name, groups, selected, baseUrl, accept, source));
            std::exception_ptr waveError;
            // Goes on awaiting after an error, so that no probe of this wave is still running when
            // the next wave starts.
            for (auto &task : running) {
                try {
                    co_await std::move(task);
                } catch (...) {
                    if (!waveError)
                        waveError = std::current_exception();
                }
            }
            if (waveError) {
                appLog(QStringLiteral("[delay-batch] wave_error index=%1/%2 size=%3 source=%4 error=%5")
                           .arg(j + 1)
                           .arg(waves.size())
                           .arg(waves[j].size())
                           .arg(sourceText(source), exceptionText(waveError)),
                       LogLevel::warning);
                if (!firstError)
                    firstError = waveError;
            }
        }
        // Thrown before the call below, so a batch with an error leaves the sort number alone,
        // while an empty batch still reaches it.
        if (firstError)
            std::rethrow_exception(firstError);
    }
    delayWaveSeam().bumpSortNum(container);
}

// The runner keeps a reference to the manager, so the manager has to outlive it and the batches it
// starts. The lambda just forwards and is no coroutine itself, so the task does not depend on the
// lambda object.
DelayBatchRunner delayRunnerFor(DelayAutoManager &manager)
{
    return [&manager](QList<Proxy> proxies, std::optional<QString> testUrl, DelayCancelQuery cancelled,
                      DelayAcceptance accept, DelaySource source) {
        return runDelayBatchWaves(manager, std::move(proxies), std::move(testUrl), std::move(cancelled),
                                  std::move(accept), source);
    };
}

} // namespace bw
