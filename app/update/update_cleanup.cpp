#include "update/update_cleanup.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "shell/relocator.h"
#include "update/pending_marker.h"
#include "update/pending_upgrade_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <unistd.h>

namespace bw {

namespace {

QString markerPathKey()
{
    return QString::fromLatin1(kPendingMarkerPathKey);
}

qint64 nowSeconds()
{
    return clock().nowMs() / 1000;
}

// On a later turn of the event loop; at once when there is none.
void later(std::function<void()> run)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(run), Qt::QueuedConnection);
    else
        run();
}

QString cleaned(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Deletes a real directory tree; a link is never followed.
bool removeTree(const QString &path, QString &error)
{
    const QFileInfo entry(path);
    if (entry.isSymLink()) {
        error = QStringLiteral("refusing to follow a link");
        return false;
    }
    const TreeRemover &installed = installedTreeRemover().current();
    if (installed ? installed(path) : QDir(path).removeRecursively())
        return true;
    error = QStringLiteral("could not remove ") + path;
    return false;
}

void removeMarker(const QString &markerFile)
{
    try {
        if (!markerFile.isEmpty() && QFileInfo::exists(markerFile))
            (void)QFile::remove(markerFile);
    } catch (...) {
    }
    try {
        (void)preferences().remove(markerPathKey());
    } catch (...) {
    }
}

// The backup a stored marker still names; none when there is none.
std::optional<QString> activeBackup()
{
    const std::optional<QString> markerPath = preferences().getString(markerPathKey());
    if (!markerPath || markerPath->isEmpty() || !QFileInfo(*markerPath).isFile())
        return std::nullopt;
    QFile file(*markerPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const Json json = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto backup = json.find("backup");
    if (backup == json.end() || !backup->is_string() || backup->get<std::string>().empty())
        return std::nullopt;
    return fromStd(backup->get<std::string>());
}

QString applicationNameOf(const QString &bundleRoot)
{
    const QString last = QFileInfo(bundleRoot).fileName();
    if (!last.endsWith(QLatin1String(".app")))
        return QString();
    return last.chopped(4);
}

} // namespace

std::optional<QString> runningBundleRoot()
{
    if (const RunningBundleRoot &installed = installedRunningBundleRoot().current())
        return installed();
    return resolveBundleRoot();
}

QSet<QString> &scheduledBackupDeletions()
{
    static QSet<QString> paths;
    return paths;
}

QRegularExpression orphanBackupPattern(const QString &appName)
{
    return QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(appName) +
                                  QStringLiteral("\\.app\\.bak\\.(\\d+)(\\.app|\\.\\d+)*$"),
                              QRegularExpression::CaseInsensitiveOption);
}

std::optional<QString> backupDeletionRefusal(const QString &path, const std::optional<QString> &bundleRoot)
{
    if (!bundleRoot || bundleRoot->isEmpty())
        return QStringLiteral("the running bundle is unknown");
    const QString bundle = cleaned(*bundleRoot);
    const QString target = cleaned(path);
    if (target == bundle)
        return QStringLiteral("it is the running bundle");
    if (QFileInfo(target).absolutePath() != QFileInfo(bundle).absolutePath())
        return QStringLiteral("it is not beside the running bundle");
    const QString appName = applicationNameOf(bundle);
    if (appName.isEmpty() || !orphanBackupPattern(appName).match(QFileInfo(target).fileName()).hasMatch())
        return QStringLiteral("its name is not one of a backup");
    if (QFileInfo(target).isSymLink())
        return QStringLiteral("it is a link");
    const QString real = QFileInfo(target).canonicalFilePath();
    if (!real.isEmpty() && real == QFileInfo(bundle).canonicalFilePath())
        return QStringLiteral("it is the running bundle");
    return std::nullopt;
}

void scheduleBackupCleanup(const HelperCommandResult &result, const QString &markerFile)
{
    QStringList paths;
    if (!result.backup.isEmpty())
        paths = {result.backup, result.backup + QStringLiteral(".app")};
    for (const QString &p : std::as_const(paths))
        scheduledBackupDeletions().insert(p);
    later([paths, markerFile] {
        const char *labels[] = {"canonical", ".app cascade"};
        const std::optional<QString> bundle = runningBundleRoot();
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const QString &p = paths[i];
            try {
                if (!QFileInfo(p).isDir())
                    continue;
                if (const std::optional<QString> refusal = backupDeletionRefusal(p, bundle)) {
                    warn(QStringLiteral("[macos_dmg_updater] backup cleanup refused for %1: %2; nothing deleted")
                             .arg(p, *refusal));
                    continue;
                }
                QString error;
                if (!removeTree(p, error))
                    warn(QStringLiteral("[macos_dmg_updater] backup cleanup (%1) failed: ").arg(QLatin1String(labels[i])) +
                         error);
            } catch (...) {
                warn(QStringLiteral("[macos_dmg_updater] backup cleanup (%1) failed: ").arg(QLatin1String(labels[i])) +
                     exceptionText(std::current_exception()));
            }
        }
        for (const QString &p : paths)
            scheduledBackupDeletions().remove(p);
        removeMarker(markerFile);
    });
}

QString orphanPurgeCountsLine(const OrphanPurgeCounts &c)
{
    return QStringLiteral("[macos_dmg_updater] orphan .bak purge: deleted=%1 failed=%2 defanged=%3 "
                          "skipped(young=%4 active=%5 scheduled=%6)")
        .arg(c.deleted)
        .arg(c.failed)
        .arg(c.defanged)
        .arg(c.young)
        .arg(c.active)
        .arg(c.scheduled);
}

int defangBackup(const QString &path)
{
    int renamed = 0;
    try {
        const QString plist = QDir(path).filePath(QStringLiteral("Contents/Info.plist"));
        const QFileInfo entry(plist);
        if (!entry.exists() && !entry.isSymLink())
            return 0;
        const QString disabled = plist + QStringLiteral(".disabled");
        if (!QFileInfo::exists(disabled) && !QFileInfo(disabled).isSymLink()) {
            if (QFile::rename(plist, disabled)) {
                ++renamed;
                info(QStringLiteral("[macos_dmg_updater] defanged orphan .bak (disabled Info.plist): ") + path);
            }
        } else {
            const QString stamped = disabled + QStringLiteral(".") + QString::number(clock().nowMs());
            if (QFile::rename(plist, stamped)) {
                ++renamed;
                info(QStringLiteral("[macos_dmg_updater] re-defanged orphan .bak (Info.plist + .disabled both "
                                    "existed; current moved to .disabled.<millis>): ") +
                     path);
            }
        }
    } catch (...) {
    }
    return renamed;
}

OrphanPurgeCounts purgeOrphanBackups()
{
    OrphanPurgeCounts counts;
    const std::optional<QString> root = runningBundleRoot();
    if (!root)
        return counts;
    const QString bundle = cleaned(*root);
    const QString parent = QFileInfo(bundle).absolutePath();
    const QString applications = QDir::cleanPath(Paths::applicationsDir());
    if (parent != applications) {
        info(QStringLiteral("[macos_dmg_updater] bundle parent=%1 not /Applications; skipping orphan .bak purge")
                 .arg(parent));
        return counts;
    }
    const QString appName = applicationNameOf(bundle);
    if (appName.isEmpty())
        return counts;
    const QRegularExpression pattern = orphanBackupPattern(appName);
    const std::optional<QString> active = activeBackup();
    const QSet<QString> scheduled = scheduledBackupDeletions();
    const qint64 now = nowSeconds();
    const qint64 cutoff = now - kOrphanBackupMinAgeSeconds;

    const QFileInfoList entries =
        QDir(applications).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        try {
            if (entry.isSymLink())
                continue;
            const QRegularExpressionMatch match = pattern.match(entry.fileName());
            if (!match.hasMatch())
                continue;
            const QString path = entry.absoluteFilePath();
            if (cleaned(path) == bundle)
                continue;
            counts.defanged += defangBackup(path);
            if (active && cleaned(*active) == cleaned(path)) {
                ++counts.active;
                continue;
            }
            if (scheduled.contains(path) || scheduled.contains(cleaned(path))) {
                ++counts.scheduled;
                continue;
            }
            bool ok = false;
            qint64 at = match.captured(1).toLongLong(&ok, 10);
            if (ok && at > 0) {
                at = std::min(at, now);
            } else {
                at = entry.lastModified().toSecsSinceEpoch();
            }
            if (at >= cutoff) {
                ++counts.young;
                continue;
            }
            QString error;
            if (removeTree(path, error)) {
                ++counts.deleted;
            } else {
                ++counts.failed;
                info(QStringLiteral("[macos_dmg_updater] failed to delete orphan .bak %1: %2").arg(path, error));
            }
        } catch (...) {
        }
    }
    if (counts != OrphanPurgeCounts{})
        info(orphanPurgeCountsLine(counts));
    try {
        if (counts.deleted > 0)
            pendingUpgradeService().clearPurgeAttempts();
        else if (counts.failed > 0)
            pendingUpgradeService().bumpPurgeAttempts();
    } catch (...) {
    }
    return counts;
}

void purgeStaleHelperTempDirs()
{
    const QDir temp(Paths::tempDir());
    if (!temp.exists())
        return;
    const qint64 cutoffMs = clock().nowMs() - kStaleHelperDirAgeSeconds * 1000;
    const uint me = ::getuid();
    for (const QFileInfo &entry : temp.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        try {
            if (entry.isSymLink() || !entry.fileName().startsWith(QLatin1String("vornell_dmg_")))
                continue;
            // The folder of another user is theirs to clean.
            if (entry.ownerId() != me)
                continue;
            if (entry.lastModified().toMSecsSinceEpoch() >= cutoffMs)
                continue;
            QString error;
            (void)removeTree(entry.absoluteFilePath(), error);
        } catch (...) {
        }
    }
}

void purgeOldHelperLogs()
{
    try {
        const QDir support(Paths::appSupportDir());
        if (!support.exists())
            return;
        const qint64 cutoffMs = clock().nowMs() - kOldHelperLogAgeSeconds * 1000;
        for (const QFileInfo &entry : support.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
            const QString name = entry.fileName();
            if (!name.startsWith(QLatin1String("macos_update_helper_")) || !name.endsWith(QLatin1String(".log")))
                continue;
            if (entry.lastModified().toMSecsSinceEpoch() < cutoffMs)
                (void)QFile::remove(entry.absoluteFilePath());
        }
    } catch (...) {
    }
}

void purgeUpdateLeftovers()
{
    try {
        (void)purgeOrphanBackups();
    } catch (...) {
        info(QStringLiteral("[macos_dmg_updater] orphan .bak purge skipped: ") + exceptionText(std::current_exception()));
    }
    try {
        purgeStaleHelperTempDirs();
    } catch (...) {
        info(QStringLiteral("[macos_dmg_updater] stale helper tempdir purge skipped: ") +
             exceptionText(std::current_exception()));
    }
}

} // namespace bw
