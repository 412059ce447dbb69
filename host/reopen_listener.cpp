#include "reopen_listener.h"

#include "app_entry.h"
#include "core/peer_credentials.h"
#include "host_log.h"
#include "platform/method_channel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace bw::host {

namespace {

// A peer that never reads is cut off after this long.
constexpr int kServeLimitMs = 2000;

QString osError(const QString &what, const QString &path)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QString ensurePrivateFolder(const QString &dir)
{
    const QByteArray native = QFile::encodeName(dir);
    struct stat st{};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT)
            return osError(QStringLiteral("cannot inspect"), dir);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return osError(QStringLiteral("cannot create"), dir);
        if (::lstat(native.constData(), &st) != 0)
            return osError(QStringLiteral("cannot inspect"), dir);
    }
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("refusing symlinked directory %1").arg(dir);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("not a directory: %1").arg(dir);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("directory %1 is owned by uid %2").arg(dir).arg(st.st_uid);
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return osError(QStringLiteral("cannot restrict"), dir);
    return {};
}

ReopenListener::ReopenListener(std::function<void()> onReopen, QObject *parent)
    : QObject(parent), m_onReopen(std::move(onReopen))
{
}

ReopenListener::~ReopenListener()
{
    if (m_server != nullptr)
        m_server->close();
}

bool ReopenListener::listen(const QString &runtimeDir)
{
    if (runtimeDir.isEmpty() || !QDir::isAbsolutePath(runtimeDir)) {
        hostLog(QStringLiteral("no runtime directory: reopen requests from other copies are not served"));
        return false;
    }
    const QString folder = QDir(runtimeDir).filePath(QLatin1String(host_names::kRuntimeDirName));
    if (const QString failure = ensurePrivateFolder(folder); !failure.isEmpty()) {
        hostLog(QStringLiteral("reopen listener not started: %1").arg(failure));
        return false;
    }
    const QString path = QDir(folder).filePath(host_names::instanceSocketName(QCoreApplication::applicationPid()));
    // A socket of a dead process that had our pid may be left behind.
    QLocalServer::removeServer(path);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        hostLog(QStringLiteral("reopen listener not started on %1: %2").arg(path, server->errorString()));
        delete server;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &ReopenListener::serveNext);
    return true;
}

QString ReopenListener::socketPath() const
{
    return m_server != nullptr ? m_server->fullServerName() : QString();
}

void ReopenListener::serveNext()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kServeLimitMs, socket, [socket] { socket->abort(); });
        const auto peer = peerCredentials(socket->socketDescriptor());
        if (!peer || peer->uid != qint64(::geteuid())) {
            hostLog(QStringLiteral("reopen request refused: peer uid %1 is not ours")
                        .arg(peer ? QString::number(peer->uid) : QStringLiteral("unknown")));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // One request line at most; anything longer is no link of ours.
        socket->setReadBufferSize(kAppLinkMaxLength + 64);
        auto answered = std::make_shared<bool>(false);
        auto once = [this, socket, answered] {
            if (std::exchange(*answered, true))
                return;
            answer(socket);
        };
        if (socket->canReadLine()) {
            once();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, socket, [socket, once] {
            if (socket->canReadLine())
                once();
        });
        QTimer::singleShot(kRequestLineMs, socket, once);
    }
}

void ReopenListener::answer(QLocalSocket *socket)
{
    if (socket->canReadLine()) {
        const QByteArray line = socket->readLine().trimmed();
        static const QByteArray kLinkRequest = QByteArrayLiteral("link ");
        if (line.startsWith(kLinkRequest) && m_onLink)
            m_onLink(QString::fromUtf8(line.mid(kLinkRequest.size())));
    }
    if (m_onReopen)
        m_onReopen();
    socket->write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    socket->disconnectFromServer();
}

} // namespace bw::host
