#pragma once

// The file operations of the vault's plaintext and hand-off files, behind one
// seam so tests can hold a write or a delete past its budget. Every operation
// runs off the UI loop and is awaited; callers put their own time bound on it.

#include "platform/io_result.h"
#include "platform/replaceable.h"

#include "platform/secret_bytes.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

struct FileRemoveResult
{
    // 0 when the file was removed; ENOENT when there was none.
    int osError = 0;
    QString error;
    bool removed() const { return osError == 0; }
    // Gone afterwards: removed now or not there in the first place.
    bool gone() const;
};

enum class FileWriteMode {
    // Creates the file or truncates it; an existing symlink at the path is
    // refused, never followed.
    createOrTruncate,
    // Creates a new file only (O_EXCL): fails when anything is at the path.
    createNew,
};

class VaultFileOps
{
public:
    virtual ~VaultFileOps() = default;
    // Writes the bytes to a file of mode 0600. With createParents the missing
    // parent directories are made first, 0700 like every data directory. No
    // explicit flush.
    virtual QCoro::Task<IoResult> write(QString path, QByteArray bytes, FileWriteMode mode, bool createParents) = 0;
    virtual QCoro::Task<FileRemoveResult> remove(QString path) = 0;
};

VaultFileOps &vaultFileOps();
// The installed seam (not owned); empty means the real file system.
inline Replaceable<VaultFileOps *> &installedVaultFileOps() { return processWideSlot<VaultFileOps *>(); }

// The real file system, on the shared background pool.
class PosixVaultFileOps final : public VaultFileOps
{
public:
    QCoro::Task<IoResult> write(QString path, QByteArray bytes, FileWriteMode mode, bool createParents) override;
    QCoro::Task<FileRemoveResult> remove(QString path) override;
};


} // namespace bw
