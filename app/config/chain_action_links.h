#pragma once

// The chain page's actions sit below the core link and the subscription
// service; these give them the two things they ask of those layers. The app
// installs them where it builds the services; tests install them over a test
// core.

#include "rules/chain/chain_page_actions.h"

namespace bw {

class CoreClient;
class SubscriptionService;

// One delay test through client: a delay of 0 when the core gave no readable
// answer or no delay, the failure's text when the call threw.
ChainDelayTest chainDelayTestThrough(CoreClient &client);
// reapplyCurrentSubscription of service (not owned), with the observer.
ChainSubscriptionReapply chainReapplyThrough(SubscriptionService &service);

} // namespace bw
