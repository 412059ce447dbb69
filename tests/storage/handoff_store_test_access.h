#pragma once

// The one way tests reach past the hand-off store's calls: to put the
// process-wide store back to a fresh start between tests, to plant a state a
// test starts from, and to read counters no caller needs.

#include "storage/vault/handoff_store.h"

namespace bw {

struct HandoffStoreTestAccess
{
    // Fuse, slot, epochs, marks, capabilities, the hand-off state and the
    // first-direct-stage flag back to a fresh process; the installed seams stay.
    static void reset(HandoffStore &store)
    {
        store.m_readFuse = VaultReadFuseState::none;
        store.m_profileEpochs.clear();
        store.m_mutationsInProgress.clear();
        store.m_storeEpoch = 0;
        store.m_ticketCounter = 0;
        store.m_published.reset();
        store.m_current.reset();
        store.m_reservedPath.reset();
        store.m_rejected.reset();
        store.m_coreCapabilities.reset();
        store.m_directStageRan = false;
        store.m_handoffState = HandoffState::untried;
        store.m_capableToken.reset();
        store.m_capableFormat.reset();
        store.m_fixedWriteOwner = 0;
    }
    // Without the trip's side effects (no epoch bump, no log line).
    static void setReadFuse(HandoffStore &store, VaultReadFuseState fuse) { store.m_readFuse = fuse; }
    // As if a producer had published it.
    static void plant(HandoffStore &store, ReadyEntry entry) { store.m_published = std::move(entry); }
    static qint64 ticketsIssued(const HandoffStore &store) { return store.m_ticketCounter; }
    static qint64 storeEpoch(const HandoffStore &store) { return store.m_storeEpoch; }
};

} // namespace bw
