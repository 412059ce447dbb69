#pragma once

// The first configuration push of a start-up run goes through the start and
// apply services; they install their legs here. Without them, the start leg
// delivers no receipt and the apply leg answers that nothing was applied, so
// start-up reports the configuration as not pushed instead of inventing a
// success.

#include "models/records/apply_outcomes.h"
#include "models/records/core_start_outcomes.h"
#include "platform/replaceable.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace bw {

// A leg that runs out of time throws StartupStepTimeout, which start-up counts
// as a timed-out attempt and retries; any other error fails the start-up.
class StartupPushLegs
{
public:
    virtual ~StartupPushLegs() = default;
    // Starts the proxy as the initial start (errors rethrown), handing the
    // receipt of its push to onReceipt when there is one.
    virtual QCoro::Task<void> startProxy(StartupAttemptLease lease,
                                         std::function<void(const ConfigApplyReceipt &)> onReceipt);
    // Applies the current profile with force (errors rethrown).
    virtual QCoro::Task<ConfigApplyReceipt> applyProfile(StartupAttemptLease lease);
};

StartupPushLegs &startupPushLegs();
inline Replaceable<StartupPushLegs *> &installedStartupPushLegs() { return processWideSlot<StartupPushLegs *>(); }

} // namespace bw
