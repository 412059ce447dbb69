#pragma once

// Moving the committed profile's proxy selections along with the renames of
// the subscription transformation.

#include "config/fetch_commit_host.h"

namespace bw {

// Rewrites the current profile's selections after a fetch commit, and stores
// the profile only when they changed. Does nothing once the fetch generation
// is stale or when the current profile is not the managed one; never throws
// for a missing or reassigned profile.
void migrateSelectedMapAfterFetch(FetchCommitHost &host, const TransformResult &transform, qint64 generation,
                                  qint64 expectedProfileId);

} // namespace bw
