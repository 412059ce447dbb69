#pragma once

namespace bw {

// Registers the proxies page's models (made by the page's owner), the card
// feed, and the two recovery card states the empty page makes for itself.
void registerProxiesPageQmlTypes();

} // namespace bw
