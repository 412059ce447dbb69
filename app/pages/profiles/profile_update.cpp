/*
 * Refreshes profiles from their URLs, singly through updateProfile or one after another through
 * autoUpdateProfiles. A refresh downloads, stores the result in the list and, for the selected
 * profile, schedules an apply. Errors travel back as a value in the outcome, so a caller decides
 * whether to log, collect or rethrow them.
 */
#include "pages/profiles/profile_update.h"

#include "models/state/page_feedback.h"
#include "core/app_state_ops.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "pages/profiles/profiles_neighbours.h"
#include "platform/clock.h"

#include <chrono>
#include <stdexcept>

namespace bw {

QString profileUpdatingKey(qint64 profileId)
{
    return QStringLiteral("profile_") + QString::number(profileId);
}

bool isProfileUpdateSkipped(const Profile &profile)
{
    ProfilesNeighbours &n = profilesNeighbours();
    if (n.authState() != AuthState::authenticated)
        return false;
    const std::optional<qint64> stored = n.storedServiceProfileId();
    return !stored || *stored != profile.id;
}

QCoro::Task<ProfileUpdateOutcome> updateProfile(ProviderContainer &container, ProfileStore &store, Profile profile,
                                                 bool mark)
{
    const QString key = profileUpdatingKey(profile.id);
    if (isProfileUpdateSkipped(profile)) {
        container.set(isUpdatingProvider(key), false);
        co_return ProfileUpdateOutcome{};
    }
    if (mark)
        container.set(isUpdatingProvider(key), true);
    // The failure is held here so that control always reaches the line clearing the mark after the
    // try block, whichever step threw.
    std::exception_ptr failure;
    try {
        Profile fetched = co_await profilesNeighbours().fetchProfileFromUrl(profile);
        // A refused write comes back as a value; throwing it below sends it down the same path as
        // a failed download and skips the apply.
        const StoreResult<qint64> stored = co_await replaceProfileInList(container, store, fetched);
        if (!stored)
            throw std::runtime_error(stored.error().toStdString());
        // The selection is read after the awaits, so a switch made during the download decides
        // whether the apply is scheduled.
        if (container.read(currentProfileIdProvider) == profile.id)
            applyProfileDebounced(debouncer(),
                                  [](bool silence, bool force) { profilesNeighbours().applyProfile(silence, force); });
    } catch (...) {
        failure = std::current_exception();
    }
    container.set(isUpdatingProvider(key), false);
    co_return ProfileUpdateOutcome{failure};
}

QCoro::Task<void> autoUpdateProfiles(ProviderContainer &container, ProfileStore &store)
{
    // This is a copy of the list, so provider changes made while an update is awaited do not
    // disturb the loop.
    const QList<Profile> profiles = container.read(profilesProvider);
    for (const Profile &profile : profiles) {
        if (!profile.autoUpdate || isProfileUpdateSkipped(profile) || profile.url.isEmpty())
            continue;
        if (profile.lastUpdateDate) {
            const qint64 dueMs = profile.lastUpdateDate->toMSecsSinceEpoch() +
                                 std::chrono::duration_cast<std::chrono::milliseconds>(profile.autoUpdateDuration).count();
            // A profile due exactly now still waits. Last updated at 1,000,000 ms with a 60 minute
            // interval, it is due at 4,600,000 and is refreshed from 4,600,001 on.
            if (dueMs >= clock().nowMs())
                continue;
        }
        if (const ProfileUpdateOutcome outcome = co_await updateProfile(container, store, profile))
            appLog(userFacingErrorText(outcome.failure), LogLevel::warning);
    }
}

} // namespace bw
