/*
 * Changes profile state in the provider container and carries the change to the database. The list
 * state is updated first and the row follows asynchronously, so readers of the providers see the
 * result without waiting for storage. Removing a selected profile takes two calls: removeProfile,
 * then moveSelectionOffProfile.
 */
#include "core/app_state_ops.h"

#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "storage/db/profile_store.h"

namespace bw {

namespace {

// The store is held by pointer across the await, so it must outlive the deletion.
QCoro::Task<> deleteProfileRow(ProfileStore *store, qint64 id)
{
    const StoreResult<int> done = co_await store->deleteProfile(id);
    if (!done.hasValue())
        appLog(QStringLiteral("removeProfile: row delete failed for ") + QString::number(id) + QStringLiteral(": ") +
                   done.error(),
               LogLevel::warning);
}

} // namespace

void setCurrentProfileId(ProviderContainer &container, std::optional<qint64> id)
{
    container.set(currentProfileIdProvider, id);
}

void removeProfile(ProviderContainer &container, ProfileStore &store, qint64 id)
{
    QList<Profile> kept = container.read(profilesProvider);
    kept.removeIf([id](const Profile &p) { return p.id == id; });
    container.set(profilesProvider, kept);
    // The task has already started, and dropping its handle on return does not cancel it.
    auto running = deleteProfileRow(&store, id);
}

bool moveSelectionOffProfile(ProviderContainer &container, qint64 id)
{
    if (container.read(currentProfileIdProvider) != id)
        return false;
    // The id must be gone from the list by now, or a first entry with that id would be selected
    // again.
    const QList<Profile> remaining = container.read(profilesProvider);
    setCurrentProfileId(container, remaining.isEmpty() ? std::nullopt : std::optional<qint64>(remaining.first().id));
    return remaining.isEmpty();
}

QCoro::Task<StoreResult<qint64>> replaceProfileInList(ProviderContainer &container, ProfileStore &store,
                                                      Profile profile)
{
    QList<Profile> list = container.read(profilesProvider);
    bool replaced = false;
    for (Profile &p : list)
        if (p.id == profile.id) {
            p = profile;
            replaced = true;
        }
    if (replaced)
        container.set(profilesProvider, list);
    // The list is already published, so a failed write reaches the caller but does not roll it
    // back.
    co_return co_await storeProfile(store, std::move(profile));
}

void applyProfileDebounced(Debouncer &debouncer, ApplyProfileCall applyProfile, bool force)
{
    // The first tuple value is the silence flag, the second is force.
    debouncer.call(
        FunctionTag::applyProfile,
        [applyProfile = std::move(applyProfile)](bool silence, bool forced) { applyProfile(silence, forced); },
        std::tuple(true, force));
}

} // namespace bw
