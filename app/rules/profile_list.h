#pragma once

// Making the stored profile list equal to a list: the account cleaner passes
// the empty list, the profiles setter the list it just published.

#include "storage/db/profile_store.h"

#include <QList>

#include <utility>

namespace bw {

// One database batch: every profile of the list is inserted or updated (its
// `order` its index), every other row is deleted; a failure part-way leaves
// the table as it was.
inline QCoro::Task<StoreResult<bool>> persistProfileList(ProfileStore &store, QList<Profile> profiles)
{
    return putAllProfiles(store, std::move(profiles));
}

} // namespace bw
