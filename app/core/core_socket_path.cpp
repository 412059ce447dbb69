#include "core/core_socket_path.h"

#include "models/records/app_log.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace bw {

namespace {

Expected<QString, QString> makeTempPrivateDir(const QString &tempDir)
{
    if (tempDir.isEmpty())
        return unexpected(QStringLiteral("no temporary directory"));
    QByteArray pattern = QFile::encodeName(QDir(tempDir).filePath(QStringLiteral("brindlewave-XXXXXX")));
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
    const quint32 n = QRandomGenerator::system()->bounded(10000u);
    return QDir(dir).filePath(QStringLiteral("VornellSocket_%1.sock").arg(n));
}

QString coreSocketPath()
{
    static const QString path = [] {
        auto made = makeCoreSocketPath(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
        if (made)
            return made.value();
        appLog(QStringLiteral("[core-ipc] no private directory for the core socket: ") + made.error(),
               LogLevel::error);
        return QString();
    }();
    return path;
}

} // namespace bw
