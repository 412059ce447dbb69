#pragma once

namespace bw {

// The dashboard's account card and service status panel models as QML types.
void registerAccountCardQmlTypes();

} // namespace bw
