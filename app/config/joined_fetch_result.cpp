/*
 * Rebuilds a result field by field for a joiner; a result without a message counts as a success.
 */
#include "config/joined_fetch_result.h"

namespace bw {

SubscriptionFetchResult copyFetchResultForJoiner(const SubscriptionFetchResult &result)
{
    SubscriptionFetchResult copy;
    if (!result.message) {
        copy.code = 0;
        copy.appliedEntryIps = result.appliedEntryIps;
        copy.responseRevision = result.responseRevision;
        copy.observation = result.observation;
        copy.joinedInFlight = true;
        return copy;
    }
    // Both texts come from detail, so the original message is not passed on.
    copy.message = result.detail;
    copy.detail = result.detail;
    copy.code = result.code;
    copy.joinedInFlight = false;
    copy.observation = ApplyObservation::notApplied;
    return copy;
}

} // namespace bw
