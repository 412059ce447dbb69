#pragma once

namespace bw {

// Makes the self-update's dashboard pieces QML types of the Brindlewave
// module; once is enough.
void registerUpdateQmlTypes();

} // namespace bw
