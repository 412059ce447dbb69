/*
 * Carries out the steps of a crash-safe file replacement with direct system calls. A caller can
 * put new content in one file with writeSynced, which succeeds only after an fsync, and then move
 * it over the final path with rename, which flushes the directory so that the name change lasts as
 * well. The calls block and keep no state between them; a failure comes back as a value with the
 * path and the system's text. sealedFileOps() returns the installed seam, or else one shared real
 * object.
 */
#include "storage/files/sealed_file_ops.h"

#include "platform/paths.h"
#include "platform/write_fully.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

IoResult failure(const QString &what, const QString &path, int err)
{
    return IoResult::failure(QStringLiteral("%1 %2: %3").arg(what, path, errnoText(err)));
}

} // namespace

SealedFileOps &sealedFileOps()
{
    static PosixSealedFileOps real;
    return installedSealedFileOps().currentOr(real);
}

bool PosixSealedFileOps::exists(const QString &path)
{
    struct stat st{};
    return ::lstat(native(path).constData(), &st) == 0;
}

Expected<QByteArray, QString> PosixSealedFileOps::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unexpected(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll returns what it got before an error, so the bytes prove nothing until error() has
    // been checked.
    if (file.error() != QFileDevice::NoError)
        return unexpected(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return bytes;
}

IoResult PosixSealedFileOps::writeSynced(const QString &path, const QByteArray &bytes)
{
    const QString dir = QFileInfo(path).absolutePath();
    if (IoResult made = ensurePrivateDir(dir); !made)
        return made;
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return failure(QStringLiteral("cannot create"), path, errno);
    IoResult result = IoResult::success();
    if (const int err = writeFully(fd, bytes))
        result = failure(QStringLiteral("cannot write"), path, err);
    else if (::fsync(fd) != 0)
        result = failure(QStringLiteral("cannot flush"), path, errno);
    // The first error is kept: close runs in any case, but its own failure counts only when write
    // and flush went well. Some file systems report a failed write only at close.
    if (::close(fd) != 0 && result)
        result = failure(QStringLiteral("cannot close"), path, errno);
    return result;
}

IoResult PosixSealedFileOps::rename(const QString &from, const QString &to)
{
    if (::rename(native(from).constData(), native(to).constData()) != 0)
        return failure(QStringLiteral("cannot rename %1 to").arg(from), to, errno);
    // From here on the new name is in place, so a failure reported below does not mean that the
    // old file is still there.
    const QString dir = QFileInfo(to).absolutePath();
    const int fd = ::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failure(QStringLiteral("cannot open directory"), dir, errno);
    const int rc = ::fsync(fd);
    // Saved now, because close can overwrite errno.
    const int err = errno;
    ::close(fd);
    // Some file systems cannot flush a directory; the rename itself stands.
    if (rc != 0 && err != EINVAL)
        return failure(QStringLiteral("cannot flush directory"), dir, err);
    return IoResult::success();
}

FileRemoveResult PosixSealedFileOps::remove(const QString &path)
{
    if (::unlink(native(path).constData()) == 0)
        return {};
    const int err = errno;
    return {err, QStringLiteral("cannot delete %1: %2").arg(path, errnoText(err))};
}

Expected<QStringList, QString> PosixSealedFileOps::listFiles(const QString &dir)
{
    QDir d(dir);
    if (!d.exists())
        return QStringList{};
    return d.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
}

} // namespace bw
