#pragma once

namespace bw {

// The chain proxy page's QML types: the page's host (the page makes one),
// its view model and the quick-fill form. Safe to call more than once.
void registerChainProxyPageQmlTypes();

} // namespace bw
