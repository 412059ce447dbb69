#include "update/update_mirror_http.h"

#include "api/api_deployment.h"
#include "api/http_response_reader.h"
#include "platform/clock.h"
#include "platform/one_shot.h"

#include <QFile>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>

namespace bw {

std::optional<QByteArray> MirrorHttpResponse::header(const QByteArray &lowerName) const
{
    for (const auto &[name, value] : headers)
        if (name == lowerName)
            return value;
    return std::nullopt;
}

namespace {

constexpr qsizetype kMaxHeadBytes = 64 * 1024;

enum class BodyMode { none, length, chunked, untilClose };

struct Fail
{
    MirrorHttpErrorKind kind;
    QString message;
};

struct Exchange
{
    QString where;
    QPointer<QSslSocket> socket;
    bool encrypted = false;
    bool headDone = false;
    bool isHead = false;
    QByteArray pending;
    MirrorHttpResponse response;
    BodyMode mode = BodyMode::none;
    qint64 remaining = 0;
    qint64 total = -1;
    qint64 received = 0;
    qint64 reported = 0;
    std::optional<ChunkedBodyReader> chunks;
    std::unique_ptr<QFile> file;
    std::function<void(qint64, qint64)> onProgress;
    bool certificateRejected = false;
    QString certificateText;
    std::unique_ptr<Timer> stepTimer;
    std::unique_ptr<Timer> totalTimer;
    OneShot<std::optional<Fail>> ended;

    void fail(MirrorHttpErrorKind kind, QString message)
    {
        stepTimer.reset();
        totalTimer.reset();
        if (!ended.isSettled())
            ended.complete(Fail{kind, where + QStringLiteral(": ") + message});
    }
    void succeed()
    {
        stepTimer.reset();
        totalTimer.reset();
        if (file)
            file->flush();
        if (!ended.isSettled())
            ended.complete(std::nullopt);
    }
    bool writeBody(const char *data, qsizetype size)
    {
        if (size <= 0)
            return true;
        if (file && file->write(data, size) != size) {
            fail(MirrorHttpErrorKind::file, QStringLiteral("writing the download failed: ") + file->errorString());
            return false;
        }
        received += size;
        if (received > kMaxMirrorBodyBytes) {
            failTooLarge();
            return false;
        }
        return true;
    }
    void failTooLarge() { fail(MirrorHttpErrorKind::badResponse, QStringLiteral("larger than any update package")); }
    // Once per arrival, not per chunk: a reply of tiny chunks would call
    // the watchdog and the dialog for every few bytes.
    void reportProgress()
    {
        if (received == reported)
            return;
        reported = received;
        if (onProgress)
            onProgress(received, total);
    }

    // Consumes what arrived; true once the response is complete.
    bool feed(bool closed)
    {
        if (!headDone) {
            for (;;) {
                const qsizetype end = pending.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (pending.size() > kMaxHeadBytes || closed)
                        fail(MirrorHttpErrorKind::badResponse,
                             closed && pending.isEmpty() ? QStringLiteral("connection closed before any reply")
                                                         : QStringLiteral("unreadable HTTP response head"));
                    return false;
                }
                const QList<QByteArray> lines = pending.left(end).split('\n');
                pending.remove(0, end + 4);
                const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
                bool ok = false;
                const int code = status.value(1).toInt(&ok);
                if (status.size() < 2 || !status.at(0).startsWith("HTTP/1.") || !ok || code < 100 || code > 999) {
                    fail(MirrorHttpErrorKind::badResponse, QStringLiteral("unreadable HTTP status line"));
                    return false;
                }
                if (code < 200)
                    continue; // an interim answer; the real one follows
                response.status = code;
                bool chunked = false;
                qint64 length = -1;
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const QByteArray line = lines.at(i).trimmed();
                    const qsizetype colon = line.indexOf(':');
                    if (colon <= 0) {
                        fail(MirrorHttpErrorKind::badResponse, QStringLiteral("unreadable HTTP header"));
                        return false;
                    }
                    const QByteArray name = line.left(colon).trimmed().toLower();
                    const QByteArray value = line.mid(colon + 1).trimmed();
                    response.headers.append({name, value});
                    if (name == "transfer-encoding" && value.toLower().contains("chunked"))
                        chunked = true;
                    else if (name == "content-length") {
                        length = value.toLongLong(&ok);
                        if (!ok || length < 0) {
                            fail(MirrorHttpErrorKind::badResponse, QStringLiteral("unreadable Content-Length"));
                            return false;
                        }
                    }
                }
                headDone = true;
                if (isHead || code == 204 || code == 304)
                    mode = BodyMode::none;
                else if (chunked) {
                    mode = BodyMode::chunked;
                    chunks.emplace(kMaxMirrorBodyBytes);
                } else if (length >= 0) {
                    if (length > kMaxMirrorBodyBytes) {
                        failTooLarge();
                        return false;
                    }
                    mode = BodyMode::length;
                    remaining = length;
                    total = length;
                } else
                    mode = BodyMode::untilClose;
                break;
            }
        }
        switch (mode) {
        case BodyMode::none: return true;
        case BodyMode::length: {
            const qsizetype n = qsizetype(std::min<qint64>(remaining, pending.size()));
            const bool written = writeBody(pending.constData(), n);
            pending.clear();
            if (!written)
                return false;
            remaining -= n;
            if (remaining == 0)
                return true;
            if (closed)
                fail(MirrorHttpErrorKind::transport, QStringLiteral("connection closed mid-body"));
            return false;
        }
        case BodyMode::untilClose: {
            const QByteArray part = std::exchange(pending, {});
            if (!writeBody(part.constData(), part.size()))
                return false;
            return closed;
        }
        case BodyMode::chunked: {
            qsizetype at = 0;
            QList<std::pair<qsizetype, qsizetype>> pieces;
            const ChunkedBodyReader::Step step = chunks->read(pending, at, pieces);
            for (const auto &[from, length] : pieces)
                if (!writeBody(pending.constData() + from, length))
                    return false;
            // What is left is at most an unfinished size line or trailers.
            pending.remove(0, at);
            switch (step) {
            case ChunkedBodyReader::Step::done: return true;
            case ChunkedBodyReader::Step::invalid:
                fail(MirrorHttpErrorKind::badResponse, QStringLiteral("unreadable chunked body"));
                return false;
            case ChunkedBodyReader::Step::tooLarge:
                failTooLarge();
                return false;
            case ChunkedBodyReader::Step::more: break;
            }
            if (closed)
                fail(MirrorHttpErrorKind::transport, QStringLiteral("connection closed mid-body"));
            return false;
        }
        }
        return false;
    }
};

bool headerSafe(const QByteArray &text)
{
    return !text.contains('\r') && !text.contains('\n');
}

} // namespace

QCoro::Task<MirrorHttpResponse> TlsMirrorHttpClient::send(MirrorHttpRequest request)
{
    auto exchange = std::make_shared<Exchange>();
    const QUrl &url = request.url;
    exchange->where = request.method + ' ' + url.scheme() + QStringLiteral("://") + url.host() + url.path();
    exchange->isHead = request.method == "HEAD";
    exchange->onProgress = request.onProgress;
    std::weak_ptr<Exchange> weak = exchange;

    if (request.cancelToken && request.cancelToken->isCancelled())
        throw MirrorHttpError(MirrorHttpErrorKind::cancelled, exchange->where + QStringLiteral(": cancelled"));
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw MirrorHttpError(MirrorHttpErrorKind::transport, exchange->where + QStringLiteral(": not an https URL"));
    if (!request.outputFile.isEmpty()) {
        exchange->file = std::make_unique<QFile>(request.outputFile);
        const QIODevice::OpenMode mode = request.append ? QIODevice::WriteOnly | QIODevice::Append
                                                        : QIODevice::WriteOnly | QIODevice::Truncate;
        if (!exchange->file->open(mode))
            throw MirrorHttpError(MirrorHttpErrorKind::file,
                                  exchange->where + QStringLiteral(": cannot open the download file: ") +
                                      exchange->file->errorString());
    }

    QSslSocket *socket = new QSslSocket();
    exchange->socket = socket;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (m_mode == Mode::sniBypass) {
        socket->setProxy(QNetworkProxy::NoProxy);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    } else {
        // The application's proxy factory decides, as for every app request.
        socket->setProxy(QNetworkProxy::DefaultProxy);
        if (const QList<QSslCertificate> extra = apiExtraCaCertificates(); !extra.isEmpty())
            configuration.addCaCertificates(extra);
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    }
    socket->setSslConfiguration(configuration);

    const QString host = url.host();
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    const int port = url.port(443);
    QByteArray hostHeader = QUrl::toAce(host);
    if (hostHeader.isEmpty())
        hostHeader = host.toLatin1();
    if (port != 443)
        hostHeader += ':' + QByteArray::number(port);
    QByteArray head = request.method + ' ' + target + " HTTP/1.1\r\nHost: " + hostHeader + "\r\n";
    for (const auto &[name, value] : request.headers)
        if (headerSafe(name) && headerSafe(value) && name.compare("host", Qt::CaseInsensitive) != 0)
            head += name + ": " + value + "\r\n";
    head += "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";

    const auto armReceive = [weak] {
        if (auto e = weak.lock())
            e->stepTimer = clock().singleShot(kMirrorReceiveTimeoutMs, [weak] {
                if (auto e = weak.lock())
                    e->fail(MirrorHttpErrorKind::timedOut, QStringLiteral("no data within the receive limit"));
            });
    };
    const auto readMore = [weak, armReceive](bool closed) {
        auto e = weak.lock();
        if (!e || !e->socket || e->ended.isSettled())
            return;
        e->pending += e->socket->readAll();
        const bool headBefore = e->headDone;
        const qint64 before = e->received;
        const bool complete = e->feed(closed);
        if (e->ended.isSettled())
            return;
        e->reportProgress();
        if (complete)
            e->succeed();
        // Only the head and body bytes count as news: a peer sending framing
        // alone, or its head a byte at a time, keeps no exchange alive.
        else if (e->received > before || (!headBefore && e->headDone))
            armReceive();
    };

    QObject::connect(socket, &QSslSocket::sslErrors, socket, [weak](const QList<QSslError> &errors) {
        if (auto e = weak.lock()) {
            e->certificateRejected = true;
            e->certificateText = errors.isEmpty() ? QStringLiteral("certificate rejected") : errors.front().errorString();
        }
    });
    QObject::connect(socket, &QSslSocket::encrypted, socket, [weak, head, armReceive] {
        auto e = weak.lock();
        if (!e || !e->socket)
            return;
        e->encrypted = true;
        armReceive();
        e->socket->write(head);
    });
    QObject::connect(socket, &QSslSocket::readyRead, socket, [readMore] { readMore(false); });
    QObject::connect(socket, &QSslSocket::errorOccurred, socket, [weak, readMore](QAbstractSocket::SocketError error) {
        auto e = weak.lock();
        if (!e || !e->socket || e->ended.isSettled())
            return;
        if (error == QAbstractSocket::RemoteHostClosedError && e->encrypted) {
            readMore(true);
            return;
        }
        if (error == QAbstractSocket::SslHandshakeFailedError && e->certificateRejected)
            e->fail(MirrorHttpErrorKind::certificate, e->certificateText);
        else
            e->fail(MirrorHttpErrorKind::transport, e->socket->errorString());
    });
    QObject::connect(socket, &QSslSocket::disconnected, socket, [weak, readMore] {
        auto e = weak.lock();
        if (e && !e->ended.isSettled() && e->encrypted)
            readMore(true);
    });

    int cancelId = -1;
    if (request.cancelToken)
        cancelId = request.cancelToken->onCancel([weak] {
            if (auto e = weak.lock())
                e->fail(MirrorHttpErrorKind::cancelled, QStringLiteral("cancelled"));
        });
    exchange->stepTimer = clock().singleShot(kMirrorConnectTimeoutMs, [weak] {
        if (auto e = weak.lock())
            e->fail(MirrorHttpErrorKind::timedOut, QStringLiteral("no connection within the connect limit"));
    });
    if (request.totalTimeoutMs > 0)
        exchange->totalTimer = clock().singleShot(request.totalTimeoutMs, [weak] {
            if (auto e = weak.lock())
                e->fail(MirrorHttpErrorKind::timedOut, QStringLiteral("no reply within the time limit"));
        });

    const QHash<QString, ApiHostTarget> hostMap = apiHostMap();
    if (const auto it = hostMap.constFind(host.toLower()); it != hostMap.cend())
        socket->connectToHostEncrypted(it->address, it->port, host);
    else
        socket->connectToHostEncrypted(host, quint16(port));

    const std::optional<std::optional<Fail>> end = co_await exchange->ended.wait(-1);
    if (request.cancelToken && cancelId >= 0)
        request.cancelToken->removeCallback(cancelId);
    exchange->stepTimer.reset();
    exchange->totalTimer.reset();
    if (exchange->file)
        exchange->file->close();
    if (exchange->socket) {
        exchange->socket->disconnect();
        exchange->socket->abort();
        exchange->socket->deleteLater();
    }
    if (!end)
        throw MirrorHttpError(MirrorHttpErrorKind::transport, exchange->where + QStringLiteral(": exchange lost"));
    if (*end)
        throw MirrorHttpError((*end)->kind, (*end)->message);
    co_return std::move(exchange->response);
}

} // namespace bw
