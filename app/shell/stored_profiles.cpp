/*
 * Shows a new profile list through the provider before storing it, so after a failed write the
 * pages still hold the new list.
 */
#include "shell/stored_profiles.h"

#include "models/state/app_state_providers.h"
#include "storage/db/profile_store.h"

namespace bw {

QCoro::Task<Expected<bool, QString>> replaceStoredProfiles(ProviderContainer &container, ProfileStore &store,
                                                          QList<Profile> profiles)
{
    // Has to come before the move below, which gives the list away.
    container.set(profilesProvider, profiles);
    const StoreResult<bool> written = co_await putAllProfiles(store, std::move(profiles));
    if (!written)
        co_return unexpected(written.error());
    co_return true;
}

} // namespace bw
