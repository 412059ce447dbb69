// The rule that drops a kept download the server has moved past, over real
// files and the preferences double: each row sets the engine and the stored
// snapshot, gives the server's version and checks everything the rule may
// touch.

#include "models/records/app_log.h"
#include "models/state/install_lease.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "update/update_service.h"
#include "update/update_store.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;
using State = UpdateDownloadState;

const QString kMeta = QString::fromLatin1(kPendingDownloadMetaKey);
const QString kFailure = QString::fromLatin1(kPendingDownloadFailureKey);
const QString kOffset = QString::fromLatin1(kPendingDownloadPausedOffsetKey);

struct Engine
{
    State phase = State::idle;
    qint64 active = 0;
    bool readyIsFile = false;
    bool currentIsFile = false;
};

struct Keys
{
    bool meta;
    bool failure;
    bool offset;
};

struct Row
{
    const char *name;
    qint64 server;
    // The stored snapshot's version; 0 for none, -1 for one that does not decode.
    qint64 snapshot;
    bool snapshotPaused;
    Engine engine;
    bool pinned;
    bool answer;
    State phase;
    bool readyFile;
    qint64 activeVersion;
    qint64 droppedVersion;
    Keys keys;
    bool fileStays;
};

constexpr Keys kAll{true, true, true};
constexpr Keys kNone{false, false, false};

TEST(StaleSnapshot, TheRuleOverFilesAndPreferences)
{
    const Row rows[] = {
        {"server at zero", 0, 150, false, {}, false, false, State::idle, false, 0, 0, kAll, true},
        {"no snapshot", 160, 0, false, {}, false, false, State::idle, false, 0, 0, {false, true, true}, true},
        {"same version", 150, 150, false, {State::ready, 150, true, false}, false, false, State::ready, true, 150, 0, kAll,
         true},
        {"server below the snapshot", 140, 150, false, {}, false, true, State::idle, false, 0, 0, kAll, true},
        {"server below the live download", 140, 0, false, {State::downloading, 150, false, true}, false, true,
         State::downloading, false, 150, 0, {false, true, true}, true},
        {"snapshot that does not decode", 160, -1, false, {}, false, false, State::idle, false, 0, 0, kNone, true},
        {"newer over the ready one", 160, 150, false, {State::ready, 150, true, false}, false, false, State::idle, false, 0,
         150, kNone, false},
        {"newer over a pinned ready one", 160, 150, false, {State::ready, 150, true, false}, true, false, State::idle,
         false, 0, 150, kNone, true},
        {"newer while it downloads", 160, 150, false, {State::downloading, 150, false, true}, false, false, State::idle,
         false, 150, 150, kNone, true},
        {"newer over the paused one", 160, 150, true, {State::paused, 150, false, true}, false, false, State::idle, false,
         0, 150, kNone, false},
        {"newer over a snapshot nobody holds", 160, 150, false, {}, false, false, State::idle, false, 0, 0, kNone, false},
        {"same file name used by another version", 160, 150, false, {State::ready, 155, true, false}, false, false,
         State::ready, true, 155, 0, {false, true, true}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempAppRoot root;
        test::MemoryPreferences prefs;
        test::FakeClock fake;
        ScopedOverride<Preferences *> usePrefs(installedPreferences(), &prefs);
        ScopedOverride<Clock *> useClock(installedClock(), &fake);
        UpdateService service;
        service.setRunningPackageSource([] { return PackageInfo{QStringLiteral("1.4.2"), QStringLiteral("140"), {}}; });
        UpdateDownloader &engine = service.downloader();

        const QString path = root.file(QStringLiteral("Brindlewave.dmg"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("bytes");
        }
        if (row.snapshot != 0) {
            PendingDownloadMeta snap;
            snap.versionCode = row.snapshot;
            snap.versionName = QStringLiteral("1.5.0");
            snap.expectedSha256 = QStringLiteral("ab");
            snap.filePath = path;
            snap.fileSize = 100;
            snap.completedAtMs = fake.nowMs();
            if (row.snapshotPaused)
                snap.pausedOffset = 5;
            ASSERT_TRUE(prefs.setString(kMeta, row.snapshot < 0 ? QStringLiteral("{\"schema_version\":3}")
                                                                 : pendingDownloadMetaText(snap)));
        }
        ASSERT_TRUE(prefs.setString(kFailure, QStringLiteral("{}")));
        ASSERT_TRUE(prefs.setString(kOffset, QStringLiteral("5")));
        engine.forceDownloadPhase(row.engine.phase, row.engine.phase == State::ready ? 1.0 : 0.3);
        engine.activeVersion = row.engine.active;
        if (row.engine.readyIsFile)
            engine.readyFile = path;
        if (row.engine.currentIsFile) {
            engine.run.currentFile = path;
            engine.run.currentMirrorUrl = QStringLiteral("https://m.brindlewave.test/Brindlewave.dmg");
            engine.run.etag = QStringLiteral("e");
        }
        std::shared_ptr<InstallLease> lease;
        if (row.pinned)
            lease = installLeaseRegistry().acquireInstallLease(path, QStringLiteral("macos-updater"), 150);

        EXPECT_EQ(runTask(service.dropStaleSnapshotIfNewerAvailable(row.server)), row.answer);
        EXPECT_EQ(engine.phase(), row.phase);
        EXPECT_EQ(engine.readyFile.has_value(), row.readyFile);
        EXPECT_EQ(engine.activeVersion, row.activeVersion);
        EXPECT_EQ(engine.droppedVersion, row.droppedVersion);
        EXPECT_EQ(prefs.contains(kMeta), row.keys.meta);
        EXPECT_EQ(prefs.contains(kFailure), row.keys.failure);
        EXPECT_EQ(prefs.contains(kOffset), row.keys.offset);
        EXPECT_EQ(QFile::exists(path), row.fileStays);
        if (row.snapshotPaused)
            EXPECT_FALSE(engine.run.currentFile || engine.run.currentMirrorUrl || engine.run.etag);

        // A run cancelled by the rule leaves its partial file to the
        // deferred delete.
        fake.advance(300);
        if (std::string(row.name) == "newer while it downloads")
            EXPECT_FALSE(QFile::exists(path));
        if (lease)
            installLeaseRegistry().releaseInstallLease(lease);
    }
}

TEST(StaleSnapshot, APersistedHigherBuildCountsOnlyWhileItsFileExists)
{
    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs(installedPreferences(), &prefs);
    UpdateService service;
    PendingDownloadMeta snap;
    snap.versionCode = 150;
    snap.versionName = QStringLiteral("1.5.0");
    snap.expectedSha256 = QStringLiteral("ab");
    snap.filePath = root.file(QStringLiteral("gone.dmg"));
    snap.fileSize = 1;
    ASSERT_TRUE(prefs.setString(kMeta, pendingDownloadMetaText(snap)));
    EXPECT_FALSE(service.hasPendingDownloadHigherThan(140));
    QFile f(snap.filePath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(service.hasPendingDownloadHigherThan(140));
    EXPECT_FALSE(service.hasPendingDownloadHigherThan(150));

    // In memory: a paused higher build counts, an idle engine does not.
    ASSERT_TRUE(prefs.remove(kMeta));
    service.downloader().activeVersion = 160;
    EXPECT_FALSE(service.hasPendingDownloadHigherThan(150));
    service.downloader().forceDownloadPhase(UpdateDownloadState::paused);
    EXPECT_TRUE(service.hasPendingDownloadHigherThan(150));
}

} // namespace
