// The hooks layer that hands the start-up chores to the gate.

#include "shell/start_gate_chores.h"

#include "models/state/settings_providers.h"
#include "platform/state/provider_container.h"
#include "shell/start_gate.h"
#include "shell/startup_migrators.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::runTask;

TEST(StartGateChoresTest, TheGateHooksRunTheChores)
{
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ProviderContainer container;
    WithStartupChores<StartGateHooks> hooks;
    // The container is fetched through a function, so the chores can be built before there is a
    // container to give them.
    hooks.chores.container = [&container] { return &container; };
    // Stores a value under the key first, so that its absence at the end shows that the migration
    // removed it.
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kIpcTransportKey), QStringLiteral("tcp")));

    runTask(hooks.migrateTunDevice());
    runTask(hooks.migrateIpcTransport());
    EXPECT_EQ(container.read(patchClashConfigProvider).tun.device, QString::fromLatin1(kProductTunDevice));
    EXPECT_EQ(prefs.getBool(QString::fromLatin1(kTunDeviceMigratedKey)), true);
    EXPECT_FALSE(prefs.contains(QString::fromLatin1(kIpcTransportKey)));

    // Without a container yet the rename waits for the next start.
    WithStartupChores<StartGateHooks> early;
    // The first half has set this mark. With it cleared, its absence after the early run shows
    // that a rename that could not be done is not recorded as done.
    ASSERT_TRUE(prefs.remove(QString::fromLatin1(kTunDeviceMigratedKey)));
    runTask(early.migrateTunDevice());
    EXPECT_FALSE(prefs.contains(QString::fromLatin1(kTunDeviceMigratedKey)));
}

} // namespace
} // namespace bw
