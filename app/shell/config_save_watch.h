#pragma once

#include "platform/state/provider_container.h"

namespace bw {

// Registered by the app controller when it attaches: every change of the
// assembled configuration, by value, asks for a debounced save. The watch ends
// with the subscription; a save still pending then is the caller's to flush.
[[nodiscard]] Subscription saveConfigOnChange(ProviderContainer &container);

} // namespace bw
