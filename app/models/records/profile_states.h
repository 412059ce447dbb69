#pragma once

// States built from profiles and the user's core settings.

#include "models/records/clash_config.h"
#include "models/records/profile.h"

namespace bw {

// What the profiles page shows.
struct ProfilesState
{
    QList<Profile> profiles;
    std::optional<qint64> currentProfileId;
    int columns = 1;
    bool operator==(const ProfilesState &) const = default;
};
BOOST_DESCRIBE_STRUCT(ProfilesState, (), (profiles, currentProfileId, columns))

// The input of building the core's configuration document for one profile.
struct MakeRealProfileState
{
    QString profilesPath;
    qint64 profileId = 0;
    // The profile's own document, keys in their order.
    Json rawConfig = Json::object();
    ClashConfig realPatchConfig;
    bool overrideDns = false;
    bool appendSystemDns = false;
    QList<Rule> addedRules;
    QString defaultUA;
};
BOOST_DESCRIBE_STRUCT(MakeRealProfileState, (),
                      (profilesPath, profileId, rawConfig, realPatchConfig, overrideDns, appendSystemDns, addedRules,
                       defaultUA))
BW_DEEP_EQUALITY(MakeRealProfileState)

} // namespace bw
