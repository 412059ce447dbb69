#pragma once

// Refreshing a subscription profile from its URL, and which profiles may be
// refreshed that way: while signed in only the account's own profile, which
// the subscription service maintains.

#include "models/records/profile.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>

namespace bw {

class ProfileStore;
class ProviderContainer;

// "profile_<id>", the key of the profile's in-progress mark.
QString profileUpdatingKey(qint64 profileId);

// Signed out: false. Signed in: true unless the profile is the stored service
// profile (and true while none is stored).
bool isProfileUpdateSkipped(const Profile &profile);

// What an update ended with: the failure, or none.
struct ProfileUpdateOutcome
{
    std::exception_ptr failure;
    explicit operator bool() const { return failure != nullptr; }
};

// Downloads the profile again, lists and stores the result, and schedules the
// debounced apply when it is the current profile. Set when it failed (a skip
// is no failure); nothing is stored on failure. The in-progress mark is set
// while it runs when mark is true, and is off afterwards on every path.
QCoro::Task<ProfileUpdateOutcome> updateProfile(ProviderContainer &container, ProfileStore &store, Profile profile,
                                                 bool mark = false);

// The automatic pass: every profile with auto update on, not skipped, due
// (never updated, or lastUpdateDate + autoUpdateDuration before now) and with
// a URL, one after another; failures are logged and do not stop the pass.
QCoro::Task<void> autoUpdateProfiles(ProviderContainer &container, ProfileStore &store);

} // namespace bw
