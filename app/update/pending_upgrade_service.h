#pragma once

// What the self-update keeps about the last in-app upgrade and the calls its
// banner makes. The self-update is built later: until it installs its own,
// the outcome stays none (so no banner shows), no check finds an offer and
// no download page opens.

#include "models/records/enums_update.h"
#include "models/records/update_info.h"
#include "platform/replaceable.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

struct UpdateOutcomeMarker
{
    PendingUpgradeStatus status = PendingUpgradeStatus::none;
    // May be empty.
    QString version;
    // Consecutive failed in-app upgrades.
    int count = 0;
    // Consecutive start-ups on which the leftover backup copies could not be
    // removed.
    int purgeAttempts = 0;
    bool operator==(const UpdateOutcomeMarker &) const = default;
};

class PendingUpgradeService : public QObject
{
    Q_OBJECT
public:
    PendingUpgradeService() = default;

    const UpdateOutcomeMarker &outcome() const { return m_outcome; }
    void setOutcome(UpdateOutcomeMarker outcome);
    // Back to none; a later outcome shows its banner again.
    void resetOutcome();
    // Kept in memory only: every launch starts with it false.
    bool hiddenForThisLaunch() const { return m_hidden; }
    void hideForThisLaunch();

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
};

inline Replaceable<PendingUpgradeService *> &installedPendingUpgradeService()
{
    return processWideSlot<PendingUpgradeService *>();
}
PendingUpgradeService &pendingUpgradeService();

} // namespace bw
