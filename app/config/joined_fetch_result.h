#pragma once

#include "config/subscription_fetch_result.h"

namespace bw {

// The result handed to a caller that joined a fetch already in flight. A
// success is marked as joined, so the joiner does not take the revision as its
// own; a failure keeps only its text and code.
SubscriptionFetchResult copyFetchResultForJoiner(const SubscriptionFetchResult &result);

} // namespace bw
