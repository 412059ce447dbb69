#pragma once

// Committing a fetched subscription to the profile it updates: the sealed
// save, the raw copy, and the selections that follow the transformation.

#include "config/fetch_commit_host.h"
#include "platform/json.h"
#include "storage/vault/profile_owner_lock.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

// The commit of a fetch for an existing profile, run inside the fetch's own
// hold (fetchHold). Saves the document (keeping a verified last-good), then
// the raw copy (or drops an older raw copy when that fails), then moves the
// selections and refreshes the stored profile while the fetch is current.
// Returns the profile id.
QCoro::Task<qint64> commitFetchedProfile(FetchCommitHost &host, QByteArray document, Json subscriptionInfo,
                                         TransformResult transform, QString cid, qint64 generation,
                                         qint64 profileId, QByteArray raw, ProfileOwnerContext fetchHold);

} // namespace bw
