#pragma once

// What the staged exit shows while it hands the network back: the safe-exit
// screen over everything on screen, through the app's dialog host
// ("SafeExitOverlay"). It stays until the process ends.

namespace bw {

// Without a window that shows dialogs only the log says so.
void pushSafeExitOverlay();

} // namespace bw
