#pragma once

// The cached administrator state of this user, replaced only by copies made
// with copyAdminState.

#include "models/records/macos_admin_state.h"
#include "platform/state/provider_container.h"

namespace bw {

inline const StateProvider<MacosAdminState> macosAdminStateProvider{"macosAdminStateProvider", MacosAdminState(),
                                                                    Lifetime::lasting};

} // namespace bw
