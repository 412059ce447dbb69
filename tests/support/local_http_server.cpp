/*
 * Answers each request on a loopback socket from the route stored for its path, one request per
 * connection. The constructor hooks every new socket to serve, which gathers bytes until the
 * request head is whole, logs it and writes the reply head. The body then goes out at once, or
 * through trickle when the route sets a rate. Everything is driven by Qt signals and timers, so
 * the server's thread must run an event loop.
 */
#include "support/local_http_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

namespace bw::test {

LocalHttpServer::LocalHttpServer()
{
    // Port 0 lets the system pick a free port; url() reads the chosen one back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            // With the socket as context object, the connection ends when the socket is destroyed,
            // so the lambda never runs on a dead pointer.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

LocalHttpServer::~LocalHttpServer() = default;

QString LocalHttpServer::url(const QString &pathAndQuery) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(pathAndQuery);
}

void LocalHttpServer::serve(QTcpSocket *socket)
{
    QByteArray buffered = socket->property("buffered").toByteArray() + socket->readAll();
    socket->setProperty("buffered", buffered);
    // A head may arrive in several pieces, so the bytes so far are kept on the socket until the
    // blank line shows up. The "answered" mark stops later bytes from starting a second reply.
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    if (end < 0 || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    const QList<QByteArray> lines = buffered.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    const QString target = QString::fromLatin1(requestLine.value(1));
    m_requests.append(target);
    for (const QByteArray &line : lines)
        if (line.toLower().startsWith("user-agent:"))
            m_lastUserAgent = line.mid(line.indexOf(':') + 1).trimmed();

    // The query is logged but not matched: "GET /a?x=1 HTTP/1.1" records "/a?x=1" and looks up
    // "/a".
    const QString path = QUrl(target).path();
    const auto found = m_routes.constFind(path);
    HttpRoute route;
    if (found != m_routes.cend())
        route = *found;
    else
        route.status = 404;
    if (route.stall)
        return;

    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " Status\r\n";
    for (const auto &[name, value] : route.headers)
        head += name + ": " + value + "\r\n";
    // One request per connection keeps the server simple; the client then
    // never queues a request behind an answered one.
    head += "Connection: close\r\n";
    if (!route.closeDelimited)
        head += "Content-Length: " + QByteArray::number(route.declaredLength.value_or(route.body.size())) + "\r\n";
    head += "\r\n";
    socket->write(head);
    if (route.bytesPerSecond > 0) {
        trickle(socket, route.body, route.bytesPerSecond);
        return;
    }
    socket->write(route.body);
    // Qt sends the bytes still waiting before it closes the socket, so the body is not cut off.
    socket->disconnectFromHost();
}

void LocalHttpServer::trickle(QTcpSocket *socket, QByteArray body, double bytesPerSecond)
{
    // What the rate has made due since the head, at every tick.
    auto ticks = std::make_shared<qint64>(0);
    auto sent = std::make_shared<qsizetype>(0);
    // The callback must cancel its own timer, which exists only once periodic() has returned, so
    // this pointer is filled in afterwards.
    auto self = std::make_shared<Timer *>(nullptr);
    QPointer<QTcpSocket> peer = socket;
    m_trickles.push_back(clock().periodic(1000, [peer, body, bytesPerSecond, ticks, sent, self] {
        if (!peer || peer->state() != QAbstractSocket::ConnectedState || *sent >= body.size()) {
            (*self)->cancel();
            return;
        }
        // Worked out from the total tick count, not added up per tick, so fractions are not lost:
        // 2.5 bytes per second makes 2, 5, 7, then 10 bytes due.
        const qsizetype due = std::min<qsizetype>(body.size(), qsizetype(double(++*ticks) * bytesPerSecond));
        if (due <= *sent)
            return;
        peer->write(body.mid(*sent, due - *sent));
        *sent = due;
        if (*sent >= body.size())
            peer->disconnectFromHost();
    }));
    *self = m_trickles.back().get();
}

} // namespace bw::test
