#pragma once

// One-time start-up migrators. Each is guarded by a preference that is set
// only when its work is done or found unnecessary; a failure leaves it unset
// and the migrator runs again at the next start. None of them throws.

#include "models/records/enums_shell.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

class Preferences;
class ProviderContainer;

inline constexpr auto kTunDeviceMigratedKey = "legacy_tun_device_migrated_v1";
inline constexpr auto kIpcMigratedKey = "client_block3_ipc_migrated";
inline constexpr auto kIpcTransportKey = "client_windows_ipc_transport";
// The TUN device name older settings carried by default.
inline constexpr auto kLegacyTunDevice = "Vornell";

// Renames the stored TUN device from the old default to the product's name;
// any other name is the user's and stays. True when done, now or before.
bool migrateTunDevice(ProviderContainer &container, Preferences &prefs);
// Drops a cached "tcp" transport choice.
void migrateIpcTransport(Preferences &prefs);

// The launch-at-login migrations have nothing to do on this platform.
AutoLaunchKeyMigrationResult migrateAutolaunch();
AutoLaunchValuePathMigrationResult migrateAutolaunchV2();

} // namespace bw
