#pragma once

namespace bw {

// The traffic-source page's model as a QML type.
void registerTrafficSourceQmlTypes();

} // namespace bw
