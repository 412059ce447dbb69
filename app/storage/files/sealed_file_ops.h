#pragma once

// The file operations under the crash-safe sealed JSON files, behind one seam
// so a test can stop a write at any step as a crash would. The calls are
// synchronous and run on a worker thread; implementations must be safe to
// call from one.

#include "platform/expected.h"
#include "platform/io_result.h"
#include "platform/replaceable.h"
#include "storage/files/vault_file_ops.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace bw {

class SealedFileOps
{
public:
    virtual ~SealedFileOps() = default;
    // Anything at the path, a dangling symlink included.
    virtual bool exists(const QString &path) = 0;
    virtual Expected<QByteArray, QString> read(const QString &path) = 0;
    // Creates or truncates a 0600 file (never through a symlink), making
    // missing parents 0700, writes every byte, fsyncs and closes it; the file
    // is closed also when a step fails.
    virtual IoResult writeSynced(const QString &path, const QByteArray &bytes) = 0;
    // Renames and then fsyncs the directory.
    virtual IoResult rename(const QString &from, const QString &to) = 0;
    virtual FileRemoveResult remove(const QString &path) = 0;
    // The names of the regular files in dir; an absent dir has none.
    virtual Expected<QStringList, QString> listFiles(const QString &dir) = 0;
};

SealedFileOps &sealedFileOps();
// The installed seam (not owned); empty means the real file system.
inline Replaceable<SealedFileOps *> &installedSealedFileOps() { return processWideSlot<SealedFileOps *>(); }

class PosixSealedFileOps final : public SealedFileOps
{
public:
    bool exists(const QString &path) override;
    Expected<QByteArray, QString> read(const QString &path) override;
    IoResult writeSynced(const QString &path, const QByteArray &bytes) override;
    IoResult rename(const QString &from, const QString &to) override;
    FileRemoveResult remove(const QString &path) override;
    Expected<QStringList, QString> listFiles(const QString &dir) override;
};

} // namespace bw
