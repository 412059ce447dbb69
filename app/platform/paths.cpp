#include "platform/paths.h"

#include "platform/write_fully.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {

namespace {

QString underRoot(const QString &name, QStandardPaths::StandardLocation location)
{
    if (const QString root = Paths::testRoot().current(); !root.isEmpty())
        return QDir(root).filePath(name);
    return QStandardPaths::writableLocation(location);
}

QString osError(const QString &what, const QString &path, int err)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err)));
}

} // namespace

QString Paths::appSupportDir()
{
    return underRoot(QStringLiteral("support"), QStandardPaths::AppDataLocation);
}

QString Paths::tempDir()
{
    if (const QString root = testRoot().current(); !root.isEmpty())
        return QDir(root).filePath(QStringLiteral("tmp"));
    return QDir::tempPath();
}

QString Paths::downloadsDir()
{
    return underRoot(QStringLiteral("downloads"), QStandardPaths::DownloadLocation);
}

QString Paths::cacheDir()
{
    return underRoot(QStringLiteral("cache"), QStandardPaths::CacheLocation);
}

QString Paths::executableDir()
{
    return QCoreApplication::applicationDirPath();
}

IoResult checkPrivateDir(const QString &dir)
{
    const QByteArray native = QFile::encodeName(dir);
    struct stat st{};
    if (::lstat(native.constData(), &st) != 0)
        return IoResult::failure(osError(QStringLiteral("cannot inspect"), dir, errno));
    if (S_ISLNK(st.st_mode))
        return IoResult::failure(QStringLiteral("refusing symlinked directory %1").arg(dir));
    if (!S_ISDIR(st.st_mode))
        return IoResult::failure(QStringLiteral("not a directory: %1").arg(dir));
    if (st.st_uid != ::geteuid())
        return IoResult::failure(QStringLiteral("directory %1 is owned by uid %2").arg(dir).arg(st.st_uid));
    if ((st.st_mode & 077) != 0)
        return IoResult::failure(QStringLiteral("directory %1 is accessible to others").arg(dir));
    return IoResult::success();
}

IoResult ensurePrivateDir(const QString &dir)
{
    const QByteArray native = QFile::encodeName(dir);
    struct stat st{};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT)
            return IoResult::failure(osError(QStringLiteral("cannot inspect"), dir, errno));
        const QString parent = QFileInfo(dir).absolutePath();
        if (parent != dir && !QDir().mkpath(parent))
            return IoResult::failure(QStringLiteral("cannot create %1").arg(parent));
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return IoResult::failure(osError(QStringLiteral("cannot create"), dir, errno));
        if (::lstat(native.constData(), &st) != 0)
            return IoResult::failure(osError(QStringLiteral("cannot inspect"), dir, errno));
    }
    if (S_ISLNK(st.st_mode))
        return IoResult::failure(QStringLiteral("refusing symlinked directory %1").arg(dir));
    if (!S_ISDIR(st.st_mode))
        return IoResult::failure(QStringLiteral("not a directory: %1").arg(dir));
    if (st.st_uid != ::geteuid())
        return IoResult::failure(QStringLiteral("directory %1 is owned by uid %2").arg(dir).arg(st.st_uid));
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return IoResult::failure(osError(QStringLiteral("cannot restrict"), dir, errno));
    return IoResult::success();
}

namespace {

IoResult writeAll(int fd, const QByteArray &data, const QString &path)
{
    if (const int err = writeFully(fd, data))
        return IoResult::failure(osError(QStringLiteral("cannot write"), path, err));
    return IoResult::success();
}

} // namespace

IoResult writeNewPrivateFile(const QString &path, const QByteArray &data)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return IoResult::failure(osError(QStringLiteral("cannot create"), path, errno));
    IoResult result = writeAll(fd, data, path);
    if (result && ::fsync(fd) != 0)
        result = IoResult::failure(osError(QStringLiteral("cannot flush"), path, errno));
    ::close(fd);
    if (!result)
        ::unlink(native.constData());
    return result;
}

IoResult atomicReplace(const QString &path, const QByteArray &data, bool privateFile)
{
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    if (!QDir().mkpath(dir))
        return IoResult::failure(QStringLiteral("cannot create %1").arg(dir));

    QByteArray tmpTemplate = QFile::encodeName(QDir(dir).filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    const int fd = ::mkostemp(tmpTemplate.data(), O_CLOEXEC);
    if (fd < 0)
        return IoResult::failure(osError(QStringLiteral("cannot create temp file for"), path, errno));
    const QString tmpPath = QFile::decodeName(tmpTemplate);
    auto fail = [&](IoResult r) {
        ::close(fd);
        ::unlink(tmpTemplate.constData());
        return r;
    };
    if (::fchmod(fd, privateFile ? 0600 : 0644) != 0)
        return fail(IoResult::failure(osError(QStringLiteral("cannot set mode of"), tmpPath, errno)));
    if (IoResult r = writeAll(fd, data, tmpPath); !r)
        return fail(r);
    if (::fsync(fd) != 0)
        return fail(IoResult::failure(osError(QStringLiteral("cannot flush"), tmpPath, errno)));
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_size != data.size())
        return fail(IoResult::failure(QStringLiteral("short write to %1").arg(tmpPath)));
    ::close(fd);
    if (::rename(tmpTemplate.constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        ::unlink(tmpTemplate.constData());
        return IoResult::failure(osError(QStringLiteral("cannot replace"), path, err));
    }
    // The rename is durable only once the directory entry is on disk.
    const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return IoResult::success();
}

} // namespace bw
