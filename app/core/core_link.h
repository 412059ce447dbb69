#pragma once

#include "platform/one_shot.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace bw {

class CoreLineReader;

// Names one accepted connection. Every accept makes a new one and none is
// reused, so anything carrying an older token (a line, a reply, a disconnect)
// is recognised as stale.
struct CoreConnectionToken
{
    quint64 serial = 0;
    bool operator==(const CoreConnectionToken &) const = default;
};

// The application's end of the core link: it listens on a Unix-domain socket
// and keeps at most one accepted connection, the one the core opened.
//
// The socket carries hand-off and vault keys, so only our core may use it: the
// file is made 0600 (its directory is private, see coreSocketPath), and a
// connection is accepted only from the process the launcher names through
// setExpectedPeerPid, or, while none is named, from a process of our own user
// or root, as the kernel reports the peer. Anyone else is logged and closed.
//
// A core that sends a line longer than CoreLineReader::kMaxLineBytes is
// broken: its connection is closed at once, with a log line, and its close is
// told like any other.
class CoreLink final : public QObject
{
    Q_OBJECT

public:
    // Each line as its UTF-8 bytes, already checked as UTF-8.
    using LineHandler = std::function<void(const QByteArray &line, CoreConnectionToken token)>;
    using DoneHandler = std::function<void(CoreConnectionToken token)>;
    using Hook = std::function<bool()>;

    explicit CoreLink(QString socketPath, QObject *parent = nullptr);
    ~CoreLink() override;

    // Binds the socket (up to 3 attempts, 200 ms apart) and starts accepting.
    // True once listening; false after the third failed attempt.
    QCoro::Task<bool> startLink();
    // True once listening, false when ms passed first.
    QCoro::Task<bool> waitListening(qint64 ms);
    bool isListening() const { return m_listening.isSettled(); }
    QString socketPath() const { return m_socketPath; }

    // The token of the active connection, or nothing before the first accept
    // and after resetConnection. A connection the peer closed stays active
    // (the crash event tells the application) until it is reset.
    std::optional<CoreConnectionToken> connectionToken() const { return m_token; }
    bool isActiveConnection(CoreConnectionToken token) const { return m_token && *m_token == token; }
    // Whether a core has connected since the last reset; one whose
    // connection has closed still counts.
    bool isConnected() const { return m_connected.isSettled(); }
    // Whether a core is linked: the active connection is still open.
    bool hasOpenConnection() const;
    // The active connection's token once there is one; nothing when ms passed
    // first (ms < 0: no limit).
    QCoro::Task<std::optional<CoreConnectionToken>> waitConnected(qint64 ms);

    // Forgets the active connection and closes it; the next accept starts a
    // new one. Does nothing while none was accepted. The closed connection's
    // done handler runs before this returns.
    void resetConnection();

    // Writes bytes to the connection of token; false when that connection is
    // no longer the active one or is closed.
    bool write(CoreConnectionToken token, const QByteArray &bytes);

    // Who may connect: the launched core's process id, or nothing while no
    // launch is known (our user or root may connect then).
    void setExpectedPeerPid(std::optional<qint64> pid) { m_expectedPeerPid = pid; }
    std::optional<qint64> expectedPeerPid() const { return m_expectedPeerPid; }

    // Consulted when a connection arrives; unset counts as false.
    void setStaleGenerationHook(Hook hook) { m_staleGenerationHook = std::move(hook); }
    void setOnPipeHook(Hook hook) { m_onPipeHook = std::move(hook); }

    void setLineHandler(LineHandler handler) { m_onLine = std::move(handler); }
    void setDoneHandler(DoneHandler handler) { m_onDone = std::move(handler); }

private:
    struct Connection;

    bool bindCoreSocket();
    void acceptPending();
    void acceptCoreConnection(QLocalSocket *socket);
    bool peerAllowed(QLocalSocket *socket);
    void readFrom(quint64 serial);
    void finishConnection(quint64 serial, bool deliverRest);
    // A line past the reader's cap: the connection goes as a broken core's.
    void dropOverlongLine(quint64 serial, qsizetype bytes);

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
    OneShot<bool> m_listening;
    OneShot<CoreConnectionToken> m_connected;
    std::optional<CoreConnectionToken> m_token;
    quint64 m_lastSerial = 0;
    std::map<quint64, std::unique_ptr<Connection>> m_connections;
    std::optional<qint64> m_expectedPeerPid;
    Hook m_staleGenerationHook;
    Hook m_onPipeHook;
    LineHandler m_onLine;
    DoneHandler m_onDone;
};

} // namespace bw
