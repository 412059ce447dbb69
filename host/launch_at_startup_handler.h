#pragma once

#include "platform/method_channel.h"

namespace bw::host {

class LaunchAtLogin;

// The handler of "launch_at_startup": reads or sets the facility's one Boolean.
// The facility must outlive the handler.
MethodHandler launchAtStartupHandler(LaunchAtLogin &facility);

} // namespace bw::host
