#pragma once

// The delay tests of the proxy pages: a whole group on a button press
// (manual), the shown group a moment after it appears (auto), and one proxy
// from its delay indicator. One batch per group and test URL runs at a time;
// generations make sure an older test never overwrites a newer result, and
// a sign-out or a new configuration drops the answers of tests started
// before it. Single event loop, no locks.

#include "core/delay_records.h"
#include "models/records/core_proxies.h"
#include "platform/replaceable.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class ProviderContainer;
class Timer;

enum class BatchRequestSource { automatic, manual };
enum class BatchRequestResult { started, alreadyRunning, skippedFresh, failed };
BOOST_DESCRIBE_ENUM(BatchRequestResult, started, alreadyRunning, skippedFresh, failed)
using DelaySource = DelayTestSource;

struct DelayBatchRecord
{
    qint64 finishedAtMs = 0; // monotonic
    QSet<QString> tested;    // result keys that succeeded while the batch ran
};

// Whether a result of (url, proxy) may still be written.
using DelayAcceptance = std::function<bool(const QString &url, const QString &proxy)>;
using DelayCancelQuery = std::function<bool()>;
// Runs one batch; the app controller registers runDelayBatchWaves.
using DelayBatchRunner = std::function<QCoro::Task<void>(QList<Proxy> proxies, std::optional<QString> testUrl,
                                                         DelayCancelQuery cancelled, DelayAcceptance accept,
                                                         DelaySource source)>;

class DelayAutoManager final
{
public:
    static constexpr qint64 kFreshMs = 600000;
    static constexpr qint64 kSweepIntervalMs = 30000;
    static constexpr qint64 kAutoDebounceMs = 300;

    DelayAutoManager(ProviderContainer &container, DelayTestTracker &tracker = delayTestTracker());
    ~DelayAutoManager();
    DelayAutoManager(const DelayAutoManager &) = delete;
    DelayAutoManager &operator=(const DelayAutoManager &) = delete;

    static QString delayBatchKey(const QString &group, const std::optional<QString> &testUrl);

    void registerRunner(DelayBatchRunner runner);
    bool hasRunner() const { return bool(m_runner); }

    QCoro::Task<BatchRequestResult> requestBatchTest(QString group, QList<Proxy> proxies, BatchRequestSource source,
                                                     std::optional<QString> testUrl);
    QCoro::Task<void> probeAndRecordDelayForPage(Proxy proxy, std::optional<QString> groupTestUrl);

    bool isBatchRunning(const QString &group, const std::optional<QString> &testUrl) const;
    // A new set on every publish, so a watcher always sees a change.
    std::shared_ptr<const QSet<QString>> runningBatches() const { return m_runningBatches; }
    // Told of every publish of the running set.
    void setRunningBatchesListener(std::function<void()> listener) { m_runningListener = std::move(listener); }

    qint64 nextDelayGeneration();
    void endDelayGeneration(qint64 generation);
    bool acceptDelayResult(qint64 generation, const QString &url, const QString &proxy);

    void recordSuccess(const QString &url, const QString &proxy);
    bool hasRecentDelaySuccess(const QString &url, const QString &proxy) const;
    // The proxies an auto batch still has to test: those without a fresh
    // success under the URL they resolve to. Any error keeps them all.
    QList<Proxy> filterStaleForAutoTest(const QList<Proxy> &proxies, const std::optional<QString> &testUrl) const;

    void attachDelayAutoManager();
    void detachDelayAutoManager();
    bool isAttached() const { return m_attached; }
    void scheduleAutoDelayTest(const QString &groupName);
    void cancelAutoDelayTest();

    void invalidateSession();
    void clearForLogout();

    void runDelaySweep();
    bool sweepRunning() const { return bool(m_sweepTimer); }
    const QHash<QString, DelayBatchRecord> &batchRecords() const { return m_batchRecords; }
    const QHash<QString, qint64> &successTimes() const { return m_successMs; }

    ProviderContainer &container() const { return *m_container; }
    DelayTestTracker &tracker() const { return *m_tracker; }

private:
    void publishRunningBatches();
    void scheduleDelaySweep();
    QCoro::Task<void> runDelayBatch(QList<Proxy> proxies, std::optional<QString> testUrl, DelaySource source,
                                    qint64 generation);

    ProviderContainer *m_container;
    DelayTestTracker *m_tracker;
    bool m_attached = false;
    std::unique_ptr<Timer> m_sweepTimer;
    std::unique_ptr<Timer> m_autoTimer;
    QHash<QString, DelayBatchRecord> m_batchRecords;
    QHash<QString, qint64> m_successMs;
    QSet<QString> m_runningKeys;
    std::shared_ptr<const QSet<QString>> m_runningBatches = std::make_shared<const QSet<QString>>();
    std::function<void()> m_runningListener;
    QList<std::shared_ptr<std::function<void(const QString &, const QString &)>>> m_successListeners;
    QHash<QString, qint64> m_latestGeneration;
    QSet<qint64> m_inFlight;
    QSet<qint64> m_cancelled;
    qint64 m_nextGeneration = 1;
    DelayBatchRunner m_runner;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The process-wide manager; the app controller installs its own (over the
// app's state) when it attaches. Without one installed, a manager over a
// container of its own serves, so callers never meet a missing manager.
inline Replaceable<DelayAutoManager *> &installedDelayAutoManager() { return processWideSlot<DelayAutoManager *>(); }
DelayAutoManager &delayAutoManager();

// The registered runner's work: the proxies' names tested in waves, each
// result written through setDelay when accept still allows it, then the sort
// counter bumped. Failures of the core test end as -1 after its retries.
QCoro::Task<void> runDelayBatchWaves(DelayAutoManager &manager, QList<Proxy> proxies, std::optional<QString> testUrl,
                                     DelayCancelQuery cancelled, DelayAcceptance accept, DelaySource source);
// Up to three core tests, 0.5 s apart, until one measures a delay.
QCoro::Task<Delay> testDelayWithRetry(QString url, QString proxy);
// runDelayBatchWaves bound to manager, for registerRunner.
DelayBatchRunner delayRunnerFor(DelayAutoManager &manager);

// How a batch's names are split into waves, and the bump that re-sorts lists
// by delay. Until the app installs its own, waves of 50 and sortNumProvider+1.
struct DelayWaveSeam
{
    virtual ~DelayWaveSeam() = default;
    virtual QList<QStringList> splitIntoWaves(const QStringList &names) const;
    virtual void bumpSortNum(ProviderContainer &container) const;
};
inline Replaceable<DelayWaveSeam *> &installedDelayWaveSeam() { return processWideSlot<DelayWaveSeam *>(); }
DelayWaveSeam &delayWaveSeam();

} // namespace bw
