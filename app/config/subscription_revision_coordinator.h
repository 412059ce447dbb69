#pragma once

// Keeps the client's configuration in step with the subscription revision the
// client API reports. A refresh runs the coalesced fetch and advances the
// stored revision only when the core is confirmed to run the new document;
// every failure cools down for 60 s, and unconfirmed or degraded results stop
// retrying after three in a row, so a server that keeps bumping never makes
// the client fetch in a loop. Every write after a suspension point is fenced
// by the coordinator's epoch, which start and reset move. UI loop only.

#include "config/subscription_fetch_result.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"
#include "platform/value_notifier.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr auto kSubscriptionRevisionPrefKey = "client_subscription_revision";
inline constexpr qint64 kRevisionRefreshCoolDownMs = 60000;
inline constexpr int kRevisionRetryLimit = 3;

// What the refresh needs of its neighbours. Each default is the honest answer
// of a neighbour that is not there.
class RevisionCoordinatorNeighbours
{
public:
    virtual ~RevisionCoordinatorNeighbours() = default;
    // The installed subscription service's coalesced fetch; a failure result
    // when none is installed.
    virtual QCoro::Task<SubscriptionFetchResult> fetchSubscriptionCoalesced();
    // The entry-server IP pool as stored now; may throw.
    virtual QStringList currentEntryServerIps();
    // Starts the entry-IP rerun for a pool still owed; its trigger comes with
    // the heartbeat, so by default nothing reruns.
    virtual void scheduleEntryIpRerun(const QStringList &pool) { (void)pool; }
};

inline Replaceable<RevisionCoordinatorNeighbours *> &installedRevisionCoordinatorNeighbours()
{
    return processWideSlot<RevisionCoordinatorNeighbours *>();
}
RevisionCoordinatorNeighbours &revisionCoordinatorNeighbours();

struct RevisionCoordinatorTestAccess;

class SubscriptionRevisionCoordinator final
{
public:
    SubscriptionRevisionCoordinator() = default;
    SubscriptionRevisionCoordinator(const SubscriptionRevisionCoordinator &) = delete;
    SubscriptionRevisionCoordinator &operator=(const SubscriptionRevisionCoordinator &) = delete;

    // One refresh towards target. Returns at once while stopped or cooling
    // down; a call during another refresh waits for that one and fetches
    // nothing itself. pendingEntryIps is a pool whose application is owed;
    // advanceToTarget lets a confirmed fetch of this caller's own that carried
    // no revision store the target. Never throws.
    QCoro::Task<void> refreshConfigRevision(qint64 target, std::optional<QStringList> pendingEntryIps = std::nullopt,
                                            bool advanceToTarget = false);

    // Writes "client_subscription_revision". Throws StorageError when the
    // preferences refuse the write.
    QCoro::Task<void> saveSubscriptionRevision(qint64 revision);

    // The last user notice of a refresh; the account pages show it.
    ValueNotifier<std::optional<QString>> &notice() { return m_notice; }
    ValueNotifier<std::optional<QString>> &refreshNotice() { return m_notice; }

    bool running() const { return m_running; }
    qint64 epoch() const { return m_epoch; }
    std::optional<qint64> storedRevision() const { return m_storedRevision; }
    bool refreshing() const { return m_refreshing; }
    std::optional<qint64> coolDownUntilMs() const { return m_coolDownUntilMs; }
    std::optional<qint64> nextEntryIpRerunAtMs() const { return m_nextEntryIpRerunAtMs; }
    const std::optional<QStringList> &pendingEntryIps() const { return m_pendingEntryIps; }
    int unconfirmedCount() const { return m_unconfirmedCount; }
    std::optional<qint64> unconfirmedTarget() const { return m_unconfirmedTarget; }
    bool unconfirmedStopNotified() const { return m_unconfirmedStopNotified; }
    int degradedCount() const { return m_degradedCount; }
    const std::optional<QString> &degradedFingerprint() const { return m_degradedFingerprint; }

private:
    friend struct RevisionCoordinatorTestAccess;

    bool stillCurrent(qint64 epoch) const { return m_running && m_epoch == epoch; }
    // Steps after the fetch starts; the caller ends the step whatever happens.
    QCoro::Task<void> runRefresh(qint64 myEpoch, qint64 target, std::optional<QStringList> given, bool advanceToTarget);
    void coolDown();
    void keepPendingPool(const std::optional<QStringList> &pool);
    QString fingerprintOf(const std::optional<QStringList> &pool) const;

    bool m_running = false;
    qint64 m_epoch = 0;
    std::optional<qint64> m_storedRevision;
    bool m_refreshing = false;
    std::optional<OneShot<bool>> m_refreshDone;
    std::optional<qint64> m_coolDownUntilMs;
    std::optional<qint64> m_nextEntryIpRerunAtMs;
    std::optional<QStringList> m_pendingEntryIps;
    int m_unconfirmedCount = 0;
    std::optional<qint64> m_unconfirmedTarget;
    bool m_unconfirmedStopNotified = false;
    int m_degradedCount = 0;
    std::optional<QString> m_degradedFingerprint;
    bool m_degradedExhaustedLogged = false;
    ValueNotifier<std::optional<QString>> m_notice{std::nullopt};
};

// The process-wide coordinator, made on first use.
SubscriptionRevisionCoordinator &subscriptionRevisionCoordinator();

bool isConfirmedApplied(const SubscriptionFetchResult &result);
bool isFetchedNotApplied(const SubscriptionFetchResult &result);

} // namespace bw
