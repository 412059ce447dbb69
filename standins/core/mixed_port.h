#pragma once

#include "platform/json.h"

#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <map>

class QTcpServer;
class QTcpSocket;

namespace bw::standin {

// The core's mixed port on 127.0.0.1: one listener that speaks HTTP CONNECT,
// plain HTTP proxying and SOCKS5 CONNECT and forwards each connection
// directly. Destinations are limited to loopback addresses unless remote ones
// are allowed, so a stand-in run stays on this machine. Names are resolved
// only by the run's host rules (the names it maps to loopback, as a real core
// resolves real names); any other name is refused. Every forwarded
// connection is tracked and its bytes counted.
class MixedPort final : public QObject
{
    Q_OBJECT

public:
    explicit MixedPort(QObject *parent = nullptr);
    ~MixedPort() override;

    // Binds 127.0.0.1:port; false (and the reason) when it cannot.
    bool start(int port, QString *error = nullptr);
    void stop();
    bool isListening() const;
    int port() const;

    void setAllowRemote(bool allow) { m_allowRemote = allow; }

    // One name a run maps to an address: an exact name, or "*.domain" for
    // every name below the domain.
    struct HostRule
    {
        QString pattern;
        QHostAddress address;
    };
    // "pattern=address" entries separated by commas or blanks; an entry
    // whose address is not a loopback literal is skipped.
    static QList<HostRule> parseHostRules(const QString &text);
    void setHostRules(QList<HostRule> rules) { m_hostRules = std::move(rules); }
    // The address a destination is dialled at: the mapped one for a mapped
    // name, else the destination itself.
    QString resolve(const QString &host) const;

    // {"downloadTotal", "uploadTotal", "connections": [...]} as the app reads them.
    Json connectionsSnapshot() const;
    // Bytes since the previous call (rate) and in total since the last reset.
    Json takeTrafficDelta();
    Json totalTraffic() const;
    void resetTraffic();
    // Closes every forwarded connection; the listener stays.
    void closeAllConnections();
    // Closes the listed connection of that id; false when none is listed.
    bool closeConnection(const QString &id);

    // The destination a test URL or a proxy request names is allowed.
    static bool isLoopbackHost(const QString &host);

signals:
    // A forwarded connection opened (its tracker record) or a line worth logging.
    void connectionOpened(const bw::Json &tracker);
    void logLine(const QString &level, const QString &text);

private:
    struct Tunnel
    {
        QString id;
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
        QByteArray inbound;
        QByteArray pendingToUpstream;
        enum class Stage { detect, socksGreeting, socksRequest, httpHead, relaying } stage = Stage::detect;
        QString kind;
        QString host;
        // What host resolved to, when it is a name.
        QString resolved;
        quint16 destinationPort = 0;
        qint64 upload = 0;
        qint64 download = 0;
        QDateTime start;
        bool tracked = false;
    };

    void onNewConnection();
    void onClientData(const QString &id);
    void handleSocks(Tunnel &t);
    void handleHttpHead(Tunnel &t);
    void openUpstream(Tunnel &t, const QString &host, quint16 port, QByteArray firstBytes);
    void reject(Tunnel &t, const QByteArray &reply);
    void closeTunnel(const QString &id);
    Json trackerOf(const Tunnel &t) const;

    QTcpServer *m_server = nullptr;
    std::map<QString, Tunnel> m_tunnels;
    bool m_allowRemote = false;
    QList<HostRule> m_hostRules;
    qint64 m_upTotal = 0;
    qint64 m_downTotal = 0;
    qint64 m_upMark = 0;
    qint64 m_downMark = 0;
};

} // namespace bw::standin
