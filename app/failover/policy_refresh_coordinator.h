#pragma once

// Keeps the installed failover policy in step with the service. The service
// announces its policy revision in the meta of its replies; a newer one is
// fetched once (overlapping callers share the fetch), stored as the snapshot
// the next boot restores, and installed into the region failover manager. A
// failed fetch cools down for a minute. One per process, reset at sign-out.

#include "failover/failover_policy.h"
#include "failover/policy_refresh_soon.h"
#include "platform/one_shot.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class ApiClient;

inline constexpr const char *kFailoverPolicySnapshotKey = "client_failover_policy_snapshot";
inline constexpr const char *kFailoverPolicyRevisionKey = "client_failover_policy_revision";
inline constexpr const char *kFailoverPolicyFetchedAtKey = "client_failover_policy_fetched_at";
inline constexpr const char *kFailoverPolicyScopeKey = "client_failover_policy_scope";
inline constexpr const char *kFailoverSchemaVersionKey = "client_failover_schema_version";
inline constexpr qint64 kPolicyFetchCooldownMs = 60000;
inline constexpr const char *kFailoverPolicyPath = "/client-api/v1/subscription/failover-policy";

class PolicyRefreshCoordinator final : public PolicyRefresher,
                                       public std::enable_shared_from_this<PolicyRefreshCoordinator>
{
public:
    // Where a document goes; the default hands it to the installed manager.
    using Install = std::function<void(const FailoverPolicyDocument &)>;

    // client: none means the process-wide apiClient().
    explicit PolicyRefreshCoordinator(ApiClient *client = nullptr, Install install = {});

    void setUserId(qint64 userId) { m_userId = userId; }
    void setBuildCode(qint64 buildCode) { m_buildCode = buildCode; }
    qint64 userId() const { return m_userId; }
    qint64 buildCode() const { return m_buildCode; }

    // Returns at once; the work runs on and never throws.
    void onRevisionReceived(qint64 revision);
    // The same, for callers that want to know when it has ended.
    QCoro::Task<> receiveRevision(qint64 revision);

    QCoro::Task<> refreshPolicySingleFlight(int targetRevision) override;
    QCoro::Task<> clearFailoverPolicyCache();
    // The boot's restore of the stored snapshot; each path ends with a
    // proactive fetch 3 s later.
    QCoro::Task<> startPolicyRefresh();
    // Forgets the session: a running fetch's waiters are released at once and
    // its result is dropped; the stored records are cleared without waiting.
    void resetPolicyCoordinatorOnSignOut();

    std::optional<qint64> revision() const { return m_revision; }
    bool inFlight() const { return m_inFlight; }
    // Monotonic milliseconds on the Clock.
    std::optional<qint64> cooldownUntilMs() const { return m_cooldownUntilMs; }

private:
    QCoro::Task<> fetchFailoverPolicy(int targetRevision);
    QCoro::Task<> writeIntOrThrow(const char *key, qint64 value, const char *what);
    void install(const FailoverPolicyDocument &document);
    void coolDown();

    ApiClient *m_client = nullptr;
    Install m_install;
    std::optional<qint64> m_revision;
    bool m_inFlight = false;
    std::optional<OneShot<bool>> m_completion;
    std::optional<qint64> m_cooldownUntilMs;
    qint64 m_buildCode = 0;
    qint64 m_userId = 0;
    // Moved by the sign-out, so a fetch that spans it writes nothing.
    qint64 m_epoch = 0;
};

// The process-wide coordinator, created at first use.
std::shared_ptr<PolicyRefreshCoordinator> policyRefreshCoordinator();

} // namespace bw
