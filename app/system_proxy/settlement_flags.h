#pragma once

// What the last system-proxy settlement left undone, shared by the
// settlement, the connect button and the fix cards.

#include "platform/state/provider_container.h"

namespace bw {

// Our proxy was written but did not read back as in effect.
inline const StateProvider<bool> systemProxyUnconfirmedProvider{"systemProxyUnconfirmedProvider", false,
                                                                Lifetime::lasting};
// The write was refused for lack of administrator rights.
inline const StateProvider<bool> systemProxyNeedsElevationProvider{"systemProxyNeedsElevationProvider", false,
                                                                   Lifetime::lasting};
// The clear was refused for lack of administrator rights.
inline const StateProvider<bool> systemProxyClearNeedsElevationProvider{"systemProxyClearNeedsElevationProvider",
                                                                        false, Lifetime::lasting};
// The administrator write was authorised but still did not read back.
inline const StateProvider<bool> systemProxyElevatedUnconfirmedProvider{"systemProxyElevatedUnconfirmedProvider",
                                                                        false, Lifetime::lasting};
// Our proxy is in place but automatic proxy configuration or discovery wins.
inline const StateProvider<bool> systemProxyShadowedProvider{"systemProxyShadowedProvider", false,
                                                             Lifetime::lasting};

} // namespace bw
