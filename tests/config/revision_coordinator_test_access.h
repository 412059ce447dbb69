#pragma once

// The refresh tests move the running flag and the epoch here, as start and
// reset would, so no heartbeat timer is armed under them.

#include "config/subscription_revision_coordinator.h"

namespace bw {

struct RevisionCoordinatorTestAccess
{
    static void start(SubscriptionRevisionCoordinator &c)
    {
        c.m_running = true;
        ++c.m_epoch;
    }
    // What the reset at sign-out does to the fields the refresh step uses.
    static void reset(SubscriptionRevisionCoordinator &c)
    {
        c.m_running = false;
        ++c.m_epoch;
        c.m_refreshing = false;
        if (c.m_refreshDone && !c.m_refreshDone->isSettled())
            c.m_refreshDone->complete(true);
        c.m_refreshDone.reset();
        c.m_storedRevision.reset();
        c.m_coolDownUntilMs.reset();
        c.m_pendingEntryIps.reset();
        c.m_notice.set(std::nullopt);
    }
    static void bumpEpoch(SubscriptionRevisionCoordinator &c) { ++c.m_epoch; }
    static void setStoredRevision(SubscriptionRevisionCoordinator &c, std::optional<qint64> revision)
    {
        c.m_storedRevision = revision;
    }
    static void setPendingEntryIps(SubscriptionRevisionCoordinator &c, std::optional<QStringList> pool)
    {
        c.m_pendingEntryIps = std::move(pool);
    }
};

} // namespace bw
