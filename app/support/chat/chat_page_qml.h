#pragma once

namespace bw {

// The customer-service page's state and the debounced size as QML types.
void registerChatPageQmlTypes();

} // namespace bw
