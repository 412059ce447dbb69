#pragma once

namespace bw {

// Makes the message screens' model the QML singleton MessageCentre of the
// Brindlewave module, over the coordinator installed when an engine first
// asks for it; once is enough.
void registerMessageCentreQmlTypes();

} // namespace bw
