#pragma once

namespace bw {

// Makes AppShellHost and the models of the small shell views available to
// QML in Brindlewave; once.
void registerAppShellQmlType();

} // namespace bw
