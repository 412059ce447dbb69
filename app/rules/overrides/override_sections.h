#pragma once

// The three stored facts a profile's override sections edit: its overwrite
// type, its selected script and the global rules it switches off. Every
// change goes through the profiles list (with its row write) or the rule
// link rows, so the sections rebuild from the providers afterwards.

#include "models/records/profile.h"
#include "platform/state/provider_container.h"
#include "storage/db/profile_store.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace bw {

// Replaces the profile with this id in the profiles list by update(profile),
// publishes the list, then writes the updated row (insert, or update on
// conflict). False, and nothing changed, when the list has no such profile.
QCoro::Task<StoreResult<bool>> updateProfileInList(ProviderContainer &container, ProfileStore &store,
                                                   qint64 profileId, std::function<Profile(Profile)> update);

QCoro::Task<StoreResult<bool>> setProfileOverwriteType(ProviderContainer &container, ProfileStore &store,
                                                       qint64 profileId, OverwriteType type);
// Selects the script, or clears it when it is the one already selected.
QCoro::Task<StoreResult<bool>> setProfileScript(ProviderContainer &container, ProfileStore &store,
                                                qint64 profileId, qint64 scriptId);

} // namespace bw
