/*
 * Reads the stored policy snapshot and starts a delayed fetch that runs detached from its caller.
 */
#include "failover/policy_refresh_soon.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"

namespace bw {

namespace {

QCoro::Task<> proactiveFetch(std::weak_ptr<PolicyRefresher> coordinator, QString reason)
{
    co_await clock().sleep(kPolicyRefreshSoonDelayMs);
    appLog(QStringLiteral("[PolicyRefreshCoordinator] proactive fetch (reason=") + reason + QLatin1Char(')'));
    // Locked only after the sleep, so a pending fetch does not keep the coordinator alive; from
    // here the shared pointer holds it until the fetch ends.
    const std::shared_ptr<PolicyRefresher> target = coordinator.lock();
    if (!target)
        co_return;
    try {
        co_await target->refreshPolicySingleFlight(kPolicyRefreshSoonTarget);
    } catch (...) {
        appLog(QStringLiteral("[PolicyRefreshCoordinator] proactive fetch failed: ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
    }
}

} // namespace

QCoro::Task<std::optional<QString>> readFailoverPolicySnapshotText()
{
    co_return preferences().getString(QStringLiteral("client_failover_policy_snapshot"));
}

void schedulePolicyRefreshSoon(std::weak_ptr<PolicyRefresher> coordinator, const QString &reason)
{
    // The returned task is dropped on purpose: the coroutine owns its copies of both arguments and
    // runs on.
    proactiveFetch(std::move(coordinator), reason);
}

} // namespace bw
