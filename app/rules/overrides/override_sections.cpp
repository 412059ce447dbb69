/*
 * Changes one profile in the shared list and stores it. Both setters only supply the edit;
 * updateProfileInList finds the profile, publishes the list and writes the row.
 */
#include "rules/overrides/override_sections.h"

#include "models/state/app_state_providers.h"

#include <algorithm>

namespace bw {

QCoro::Task<StoreResult<bool>> updateProfileInList(ProviderContainer &container, ProfileStore &store,
                                                   qint64 profileId, std::function<Profile(Profile)> update)
{
    // A copy of the list is edited, so listeners see the change only through set.
    QList<Profile> list = container.read(profilesProvider);
    const auto it = std::find_if(list.begin(), list.end(), [profileId](const Profile &p) { return p.id == profileId; });
    if (it == list.end())
        co_return false;
    *it = update(*it);
    // The row to write is copied out before the wait, so later changes to the list don't reach it.
    const Profile updated = *it;
    container.set(profilesProvider, list);
    const StoreResult<qint64> stored = co_await storeProfile(store, updated);
    if (!stored)
        co_return unexpected(stored.error());
    co_return true;
}

QCoro::Task<StoreResult<bool>> setProfileOverwriteType(ProviderContainer &container, ProfileStore &store,
                                                       qint64 profileId, OverwriteType type)
{
    co_return co_await updateProfileInList(container, store, profileId, [type](Profile profile) {
        profile.overwriteType = type;
        return profile;
    });
}

QCoro::Task<StoreResult<bool>> setProfileScript(ProviderContainer &container, ProfileStore &store, qint64 profileId,
                                                qint64 scriptId)
{
    co_return co_await updateProfileInList(container, store, profileId, [scriptId](Profile profile) {
        // Compared with the profile as the list holds it now: choosing 7 while 7 is selected
        // leaves no script.
        if (profile.scriptId == scriptId)
            profile.scriptId.reset();
        else
            profile.scriptId = scriptId;
        return profile;
    });
}

} // namespace bw
