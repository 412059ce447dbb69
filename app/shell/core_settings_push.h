#pragma once

// Settings that take effect outside the app while it runs: the core's live
// parameters and launch at login. Both follow their setting through the
// process debouncer, so a burst of edits reaches the outside once.

#include "platform/state/provider_container.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace bw {

class CoreClient;

inline constexpr qint64 kCoreSettingsPushDelayMs = 600;
inline constexpr qint64 kLaunchAtLoginSyncDelayMs = 600;

// One push of the current live parameters. The TUN state sent is the one in
// effect, not the one asked for: a core told to open TUN it may not open
// would fail the whole update. requestAdmin answers false when the rights TUN
// needs were refused; nothing is sent then. A non-empty core reply is thrown.
QCoro::Task<void> pushCoreSettings(ProviderContainer &container, CoreClient &client,
                                   std::function<QCoro::Task<bool>(bool tunEnable)> requestAdmin);

// Registers or unregisters launch at login, asking first so an unanswered
// question never turns it off.
QCoro::Task<void> syncLaunchAtLogin(bool enabled);

} // namespace bw
