#pragma once

namespace bw {

// Makes MessageHost a QML type of the Brindlewave module; once is enough.
void registerMessageHostQmlType();

} // namespace bw
