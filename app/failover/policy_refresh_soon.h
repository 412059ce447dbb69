#pragma once

// The two start-up steps of keeping the failover policy current that stand
// apart from the fetch itself: reading the stored snapshot back, and asking
// for a fresh copy a little later. The fetch, with its single flight and
// cool-down, is the coordinator's; it is reached through PolicyRefresher.

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace bw {

// The preference "client_failover_policy_snapshot" as stored; none when it
// is absent or not a text.
QCoro::Task<std::optional<QString>> readFailoverPolicySnapshotText();

class PolicyRefresher
{
public:
    virtual ~PolicyRefresher() = default;
    // Completes when the fetch it started or joined has ended; may rethrow
    // the failure of a fetch it started.
    virtual QCoro::Task<> refreshPolicySingleFlight(int targetRevision) = 0;
};

inline constexpr qint64 kPolicyRefreshSoonDelayMs = 3000;
// The largest revision: the coordinator uses the target only in its own log.
inline constexpr int kPolicyRefreshSoonTarget = 2147483647;

// Returns at once; 3 s later (on the Clock seam) logs
// "[PolicyRefreshCoordinator] proactive fetch (reason=<reason>)" and runs a
// fetch, logging a failure as a warning. Each call logs its own line, also
// when its fetch only joins one that is running. A coordinator gone by then
// is not fetched for.
void schedulePolicyRefreshSoon(std::weak_ptr<PolicyRefresher> coordinator, const QString &reason);

} // namespace bw
