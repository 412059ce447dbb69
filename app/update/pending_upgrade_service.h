#pragma once

// What the self-update keeps about the last in-app upgrade, the per-build
// failure counter behind the repeated-failure breaker, and the calls its
// banner makes. The outcome is stored in the preferences and loaded once per
// start; until the rest of the self-update installs its own service, no check
// finds an offer.

#include "models/records/enums_update.h"
#include "models/records/update_info.h"
#include "platform/json.h"
#include "platform/replaceable.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr const char *kPendingUpgradeStateKey = "client_macos_pending_upgrade_state";
inline constexpr const char *kInappFailureBuildKey = "client_macos_inapp_failure_build";
inline constexpr const char *kInappFailureCountKey = "client_macos_inapp_failure_count";

struct UpdateOutcomeMarker
{
    PendingUpgradeStatus status = PendingUpgradeStatus::none;
    // May be empty.
    QString version;
    // Failed attempts behind a tripped breaker (1 for failedOnce, 0 for a
    // stale marker).
    int count = 0;
    // Consecutive start-ups on which the leftover backup copies could not be
    // removed.
    int purgeAttempts = 0;
    // The version code concerned; 0 when unknown.
    qint64 build = 0;
    std::optional<QDateTime> detectedAt;
    bool operator==(const UpdateOutcomeMarker &) const = default;
};

// An integer, a truncated other number, a decimal text, else 0.
qint64 lenientJsonInteger(const Json &value);
Json encodeUpdateOutcomeMarker(const UpdateOutcomeMarker &marker);
// None for anything but an object with a known non-none status text (and a
// text version when there is one).
std::optional<UpdateOutcomeMarker> parseUpdateOutcomeMarker(const Json &json);

// The per-build count of failed in-app installs: the new count, 0 (nothing
// stored) for a build of 0 or less or on any error.
int incrementMacosInappFailureCount(qint64 build);
// The stored count for that build; 0 for another build.
int macosInappFailureCount(qint64 build);
void clearInappFailureCount();

class PendingUpgradeService : public QObject
{
    Q_OBJECT
public:
    PendingUpgradeService() = default;

    const UpdateOutcomeMarker &outcome() const { return m_outcome; }
    // In memory only; the recording calls below also store it.
    void setOutcome(UpdateOutcomeMarker outcome);
    // Back to none in memory; a later outcome shows its banner again.
    void resetOutcome();
    // Kept in memory only: every launch starts with it false.
    bool hiddenForThisLaunch() const { return m_hidden; }
    void hideForThisLaunch();

    // Once per process: the stored outcome, dropped (with the failure
    // counter) when the running build has reached the build it concerns.
    void loadUpgradeOutcome(qint64 runningBuild);
    bool loaded() const { return m_loaded; }
    // A breakerTripped outcome of a build is never replaced by a failure or a
    // stale marker of the same build; a build of 0 or less records nothing.
    void recordInAppFailure(const QString &version, qint64 build);
    void recordBreakerTripped(int count, const QString &version, qint64 build);
    void recordStaleMarker(const QString &version, qint64 build);
    // Removes the stored outcome; the outcome is none and the card shows
    // again for a later one.
    void resetUpgradeOutcome();
    void bumpPurgeAttempts();
    void clearPurgeAttempts();
    // Stores the marker (errors ignored) and takes it as the outcome.
    void persistUpgradeOutcome(UpdateOutcomeMarker marker);

    // A fresh offer; joins a check already in flight. None when there is no
    // newer version or the check failed.
    virtual QCoro::Task<std::optional<UpdateInfo>> forceCheck();
    // The offer the update refresh coordinator has cached, if any.
    virtual std::optional<UpdateInfo> cachedOffer() const;
    // Opens the offer's download page in the external browser; whether that
    // worked.
    virtual QCoro::Task<bool> openFallbackPage(UpdateInfo offer);
    // The "Check for updates" action.
    virtual QCoro::Task<> checkForUpdatesAction();

signals:
    void outcomeChanged();
    void hiddenChanged();

private:
    UpdateOutcomeMarker m_outcome;
    bool m_hidden = false;
    bool m_loaded = false;
};

inline Replaceable<PendingUpgradeService *> &installedPendingUpgradeService()
{
    return processWideSlot<PendingUpgradeService *>();
}
PendingUpgradeService &pendingUpgradeService();

} // namespace bw
