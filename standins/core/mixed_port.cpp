#include "mixed_port.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

namespace bw::standin {

namespace {

constexpr qsizetype kMaxHeadBytes = 64 * 1024;

// host:port with an optional [v6] form; port 0 when absent or bad.
std::pair<QString, quint16> splitHostPort(const QString &authority, quint16 defaultPort)
{
    QString host = authority;
    quint16 port = defaultPort;
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        host = authority.mid(1, close - 1);
        if (close >= 0 && authority.mid(close + 1).startsWith(QLatin1Char(':')))
            port = quint16(authority.mid(close + 2).toUInt());
    } else if (const qsizetype colon = authority.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        host = authority.left(colon);
        port = quint16(authority.mid(colon + 1).toUInt());
    }
    return {host, port};
}

} // namespace

MixedPort::MixedPort(QObject *parent) : QObject(parent) {}

MixedPort::~MixedPort()
{
    stop();
}

bool MixedPort::isLoopbackHost(const QString &host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

QList<MixedPort::HostRule> MixedPort::parseHostRules(const QString &text)
{
    QList<HostRule> rules;
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString &entry : text.split(separators, Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        QHostAddress address;
        if (!address.setAddress(entry.mid(eq + 1)) || !address.isLoopback())
            continue;
        rules.append({entry.left(eq).toLower(), address});
    }
    return rules;
}

QString MixedPort::resolve(const QString &host) const
{
    const QString name = host.toLower();
    for (const HostRule &rule : m_hostRules) {
        const bool matches = rule.pattern.startsWith(QLatin1String("*."))
                                 ? name.endsWith(rule.pattern.mid(1)) && name.size() > rule.pattern.size() - 1
                                 : name == rule.pattern;
        if (matches)
            return rule.address.toString();
    }
    return host;
}

bool MixedPort::start(int port, QString *error)
{
    stop();
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress::LocalHost, quint16(port))) {
        if (error)
            *error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QTcpServer::newConnection, this, &MixedPort::onNewConnection);
    emit logLine(QStringLiteral("info"), QStringLiteral("Mixed(http+socks) proxy listening at: 127.0.0.1:") +
                                             QString::number(m_server->serverPort()));
    return true;
}

void MixedPort::stop()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    closeAllConnections();
}

void MixedPort::closeAllConnections()
{
    QStringList ids;
    for (const auto &entry : m_tunnels)
        ids << entry.first;
    for (const QString &id : ids)
        closeTunnel(id);
}

bool MixedPort::closeConnection(const QString &id)
{
    const auto it = m_tunnels.find(id);
    if (it == m_tunnels.end() || !it->second.tracked)
        return false;
    closeTunnel(id);
    return true;
}

bool MixedPort::isListening() const
{
    return m_server && m_server->isListening();
}

int MixedPort::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void MixedPort::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        Tunnel &t = m_tunnels[id];
        t.id = id;
        t.client = socket;
        t.start = QDateTime::currentDateTimeUtc();
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { onClientData(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { closeTunnel(id); });
    }
}

void MixedPort::onClientData(const QString &id)
{
    auto it = m_tunnels.find(id);
    if (it == m_tunnels.end() || !it->second.client)
        return;
    Tunnel &t = it->second;
    const QByteArray bytes = t.client->readAll();
    if (t.stage == Tunnel::Stage::relaying) {
        t.upload += bytes.size();
        m_upTotal += bytes.size();
        if (t.upstream && t.upstream->state() == QAbstractSocket::ConnectedState)
            t.upstream->write(bytes);
        else
            t.pendingToUpstream += bytes;
        return;
    }
    t.inbound += bytes;
    if (t.inbound.size() > kMaxHeadBytes) {
        closeTunnel(id);
        return;
    }
    if (t.stage == Tunnel::Stage::detect && !t.inbound.isEmpty()) {
        if (quint8(t.inbound.at(0)) == 0x05) {
            t.stage = Tunnel::Stage::socksGreeting;
            t.kind = QStringLiteral("Socks5");
        } else {
            t.stage = Tunnel::Stage::httpHead;
        }
    }
    if (t.stage == Tunnel::Stage::socksGreeting || t.stage == Tunnel::Stage::socksRequest)
        handleSocks(t);
    else if (t.stage == Tunnel::Stage::httpHead)
        handleHttpHead(t);
}

void MixedPort::handleSocks(Tunnel &t)
{
    if (t.stage == Tunnel::Stage::socksGreeting) {
        if (t.inbound.size() < 2 || t.inbound.size() < 2 + quint8(t.inbound.at(1)))
            return;
        const QByteArray methods = t.inbound.mid(2, quint8(t.inbound.at(1)));
        t.inbound.remove(0, 2 + methods.size());
        if (!methods.contains(char(0x00))) {
            reject(t, QByteArray("\x05\xff", 2));
            return;
        }
        t.client->write(QByteArray("\x05\x00", 2));
        t.stage = Tunnel::Stage::socksRequest;
    }
    const QByteArray &in = t.inbound;
    if (in.size() < 5)
        return;
    const quint8 command = quint8(in.at(1));
    const quint8 atyp = quint8(in.at(3));
    qsizetype addressEnd = 0;
    QString host;
    if (atyp == 0x01) {
        addressEnd = 4 + 4;
        if (in.size() < addressEnd + 2)
            return;
        host = QHostAddress(quint32((quint8(in.at(4)) << 24) | (quint8(in.at(5)) << 16) | (quint8(in.at(6)) << 8) |
                                    quint8(in.at(7))))
                   .toString();
    } else if (atyp == 0x03) {
        addressEnd = 5 + quint8(in.at(4));
        if (in.size() < addressEnd + 2)
            return;
        host = QString::fromLatin1(in.mid(5, quint8(in.at(4))));
    } else if (atyp == 0x04) {
        addressEnd = 4 + 16;
        if (in.size() < addressEnd + 2)
            return;
        Q_IPV6ADDR v6;
        for (int i = 0; i < 16; ++i)
            v6[i] = quint8(in.at(4 + i));
        host = QHostAddress(v6).toString();
    } else {
        reject(t, QByteArray("\x05\x08\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        return;
    }
    const quint16 port = quint16((quint8(in.at(addressEnd)) << 8) | quint8(in.at(addressEnd + 1)));
    const QByteArray rest = in.mid(addressEnd + 2);
    t.inbound.clear();
    if (command != 0x01) {
        reject(t, QByteArray("\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        return;
    }
    if (!m_allowRemote && !isLoopbackHost(resolve(host))) {
        emit logLine(QStringLiteral("warning"), QStringLiteral("[TCP] refused non-loopback destination ") + host);
        reject(t, QByteArray("\x05\x02\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        return;
    }
    openUpstream(t, host, port, rest);
}

void MixedPort::handleHttpHead(Tunnel &t)
{
    const qsizetype headEnd = t.inbound.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QByteArray head = t.inbound.left(headEnd + 4);
    const QByteArray body = t.inbound.mid(headEnd + 4);
    t.inbound.clear();
    QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3) {
        reject(t, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    const QByteArray method = requestLine.at(0);
    const QString target = QString::fromLatin1(requestLine.at(1));
    QString host;
    quint16 port = 0;
    QByteArray forward;
    if (method == "CONNECT") {
        t.kind = QStringLiteral("HTTPS");
        std::tie(host, port) = splitHostPort(target, 443);
    } else {
        t.kind = QStringLiteral("HTTP");
        if (!target.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive)) {
            reject(t, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        const QString rest = target.mid(7);
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        std::tie(host, port) = splitHostPort(slash < 0 ? rest : rest.left(slash), 80);
        const QString path = slash < 0 ? QStringLiteral("/") : rest.mid(slash);
        forward = method + ' ' + path.toLatin1() + ' ' + requestLine.at(2) + "\r\n";
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            if (line.isEmpty() || line.toLower().startsWith("proxy-"))
                continue;
            forward += line + "\r\n";
        }
        forward += "\r\n" + body;
    }
    if (host.isEmpty() || port == 0) {
        reject(t, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    if (!m_allowRemote && !isLoopbackHost(resolve(host))) {
        emit logLine(QStringLiteral("warning"), QStringLiteral("[TCP] refused non-loopback destination ") + host);
        reject(t, "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    openUpstream(t, host, port, method == "CONNECT" ? body : forward);
}

void MixedPort::openUpstream(Tunnel &t, const QString &host, quint16 port, QByteArray firstBytes)
{
    t.host = host;
    t.resolved = resolve(host);
    t.destinationPort = port;
    t.pendingToUpstream = std::move(firstBytes);
    auto *upstream = new QTcpSocket(this);
    t.upstream = upstream;
    const QString id = t.id;
    connect(upstream, &QTcpSocket::connected, this, [this, id] {
        auto it = m_tunnels.find(id);
        if (it == m_tunnels.end())
            return;
        Tunnel &tunnel = it->second;
        if (tunnel.kind == QStringLiteral("HTTPS"))
            tunnel.client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        else if (tunnel.kind == QStringLiteral("Socks5"))
            tunnel.client->write(QByteArray("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x00", 10));
        tunnel.stage = Tunnel::Stage::relaying;
        if (!tunnel.pendingToUpstream.isEmpty()) {
            const qint64 n = tunnel.pendingToUpstream.size();
            tunnel.upload += n;
            m_upTotal += n;
            tunnel.upstream->write(std::exchange(tunnel.pendingToUpstream, {}));
        }
        tunnel.tracked = true;
        emit connectionOpened(trackerOf(tunnel));
        emit logLine(QStringLiteral("info"), QStringLiteral("[TCP] ") + tunnel.client->peerAddress().toString() +
                                                 QLatin1Char(':') + QString::number(tunnel.client->peerPort()) +
                                                 QStringLiteral(" --> ") + tunnel.host + QLatin1Char(':') +
                                                 QString::number(tunnel.destinationPort) +
                                                 QStringLiteral(" match Match using DIRECT"));
    });
    connect(upstream, &QTcpSocket::readyRead, this, [this, id] {
        auto it = m_tunnels.find(id);
        if (it == m_tunnels.end() || !it->second.upstream || !it->second.client)
            return;
        const QByteArray bytes = it->second.upstream->readAll();
        it->second.download += bytes.size();
        m_downTotal += bytes.size();
        it->second.client->write(bytes);
    });
    connect(upstream, &QTcpSocket::errorOccurred, this, [this, id](QAbstractSocket::SocketError) {
        auto it = m_tunnels.find(id);
        if (it == m_tunnels.end())
            return;
        if (it->second.stage != Tunnel::Stage::relaying) {
            emit logLine(QStringLiteral("warning"), QStringLiteral("[TCP] dial ") + it->second.host +
                                                        QStringLiteral(" failed: ") +
                                                        it->second.upstream->errorString());
            if (it->second.kind == QStringLiteral("Socks5"))
                reject(it->second, QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
            else
                reject(it->second, "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        closeTunnel(id);
    });
    connect(upstream, &QTcpSocket::disconnected, this, [this, id] { closeTunnel(id); });
    upstream->connectToHost(t.resolved, port);
}

void MixedPort::reject(Tunnel &t, const QByteArray &reply)
{
    if (t.client) {
        t.client->write(reply);
        t.client->disconnectFromHost();
    }
    if (t.upstream) {
        t.upstream->disconnect(this);
        t.upstream->deleteLater();
    }
    // Removed on the client's disconnect.
}

void MixedPort::closeTunnel(const QString &id)
{
    auto it = m_tunnels.find(id);
    if (it == m_tunnels.end())
        return;
    Tunnel t = std::move(it->second);
    m_tunnels.erase(it);
    if (t.upstream) {
        t.upstream->disconnect(this);
        if (t.client && t.upstream->bytesAvailable() > 0)
            t.client->write(t.upstream->readAll());
        t.upstream->disconnectFromHost();
        t.upstream->deleteLater();
    }
    if (t.client) {
        t.client->disconnect(this);
        t.client->disconnectFromHost();
        t.client->deleteLater();
    }
}

Json MixedPort::trackerOf(const Tunnel &t) const
{
    Json metadata = Json::object();
    metadata["network"] = "tcp";
    metadata["type"] = toStd(t.kind);
    metadata["sourceIP"] = t.client ? toStd(t.client->peerAddress().toString()) : std::string();
    metadata["sourcePort"] = t.client ? toStd(QString::number(t.client->peerPort())) : std::string();
    QHostAddress address;
    metadata["destinationIP"] = address.setAddress(t.resolved) ? toStd(t.resolved) : std::string();
    metadata["destinationPort"] = toStd(QString::number(t.destinationPort));
    metadata["host"] = address.setAddress(t.host) ? std::string() : toStd(t.host);
    metadata["dnsMode"] = "normal";
    metadata["process"] = "";
    metadata["processPath"] = "";
    metadata["remoteDestination"] = toStd(t.host);
    Json tracker = Json::object();
    tracker["id"] = toStd(t.id);
    tracker["upload"] = t.upload;
    tracker["download"] = t.download;
    tracker["start"] = toStd(t.start.toString(Qt::ISODateWithMs));
    tracker["metadata"] = std::move(metadata);
    tracker["chains"] = Json::array({"DIRECT"});
    tracker["rule"] = "Match";
    tracker["rulePayload"] = "";
    return tracker;
}

Json MixedPort::connectionsSnapshot() const
{
    Json connections = Json::array();
    for (const auto &entry : m_tunnels)
        if (entry.second.tracked)
            connections.push_back(trackerOf(entry.second));
    return Json{{"downloadTotal", m_downTotal}, {"uploadTotal", m_upTotal}, {"connections", connections}};
}

Json MixedPort::takeTrafficDelta()
{
    const Json delta{{"up", m_upTotal - m_upMark}, {"down", m_downTotal - m_downMark}};
    m_upMark = m_upTotal;
    m_downMark = m_downTotal;
    return delta;
}

Json MixedPort::totalTraffic() const
{
    return Json{{"up", m_upTotal}, {"down", m_downTotal}};
}

void MixedPort::resetTraffic()
{
    m_upTotal = m_downTotal = m_upMark = m_downMark = 0;
}

} // namespace bw::standin
