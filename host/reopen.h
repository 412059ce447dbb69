#pragma once

namespace bw::host {

class LaunchHiding;

// With no visible window, every window is shown, raised and activated; with
// one visible, nothing changes. Before App has first shown its window the
// launch-hiding rule wins and nothing changes either.
void reopenWindows(const LaunchHiding *hiding);

} // namespace bw::host
