#pragma once

// The one owner of the signed-in account's usage history: samples the core's
// connections about once a minute while the proxy runs, writes the history to
// the account's sealed file now and then and once more at stop, and trims it
// daily. Everything runs on the UI loop; ordering comes from the operation
// chain (file work one item at a time), single-flight flags, and the token
// (generation, account, epoch) every continuation checks after a wait.

#include "core/core_records.h"
#include "models/records/enums_stats.h"
#include "platform/clock.h"
#include "platform/expected.h"
#include "platform/io_result.h"
#include "platform/replaceable.h"
#include "platform/secret_bytes.h"
#include "stats/connection_classification.h"
#include "stats/usage_store.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace bw {

inline constexpr qint64 kSampleIntervalMs = 60'000;
inline constexpr qint64 kSampleJitterMs = 5'000;
inline constexpr qint64 kSampleFetchTimeoutMs = 30'000;
inline constexpr qint64 kFirstHousekeepingMs = 90'000;
inline constexpr qint64 kHousekeepingIntervalMs = 24LL * 3600 * 1000;
inline constexpr qint64 kFlushSpacingMs = 900'000;
inline constexpr qint64 kBackoffTableMs[3] = {60'000, 300'000, 900'000};
inline constexpr int kHydrateMaxRetries = 3;

// The preference behind recording; absent means on.
inline constexpr auto kTrafficSampleEnabledKey = "client_traffic_sample_enabled";
// The sampling interval in milliseconds (environment), for a run that needs
// samples sooner than once a minute; at least kMinSampleIntervalMs. The
// jitter keeps its share of the interval.
inline constexpr auto kSampleIntervalEnvironmentVariable = "BRINDLEWAVE_TRAFFIC_SAMPLE_INTERVAL_MS";
inline constexpr qint64 kMinSampleIntervalMs = 1'000;

// What the recorder asks of its neighbours and of the store. Each field is
// set to the system's own at construction; tests replace single fields.
struct TrafficRecorderOps
{
    // The core's connection list: the stats sampler's shared fetch, so a tick
    // joins a fetch already in flight instead of asking the core again.
    std::function<QCoro::Task<ConnectionsSnapshot>()> fetchConnections;
    // Whether the proxy runs: the run state of the root container (stopped
    // while there is none).
    std::function<bool()> readIsStart;
    std::function<bool()> lockAuthorityUncertain;
    std::function<QCoro::Task<QString>()> directory;
    std::function<QCoro::Task<SecretBytes>()> storageKey;
    std::function<QCoro::Task<UsageEncodeResult>(UsageEncodeRequest)> encodeWorker;
    std::function<QCoro::Task<UsageFileOpenResult>(UsageOpenRequest)> openWorker;
    // Uniform in [0, 1).
    std::function<double()> random;
    std::function<UsageFileRead(const QString &path, qint64 maxBytes)> readFile;
    std::function<IoResult(const QString &path, const QByteArray &bytes)> writeFile;
    std::function<void(const QString &path)> deleteFileSet;
    std::function<bool(const QString &path)> fileSetExists;
    std::function<IoResult(const QString &dir, qint64 cutoffMs)> purgeOldFiles;
    std::function<QCoro::Task<Expected<bool, QString>>(QString dir)> deleteStoreDir;
    // The signed-in account (the auth service's current user) and the
    // sign-in generation (the session fence's).
    std::function<std::optional<qint64>()> signedInUserId;
    std::function<qint64()> authGeneration;
    // The spacing of the ticks before jitter.
    qint64 sampleIntervalMs = kSampleIntervalMs;

    static TrafficRecorderOps system();
};

struct RecorderToken
{
    qint64 generation = 0;
    qint64 accountId = -1;
    qint64 epoch = 0;
};

class TrafficSampleRecorder final : public QObject
{
    Q_OBJECT
public:
    explicit TrafficSampleRecorder(TrafficRecorderOps ops = TrafficRecorderOps::system());
    ~TrafficSampleRecorder() override;

    TrafficRecorderOps ops;

    bool running = false;
    bool recordingEnabled = true;
    // Baseline, last sample time and local addresses (shared with the
    // address refresh, which may outlive a tick).
    std::shared_ptr<TrafficSamplingState> sampling = std::make_shared<TrafficSamplingState>();
    qint64 generation = 0;
    qint64 epoch = 0;
    qint64 accountId = -1;
    std::unique_ptr<Timer> sampleTimer;
    std::unique_ptr<Timer> hydrateRetryTimer;
    std::unique_ptr<Timer> housekeepingTimer;
    int hydrateRetries = 0;
    TrafficHydrateState hydrateState = TrafficHydrateState::pending;
    std::optional<UsageHistory> history;
    bool proxyWasRunning = false;
    bool dirty = false;
    std::optional<qint64> lastFlushAtMs;
    qint64 mutationCount = 0;
    std::optional<qint64> lastFlushAttemptAtMs;
    int flushFailureStreak = 0;
    int lastDegradeLevel = 0;
    bool viewHydrateInFlight = false;
    bool flushQueued = false;
    bool tickInFlight = false;
    qint64 revision = 0;

    RecorderToken token() const { return {generation, accountId, epoch}; }
    bool isCurrent(const RecorderToken &t) const
    {
        return t.generation == generation && t.accountId == accountId && t.epoch == epoch;
    }

    void startTrafficSampling(qint64 account, bool preference);
    void stopTrafficSampleRecorder();

    // Runs after all earlier links; never fails, so one failing operation
    // does not stop the later ones.
    QCoro::Task<> enqueueTrafficSampleOp(std::function<QCoro::Task<>()> op);
    // Completes once every link appended so far has run.
    QCoro::Task<> awaitChainTail();
    // Links appended and not yet started.
    qsizetype pendingLinks() const;
    std::shared_ptr<bool> aliveFlag() const { return m_alive; }

    QCoro::Task<> runSampleTick();
    qint64 nextSampleDelay();
    void scheduleNextSample();
    QCoro::Task<> hydrateUsageHistory();
    QCoro::Task<> hydrateTrafficView();
    void scheduleHousekeeping(bool first);

    void markHistoryDirty();
    void bumpRecorderRevision();
    MarkHistoryDirty dirtyMarker();

    void flushIfDue(qint64 nowMs);
    bool flushBackoffElapsed(qint64 nowMs) const;
    QCoro::Task<> enqueueFlush();
    QCoro::Task<> flushUsageHistory();
    QCoro::Task<> enqueueFinalFlush(qint64 account, Json storeJson);
    QCoro::Task<> enqueueUsageMaintenance();

    // Drops the account's records on this device: memory at once, the file
    // set after the file work queued before it. True when the files are gone.
    QCoro::Task<bool> clearAll();
    // Whether this run records; switching off waits for the flush it queues.
    QCoro::Task<> setEnabled(bool enabled);

signals:
    void revisionChanged(qint64 revision);

public:
    struct Link;
    struct LinkDone;

private:
    QCoro::Task<> drainChain();
    QCoro::Task<> finalFlush(qint64 account, Json storeJson);
    void armHydrateRetry(const RecorderToken &t);
    QCoro::Task<> runHousekeeping(qint64 gen, qint64 account);

    std::deque<std::shared_ptr<Link>> m_queue;
    std::shared_ptr<LinkDone> m_tail;
    bool m_draining = false;
    // Tells detached continuations that the recorder is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The process-wide recorder, made on first use unless a test installed one.
TrafficSampleRecorder &trafficSampleRecorder();
inline Replaceable<TrafficSampleRecorder *> &installedTrafficSampleRecorder()
{
    return processWideSlot<TrafficSampleRecorder *>();
}

// The preference "client_traffic_sample_enabled"; true when absent.
QCoro::Task<bool> readTrafficSampleEnabled();
// True when the store accepted the value; a failure logs and answers false.
QCoro::Task<bool> saveTrafficSampleEnabled(bool value);

// On the recorder's chain: reads the account's file (or its ".bak") and sets
// the recorder's history; aborted when the token moved meanwhile.
QCoro::Task<priv::LoadOutcome> loadUsageStore(TrafficSampleRecorder &recorder, QString path, SecretBytes key,
                                              RecorderToken token);
QCoro::Task<> runUsageMaintenance(TrafficSampleRecorder &recorder);

// Called by the failover stack's start after sign-in, with the value of
// readTrafficSampleEnabled.
void startTrafficSampling(qint64 accountId, bool preference);
// The failover stack's step for the recorder after sign-in: reads the
// preference and starts recording for userId, unless the session or the
// signed-in user changed meanwhile. Never throws.
QCoro::Task<> startTrafficSamplingAfterSignIn(qint64 userId);
// The connections of the stats sampler's shared fetch; a failed fetch throws
// its error.
QCoro::Task<ConnectionsSnapshot> fetchConnectionsShared();

// Entry points the shell calls: the stop of sign-out, expiry and rescue, and
// the account clean-up's removal of every account's usage files, queued after
// all pending file work. A failed removal logs and answers false.
void stopTrafficSampleRecorder();
QCoro::Task<> enqueueTrafficSampleOp(std::function<QCoro::Task<>()> op);
QCoro::Task<bool> purgeAllTrafficSamples();

// The bounds of purgeAllTrafficSamples on the way to the store directory.
inline constexpr qint64 kPurgeResolveTimeoutMs = 3'000;

} // namespace bw
