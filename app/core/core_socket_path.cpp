/*
 * Picks the path the core link listens on and cleans up behind it. The first call of
 * coreSocketPath builds the path through makeCoreSocketPath, keeps it for the process and
 * registers removeCoreSocket to run when the application object goes. Creation and removal share
 * no state but the path itself, so removal tells a temporary directory by its name prefix.
 */
#include "core/core_socket_path.h"

#include "models/records/app_log.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace bw {

namespace {

// Must differ from the runtime directory's name: "brindlewave" has no hyphen, so removeCoreSocket
// never takes that shared directory for a temporary one.
const QLatin1String kTempDirPrefix("brindlewave-");

Expected<QString, QString> makeTempPrivateDir(const QString &tempDir)
{
    // QDir reads an empty path as the current directory, so without this check the directory would
    // be made there.
    if (tempDir.isEmpty())
        return unexpected(QStringLiteral("no temporary directory"));
    // mkdtemp writes the chosen name over the six X in place, hence a writable buffer that is
    // decoded again afterwards.
    QByteArray pattern = QFile::encodeName(QDir(tempDir).filePath(kTempDirPrefix + QLatin1String("XXXXXX")));
    // mkdtemp creates the directory 0700 and never reuses an existing entry.
    if (::mkdtemp(pattern.data()) == nullptr)
        return unexpected(QStringLiteral("cannot create a private directory under %1: %2")
                              .arg(tempDir, QString::fromLocal8Bit(std::strerror(errno))));
    const QString dir = QFile::decodeName(pattern);
    if (IoResult r = checkPrivateDir(dir); !r)
        return unexpected(r.error);
    return dir;
}

} // namespace

Expected<QString, QString> makeCoreSocketPath(const QString &runtimeDir, const QString &tempDir)
{
    QString dir;
    if (!runtimeDir.isEmpty()) {
        const QString candidate = QDir(runtimeDir).filePath(QStringLiteral("brindlewave"));
        // A failure here is not final: dir stays empty and the temporary directory is tried next.
        if (IoResult r = ensurePrivateDir(candidate); r)
            dir = candidate;
        else
            appLog(QStringLiteral("[core-ipc] runtime directory unusable for the socket: ") + r.error,
                   LogLevel::warning);
    }
    if (dir.isEmpty()) {
        auto made = makeTempPrivateDir(tempDir);
        if (!made)
            return unexpected(made.error());
        dir = made.value();
    }
    // The upper bound is excluded and the number is not padded, so a draw of 7 gives
    // "VornellSocket_7.sock".
    const quint32 n = QRandomGenerator::system()->bounded(10000u);
    return QDir(dir).filePath(QStringLiteral("VornellSocket_%1.sock").arg(n));
}

void removeCoreSocket(const QString &path)
{
    if (path.isEmpty())
        return;
    const QByteArray file = QFile::encodeName(path);
    // lstat looks at the entry itself, so a symbolic link to a socket is not a socket here and
    // stays.
    struct stat st{};
    if (::lstat(file.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(file.constData());
    // Without a runtime directory every launch makes a directory of its own;
    // left behind, they pile up in the temporary directory, one per run.
    const QFileInfo dir(QFileInfo(path).absolutePath());
    // rmdir takes only an empty directory, so the socket has to be unlinked first; with anything
    // else inside, the directory stays.
    if (dir.fileName().startsWith(kTempDirPrefix))
        ::rmdir(QFile::encodeName(dir.absoluteFilePath()).constData());
}

QString coreSocketPath()
{
    // A failure is kept too: later calls return the same empty text without another try.
    static const QString path = [] {
        auto made = makeCoreSocketPath(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
        if (made) {
            qAddPostRoutine([] { removeCoreSocket(coreSocketPath()); });
            return made.value();
        }
        appLog(QStringLiteral("[core-ipc] no private directory for the core socket: ") + made.error(),
               LogLevel::error);
        return QString();
    }();
    return path;
}

} // namespace bw
