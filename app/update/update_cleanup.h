#pragma once

// What an install leaves behind, removed at the next start: the old bundle a
// consumed marker names, old bundles beside the app that no marker names any
// more, the installers' temporary folders and their old logs. Nothing here
// stops the start-up; every step catches its own errors.

#include "platform/replaceable.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace bw {

struct HelperCommandResult;

inline constexpr qint64 kOrphanBackupMinAgeSeconds = 300;
inline constexpr qint64 kStaleHelperDirAgeSeconds = 24 * 3600;
inline constexpr qint64 kOldHelperLogAgeSeconds = 14 * 24 * 3600;

// The running bundle ("<name>.app"); none when the app does not run from one.
using RunningBundleRoot = std::function<std::optional<QString>()>;
// Tagged: the start-up's failure folder resolver has the same type, and an
// untagged slot would hand the clean-up that folder as the running bundle.
struct RunningBundleRootTag;
inline Replaceable<RunningBundleRoot> &installedRunningBundleRoot()
{
    return processWideSlot<RunningBundleRoot, RunningBundleRootTag>();
}
std::optional<QString> runningBundleRoot();

// Deletes a directory tree; true when it is gone. The default removes it
// recursively; tests put in one that fails.
using TreeRemover = std::function<bool(const QString &path)>;
inline Replaceable<TreeRemover> &installedTreeRemover()
{
    return processWideSlot<TreeRemover>();
}

// Backups whose deletion a consumed marker has scheduled; the orphan purge
// leaves them alone.
QSet<QString> &scheduledBackupDeletions();

// "<app>.app.bak.<seconds>" with any ".app" or ".<digits>" the system
// appended, any case.
QRegularExpression orphanBackupPattern(const QString &appName);

// The marker is a file the user can write, so a backup path it names is
// deleted only when it lies beside the running bundle, is named like one of
// its backups, is not the running bundle itself and is no link. The reason it
// may not be deleted; none when it may.
std::optional<QString> backupDeletionRefusal(const QString &path, const std::optional<QString> &bundleRoot);

// Marks the backup (and its ".app" twin) as scheduled, then on a later turn
// of the event loop deletes what may be deleted, and the marker file and its
// preference in any case.
void scheduleBackupCleanup(const HelperCommandResult &result, const QString &markerFile);

struct OrphanPurgeCounts
{
    int deleted = 0;
    int failed = 0;
    int defanged = 0;
    int young = 0;
    int active = 0;
    int scheduled = 0;
    bool operator==(const OrphanPurgeCounts &) const = default;
};
// "... deleted=<n> failed=<n> defanged=<n> skipped(young=<n> active=<n> scheduled=<n>)".
QString orphanPurgeCountsLine(const OrphanPurgeCounts &counts);

// Old bundles beside the app in the applications folder: each is disabled
// first, then deleted once older than five minutes unless a marker still
// names it or its deletion is scheduled. Only when nothing was deleted and
// something failed does the purge-attempt count go up.
OrphanPurgeCounts purgeOrphanBackups();
// Moves Contents/Info.plist aside so the bundle is no longer an application;
// how many renames succeeded.
int defangBackup(const QString &path);
// The installers' own folders in the temporary directory, a day old and owned
// by this user.
void purgeStaleHelperTempDirs();
// The installers' logs in the application-support directory, 14 days old.
void purgeOldHelperLogs();
// purgeOrphanBackups, then purgeStaleHelperTempDirs.
void purgeUpdateLeftovers();

} // namespace bw
