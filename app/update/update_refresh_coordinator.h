#pragma once

// Update hints from the heartbeat become at most one update check per
// version and urgency: the hint is kept, a random delay that shrinks with the
// urgency spreads the fleet's checks, and the offer then goes to a dispatcher
// that decides on the dialog. Handled hints are remembered (for 12 hours
// across restarts), a failure cools every hint down for 60 s, and a more
// urgent hint of the same version cuts the wait short. Beside it: the forced
// check of the ready banner and the upgrade card, the last accepted offer
// they fall back to offline, and the update badge's state.

#include "models/records/enums_update.h"
#include "models/records/update_info.h"
#include "models/state/update_badge.h"
#include "platform/clock.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class UpdateService;

inline constexpr const char *kHandledHintVersionKey = "client_last_update_hint_handled_version";
inline constexpr const char *kHandledHintAtKey = "client_last_update_hint_handled_at";
inline constexpr const char *kHandledHintUrgencyKey = "client_last_update_hint_handled_urgency";
inline constexpr qint64 kHandledHintDedupMs = 12LL * 60 * 60 * 1000;
inline constexpr qint64 kHintCoolDownMs = 60 * 1000;

struct HandledUpdateHint
{
    qint64 versionCode = 0;
    qint64 atMs = 0;
    QString urgency;
    bool operator==(const HandledUpdateHint &) const = default;
};
// Nothing unless both integers are stored and above 0; a missing urgency
// reads "normal". Never throws.
std::optional<HandledUpdateHint> getLastUpdateHintHandled();
void saveLastUpdateHintHandled(qint64 atMs, const QString &urgency, qint64 versionCode);

// [lower, upper] of the jitter window in ms for an urgency word.
std::pair<qint64, qint64> hintJitterWindowMs(const QString &urgency);

enum class HintScheduleState { idle, scheduled, dispatching };

class UpdateRefreshCoordinator final : public QObject
{
    Q_OBJECT
public:
    using Dispatcher = std::function<QCoro::Task<DispatchOutcome>(UpdateInfo)>;
    // A whole number from 0 to bound inclusive.
    using RandomSource = std::function<qint64(qint64 bound)>;

    // service: null means the process-wide one; random: null draws uniformly.
    explicit UpdateRefreshCoordinator(UpdateService *service = nullptr, RandomSource random = {},
                                      QObject *parent = nullptr);
    ~UpdateRefreshCoordinator() override;

    void start(qint64 currentBuild, Dispatcher dispatcher);
    void stop();
    // Completes when the hint was ignored or scheduled.
    QCoro::Task<> onHintReceived(qint64 versionCode, QString urgency);
    // Concurrent callers share one check. Never throws.
    QCoro::Task<std::optional<UpdateInfo>> forceCheck();

    const std::optional<UpdateInfo> &cachedUpdateInfo() const { return m_cached; }
    void setCachedUpdateInfo(std::optional<UpdateInfo> info) { m_cached = std::move(info); }
    // The cached offer when it names the version the downloader works on.
    std::optional<UpdateInfo> cachedInfoMatchingActive();

    bool started() const { return m_started; }
    HintScheduleState state() const { return m_state; }
    std::optional<qint64> scheduledVersion() const { return m_scheduledVersion; }
    std::optional<QString> scheduledUrgency() const { return m_scheduledUrgency; }
    // Monotonic ms when the pending jitter timer fires; none without one.
    std::optional<qint64> jitterDueAt() const { return m_timer ? m_timerDueAt : std::optional<qint64>(); }

private:
    QCoro::Task<> scheduleHintFetch(qint64 versionCode, QString urgency);
    QCoro::Task<> runPostJitterFetch(qint64 generation, QString urgency);
    void onDispatchOutcome(DispatchOutcome outcome, qint64 versionCode, const QString &urgency);
    void onServiceChanged();
    void resetIfCurrent(qint64 generation);
    UpdateService &service();

    UpdateService *m_service;
    RandomSource m_random;
    bool m_started = false;
    qint64 m_currentBuild = 0;
    Dispatcher m_dispatcher;
    HintScheduleState m_state = HintScheduleState::idle;
    std::optional<qint64> m_scheduledVersion;
    std::optional<QString> m_scheduledUrgency;
    std::unique_ptr<Timer> m_timer;
    qint64 m_timerDueAt = 0;
    qint64 m_generation = 0;
    bool m_inFlight = false;
    std::optional<OneShot<bool>> m_inFlightResult;
    std::optional<qint64> m_coolDownUntil;
    std::optional<qint64> m_lastHandledVersion;
    std::optional<QString> m_lastHandledUrgency;
    QMetaObject::Connection m_listening;
    std::optional<UpdateDownloadState> m_lastPhase;
    std::optional<OneShot<std::optional<UpdateInfo>>> m_forced;
    std::optional<UpdateInfo> m_cached;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

inline Replaceable<UpdateRefreshCoordinator *> &installedUpdateRefreshCoordinator()
{
    return processWideSlot<UpdateRefreshCoordinator *>();
}
// The installed coordinator, else one made on first use.
UpdateRefreshCoordinator &updateRefreshCoordinator();

// The badge of the update entries over the stored hint and the download
// phase; manual checks count through markManualCheck. Publishes only on
// change.
class UpdateBadge final : public UpdateBadgeNotifier
{
    Q_OBJECT
public:
    // service: null means the process-wide one. Reloads once.
    explicit UpdateBadge(UpdateService *service = nullptr, QObject *parent = nullptr);
    UpdateBadgeState value() const override;
    void reload();

private:
    UpdateService *m_service;
    UpdateBadgeState m_state;
};

// Reloads the installed badge when it is ours; started without waiting.
void reloadUpdateBadge();

} // namespace bw
