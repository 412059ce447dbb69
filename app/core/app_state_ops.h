#pragma once

// Operations on the app state that the app controller exposes to pages and
// services: the current profile, removing a profile, the debounced apply.

#include "models/state/debouncer.h"
#include "platform/state/provider_container.h"
#include "storage/db/profile_store.h"

#include <QList>

#include <functional>
#include <optional>

namespace bw {


void setCurrentProfileId(ProviderContainer &container, std::optional<qint64> id);

// Drops the profile from the list state at once and starts deleting its row;
// returns without waiting for the deletion (a failure is logged), so a read of
// the database may still see the row for a moment.
void removeProfile(ProviderContainer &container, ProfileStore &store, qint64 id);

// Once the profile with this id has left the list: a selection that still
// names it moves to the first profile listed, or to none when the list is
// empty. True when it moved to none.
bool moveSelectionOffProfile(ProviderContainer &container, qint64 id);

// Puts profile in place of the listed one with its id, publishes the list at
// once and stores the profile's row; the row's result. A profile that is not
// listed changes no list, but its row is still stored.
QCoro::Task<StoreResult<qint64>> replaceProfileInList(ProviderContainer &container, ProfileStore &store,
                                                      Profile profile);

// The configuration apply as the app controller runs it.
using ApplyProfileCall = std::function<void(bool silence, bool force)>;

// applyProfile, silent, once a burst of calls has been quiet for 600 ms; the
// last call's force wins.
void applyProfileDebounced(Debouncer &debouncer, ApplyProfileCall applyProfile, bool force = false);

} // namespace bw
