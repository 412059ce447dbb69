#pragma once

// What the app controller asks of the services that sit above it or are not
// built yet: the session, the account gate, the subscription, core recovery,
// the TUN authorisation, the profile re-download and the groups refresh. Each
// owner installs its answers in installedControllerNeighbours(); until then
// the defaults answer the way a process without that service would, and the
// ones that stand for a missing owner say so once through placeholderReached.

#include "models/records/enums_account.h"
#include "models/records/enums_core_process.h"
#include "models/records/profile.h"
#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

using StartResult = StartRequestOutcome;

class ControllerNeighbours
{
public:
    virtual ~ControllerNeighbours() = default;

    // --- session ---
    // The installed account session's state (nobody signed in without one).
    virtual AuthState authState() const;
    // Why the account cannot start the proxy; none while it can.
    virtual std::optional<BlockReason> accountUnavailableReason() const;

    // --- subscription ---
    // Changes whenever the subscription session is replaced.
    virtual qint64 sessionGeneration() const;
    // Fetches the current subscription again; the failure text, none on
    // success. Without a subscription service nothing can be fetched.
    virtual QCoro::Task<std::optional<QString>> refreshSubscriptionConfig();
    // Downloads the profile again from its URL when its plaintext file is
    // gone; none when nothing was fetched. Failures of the download are thrown.
    virtual QCoro::Task<std::optional<Profile>> downloadProfileIfMissing(Profile profile);

    // --- core recovery ---
    // Restarts the core and, once it is up, starts the proxy; none when the
    // restart did not get that far. Without a recovery manager the core
    // cannot be restarted from here.
    virtual QCoro::Task<std::optional<StartResult>> restartCoreAction(bool start);

    // --- TUN ---
    // Asks for the rights TUN needs when it is on; false when they were refused.
    virtual QCoro::Task<bool> requestAdminAtStartup(bool tunEnable);

    // --- groups ---
    // The refresh after the apply cid: groups and then providers, through the
    // installed GroupsRefresh (groupsRefreshAfterApply). It drops the result
    // once stillCurrent answers false; when the apply does not await it, a
    // failing groups refresh is only logged.
    virtual QCoro::Task<void> refreshGroupsAndProviders(QString cid, bool awaitGroupsRefresh,
                                                        std::function<bool()> stillCurrent);
};

ControllerNeighbours &controllerNeighbours();
inline Replaceable<ControllerNeighbours *> &installedControllerNeighbours()
{
    return processWideSlot<ControllerNeighbours *>();
}

} // namespace bw
