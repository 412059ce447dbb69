#pragma once

namespace bw {

// Makes AppShellHost available to QML as Brindlewave.AppShellHost; once.
void registerAppShellQmlType();

} // namespace bw
