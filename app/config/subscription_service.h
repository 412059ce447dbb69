#pragma once

// The account's managed subscription profile: which profile it is, when it
// was last fetched, and the fetch that brings a new document from the client
// API, rewrites it, commits it sealed and hands it to the app controller.
// Every step after the reply is fenced by the service's session generation,
// so a sign-out or an account switch never lets an old fetch write.

#include "config/subscription_commit.h"
#include "config/subscription_fetch_result.h"
#include "models/records/apply_outcomes.h"
#include "models/records/enums_core_link.h"
#include "platform/expected.h"
#include "platform/json.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"
#include "storage/vault/profile_owner_lock.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace bw {

class ProfileStore;
class ProviderContainer;

inline constexpr auto kProfileIdPrefKey = "client_profile_id";
inline constexpr auto kLastConfigRefreshPrefKey = "client_last_config_refresh";
inline constexpr auto kSessionSwitchedMessage = "会话已切换";
inline constexpr auto kStartupSlowMessage = "应用启动较慢，建议关闭并重新打开应用";
inline constexpr qint64 kCoreInitWaitMs = 30000;

// The client API's answer to the subscription request.
struct SubscriptionEnvelope
{
    int code = -1;
    QString message;
    std::optional<Json> data;
    std::optional<qint64> subscriptionRevision;
};

// How the fetch asks the app controller to apply the committed profile.
struct FetchApplyRequest
{
    bool force = true;
    bool silence = true;
    bool fromFetch = false;
    bool rethrow = false;
    // Only the outer time-out is reported to the user (the fetch reports the rest).
    bool outerTimeoutOnly = false;
    std::optional<QString> cid;
};

// What the fetch needs of neighbours above this layer: the client API, the
// app controller's start-up and apply, and the chain proxy, failover and
// delay-test services. Each default is the honest answer of a neighbour that
// is not there.
class SubscriptionNeighbours
{
public:
    virtual ~SubscriptionNeighbours() = default;
    // GET of the account's document; default: no client API.
    virtual QCoro::Task<SubscriptionEnvelope> getClashConfig();
    virtual QString startupStateName() const { return QStringLiteral("Unbound"); }
    virtual bool isStartupReady() const { return false; }
    virtual CoreStatus coreStatus() const { return CoreStatus::disconnected; }
    // True when afterwards start-up is ready and the core connected.
    virtual QCoro::Task<bool> restartStartup(QString reason);
    virtual bool isControllerAttached() const { return false; }
    virtual bool isApplyLockHeld() const { return false; }
    virtual QCoro::Task<ConfigApplyReceipt> applyProfile(FetchApplyRequest request);
    // Queues an apply behind the one in flight; the receipt of the apply it
    // was folded into, none when that never ran. Default: nothing queued.
    virtual OneShot<std::optional<ConfigApplyReceipt>> applyProfileDebounced(bool force);
    // The database and list half of a profile's deletion runs here; the app
    // controller adds the files, the core's providers and the selection.
    virtual void deleteProfile(qint64 profileId) { (void)profileId; }
    // A failure text refuses the document; document may be rewritten and the
    // transform's group membership follows it. Default: the chain proxy.
    virtual QCoro::Task<std::optional<QString>> injectChainProxyGroups(QByteArray &document, TransformResult &transform,
                                                                      std::function<QCoro::Task<bool>()> hasLastGood);
    virtual void applyProxyRenameMap(const QHash<QString, QString> &renames) { (void)renames; }
    virtual void invalidateDelayTestSession() {}
};

inline Replaceable<SubscriptionNeighbours *> &installedSubscriptionNeighbours()
{
    return processWideSlot<SubscriptionNeighbours *>();
}
SubscriptionNeighbours &subscriptionNeighbours();

// A "config" that is present but not text: the one failure the fetch throws.
class SubscriptionConfigTypeError final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

using ApplyObserver = std::function<void(ApplyObservation, const QString &reason)>;

struct ApplyFetchedOptions
{
    bool apply = false;
    bool fromFetch = false;
    bool rethrow = false;
    std::optional<QString> cid;
    ApplyObserver observer;
    // Behind an apply in flight, wait for the queued apply and report its
    // receipt instead of "not observed". Never for a fetch: a fetch may run
    // inside an apply (the self-heal of a missing profile), and the apply
    // queued behind that one cannot start before the fetch ends.
    bool awaitQueued = false;
};

class SubscriptionService final : public SubscriptionCommitHost
{
public:
    SubscriptionService(ProviderContainer &container, ProfileStore &store);
    SubscriptionService(const SubscriptionService &) = delete;
    SubscriptionService &operator=(const SubscriptionService &) = delete;

    // Reads "client_profile_id" and "client_last_config_refresh" once.
    void _loadState();
    bool isStaleGeneration(qint64 generation) const override;
    void invalidateSession();
    // Forgets the in-memory state (generation bumped, profile id, last
    // refresh and the loaded flag reset, cached storage key dropped); disk is
    // left alone.
    void resetInMemoryForLocalDataRescue();
    // The sign-out clearing: forgets the state and deletes the managed
    // profile only when it is certainly this session's. Never throws.
    QCoro::Task<void> clear();
    // Rebuilds and applies the managed profile from its raw copy; none on
    // success, else the user's text of the failure.
    QCoro::Task<std::optional<QString>> reapplyCurrentSubscription(ApplyObserver observer = {});

    std::optional<qint64> loadProfileIdPref() const;
    // None for an absent value and for one outside the representable range
    // (with a warning), so a damaged value never stops the fetch.
    // The stored time, none when nothing is stored; a time beyond any date
    // (outside ±8.64e15 ms) is an error.
    Expected<std::optional<qint64>, QString> loadLastRefreshPref() const;

    // The failure message; none on success.
    QCoro::Task<std::optional<QString>> refreshSubscriptionConfig();
    QCoro::Task<SubscriptionFetchResult> fetchSubscriptionCoalesced();
    QCoro::Task<SubscriptionFetchResult> fetchSubscriptionConfig();
    QCoro::Task<bool> applyFetchedProfile(ApplyFetchedOptions options);
    void markConfigRefreshed(qint64 nowMs);
    // Never throws.
    QCoro::Task<void> rollbackFetchCommit(qint64 profileId);
    bool removeProfileIdIfEquals(qint64 profileId);

    qint64 sessionGeneration() const { return m_sessionGeneration; }
    std::optional<qint64> profileId() const { return m_profileId; }
    std::optional<qint64> lastRefreshMs() const { return m_lastRefreshMs; }
    bool stateLoaded() const { return m_stateLoaded; }

    // FetchCommitHost
    std::optional<qint64> managedProfileId() const override { return m_profileId; }
    std::optional<Profile> readCurrentProfile() const override;
    Profile applySubscriptionInfoHeader(const Profile &profile, const Json &subscriptionInfo) const override;
    void upsertProfileAndSelect(const Profile &profile) override;
    void adoptProfileId(qint64 id) override { m_profileId = id; }

private:
    QCoro::Task<bool> hasLastGoodProfile();
    void reportApplyObservation(const ApplyObserver &observer, ApplyObservation observation, const QString &reason);
    void removeProfileFromList(qint64 profileId);

    ProviderContainer *m_container;
    ProfileStore *m_store;
    std::optional<qint64> m_profileId;
    std::optional<qint64> m_lastRefreshMs;
    bool m_stateLoaded = false;
    qint64 m_sessionGeneration = 0;
    std::optional<OneShot<SubscriptionFetchResult>> m_fetchInFlight;
};

// The process-wide service, installed by whoever owns the container and the
// store; none until then.
inline Replaceable<SubscriptionService *> &installedSubscriptionService()
{
    return processWideSlot<SubscriptionService *>();
}

} // namespace bw
