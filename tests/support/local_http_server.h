#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests that download: each path
// answers as its route says, including the ways a server misbehaves (a
// header sent twice, a body without a length, a length larger than the
// body, no answer at all) and a slow line (the body at a set rate).

#include "platform/clock.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace bw::test {

struct HttpRoute
{
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Content-Length to send in place of the body's size.
    std::optional<qint64> declaredLength;
    // Send no Content-Length and end the body by closing the connection.
    bool closeDelimited = false;
    // Read the request and never answer.
    bool stall = false;
    // Above 0: the head at once, then the body at this rate, in slices every
    // second on the Clock seam.
    double bytesPerSecond = 0;
};

class LocalHttpServer final : public QObject
{
public:
    LocalHttpServer();
    ~LocalHttpServer() override;
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    // Paths without a route answer 404.
    void setRoute(const QString &path, HttpRoute route) { m_routes.insert(path, std::move(route)); }
    // "http://127.0.0.1:<port>" followed by pathAndQuery.
    QString url(const QString &pathAndQuery) const;
    // The request targets received, oldest first.
    const QStringList &requests() const { return m_requests; }
    // The "User-Agent" of the last request.
    QByteArray lastUserAgent() const { return m_lastUserAgent; }

private:
    void serve(class QTcpSocket *socket);

    void trickle(QTcpSocket *socket, QByteArray body, double bytesPerSecond);

    QTcpServer m_server;
    QHash<QString, HttpRoute> m_routes;
    QStringList m_requests;
    QByteArray m_lastUserAgent;
    std::vector<std::unique_ptr<Timer>> m_trickles;
};

} // namespace bw::test
