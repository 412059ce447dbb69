#pragma once

namespace bw {

// Makes AppShellHost, the models of the small shell views and MessageHost
// available to QML in Brindlewave; once.
void registerAppShellQmlType();

} // namespace bw
