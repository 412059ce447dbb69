// Deleting a profile against the stand-in core: nothing of it is left behind,
// the selection moves, and links are removed without touching their targets.

#include "controller/profile_deletion.h"

#include "config/profile_assembly.h"
#include "core/core_client.h"
#include "core/core_executable.h"
#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_launch.h"
#include "core/core_socket_path.h"
#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "storage/db/profile_rows.h"
#include "storage/vault/profile_files.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/memory_profile_store.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace bw {
namespace {

// Creates missing parent directories and overwrites an existing file. Returns false if the file
// cannot be opened or takes fewer bytes than given. One byte is enough by default, as the tests
// look only at whether files exist.
bool writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Sets just the id and a label made from it, so 5 gives "p5"; the other fields keep their
// defaults.
Profile profile(qint64 id)
{
    Profile p;
    p.id = id;
    p.label = QStringLiteral("p%1").arg(id);
    return p;
}

// Runs deleteProfile() against a connected core, with preferences, credentials and profile rows
// held in memory but the files on disk under a temporary root. seed() lays down what a profile
// owns, remove() deletes it, and the tests then look at the disk, the store and the container.
class ProfileDeletion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv(kCorePathEnvironmentVariable, bw::test::coreProgram().toUtf8());
        // Gives the core the app's own support directory as its home, so the profile files lie
        // where it may delete. It has to be set before connectCore() launches the process.
        qputenv("BRINDLEWAVE_CORE_HOME", Paths::appSupportDir().toUtf8());
        qunsetenv("BRINDLEWAVE_CORE_FAULTS");
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        ASSERT_TRUE(test::waitUntil([&] { return ipc->link().isListening(); }));
        client = std::make_unique<CoreClient>(*ipc);
        launcher = std::make_unique<CoreLauncher>(*ipc);
        ASSERT_EQ(test::runTask(connectCore(*launcher, container, true)), priv::ConnectCoreResult::connected);
    }
    void TearDown() override
    {
        // The launcher and the client both refer to the link, so the link goes last.
        launcher.reset();
        client.reset();
        ipc.reset();
        qunsetenv("BRINDLEWAVE_CORE_HOME");
        qunsetenv(kCorePathEnvironmentVariable);
    }

    // Every file the profile can have, a row and a list entry.
    void seed(qint64 id)
    {
        for (const QString &path : {profileBinPath(id), profileRawBinPath(id), profileYamlPath(id),
                                    profileProvidersDirPath(profilesDirPath(), id) + QStringLiteral("/proxies/a")})
            ASSERT_TRUE(writeFile(path));
        QList<Profile> list = container.read(profilesProvider);
        list.append(profile(id));
        container.set(profilesProvider, list);
        store.profiles.insert(id, RawProfile{});
    }

    void remove(qint64 id)
    {
        // Waits for the deletion to end. The callback is the request to stop the proxy and is only
        // counted here.
        test::runTask(deleteProfile(container, store, *client, id, [this] { ++stops; }), 15000);
    }

    // Declared first, so the temporary root exists before the other members and is removed after
    // them.
    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::MemoryCredentialStore secrets;
    const ScopedOverride<CredentialStore *> useSecrets{installedCredentialStore(), &secrets};
    ProviderContainer container;
    test::MemoryProfileStore store;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<CoreLauncher> launcher;
    int stops = 0;
};

TEST_F(ProfileDeletion, NothingOfTheProfileStaysAndTheSelectionMoves)
{
    seed(5);
    seed(6);
    container.set(currentProfileIdProvider, std::optional<qint64>(5));

    remove(5);
    EXPECT_FALSE(QFileInfo::exists(profileBinPath(5)));
    EXPECT_FALSE(QFileInfo::exists(profileRawBinPath(5)));
    EXPECT_FALSE(QFileInfo::exists(profileYamlPath(5)));
    EXPECT_FALSE(QFileInfo::exists(profileProvidersDirPath(profilesDirPath(), 5)));
    // The row may go a little later than the call returns, so it is waited for, while the files
    // must be gone already.
    EXPECT_TRUE(test::waitUntil([&] { return !store.profiles.contains(5); }));
    // The neighbour keeps its files, so the deletion goes by id and does not clear the shared
    // directory.
    EXPECT_TRUE(QFileInfo::exists(profileBinPath(6)));
    EXPECT_TRUE(QFileInfo::exists(profileProvidersDirPath(profilesDirPath(), 6)));
    EXPECT_EQ(container.read(currentProfileIdProvider), std::optional<qint64>(6));
    // Profile 6 takes over as the current one, so there is no reason to stop.
    EXPECT_EQ(stops, 0);

    // The current and last profile: no selection, and the proxy stops.
    remove(6);
    EXPECT_EQ(container.read(currentProfileIdProvider), std::nullopt);
    EXPECT_TRUE(container.read(profilesProvider).isEmpty());
    // The counter runs over both deletions, so 1 means that only the second asked for a stop.
    EXPECT_EQ(stops, 1);
}

TEST_F(ProfileDeletion, LinksGoWithoutTheirTargets)
{
    const QString outside = root.file(QStringLiteral("outside/keep.yaml"));
    const QString outsideDir = root.file(QStringLiteral("outside/dir"));
    ASSERT_TRUE(writeFile(outside));
    ASSERT_TRUE(writeFile(outsideDir + QStringLiteral("/inner")));
    ASSERT_TRUE(QDir().mkpath(profilesDirPath()));
    // QFile::link() takes the target first and the name of the link second.
    ASSERT_TRUE(QFile::link(outside, profileYamlPath(7)));
    // The providers directory of the profile is a link out of the home.
    const QString providers = profileProvidersDirPath(profilesDirPath(), 7);
    // Only the parent is created, because the link itself takes the place of the providers
    // directory.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(providers).absolutePath()));
    ASSERT_TRUE(QFile::link(outsideDir, providers));
    // Profile 7 has no binary files and no row in the store, so the deletion also has to cope with
    // missing pieces.
    container.set(profilesProvider, QList<Profile>{profile(7)});

    remove(7);
    // QFileInfo::exists() follows a link and would speak of its target; isSymLink() asks about the
    // link itself.
    EXPECT_FALSE(QFileInfo(profileYamlPath(7)).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo(providers).isSymLink());
    // The file inside the target shows that a recursive removal did not go through the link.
    EXPECT_TRUE(QFileInfo::exists(outsideDir + QStringLiteral("/inner")));

    // The core deletes nothing outside its home, nor through a link in it.
    ASSERT_TRUE(QFile::link(outsideDir, providers));
    // deleteFile() answers with an error text, so a non-empty result is a refusal.
    EXPECT_FALSE(test::runTask(client->deleteFile(outside)).isEmpty());
    // By its spelling this path lies inside the home, and only resolving the link shows that it
    // leads out.
    EXPECT_FALSE(test::runTask(client->deleteFile(providers + QStringLiteral("/inner"))).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(outsideDir + QStringLiteral("/inner")));
}

} // namespace
} // namespace bw
