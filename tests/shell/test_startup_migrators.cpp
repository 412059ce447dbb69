// The one-time start-up migrators: each sets its key only when its work is
// done or found unnecessary, and changes nothing but what it is for.

#include "shell/startup_migrators.h"

#include "models/records/clash_config.h"
#include "models/state/settings_providers.h"
#include "platform/state/provider_container.h"
#include "support/memory_preferences.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(StartupMigrators, TheTunDeviceIsRenamedOnlyFromTheOldDefault)
{
    struct Row
    {
        const char *stored;
        const char *after;
    };
    // The old default is renamed, the new name stays as it is, and a name the user chose is left
    // alone.
    const Row rows[] = {{"Vornell", "Brindlewave"}, {"Brindlewave", "Brindlewave"}, {"utun-mine", "utun-mine"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.stored);
        // Each row gets its own container and preferences. A key left by the row before would make
        // the migration skip its work.
        ProviderContainer container;
        test::MemoryPreferences prefs;
        ClashConfig config;
        config.tun.device = QString::fromUtf8(r.stored);
        // These fields are filled so that the comparison of the whole configuration below would
        // notice if the rename touched anything else.
        config.tun.enable = true;
        config.tun.stack = TunStack::gvisor;
        config.tun.routeAddress = {QStringLiteral("10.0.0.0/8")};
        container.set(patchClashConfigProvider, config);

        // True means that the migration is settled, not that a rename took place. The rows that
        // need no change return it too, and their key is stored as well.
        EXPECT_TRUE(migrateTunDevice(container, prefs));
        ClashConfig expected = config;
        expected.tun.device = QString::fromUtf8(r.after);
        EXPECT_EQ(container.read(patchClashConfigProvider), expected);
        EXPECT_EQ(prefs.getBool(QString::fromLatin1(kTunDeviceMigratedKey)), true);

        // Done once: a later old name is the user's choice now.
        ClashConfig later = container.read(patchClashConfigProvider);
        // Puts the old name back after the key is set. The second run sees the key and leaves the
        // name alone.
        later.tun.device = QStringLiteral("Vornell");
        container.set(patchClashConfigProvider, later);
        EXPECT_TRUE(migrateTunDevice(container, prefs));
        EXPECT_EQ(container.read(patchClashConfigProvider).tun.device, QStringLiteral("Vornell"));
    }
}

TEST(StartupMigrators, AKeyThatCannotBeStoredIsTriedAgainNextStart)
{
    ProviderContainer container;
    test::MemoryPreferences prefs;
    // With writes refused the done key cannot be stored. The first migrator reports this by
    // returning false, and for the second the missing key is what shows it.
    prefs.refuseWrites(true);
    EXPECT_FALSE(migrateTunDevice(container, prefs));
    migrateIpcTransport(prefs);
    prefs.refuseWrites(false);
    // The absent keys are what lets the next start run both migrations again.
    EXPECT_FALSE(prefs.contains(QString::fromLatin1(kTunDeviceMigratedKey)));
    EXPECT_FALSE(prefs.contains(QString::fromLatin1(kIpcMigratedKey)));
}

TEST(StartupMigrators, TheTransportChoiceGoesOnlyWhenItIsTcp)
{
    struct Row
    {
        std::optional<QString> cached;
        bool kept;
    };
    // "tcp" is removed and "pipe" is kept. With nothing stored there is nothing to remove, so the
    // key is absent in the end as well.
    const Row rows[] = {{QStringLiteral("tcp"), false}, {QStringLiteral("pipe"), true}, {std::nullopt, false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.cached.value_or(QStringLiteral("(none)")).toStdString());
        test::MemoryPreferences prefs;
        const QString key = QString::fromLatin1(kIpcTransportKey);
        if (r.cached)
            ASSERT_TRUE(prefs.setString(key, *r.cached));
        migrateIpcTransport(prefs);
        EXPECT_EQ(prefs.contains(key), r.kept);
        // Set for all three rows, so a start that found nothing to remove also counts as done.
        EXPECT_EQ(prefs.getBool(QString::fromLatin1(kIpcMigratedKey)), true);

        // Once migrated, a later "tcp" is the service's current choice.
        ASSERT_TRUE(prefs.setString(key, QStringLiteral("tcp")));
        migrateIpcTransport(prefs);
        EXPECT_TRUE(prefs.contains(key));
    }
}

TEST(StartupMigrators, TheLaunchAtLoginMigrationsHaveNothingToDo)
{
    // Neither call is given a store or a container, and both report that there was nothing to do.
    EXPECT_EQ(migrateAutolaunch(), AutoLaunchKeyMigrationResult::noOp);
    EXPECT_EQ(migrateAutolaunchV2(), AutoLaunchValuePathMigrationResult::noOp);
}

} // namespace
} // namespace bw
