/*
 * Gives the clean-up sweeps their paths, listings, file times and deletions. A sweep can turn a
 * location into a path with resolve, list it, and look at an entry's age with stat before removing
 * it. Listing and stat run as background jobs, removal is passed on to vaultFileOps(), and resolve
 * works out its answer without a background job.
 */
#include "storage/files/sweep_file_ops.h"

#include "platform/background.h"
#include "platform/paths.h"
#include "storage/files/managed_temp.h"
#include "storage/files/storage_paths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace bw {

SweepFileOps &sweepFileOps()
{
    static PosixSweepFileOps real;
    return installedSweepFileOps().currentOr(real);
}

QCoro::Task<QString> PosixSweepFileOps::resolve(SweepLocation location)
{
    switch (location) {
    case SweepLocation::home:
        co_return appDataDirPath();
    case SweepLocation::fixedConfig:
        co_return configYamlPath();
    case SweepLocation::managedTempRoot:
        co_return managedTempRoot();
    case SweepLocation::systemTemp:
        co_return Paths::tempDir();
    }
    co_return QString();
}

QCoro::Task<DirectoryListing> PosixSweepFileOps::list(QString directory, bool followLinks, qint64 maxEntries)
{
    auto job = [directory, followLinks, maxEntries] { return listDirectory(directory, followLinks, maxEntries); };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<FileStatResult> PosixSweepFileOps::stat(QString path)
{
    // The job holds its own copy of the path, as it can still be running after a sweep has stopped
    // waiting.
    auto job = [path] {
        FileStatResult result;
        struct stat info {};
        // stat follows a symlink, so the time is that of its target.
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
            result.osError = errno;
            result.error = QString::fromLocal8Bit(std::strerror(result.osError));
            return result;
        }
        // Whole milliseconds, the rest cut off: 12 s and 345678901 ns give 12000 + 345 = 12345.
        result.modifiedMs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        return result;
    };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<FileRemoveResult> PosixSweepFileOps::remove(QString path)
{
    co_return co_await vaultFileOps().remove(path);
}

} // namespace bw
