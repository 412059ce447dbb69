/*
 * Resolves the directories the app uses, and prepares, checks and writes directories and files
 * with fixed permissions. The path getters, except the one for the executable, read testRoot on
 * each call, so a changed root takes effect at once. The file functions report failure through an
 * IoResult whose message names the path concerned. ensurePrivateDir does the groundwork for
 * ensurePrivateFile and for private files in atomicReplace, while writeNewPrivateFile needs its
 * directory to exist already.
 */
#include "platform/paths.h"

#include "platform/install_roots.h"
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

// With a test root of /tmp/t, the name support gives /tmp/t/support and location is ignored;
// without a root, name is ignored. Neither branch creates the directory.
QString underRoot(const QString &name, QStandardPaths::StandardLocation location)
{
    if (const QString root = Paths::testRoot().current(); !root.isEmpty())
        return QDir(root).filePath(name);
    return QStandardPaths::writableLocation(location);
}

QString osError(const QString &what, const QString &path, int err)
{
    // The three-argument arg substitutes in one pass, so a path that itself contains %3 stays as
    // it is.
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
    // Independent of testRoot. Qt needs the application object to exist before it can answer.
    return QCoreApplication::applicationDirPath();
}

namespace {

InstallRoots roots()
{
    if (const QString root = Paths::testRoot().current(); !root.isEmpty())
        return installRootsUnder(root);
    return installRootsFromEnvironment();
}

} // namespace

QString Paths::applicationsDir()
{
    return roots().applicationsDir;
}

QString Paths::userApplicationsDir()
{
    return roots().userApplicationsDir;
}

QString Paths::volumesDir()
{
    return roots().volumesDir;
}

IoResult checkPrivateDir(const QString &dir)
{
    const QByteArray native = QFile::encodeName(dir);
    struct stat st{};
    // lstat describes the entry itself; stat would follow a link, and the symlink test below could
    // never match.
    if (::lstat(native.constData(), &st) != 0)
        return IoResult::failure(osError(QStringLiteral("cannot inspect"), dir, errno));
    if (S_ISLNK(st.st_mode))
        return IoResult::failure(QStringLiteral("refusing symlinked directory %1").arg(dir));
    if (!S_ISDIR(st.st_mode))
        return IoResult::failure(QStringLiteral("not a directory: %1").arg(dir));
    if (st.st_uid != ::geteuid())
        return IoResult::failure(QStringLiteral("directory %1 is owned by uid %2").arg(dir).arg(st.st_uid));
    // One group or other bit is enough to fail: 0750 leaves 050 and is refused, while 0700 and
    // 0500 both pass.
    if ((st.st_mode & 077) != 0)
        return IoResult::failure(QStringLiteral("directory %1 is accessible to others").arg(dir));
    return IoResult::success();
}

namespace {

// Makes the missing directories from the first existing ancestor down to dir,
// each 0700, so a umask of 022 cannot widen them.
IoResult makeMissingDirs(const QString &dir)
{
    // Parents must be made before their children, hence prepend: with /a present and /a/b/c
    // wanted, the walk meets /a/b/c, then /a/b, and the list ends as /a/b, /a/b/c.
    QStringList missing;
    QString at = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    for (;;) {
        struct stat st{};
        if (::lstat(QFile::encodeName(at).constData(), &st) == 0)
            break;
        // Only ENOENT proves the entry is missing; after another error, such as denied access,
        // climbing further would be a guess.
        if (errno != ENOENT)
            return IoResult::failure(osError(QStringLiteral("cannot inspect"), at, errno));
        missing.prepend(at);
        const QString parent = QFileInfo(at).absolutePath();
        // The file system root is its own parent, so the walk ends here at the latest.
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString &d : missing) {
        const QByteArray native = QFile::encodeName(d);
        if (::mkdir(native.constData(), 0700) != 0) {
            if (errno != EEXIST)
                return IoResult::failure(osError(QStringLiteral("cannot create"), d, errno));
            continue; // made by someone else meanwhile: checked like any existing one
        }
        // mkdir's mode is reduced by the umask; chmod is not, so the result is exactly 0700.
        if (::chmod(native.constData(), 0700) != 0)
            return IoResult::failure(osError(QStringLiteral("cannot restrict"), d, errno));
    }
    return IoResult::success();
}

} // namespace

IoResult ensurePrivateDir(const QString &dir)
{
    const QByteArray native = QFile::encodeName(dir);
    struct stat st{};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT)
            return IoResult::failure(osError(QStringLiteral("cannot inspect"), dir, errno));
        if (IoResult made = makeMissingDirs(dir); !made)
            return made;
        // The first lstat failed and left nothing usable in st. Reading again puts a new directory
        // through the same checks as an old one.
        if (::lstat(native.constData(), &st) != 0)
            return IoResult::failure(osError(QStringLiteral("cannot inspect"), dir, errno));
    }
    if (S_ISLNK(st.st_mode))
        return IoResult::failure(QStringLiteral("refusing symlinked directory %1").arg(dir));
    if (!S_ISDIR(st.st_mode))
        return IoResult::failure(QStringLiteral("not a directory: %1").arg(dir));
    // Tested before chmod, because a process running as root could change another user's directory
    // without an error.
    if (st.st_uid != ::geteuid())
        return IoResult::failure(QStringLiteral("directory %1 is owned by uid %2").arg(dir).arg(st.st_uid));
    // Works in both directions: 0755 loses bits and 0500 gains one, both ending as 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return IoResult::failure(osError(QStringLiteral("cannot restrict"), dir, errno));
    return IoResult::success();
}

namespace {

IoResult writeAll(int fd, const QByteArray &data, const QString &path)
{
    // A non-zero result is taken as an errno value; path only serves the message.
    if (const int err = writeFully(fd, data))
        return IoResult::failure(osError(QStringLiteral("cannot write"), path, err));
    return IoResult::success();
}

} // namespace

IoResult ensurePrivateFile(const QString &path, bool createMissing)
{
    // Happens even when createMissing is false and the file is absent, so the directory is ready
    // for whoever creates the file later.
    if (IoResult dir = ensurePrivateDir(QFileInfo(path).absolutePath()); !dir)
        return dir;
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes open fail on a symlink. O_NONBLOCK keeps a FIFO without a writer from
    // blocking the open, so the regular file test below can reject it.
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (createMissing ? O_CREAT : 0);
    const int fd = ::open(native.constData(), flags, 0600);
    if (fd < 0) {
        if (!createMissing && errno == ENOENT)
            return IoResult::success();
        return IoResult::failure(osError(QStringLiteral("cannot open"), path, errno));
    }
    struct stat st{};
    // Checks and fchmod go through fd, so they concern the file that was opened even if path is
    // renamed meanwhile.
    IoResult result = IoResult::success();
    if (::fstat(fd, &st) != 0)
        result = IoResult::failure(osError(QStringLiteral("cannot inspect"), path, errno));
    else if (!S_ISREG(st.st_mode))
        result = IoResult::failure(QStringLiteral("not a regular file: %1").arg(path));
    else if (st.st_uid != ::geteuid())
        result = IoResult::failure(QStringLiteral("file %1 is owned by uid %2").arg(path).arg(st.st_uid));
    else if ((st.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0)
        result = IoResult::failure(osError(QStringLiteral("cannot restrict"), path, errno));
    ::close(fd);
    return result;
}

IoResult writeNewPrivateFile(const QString &path, const QByteArray &data, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    // Opened with the owner's bits only, then fchmod sets the full mode: 0644 starts as 0600.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0700);
    if (fd < 0)
        return IoResult::failure(osError(QStringLiteral("cannot create"), path, errno));
    IoResult result = ::fchmod(fd, mode) == 0 ? IoResult::success()
                                              : IoResult::failure(osError(QStringLiteral("cannot set the mode of"), path, errno));
    if (result)
        result = writeAll(fd, data, path);
    if (result && ::fsync(fd) != 0)
        result = IoResult::failure(osError(QStringLiteral("cannot flush"), path, errno));
    ::close(fd);
    // Removes the partial file, which would make a retry fail on O_EXCL. A failed open returned
    // earlier, so a file that already existed is not deleted.
    if (!result)
        ::unlink(native.constData());
    return result;
}

IoResult atomicReplace(const QString &path, const QByteArray &data, bool privateFile)
{
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    // A private file's existing directory goes to mkpath, which succeeds without changing its
    // mode.
    if (privateFile && !QFileInfo::exists(dir)) {
        if (IoResult made = ensurePrivateDir(dir); !made)
            return made;
    } else if (!QDir().mkpath(dir)) {
        return IoResult::failure(QStringLiteral("cannot create %1").arg(dir));
    }

    // Placed in the target's directory because rename cannot cross file systems. For a.json the
    // template is .a.json.XXXXXX, and mkostemp writes the real name into this buffer.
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
    // Last check before the rename, so content of the wrong length never takes the old file's
    // place.
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_size != data.size())
        return fail(IoResult::failure(QStringLiteral("short write to %1").arg(tmpPath)));
    ::close(fd);
    if (::rename(tmpTemplate.constData(), QFile::encodeName(path).constData()) != 0) {
        // Saved first, since unlink may overwrite errno.
        const int err = errno;
        ::unlink(tmpTemplate.constData());
        return IoResult::failure(osError(QStringLiteral("cannot replace"), path, err));
    }
    // The rename is durable only once the directory entry is on disk.
    const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new content is already in place, so a failure from here on is not reported.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return IoResult::success();
}

} // namespace bw
