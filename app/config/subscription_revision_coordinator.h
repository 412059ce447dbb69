#pragma once

// Keeps the client's configuration in step with the subscription revision the
// client API reports. A refresh runs the coalesced fetch and advances the
// stored revision only when the core is confirmed to run the new document;
// every failure cools down for 60 s, and unconfirmed or degraded results stop
// retrying after three in a row, so a server that keeps bumping never makes
// the client fetch in a loop. Every write after a suspension point is fenced
// by the coordinator's epoch, which start and reset move. While signed in it
// also sends the heartbeat, on one-shot timers with random jitter, so the
// service can steer the client even when nothing else is asked of it. UI loop
// only.

#include "config/subscription_fetch_result.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"
#include "platform/value_notifier.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class SubscriptionRevisionCoordinator;

inline constexpr auto kSubscriptionRevisionPrefKey = "client_subscription_revision";
inline constexpr qint64 kRevisionRefreshCoolDownMs = 60000;
inline constexpr int kRevisionRetryLimit = 3;
// An entry-IP refresh is not started again within this time of the last one.
inline constexpr qint64 kEntryIpsRefreshGapMs = 300000;
inline constexpr qint64 kFirstHeartbeatMinMs = 10000;
inline constexpr qint64 kFirstHeartbeatJitterSec = 49;
inline constexpr qint64 kHeartbeatAttachedBaseMs = 300000;
inline constexpr qint64 kHeartbeatDetachedBaseMs = 600000;
inline constexpr qint64 kHeartbeatJitterSec = 59;
inline constexpr qint64 kHeartbeatJitterShiftMs = 30000;
inline constexpr auto kHeartbeatActiveStatus = "active";

// What one heartbeat request ended with: the envelope code and its data when
// the data is a JSON object.
struct HeartbeatReply
{
    int code = -1;
    std::optional<Json> data;
};

// A whole number from 0 to maxInclusive.
using RandomBelow = std::function<qint64(qint64 maxInclusive)>;
// The secure source's draw.
qint64 secureRandomUpTo(qint64 maxInclusive);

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
    // Runs the entry-IP trigger again for a pool still owed once a refresh
    // has ended.
    virtual void scheduleEntryIpRerun(SubscriptionRevisionCoordinator &coordinator, const QStringList &pool);

    // The heartbeat's neighbours above this layer. Without them the
    // heartbeat reaches no service, merges into no user, and counts the app
    // controller as not yet initialised.
    virtual QCoro::Task<HeartbeatReply> sendHeartbeat();
    virtual void applyHeartbeatUserFields(const Json &data) { (void)data; }
    virtual bool appControllerInitialised() const { return false; }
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
    explicit SubscriptionRevisionCoordinator(RandomBelow random = secureRandomUpTo);
    ~SubscriptionRevisionCoordinator();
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

    // Adopts a revision the service reported. The first one seen after a
    // start is the baseline and only stored; a larger one starts an announced
    // refresh, unless that revision already failed to be confirmed three
    // times. A revision of a request issued under another epoch is dropped.
    void adoptSubscriptionRevision(qint64 revision, std::optional<qint64> issuedEpoch = std::nullopt);
    // Starts the entry-IP refresh for pool, or keeps pool as the pending one
    // while the coordinator is stopped, busy or holding off.
    void onEntryIpsChanged(const QStringList &pool);

    // Starts the heartbeat; nothing when already started.
    void start();
    // Stops everything and forgets the account (the sign-out's first step).
    void resetCoordinatorForLogout();
    // One heartbeat request; never throws.
    QCoro::Task<void> heartbeat();
    // Arms the next heartbeat.
    void scheduleHeartbeat();
    bool heartbeatArmed() const { return m_timer && m_timer->isActive(); }

    // The last user notice of a refresh; the account pages show it.
    ValueNotifier<std::optional<QString>> &notice() { return m_notice; }
    ValueNotifier<std::optional<QString>> &refreshNotice() { return m_notice; }
    // The "account_status" of the last heartbeat reply.
    ValueNotifier<QString> &heartbeatAccountStatus() { return m_heartbeatAccountStatus; }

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
    bool degradedExhaustedLogged() const { return m_degradedExhaustedLogged; }

private:
    friend struct RevisionCoordinatorTestAccess;

    bool stillCurrent(qint64 epoch) const { return m_running && m_epoch == epoch; }
    // Steps after the fetch starts; the caller ends the step whatever happens.
    QCoro::Task<void> runRefresh(qint64 myEpoch, qint64 target, std::optional<QStringList> given, bool advanceToTarget);
    void coolDown();
    void keepPendingPool(const std::optional<QStringList> &pool);
    QString fingerprintOf(const std::optional<QStringList> &pool) const;
    void armHeartbeat(qint64 delayMs);
    void fireHeartbeat();

    RandomBelow m_random;
    std::unique_ptr<Timer> m_timer;
    // Queued work holds a weak reference: a coordinator that is gone is
    // never touched.
    std::shared_ptr<char> m_life = std::make_shared<char>();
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
    ValueNotifier<QString> m_heartbeatAccountStatus{QString::fromLatin1(kHeartbeatActiveStatus)};
};

// The process-wide coordinator, made on first use.
SubscriptionRevisionCoordinator &subscriptionRevisionCoordinator();

bool isConfirmedApplied(const SubscriptionFetchResult &result);
bool isFetchedNotApplied(const SubscriptionFetchResult &result);

} // namespace bw
