#pragma once

namespace bw {

// Makes ToolsAccountEntries a QML type of the Brindlewave module; once is enough.
void registerToolsAccountQmlType();

} // namespace bw
