#pragma once

namespace bw {

// The chain proxy page's QML types: the page's host (the page makes one),
// its view model, the quick-fill form and the cards (chain_cards_qml.h).
// Safe to call more than once.
void registerChainProxyPageQmlTypes();

} // namespace bw
