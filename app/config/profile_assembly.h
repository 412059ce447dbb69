#pragma once

// The last step of building the document the core runs: the user's core
// settings written into the profile's document under fixed keys, in a fixed
// order, with the added rules merged ahead of the profile's own.

#include "models/records/profile_states.h"
#include "platform/json.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

// The directory that holds one profile's downloaded provider files. Both the
// paths written into its document and the deletion of the profile use it, so
// a deleted profile leaves no downloads behind.
QString profileProvidersDirPath(const QString &profilesPath, qint64 profileId);

// A key already in the document keeps its place; new keys follow the
// profile's own, and "rules" is always the last key.
Json makeRealProfile(const MakeRealProfileState &state);

// The same on a background worker.
QCoro::Task<Json> makeRealProfileInBackground(MakeRealProfileState state);

} // namespace bw
