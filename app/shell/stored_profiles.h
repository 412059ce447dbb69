#pragma once

#include "models/records/profile.h"
#include "platform/expected.h"
#include "platform/state/provider_container.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

class ProfileStore;

// Makes the list the pages show and the profiles table hold exactly these
// profiles, in this order: profilesProvider is set at once, then the table is
// rewritten in one batch (rows not in the list are deleted). Pass only a list
// that was actually read or built: an empty list empties the table.
QCoro::Task<Expected<bool, QString>> replaceStoredProfiles(ProviderContainer &container, ProfileStore &store,
                                                          QList<Profile> profiles);

} // namespace bw
