/*
 * Writes and deletes files as background jobs. PosixVaultFileOps copies its arguments into a job,
 * and runInBackground runs writeFile or removeFile while the coroutine waits. File-system failures
 * come back as values with the operation, the path and the system's text, so a caller has to look
 * at the result. vaultFileOps() returns the installed seam, or else one shared real object.
 */
#include "storage/files/vault_file_ops.h"

#include "platform/background.h"
#include "platform/paths.h"
#include "platform/write_fully.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace bw {

namespace {

QString osError(const QString &what, const QString &path, int err)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err)));
}

IoResult writeFile(const QString &path, const QByteArray &bytes, FileWriteMode mode, bool createParents)
{
    if (createParents) {
        const QString parent = QFileInfo(path).absolutePath();
        if (!QFileInfo::exists(parent))
            if (IoResult made = ensurePrivateDir(parent); !made)
                return made;
    }
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    // createNew fails on anything at the path; the other mode empties an existing file, whose
    // permission bits stay as they were because 0600 applies only on creation.
    flags |= mode == FileWriteMode::createNew ? O_EXCL : O_TRUNC;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), flags, 0600);
    if (fd < 0)
        return IoResult::failure(osError(QStringLiteral("cannot create"), path, errno));
    // The error code is already held in err, so the close before the message cannot disturb it.
    // The unfinished file stays on disk for the caller to delete.
    if (const int err = writeFully(fd, bytes)) {
        ::close(fd);
        return IoResult::failure(osError(QStringLiteral("cannot write"), path, err));
    }
    if (::close(fd) != 0)
        return IoResult::failure(osError(QStringLiteral("cannot close"), path, errno));
    return IoResult::success();
}

FileRemoveResult removeFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::unlink(native.constData()) == 0)
        return {};
    // Saved before the message is built, since that may change errno.
    const int err = errno;
    return {err, osError(QStringLiteral("cannot delete"), path, err)};
}

} // namespace

bool FileRemoveResult::gone() const
{
    // A missing directory on the way means the file is not there either.
    return osError == 0 || osError == ENOENT || osError == ENOTDIR;
}

VaultFileOps &vaultFileOps()
{
    static PosixVaultFileOps real;
    return installedVaultFileOps().currentOr(real);
}

QCoro::Task<IoResult> PosixVaultFileOps::write(QString path, QByteArray bytes, FileWriteMode mode, bool createParents)
{
    auto job = [path, bytes, mode, createParents] { return writeFile(path, bytes, mode, createParents); };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<FileRemoveResult> PosixVaultFileOps::remove(QString path)
{
    auto job = [path] { return removeFile(path); };
    co_return co_await runInBackground(std::move(job));
}

} // namespace bw
