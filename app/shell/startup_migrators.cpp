/*
 * Brings two stored settings up to date, each guarded by its own flag in the preference store. A
 * migrator reads its flag, changes the value only where it still holds the old one, and writes the
 * flag last, so a run that stops halfway is repeated at the next start. A refused write becomes an
 * exception, which the migrator's own catch logs as a warning. The two launch-at-login functions
 * touch nothing and report noOp.
 */
#include "shell/startup_migrators.h"

#include "models/records/app_log.h"
#include "models/records/clash_config.h"
#include "models/state/settings_providers.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"

#include <exception>
#include <stdexcept>

namespace bw {

namespace {

// Turns a false return from setBool into an exception, so a refused flag takes the same path as
// any other failure in the callers' try blocks.
void setOrThrow(Preferences &prefs, const char *key)
{
    if (!prefs.setBool(QString::fromLatin1(key), true))
        throw std::runtime_error(std::string("the preference store refused to store ") + key);
}

} // namespace

bool migrateTunDevice(ProviderContainer &container, Preferences &prefs)
{
    try {
        if (prefs.getBool(QString::fromLatin1(kTunDeviceMigratedKey)).value_or(false))
            return true;
        const QString device = container.read(patchClashConfigProvider).tun.device;
        if (device == QLatin1String(kProductTunDevice)) {
            setOrThrow(prefs, kTunDeviceMigratedKey);
            return true;
        }
        if (device == QLatin1String(kLegacyTunDevice)) {
            appLog(QStringLiteral("[tun-device-migrator] migrating tun.device from \"Vornell\" -> \"Brindlewave\""));
            // Works on a copy of the current value, so the other fields of the configuration and
            // of tun keep what they hold.
            updateNotifierValue(container, patchClashConfigProvider, [](const ClashConfig &current) {
                ClashConfig next = current;
                next.tun.device = QString::fromLatin1(kProductTunDevice);
                return next;
            });
        } else {
            appLog(QStringLiteral("[tun-device-migrator] preserving user-set tun.device=\"") + device +
                   QStringLiteral("\" (not \"Vornell\", not brand default)"));
        }
        // A custom name is flagged as well. If the user later picks the old default by hand, the
        // check at the top returns first and that choice stays.
        setOrThrow(prefs, kTunDeviceMigratedKey);
        return true;
    } catch (const std::exception &error) {
        appLog(QStringLiteral("[tun-device-migrator] aborted: ") + QString::fromUtf8(error.what()),
               LogLevel::warning);
        return false;
    }
}

void migrateIpcTransport(Preferences &prefs)
{
    try {
        if (prefs.getBool(QString::fromLatin1(kIpcMigratedKey)).value_or(false))
            return;
        const QString transportKey = QString::fromLatin1(kIpcTransportKey);
        if (prefs.getString(transportKey) == QStringLiteral("tcp")) {
            // Throwing here skips the flag below, so the cached value gets another removal attempt
            // at the next start. A missing key or any value other than "tcp" goes straight to the
            // flag.
            if (!prefs.remove(transportKey))
                throw std::runtime_error("the preference store refused to remove the cached transport");
            appLog(QStringLiteral("[ipc-transport] Block3 migration: cleared pre-Block3 cached \"tcp\" (let server "
                                  "re-assert current intent on next heartbeat)"));
        }
        setOrThrow(prefs, kIpcMigratedKey);
    } catch (const std::exception &error) {
        appLog(QStringLiteral("[ipc-transport] Block3 migration failed (non-fatal, retry next launch): ") +
                   QString::fromUtf8(error.what()),
               LogLevel::warning);
    }
}

AutoLaunchKeyMigrationResult migrateAutolaunch()
{
    return AutoLaunchKeyMigrationResult::noOp;
}

AutoLaunchValuePathMigrationResult migrateAutolaunchV2()
{
    return AutoLaunchValuePathMigrationResult::noOp;
}

} // namespace bw
