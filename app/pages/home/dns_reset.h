#pragma once

// The DNS page's reset: after a confirmation the DNS section of the user's
// core settings becomes the defaults again; nothing else moves.

#include "models/records/clash_config.h"
#include "platform/state/provider_container.h"

#include <functional>

namespace bw {

// The DNS section a fresh installation starts with.
Dns defaultDnsSettings();

// Asks "resetTip" in the message dialog titled "Reset"; only a yes replaces
// the DNS section. Whether the profile's own DNS is overridden stays as it
// is. done gets whether the reset was made.
void resetDnsToDefaults(ProviderContainer &container, std::function<void(bool)> done = {});

} // namespace bw
