/*
 * Supplies the fallback legs used until other legs are installed, and the accessor that picks
 * between the two.
 */
#include "controller/startup_push_legs.h"

#include "core/startup_neighbours.h"

namespace bw {

QCoro::Task<void> StartupPushLegs::startProxy(StartupAttemptLease, std::function<void(const ConfigApplyReceipt &)>)
{
    co_return;
}

QCoro::Task<ConfigApplyReceipt> StartupPushLegs::applyProfile(StartupAttemptLease)
{
    ConfigApplyReceipt receipt;
    receipt.outcome = ConfigApplyOutcome::notApplied;
    receipt.authGen = startupNeighbours().currentAuthGeneration();
    receipt.reason = QStringLiteral("apply-pipeline-not-installed");
    co_return receipt;
}

StartupPushLegs &startupPushLegs()
{
    // A function-local static, so the returned reference stays valid after the call.
    static StartupPushLegs none;
    return installedStartupPushLegs().currentOr(none);
}

} // namespace bw
