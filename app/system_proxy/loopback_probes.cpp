/*
 * Finds out what is behind a local port, either by speaking HTTP to it or by reading netstat's
 * table. pingHelperLoopback connects, sends one GET and derives its verdict from how far the
 * exchange got and, for a 200, from the reply's headers. listWindowsListeningPorts runs netstat
 * under a time limit and passes the output to parseWindowsListeningPorts, which answers from the
 * first usable matching row. Failures come back as verdicts or states, with the ping's details
 * going to the log.
 */
#include "system_proxy/loopback_probes.h"

#include "core/helper_client.h"
#include "models/records/app_log.h"
#include "platform/process_runner.h"
#include "platform/one_shot.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <memory>

namespace bw {

namespace {

// The values of one header (name in lower case) in a reply's header block.
QList<QByteArray> headerValues(const QByteArray &head, const QByteArray &lowerName)
{
    QList<QByteArray> values;
    const QList<QByteArray> lines = head.split('\n');
    // Starts at 1 to pass over the status line. Repeated headers are all collected, so the reader
    // of the values can see a duplicate. Splitting at the first colon keeps later colons in the
    // value, and trimming removes the carriage return.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == lowerName)
            values.append(line.mid(colon + 1).trimmed());
    }
    return values;
}

// The status code of the first reply line, 0 when it is not one.
int statusOf(const QByteArray &buffer)
{
    // Callers make sure the buffer holds a line end first. "HTTP/1.1 204 No Content" gives 204,
    // "HTTP/1.1 abc" gives 0.
    const QList<QByteArray> parts = buffer.left(buffer.indexOf("\r\n")).split(' ');
    if (parts.size() < 2 || !parts[0].startsWith("HTTP/"))
        return 0;
    bool ok = false;
    const int status = parts[1].toInt(&ok);
    return ok ? status : 0;
}

QString socketErrorKind(QAbstractSocket::SocketError e)
{
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("connectionRefused");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("remoteClosed");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("timeout");
    default:
        return QStringLiteral("socketError%1").arg(int(e));
    }
}

} // namespace

QCoro::Task<HelperPingVerdict> pingHelperLoopback(int port)
{
    QTcpSocket socket;
    OneShot<bool> connected;
    OneShot<int> replied;
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(&socket, &QTcpSocket::connected, [connected]() mutable { connected.complete(true); });
    QObject::connect(&socket, &QTcpSocket::errorOccurred,
                     [&socket, connected, buffer, replied](QAbstractSocket::SocketError) mutable {
                         // One handler serves both stages: an error before the handshake ends the
                         // first wait, one after it ends the second. The remaining bytes are read
                         // before judging, so a peer that sent its full status line and closed
                         // still gives its code, while a cut "HTTP/1.1 20" gives 0.
                         connected.complete(false);
                         *buffer += socket.readAll();
                         replied.complete(buffer->contains("\r\n") ? statusOf(*buffer) : 0);
                     });
    // The whole header block, so our own helper's headers can be read; a
    // peer that closes after its status line has still answered (above).
    QObject::connect(&socket, &QTcpSocket::readyRead, [&socket, buffer, replied]() mutable {
        *buffer += socket.readAll();
        if (buffer->contains("\r\n\r\n"))
            replied.complete(statusOf(*buffer));
    });
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    HelperPingVerdict verdict = HelperPingVerdict::unknown;
    // Connecting and replying each get the full limit, so a ping can last up to twice
    // kHelperPingLimitMs.
    const auto opened = co_await connected.wait(kHelperPingLimitMs);
    if (!opened) {
        // Neither success nor error came within the limit. A refused connection is different: it
        // answers false at once and stays unknown.
        verdict = HelperPingVerdict::blocked;
    } else if (!*opened) {
        appLog(QStringLiteral("[helper-loopback-probe] ping unknown: type=") + socketErrorKind(socket.error()) +
               QStringLiteral(" err=") + socket.errorString());
    } else {
        socket.write("GET /ping HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                     "\r\nConnection: close\r\nAccept: text/plain\r\n\r\n");
        const auto status = co_await replied.wait(kHelperPingLimitMs);
        if (!status) {
            // The handshake worked but no usable reply came in time, which is kept apart from a
            // port that never opened.
            verdict = HelperPingVerdict::suspect;
            appLog(QStringLiteral("[helper-loopback-probe] ping suspect (soft timeout, handshake ok): ") +
                   QStringLiteral("type=receiveTimeout port=") + QString::number(port) +
                   QStringLiteral(" err=no reply within 1500 ms"));
        } else if (*status == 200) {
            const QByteArray head = buffer->left(buffer->indexOf("\r\n\r\n"));
            const HelperPingResult reading =
                classifyHelperPing(std::nullopt, 200, QByteArray(),
                                   readHelperHeader(headerValues(head, kHelperOwnerProtocolHeader)),
                                   readHelperHeader(headerValues(head, kHelperBootEpochHeader)));
            // A 200 alone does not prove the helper is ours. If the headers do not classify as v2
            // the verdict is unknown, not foreign; foreign is for any other status above 0, such
            // as 404.
            verdict = reading.capability == HelperCapability::v2 ? HelperPingVerdict::ownHelper
                                                                  : HelperPingVerdict::unknown;
        } else if (*status > 0) {
            verdict = HelperPingVerdict::foreign;
        } else {
            appLog(QStringLiteral("[helper-loopback-probe] ping unknown: type=") + socketErrorKind(socket.error()) +
                   QStringLiteral(" err=") + socket.errorString());
        }
    }
    // The handlers hold the socket by reference, so they are detached before it is aborted and
    // destroyed; none of them can run once the verdict is settled.
    socket.disconnect();
    socket.abort();
    co_return verdict;
}

PortListenResult parseWindowsListeningPorts(const QString &table, int port)
{
    const QString p = QString::number(port);
    const QStringList wanted = {QStringLiteral("127.0.0.1:") + p, QStringLiteral("0.0.0.0:") + p,
                                QStringLiteral("[::1]:") + p, QStringLiteral("[::]:") + p};
    for (const QString &raw : table.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.contains(QLatin1String("LISTENING")))
            continue;
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool matches = false;
        for (const QString &field : fields)
            matches = matches || wanted.contains(field);
        if (!matches)
            continue;
        bool ok = false;
        const qint64 pid = fields.last().toLongLong(&ok);
        if (!ok)
            continue;
        return PortListenResult{PortListenState::occupied, pid, std::nullopt};
    }
    return PortListenResult{PortListenState::free, std::nullopt, std::nullopt};
}

QCoro::Task<PortListenResult> listWindowsListeningPorts(int port)
{
    ProcessRequest request;
    request.program = QStringLiteral("netstat");
    request.arguments = {QStringLiteral("-ano"), QStringLiteral("-p"), QStringLiteral("TCP")};
    request.timeoutMs = kNetstatLimitMs;
    const ProcessResult r = co_await processRunner().run(std::move(request));
    // Tested before the exit code, so a run cut off by the limit is reported as a timeout. Both
    // failures give probeFailed, never free, because an unread table says nothing about the port.
    if (r.timedOut)
        co_return PortListenResult{PortListenState::probeFailed, std::nullopt, QStringLiteral("netstat timeout")};
    if (r.exitCode != 0)
        co_return PortListenResult{PortListenState::probeFailed, std::nullopt,
                                   QStringLiteral("netstat exit ") + QString::number(r.exitCode)};
    co_return parseWindowsListeningPorts(QString::fromLocal8Bit(r.standardOutput), port);
}

} // namespace bw
