#pragma once

// What the profile pages ask of services they do not own: the profile
// download and the validated store of bytes, the profile list's upsert, the
// profile's file, the save dialog, the merged document, the deletion, the
// account's subscription and the debounced apply. The owner of each installs
// its answer in installedProfilesNeighbours(); the defaults answer as a
// process without that service would.
//
// The calls that return a profile or a path throw their failure: they are the
// steps the controller's guarded run (safeRun) shows.

#include "config/subscription_fetch_result.h"
#include "models/records/enums_account.h"
#include "models/records/page_states.h"
#include "models/records/profile.h"
#include "platform/json.h"
#include "platform/replaceable.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

class ProfilesNeighbours
{
public:
    virtual ~ProfilesNeighbours() = default;

    // The installed account session's state.
    virtual AuthState authState() const;
    // "client_profile_id" as stored; none when absent.
    virtual std::optional<qint64> storedServiceProfileId() const;
    // The subscription service's profile id after it loaded its state.
    virtual std::optional<qint64> managedProfileId();
    // The account's coalesced subscription fetch.
    virtual QCoro::Task<SubscriptionFetchResult> fetchSubscriptionCoalesced();

    // Downloads profile's URL; the profile with its new label, subscription
    // info and lastUpdateDate once the core accepted and the file is stored.
    virtual QCoro::Task<Profile> fetchProfileFromUrl(Profile profile);
    // The core validates bytes; they become profile's file; the profile with
    // lastUpdateDate now.
    virtual QCoro::Task<Profile> validateConfigInManagedTemp(Profile profile, QByteArray bytes);
    // Stores the profile (a new one with a label made unique), lists it and
    // selects it when nothing is selected.
    virtual QCoro::Task<void> upsertProfileAndSelect(Profile profile);
    // The path of the profile's file, created empty when missing.
    virtual QCoro::Task<QString> getProfileFile(qint64 profileId);
    // Size and time of the profile's file; none when it does not exist.
    virtual std::optional<FileInfo> readProfileFileStat(qint64 profileId) const;
    // The file's bytes; none when it does not exist.
    virtual QCoro::Task<std::optional<QByteArray>> readProfileFileBytes(qint64 profileId);
    // Asks where to save, proposing name, and writes bytes there; the chosen
    // path, none when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> exportFileViaSaveDialog(QString name, QByteArray bytes);
    // The document the profile would run with; an empty map on failure, shown
    // as a notice by whoever builds it.
    virtual QCoro::Task<Json> buildProfileConfig(qint64 profileId);
    // Removes the profile from list, row and disk, and the selection with it.
    virtual QCoro::Task<void> deleteProfile(qint64 profileId);
    // The app controller's apply of the current profile.
    virtual void applyProfile(bool silence, bool force)
    {
        (void)silence;
        (void)force;
    }
};

inline Replaceable<ProfilesNeighbours *> &installedProfilesNeighbours()
{
    return processWideSlot<ProfilesNeighbours *>();
}
ProfilesNeighbours &profilesNeighbours();

} // namespace bw
