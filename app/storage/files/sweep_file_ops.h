#pragma once

// The file operations of the clean-up sweeps, behind one seam. The sweeps run
// at start-up and sign-out on file systems that may hang (a filter driver, a
// dead network mount) or fail, so every call here is awaited under the
// sweep's own time limit and tests can hold any of them past it.

#include "storage/files/bounded_file_collection.h"
#include "storage/files/vault_file_ops.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

// The directories and files a sweep has to resolve before it can look there.
enum class SweepLocation {
    // The application-support directory, home of hand-off files and config.yaml.
    home,
    // The fixed plaintext configuration file.
    fixedConfig,
    // The private directory of managed temp files.
    managedTempRoot,
    // The system temporary directory.
    systemTemp,
};

struct FileStatResult
{
    // 0 when the status was read; ENOENT when nothing is at the path.
    int osError = 0;
    QString error;
    // Wall-clock milliseconds since the epoch.
    qint64 modifiedMs = 0;
};

class SweepFileOps
{
public:
    virtual ~SweepFileOps() = default;
    virtual QCoro::Task<QString> resolve(SweepLocation location) = 0;
    virtual QCoro::Task<DirectoryListing> list(QString directory, bool followLinks, qint64 maxEntries) = 0;
    virtual QCoro::Task<FileStatResult> stat(QString path) = 0;
    virtual QCoro::Task<FileRemoveResult> remove(QString path) = 0;
};

SweepFileOps &sweepFileOps();
// The installed seam (not owned); empty means the real file system.
inline Replaceable<SweepFileOps *> &installedSweepFileOps() { return processWideSlot<SweepFileOps *>(); }

// The real file system; listings, status reads and deletions run on the
// shared background pool.
class PosixSweepFileOps final : public SweepFileOps
{
public:
    QCoro::Task<QString> resolve(SweepLocation location) override;
    QCoro::Task<DirectoryListing> list(QString directory, bool followLinks, qint64 maxEntries) override;
    QCoro::Task<FileStatResult> stat(QString path) override;
    QCoro::Task<FileRemoveResult> remove(QString path) override;
};

} // namespace bw
