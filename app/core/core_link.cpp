/*
 * Listens on the socket path, admits one peer at a time and hands its checked lines and its close
 * to the two handlers. startLink binds and settles m_listening; each arriving socket then passes
 * the peer check and the hooks before it becomes the active token and settles m_connected. Its
 * bytes go through readFrom into the connection's own line reader, and a close by the peer, a
 * reset or an overlong line ends in finishConnection. Callbacks carry a serial and look the record
 * up again, because a handler may reset the link in the middle of a read.
 */
#include "core/core_link.h"

#include "core/core_line_reader.h"
#include "core/delete_if_exists.h"
#include "core/peer_credentials.h"
#include "platform/retry_with_jitter.h"
#include "models/records/app_log.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <sys/stat.h>
#include <unistd.h>

#include <exception>

namespace bw {

namespace {

QString yesNo(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

struct CoreLink::Connection
{
    quint64 serial = 0;
    QPointer<QLocalSocket> socket;
    // Shared so that a handler resetting the link mid-chunk cannot free the
    // reader that is calling it.
    std::shared_ptr<CoreLineReader> reader;
    bool finished = false;
};

CoreLink::CoreLink(QString socketPath, QObject *parent) : QObject(parent), m_socketPath(std::move(socketPath)) {}

CoreLink::~CoreLink()
{
    for (auto &[serial, c] : m_connections)
        if (c->socket) {
            // abort() can emit disconnected at once; cut off first, it cannot run finishConnection
            // and the done handler on a link that is being destroyed.
            QObject::disconnect(c->socket, nullptr, this, nullptr);
            c->socket->abort();
        }
    if (m_server)
        m_server->close();
}

QCoro::Task<bool> CoreLink::startLink()
{
    if (m_listening.isSettled())
        co_return true;
    QPointer<CoreLink> self(this);
    // The link may be destroyed while a retry is waiting; self is null then, so the attempt
    // reports false instead of touching it.
    std::function<QCoro::Task<bool>()> attempt = [self]() -> QCoro::Task<bool> {
        co_return self && self->bindCoreSocket();
    };
    std::function<bool(const bool &)> retryIf = [](const bool &bound) { return !bound; };
    bool bound = false;
    try {
        bound = co_await retryWithJitter(std::move(attempt), std::move(retryIf));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[core-ipc] cannot listen on the core socket: ") + QString::fromUtf8(e.what()),
               LogLevel::error);
    }
    if (bound && self)
        self->m_listening.complete(true);
    co_return bound && self;
}

QCoro::Task<bool> CoreLink::waitListening(qint64 ms)
{
    auto signal = m_listening;
    co_return (co_await signal.wait(ms)).has_value();
}

QCoro::Task<std::optional<CoreConnectionToken>> CoreLink::waitConnected(qint64 ms)
{
    // resetConnection puts a new OneShot into m_connected; a wait already begun stays with the
    // copy taken here and does not follow the new one.
    auto signal = m_connected;
    co_return co_await signal.wait(ms);
}

bool CoreLink::bindCoreSocket()
{
    if (m_socketPath.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(m_socketPath);
    // A socket left by an earlier run of this app would block the bind.
    if (!deleteIfExists(m_socketPath))
        return false;
    auto *server = new QLocalServer(this);
    if (!server->listen(m_socketPath)) {
        appLog(QStringLiteral("[core-ipc] bind attempt failed: ") + server->errorString(), LogLevel::warning);
        delete server;
        return false;
    }
    // The directory already keeps others out; the mode says so on the file too.
    if (::chmod(native.constData(), 0600) != 0) {
        // Without the 0600 mode the attempt counts as failed. m_server is set after both steps, so
        // acceptPending takes no connection before that.
        server->close();
        delete server;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &CoreLink::acceptPending);
    return true;
}

void CoreLink::acceptPending()
{
    while (m_server && m_server->hasPendingConnections())
        if (QLocalSocket *socket = m_server->nextPendingConnection())
            acceptCoreConnection(socket);
}

bool CoreLink::peerAllowed(QLocalSocket *socket)
{
    const auto cred = peerCredentials(socket->socketDescriptor());
    bool allowed = false;
    if (cred) {
        // A named pid decides alone: with 4200 expected, a process 4201 of the same user is
        // refused. Without one the user decides, and unreadable credentials leave allowed false in
        // both cases.
        if (m_expectedPeerPid)
            allowed = cred->pid == *m_expectedPeerPid;
        else
            allowed = cred->uid == qint64(::geteuid()) || cred->uid == 0;
    }
    if (!allowed) {
        const QString expected = m_expectedPeerPid ? QString::number(*m_expectedPeerPid) : QStringLiteral("none");
        const QString who = cred ? QStringLiteral("pid=%1, uid=%2").arg(cred->pid).arg(cred->uid)
                                 : QStringLiteral("credentials unavailable");
        appLog(QStringLiteral("[core-ipc] refusing socket peer (%1, expected pid=%2)").arg(who, expected),
               LogLevel::warning);
    }
    return allowed;
}

void CoreLink::acceptCoreConnection(QLocalSocket *socket)
{
    auto refuse = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    if (!peerAllowed(socket)) {
        refuse();
        return;
    }
    const bool staleGen = m_staleGenerationHook && m_staleGenerationHook();
    // Stays true after the peer has closed, until resetConnection runs, so a core that connects
    // again before the reset is refused here.
    const bool alreadyConnected = m_connected.isSettled();
    const bool onPipe = m_onPipeHook && m_onPipeHook();
    if (staleGen || alreadyConnected || onPipe) {
        appLog(QStringLiteral("[core-start] rejecting stale/late socket accept (staleGen=%1, alreadyConnected=%2, "
                              "onPipe=%3)")
                   .arg(yesNo(staleGen), yesNo(alreadyConnected), yesNo(onPipe)),
               LogLevel::warning);
        refuse();
        return;
    }
    resetConnection();

    const quint64 serial = ++m_lastSerial;
    auto c = std::make_unique<Connection>();
    c->serial = serial;
    c->socket = socket;
    const CoreConnectionToken token{serial};
    c->reader = std::make_shared<CoreLineReader>(
        CoreLineReader::Utf8Lines{},
        [this, token](const QByteArray &line) {
            if (m_onLine)
                m_onLine(line, token);
        },
        [](const QString &error) {
            appLog(QStringLiteral("[core-ipc] socket inbound stream error: ") + error, LogLevel::warning);
        });
    c->reader->setLineCap(CoreLineReader::kMaxLineBytes,
                          [this, serial](qsizetype bytes) { dropOverlongLine(serial, bytes); });
    // Record, token and m_connected are in place before the first read, so a line handler called
    // from readFrom below can already write back with its token.
    m_connections[serial] = std::move(c);
    m_token = token;
    m_connected.complete(token);

    connect(socket, &QLocalSocket::readyRead, this, [this, serial] { readFrom(serial); });
    connect(socket, &QLocalSocket::disconnected, this, [this, serial] { finishConnection(serial, true); });
    // Bytes or a close that came before the signals were connected would raise none now, so both
    // are checked by hand. A second finish of the same serial does nothing.
    if (socket->bytesAvailable() > 0)
        readFrom(serial);
    if (socket->state() != QLocalSocket::ConnectedState)
        finishConnection(serial, true);
}

void CoreLink::readFrom(quint64 serial)
{
    auto it = m_connections.find(serial);
    if (it == m_connections.end() || it->second->finished || !it->second->socket)
        return;
    const QByteArray bytes = it->second->socket->readAll();
    // feed may run a line handler that erases this record; the local pointer keeps the reader
    // alive, and the iterator is not used afterwards.
    const std::shared_ptr<CoreLineReader> reader = it->second->reader;
    reader->feed(bytes);
}

void CoreLink::dropOverlongLine(quint64 serial, qsizetype bytes)
{
    auto it = m_connections.find(serial);
    // When the cap is passed while finishConnection feeds the last bytes, finished is already set:
    // that close goes on and tells the done handler itself.
    if (it == m_connections.end() || it->second->finished)
        return;
    appLog(QStringLiteral("[core-ipc] the core sent %1 bytes without a line end, past the %2 MiB a line may have — "
                          "dropping its link, as a broken core's")
               .arg(bytes)
               .arg(CoreLineReader::kMaxLineBytes / (1024 * 1024)),
           LogLevel::warning);
    if (QLocalSocket *socket = it->second->socket) {
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
    }
    // The close is told as any other: the active connection's is the crash
    // event the recovery acts on.
    finishConnection(serial, false);
}

void CoreLink::finishConnection(quint64 serial, bool deliverRest)
{
    auto it = m_connections.find(serial);
    if (it == m_connections.end() || it->second->finished)
        return;
    it->second->finished = true;
    const QPointer<QLocalSocket> socket = it->second->socket;
    if (socket) {
        QObject::disconnect(socket, nullptr, this, nullptr);
        // When the peer closed, its last bytes and an unterminated last line still reach the line
        // handler before the done handler runs; after an abort they are dropped.
        if (deliverRest) {
            const QByteArray rest = socket->readAll();
            const std::shared_ptr<CoreLineReader> reader = it->second->reader;
            reader->feed(rest);
            reader->finish();
        }
        // The call may come from one of this socket's own signals, so the deletion waits for the
        // event loop.
        socket->deleteLater();
    }
    const CoreConnectionToken token{serial};
    // The active connection's record stays until it is reset, so that writes
    // to it fail instead of finding nothing. (A line handler above may have
    // reset the link and dropped the record already.)
    if (!isActiveConnection(token))
        m_connections.erase(serial);
    if (m_onDone)
        m_onDone(token);
}

bool CoreLink::hasOpenConnection() const
{
    if (!m_token)
        return false;
    const auto it = m_connections.find(m_token->serial);
    return it != m_connections.end() && !it->second->finished && it->second->socket;
}

void CoreLink::resetConnection()
{
    if (!m_connected.isSettled())
        return;
    m_connected = OneShot<CoreConnectionToken>();
    // m_token is cleared before the close, so finishConnection sees an inactive connection and
    // erases its record, and the done handler finds no active token.
    const std::optional<CoreConnectionToken> old = std::exchange(m_token, std::nullopt);
    if (!old)
        return;
    auto it = m_connections.find(old->serial);
    if (it == m_connections.end())
        return;
    // This close was told to the done handler when it happened; just the kept record is left to
    // drop.
    if (it->second->finished) {
        m_connections.erase(it);
        return;
    }
    if (QLocalSocket *socket = it->second->socket) {
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
    }
    finishConnection(old->serial, false);
}

bool CoreLink::write(CoreConnectionToken token, const QByteArray &bytes)
{
    if (!isActiveConnection(token))
        return false;
    auto it = m_connections.find(token.serial);
    if (it == m_connections.end() || it->second->finished || !it->second->socket)
        return false;
    QLocalSocket *socket = it->second->socket;
    // True means the socket took all the bytes, not that the core has read them.
    if (socket->state() != QLocalSocket::ConnectedState || socket->write(bytes) != bytes.size())
        return false;
    socket->flush();
    return true;
}

} // namespace bw
