#pragma once

namespace bw {

// Registers the override page's dialog and section types under "Brindlewave" 1.0.
void registerOverrideQmlTypes();

} // namespace bw
