// What an install leaves behind, removed at the next start: old bundles
// beside the app (disabled first, deleted once five minutes old unless a
// marker still names them or their deletion is scheduled), the installers'
// temporary folders and their old logs. Times are on the fake clock.

#include "models/records/app_log.h"
#include "platform/install_roots.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "shell/app_startup.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/temp_app_root.h"
#include "update/pending_marker.h"
#include "update/pending_upgrade_service.h"
#include "update/update_cleanup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace bw;

class CleanupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLogListSink([this](const Log &l) { lines.append(l.payload); });
        ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents")));
        touch(bundle + QStringLiteral("/Contents/Info.plist"));
    }
    void TearDown() override
    {
        setAppLogListSink({});
        scheduledBackupDeletions().clear();
    }

    static void touch(const QString &path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    qint64 now() const { return bw::clock().nowMs() / 1000; }
    // Its modification time secondsAgo before the fake now.
    void age(const QString &path, qint64 secondsAgo)
    {
        const timespec t{time_t(now() - secondsAgo), 0};
        const timespec times[2] = {t, t};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    QString backup(const QString &name, bool withPlist = true)
    {
        const QString path = root.file(QStringLiteral("Applications/") + name);
        EXPECT_TRUE(QDir().mkpath(path + QStringLiteral("/Contents")));
        if (withPlist)
            touch(path + QStringLiteral("/Contents/Info.plist"));
        return path;
    }
    QString named(qint64 secondsAgo, const QString &suffix = {})
    {
        return QStringLiteral("Brindlewave.app.bak.%1").arg(now() - secondsAgo) + suffix;
    }
    bool logged(const QString &line) const { return lines.contains(QStringLiteral("[APP] ") + line); }

    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::ScopedFakeClock fakeClock;
    PendingUpgradeService outcome;
    ScopedOverride<PendingUpgradeService *> useOutcome{installedPendingUpgradeService(), &outcome};
    QString bundle = root.file(QStringLiteral("Applications/Brindlewave.app"));
    ScopedOverride<RunningBundleRoot> useBundle{installedRunningBundleRoot(),
                                                [this]() -> std::optional<QString> { return bundle; }};
    QStringList lines;
};

TEST_F(CleanupTest, OldOrphansAreDisabledThenDeletedAndTheRestIsKept)
{
    const QString old = backup(named(600, ".app"));
    const QString young = backup(named(60));
    const QString active = backup(named(900));
    const QString scheduled = backup(named(900, ".2"));
    const QString future = backup(QStringLiteral("Brindlewave.app.bak.%1").arg(now() + 86400));
    const QString byTime = backup(QStringLiteral("BRINDLEWAVE.app.bak.0"));
    age(byTime, 3600);
    const QString other = backup(QStringLiteral("Other.app.bak.1000"));
    // A marker still names one; the consumer has scheduled another.
    const QString markerFile = root.file(QStringLiteral("marker.json"));
    {
        QFile f(markerFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("{\"status\":\"ok\",\"backup\":%1}")
                    .arg(QString::fromStdString(Json(active.toStdString()).dump()))
                    .toUtf8());
    }
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kPendingMarkerPathKey), markerFile));
    scheduledBackupDeletions().insert(scheduled);

    const OrphanPurgeCounts counts = purgeOrphanBackups();
    EXPECT_EQ(counts, (OrphanPurgeCounts{.deleted = 2, .failed = 0, .defanged = 6, .young = 2, .active = 1,
                                         .scheduled = 1}));
    EXPECT_TRUE(logged("[macos_dmg_updater] orphan .bak purge: deleted=2 failed=0 defanged=6 "
                       "skipped(young=2 active=1 scheduled=1)"));
    EXPECT_TRUE(logged("[macos_dmg_updater] defanged orphan .bak (disabled Info.plist): " + old));
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_FALSE(QFileInfo::exists(byTime));
    for (const QString &kept : {young, active, scheduled, future}) {
        EXPECT_TRUE(QFileInfo::exists(kept + "/Contents/Info.plist.disabled")) << kept.toStdString();
        EXPECT_FALSE(QFileInfo::exists(kept + "/Contents/Info.plist")) << kept.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(other + "/Contents/Info.plist"));
    EXPECT_TRUE(QFileInfo::exists(bundle + "/Contents/Info.plist"));
}

TEST_F(CleanupTest, ABackupWhoseInfoPlistCameBackIsDisabledUnderATimeStampedName)
{
    const QString path = backup(named(60));
    touch(path + "/Contents/Info.plist.disabled");
    EXPECT_EQ(defangBackup(path), 1);
    EXPECT_FALSE(QFileInfo::exists(path + "/Contents/Info.plist"));
    EXPECT_TRUE(QFileInfo::exists(path + "/Contents/Info.plist.disabled"));
    EXPECT_TRUE(QFileInfo::exists(path + "/Contents/Info.plist.disabled." + QString::number(bw::clock().nowMs())));
    EXPECT_TRUE(logged("[macos_dmg_updater] re-defanged orphan .bak (Info.plist + .disabled both existed; current "
                       "moved to .disabled.<millis>): " + path));
    EXPECT_EQ(defangBackup(path), 0);
    EXPECT_EQ(defangBackup(backup(named(60, ".3"), false)), 0);
}

TEST_F(CleanupTest, PurgeAttemptsGoUpOnlyWhenNothingWasDeletedAndSomethingFailed)
{
    const QString stuck = backup(named(900));
    QStringList refuse = {stuck};
    const ScopedOverride<TreeRemover> remover(installedTreeRemover(), [&refuse](const QString &path) {
        return refuse.contains(path) ? false : QDir(path).removeRecursively();
    });
    outcome.setOutcome({PendingUpgradeStatus::failedOnce, "2.0", 1, 0, 130, std::nullopt});

    EXPECT_EQ(purgeOrphanBackups().failed, 1);
    EXPECT_EQ(outcome.outcome().purgeAttempts, 1);
    EXPECT_TRUE(logged("[macos_dmg_updater] failed to delete orphan .bak " + stuck + ": could not remove " + stuck));
    EXPECT_EQ(purgeOrphanBackups().failed, 1);
    EXPECT_EQ(outcome.outcome().purgeAttempts, 2);

    // One deleted beside one that fails clears them.
    backup(named(900, ".app"));
    const OrphanPurgeCounts mixed = purgeOrphanBackups();
    EXPECT_EQ(mixed.deleted, 1);
    EXPECT_EQ(mixed.failed, 1);
    EXPECT_EQ(outcome.outcome().purgeAttempts, 0);

    // Nothing to do: no line, no change.
    refuse.clear();
    ASSERT_TRUE(QDir(stuck).removeRecursively());
    lines.clear();
    EXPECT_EQ(purgeOrphanBackups(), OrphanPurgeCounts{});
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(CleanupTest, TheOrphanPurgeOnlyRunsForABundleInTheApplicationsFolder)
{
    bundle = root.file(QStringLiteral("Downloads/Brindlewave.app"));
    const QString old = backup(named(900));
    EXPECT_EQ(purgeOrphanBackups(), OrphanPurgeCounts{});
    EXPECT_TRUE(QFileInfo::exists(old + "/Contents/Info.plist"));
    EXPECT_TRUE(logged("[macos_dmg_updater] bundle parent=" + root.file("Downloads") +
                       " not /Applications; skipping orphan .bak purge"));
}

TEST_F(CleanupTest, DeletingABackupNeedsItsParentItsNameAndNotTheRunningBundle)
{
    const QString apps = root.file(QStringLiteral("Applications/"));
    const std::pair<QString, bool> cases[] = {
        {apps + "Brindlewave.app.bak.1767220000", true},
        {apps + "brindlewave.APP.bak.1767220000.app", true},
        {apps + "Brindlewave.app.bak.1767220000.2.app", true},
        {apps + "Brindlewave.app", false},
        {apps + "../Applications/Brindlewave.app", false},
        {apps + "Brindlewave.app.bak.", false},
        {apps + "Brindlewave.app.bak.12abc", false},
        {apps + "Notes.app", false},
        {apps + "Brindlewave.app.bak.1767220000/inner", false},
        {root.file("Documents/Brindlewave.app.bak.1767220000"), false},
        {"/Brindlewave.app.bak.1767220000", false},
    };
    for (const auto &[path, allowed] : cases)
        EXPECT_EQ(!backupDeletionRefusal(path, bundle).has_value(), allowed) << path.toStdString();
    EXPECT_TRUE(backupDeletionRefusal(apps + "Brindlewave.app.bak.1", std::nullopt));
    // A link named like a backup is not followed.
    ASSERT_TRUE(QFile::link(bundle, apps + "Brindlewave.app.bak.1767220001"));
    EXPECT_TRUE(backupDeletionRefusal(apps + "Brindlewave.app.bak.1767220001", bundle));
}

// The start-up's failure folder resolver is installed in every running app;
// it must not stand in for the running bundle.
TEST(RunningBundle, IsTheOwnBundleBesideTheStartUpsFailureFolder)
{
    test::TempAppRoot root;
    const QString bundle = root.file(QStringLiteral("Applications/Brindlewave.app"));
    ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents")));
    QFile plist(bundle + QStringLiteral("/Contents/Info.plist"));
    ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
    plist.close();
    qputenv(kOwnBundleEnvironmentVariable, QFile::encodeName(bundle));
    const ScopedOverride<StartupFailureDirResolver> failureDir(
        installedStartupFailureDirResolver(), [&root] { return std::optional<QString>(root.file(QStringLiteral("support"))); });
    EXPECT_EQ(runningBundleRoot(), bundle);
    qunsetenv(kOwnBundleEnvironmentVariable);
}

TEST_F(CleanupTest, HelperFoldersADayOldOfThisUserAndLogsTwoWeeksOldGo)
{
    const QString temp = Paths::tempDir();
    ASSERT_TRUE(QDir().mkpath(temp));
    const auto dir = [&](const QString &name, qint64 secondsAgo) {
        const QString path = QDir(temp).filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        age(path, secondsAgo);
        return path;
    };
    const QString stale = dir("vornell_dmg_a", 25 * 3600);
    const QString fresh = dir("vornell_dmg_b", 23 * 3600);
    const QString unrelated = dir("other_dmg_c", 30 * 3600);
    const QString foreign = dir("vornell_dmg_d", 30 * 3600);
    // Only root can give a folder away; elsewhere the folder stays this user's.
    const bool givenAway = ::chown(QFile::encodeName(foreign).constData(), ::getuid() + 4242, gid_t(-1)) == 0;
    purgeStaleHelperTempDirs();
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_TRUE(QFileInfo::exists(unrelated));
    EXPECT_EQ(QFileInfo::exists(foreign), givenAway);

    const QString support = Paths::appSupportDir();
    ASSERT_TRUE(QDir().mkpath(support));
    const auto file = [&](const QString &name, qint64 secondsAgo) {
        const QString path = QDir(support).filePath(name);
        touch(path);
        age(path, secondsAgo);
        return path;
    };
    const QString oldLog = file("macos_update_helper_1700000000.log", 15 * 86400);
    const QString newLog = file("macos_update_helper_1767000000.log", 13 * 86400);
    const QString otherLog = file("macos_update_helper_1700000000.txt", 30 * 86400);
    purgeOldHelperLogs();
    EXPECT_FALSE(QFileInfo::exists(oldLog));
    EXPECT_TRUE(QFileInfo::exists(newLog));
    EXPECT_TRUE(QFileInfo::exists(otherLog));
}

} // namespace
