#pragma once

// The core's open connections, polled while a screen shows them. Screens take
// a hold; the sampler pauses while the window is hidden or the app is in the
// background, and never has more than one fetch in flight: a fetch that hangs
// keeps the next one from starting until it settles, however long that takes.

#include "core/core_records.h"
#include "models/values/enum_support.h"
#include "platform/app_lifecycle.h"
#include "platform/expected.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class Clock;
class CoreClient;
class Timer;

// The application's lifecycle as the windowing platform reports it.
struct ConnectionSample
{
    // Of the last good fetch.
    QList<TrackerInfo> connections;
    // Wall time (ms) of the last good fetch.
    std::optional<qint64> sampledAtMs;
    // Consecutive ticks that did not end in a good fetch.
    int failureCount = 0;
    bool operator==(const ConnectionSample &) const = default;
};

class CoreStatsSampler final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kTickMs = 1000;
    static constexpr qint64 kSlowTickMs = 5000;
    // Bounds how long a tick waits, not how long the fetch may run.
    static constexpr qint64 kSalvageMs = 25000;
    static constexpr qint64 kSlowFetchMs = 8000;
    static constexpr int kFailureThreshold = 3;
    static constexpr qint64 kLogWindowMs = 60000;

    // A fetch that fails carries its error text.
    using FetchOutcome = Expected<ConnectionsSnapshot, QString>;
    using Fetch = std::function<QCoro::Task<ConnectionsSnapshot>()>;

    explicit CoreStatsSampler(Fetch fetch, QObject *parent = nullptr);
    // Fetches through the client's getConnections.
    static Fetch fetchFrom(CoreClient &client);
    ~CoreStatsSampler() override;

    const ConnectionSample &sample() const { return m_sample; }

    void acquireSamplerHold();
    void releaseSamplerHold();
    // Called by the window's show and hide paths.
    void setWindowVisible(bool visible);
    // Called with each lifecycle change the platform reports.
    void onLifecycleChanged(AppLifecycleState state);
    // The fetch in flight, or a new one; for a borrower that applies its own
    // time limit. Publishes nothing itself.
    OneShot<FetchOutcome> sharedConnectionsFetch();
    // One fetch now, unless one is in flight, and its publication; nothing
    // without holders or while paused. The timer's ticks go on as before.
    QCoro::Task<void> samplerTick();

    int holdCount() const { return m_holdCount; }
    qint64 fetchStarts() const { return m_fetchStarts; }
    bool isPaused() const { return m_lifecyclePaused || m_windowHidden; }

signals:
    void sampleChanged();

private:
    struct InFlight
    {
        OneShot<FetchOutcome> shot;
        bool shared = false;
    };

    static QCoro::Task<void> settleFetch(std::weak_ptr<CoreStatsSampler *> self, QCoro::Task<ConnectionsSnapshot> task,
                                         OneShot<FetchOutcome> shot);
    OneShot<FetchOutcome> startFetch(bool shared);
    void sampleCoreStats(bool wasPaused);
    QCoro::Task<void> runSamplerTick();
    QCoro::Task<void> awaitFetchWithSalvage(OneShot<FetchOutcome> shot);
    QCoro::Task<void> resumeAfterInFlight(OneShot<FetchOutcome> shot, qint64 generation);
    void startTick();
    void scheduleNextTick();
    qint64 samplerInterval() const;
    void markSlowFetch(qint64 startedMs);
    void recordSamplerFailure(const std::optional<QString> &message = std::nullopt);
    void logConnSampler(const QString &message);
    void publish(ConnectionSample sample);

    Fetch m_fetch;
    ConnectionSample m_sample;
    int m_holdCount = 0;
    qint64 m_generation = 0;
    std::unique_ptr<Timer> m_timer;
    AppLifecycleState m_lifecycle = AppLifecycleState::resumed;
    bool m_lifecyclePaused = false;
    bool m_windowHidden = false;
    bool m_slow = false;
    qint64 m_fetchStarts = 0;
    std::optional<InFlight> m_inFlight;
    std::optional<OneShot<FetchOutcome>> m_watchedAfterResume;
    std::optional<qint64> m_logWindowStartMs;
    int m_suppressedInWindow = 0;
    // Work still running when the sampler goes checks it after each wait.
    std::shared_ptr<CoreStatsSampler *> m_self = std::make_shared<CoreStatsSampler *>(this);
};

// The sampler of the running app; the owner of the core link installs one.
// Without it, a stand-in answers whose fetches find no core (ok false).
inline Replaceable<CoreStatsSampler *> &installedCoreStatsSampler() { return processWideSlot<CoreStatsSampler *>(); }
CoreStatsSampler &coreStatsSampler();

} // namespace bw
