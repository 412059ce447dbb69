#include "api/api_http_client.h"

#include "api/api_deployment.h"
#include "api/http_response_reader.h"
#include "platform/clock.h"
#include "platform/low_speed_deadline.h"
#include "platform/one_shot.h"
#include "platform/secret_bytes.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(Q_OS_LINUX)
#include <linux/sockios.h>
#include <sys/ioctl.h>
#elif defined(Q_OS_MACOS)
#include <sys/socket.h>
#endif

namespace bw {

void ApiCancelToken::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    auto callbacks = std::exchange(m_callbacks, {});
    for (auto &entry : callbacks)
        entry.second();
}

int ApiCancelToken::onCancel(std::function<void()> callback)
{
    if (m_cancelled) {
        callback();
        return -1;
    }
    const int id = m_nextId++;
    m_callbacks.append({id, std::move(callback)});
    return id;
}

void releaseRequestSecrets(QList<std::pair<QByteArray, QByteArray>> &headers)
{
    // Touching a list that is still shared would copy it, and its values
    // with it: only the last holder can tell that a value is its alone.
    if (headers.isDetached())
        for (auto &[name, value] : headers)
            releaseSecret(value);
    headers.clear();
}

void releaseRequestSecrets(ApiHttpRequest &request)
{
    releaseRequestSecrets(request.headers);
    releaseSecret(request.body);
}

void appendReadWiping(QIODevice &from, QByteArray &into)
{
    const qint64 available = from.bytesAvailable();
    if (available <= 0)
        return;
    const qsizetype used = into.size();
    if (into.capacity() - used < available || !into.isDetached()) {
        QByteArray bigger;
        bigger.reserve(std::max<qsizetype>(into.capacity() * 2, used + qsizetype(available)));
        bigger.append(into);
        releaseSecret(into);
        into = std::move(bigger);
    }
    into.resize(used + qsizetype(available));
    const qint64 got = from.read(into.data() + used, available);
    into.resize(used + qsizetype(std::max<qint64>(got, 0)));
}

void ApiCancelToken::removeCallback(int id)
{
    m_callbacks.removeIf([id](const auto &entry) { return entry.first == id; });
}

qint64 callDeadlineMs(const ApiHttpRequest &request)
{
    if (request.deadlineMs > 0)
        return request.deadlineMs;
    return std::max({request.connectTimeoutMs, request.sendTimeoutMs, request.receiveTimeoutMs});
}

namespace {

enum class Phase { connecting, sending, receiving };

// The request counts as sent, and the wait for its reply begins, once its
// kernel holds no more of it than this: a request this small is sent the
// moment the kernel takes it, and what is left of a larger one goes within
// half a window at the low-speed floor, well inside a receive limit.
constexpr qint64 kOnTheWireBytes = kLowSpeedFloorBytes / 2;
// How often a request that is going out is looked at in the kernel: the
// kernel tells nobody as its bytes leave.
constexpr qint64 kSendWatchMs = 250;

// What the kernel still holds of what was written to a TCP socket (not yet
// sent, or sent and not yet acknowledged); none where it cannot tell. The
// kernel takes a large body into a buffer of some hundreds of KiB (on
// loopback megabytes) at once, and a slow uplink needs far longer than a
// receive limit to empty it: what counts as sent is what has left.
std::optional<qint64> kernelSendQueue(qintptr descriptor)
{
    if (descriptor < 0)
        return std::nullopt;
    int queued = 0;
#if defined(Q_OS_LINUX)
    if (::ioctl(int(descriptor), SIOCOUTQ, &queued) != 0)
        return std::nullopt;
#elif defined(Q_OS_MACOS)
    socklen_t length = sizeof queued;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_NWRITE, &queued, &length) != 0)
        return std::nullopt;
#else
    return std::nullopt;
#endif
    return qint64(queued);
}

enum class Inner { none, socket, tls };

// How a Qt socket error reads: its kind, what it was underneath, and the OS
// error it stands for when Qt is known to report one. The phase matters for
// one row: a peer that hangs up before the TLS handshake is done broke the
// handshake, later it broke the exchange.
struct QtErrorRow
{
    QAbstractSocket::SocketError error;
    TransportErrorKind kind;
    Inner inner;
    int osError;
};

// clang-format off
constexpr QtErrorRow kQtErrorTable[] = {
    {QAbstractSocket::ConnectionRefusedError,   TransportErrorKind::connectionFailed, Inner::socket, ECONNREFUSED},
    {QAbstractSocket::HostNotFoundError,        TransportErrorKind::connectionFailed, Inner::socket, 0},
    {QAbstractSocket::NetworkError,             TransportErrorKind::connectionFailed, Inner::socket, ENETUNREACH},
    {QAbstractSocket::SocketAccessError,        TransportErrorKind::connectionFailed, Inner::socket, EACCES},
    {QAbstractSocket::SocketResourceError,      TransportErrorKind::other,            Inner::socket, EMFILE},
    {QAbstractSocket::RemoteHostClosedError,    TransportErrorKind::other,            Inner::socket, 0},
    {QAbstractSocket::SslHandshakeFailedError,  TransportErrorKind::other,            Inner::tls,    0},
    {QAbstractSocket::SslInternalError,         TransportErrorKind::other,            Inner::tls,    0},
    {QAbstractSocket::SslInvalidUserDataError,  TransportErrorKind::other,            Inner::tls,    0},
};
// clang-format on

struct End
{
    std::optional<ApiHttpResponse> response;
    std::optional<ApiTransportError> error;
};

struct Exchange
{
    QString uri;
    QPointer<QSslSocket> socket;
    Phase phase = Phase::connecting;
    QByteArray received;
    qint64 startedMs = 0;
    // The whole call's deadline, which a call whose bytes keep moving
    // outlasts: the request's as they leave the kernel, then the reply's.
    std::optional<LowSpeedDeadline> pace;
    // Of the request: what the kernel took, and what of that has left it.
    qint64 handed = 0;
    qint64 gone = 0;
    std::unique_ptr<Timer> sendWatch;
    ChunkedBodyWalk chunks;
    // Waiting for the proxy's answer to CONNECT.
    bool tunnelling = false;
    bool certificateRejected = false;
    QString certificateText;
    // The phase's own limit, and the whole call's.
    std::unique_ptr<Timer> timer;
    std::unique_ptr<Timer> deadline;
    OneShot<End> ended;

    void stopTimers()
    {
        timer.reset();
        deadline.reset();
        sendWatch.reset();
    }
    void fail(TransportErrorKind kind, QString message, TransportInnerError inner = {})
    {
        stopTimers();
        ended.complete(End{std::nullopt, ApiTransportError(kind, uri, std::move(message), std::move(inner))});
    }
    void succeed(ApiHttpResponse response)
    {
        stopTimers();
        ended.complete(End{std::move(response), std::nullopt});
    }
};

// A deadline reads as the time-out of the phase it caught, so the caller
// sees the same failure value and text as that phase's own limit gives.
TransportErrorKind deadlineKind(Phase phase)
{
    switch (phase) {
    case Phase::connecting: return TransportErrorKind::connectTimeout;
    case Phase::sending: return TransportErrorKind::sendTimeout;
    case Phase::receiving: return TransportErrorKind::receiveTimeout;
    }
    return TransportErrorKind::receiveTimeout;
}

// When the deadline comes, the call ends unless its bytes keep up the
// low-speed floor: the request going out (a large upload on a slow uplink)
// and the reply coming in count alike, so the moment a sent request is
// waiting for its answer is bridged as a pause within one transfer is. Then
// it is looked at again at the moment it would fall below the floor. What
// moves meanwhile only makes that moment later, so the timer is not touched
// at every read or write.
void armCallDeadline(const std::weak_ptr<Exchange> &weak, qint64 inMs)
{
    auto e = weak.lock();
    if (!e)
        return;
    e->deadline = clock().singleShot(inMs, [weak] {
        auto e = weak.lock();
        if (!e)
            return;
        const qint64 now = clock().monotonicMs();
        const bool moving = e->phase != Phase::connecting && e->pace->started();
        if (const qint64 endsAt = moving ? e->pace->endsAt(now) : now; endsAt > now) {
            armCallDeadline(weak, endsAt - now);
            return;
        }
        const qint64 deadlineMs = e->pace->deadlineAt() - e->startedMs;
        const bool sending = e->phase == Phase::sending;
        if (moving && (sending || !e->received.isEmpty()))
            e->fail(deadlineKind(e->phase),
                    QStringLiteral("past the call's deadline of %1 ms the %2 fell below %3 bytes in %4 ms")
                        .arg(deadlineMs)
                        .arg(sending ? QStringLiteral("request") : QStringLiteral("reply"))
                        .arg(e->pace->floorBytes())
                        .arg(e->pace->windowMs()));
        else
            e->fail(deadlineKind(e->phase), QStringLiteral("the call passed its deadline of %1 ms").arg(deadlineMs));
    });
}

ApiTransportError fromQtError(const Exchange &exchange, QAbstractSocket::SocketError error, const QString &text)
{
    if (error == QAbstractSocket::SslHandshakeFailedError && exchange.certificateRejected)
        return {TransportErrorKind::certificateRejected, exchange.uri, exchange.certificateText,
                TlsHandshakeFailure{exchange.certificateText}};
    for (const QtErrorRow &row : kQtErrorTable) {
        if (row.error != error)
            continue;
        Inner inner = row.inner;
        if (error == QAbstractSocket::RemoteHostClosedError && exchange.phase == Phase::connecting)
            inner = Inner::tls;
        if (inner == Inner::tls)
            return {row.kind, exchange.uri, text, TlsHandshakeFailure{text}};
        SocketFailure socket{text, std::nullopt, {}};
        if (row.osError != 0) {
            socket.osErrorCode = row.osError;
            socket.osErrorMessage = QString::fromLocal8Bit(std::strerror(row.osError));
        }
        return {row.kind, exchange.uri, text, std::move(socket)};
    }
    return {TransportErrorKind::other, exchange.uri, text, SocketFailure{text, std::nullopt, {}}};
}

bool headerSafe(const QByteArray &text)
{
    return !text.contains('\r') && !text.contains('\n');
}

// Built in one buffer sized up front: a growing buffer would leave its
// earlier copies, the bearer token among them, in freed memory.
QByteArray requestBytes(const ApiHttpRequest &request)
{
    QByteArray target = QUrl::toPercentEncoding(request.path, "/");
    if (!request.query.isEmpty()) {
        QByteArray query;
        for (const auto &[key, value] : request.query) {
            if (!query.isEmpty())
                query += '&';
            query += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
        }
        target += '?' + query;
    }
    const QByteArray host = request.host.toUtf8();
    const bool sendsLength = !request.body.isEmpty() || request.method != "GET";
    const QByteArray length = QByteArray::number(request.body.size());
    const auto sent = [](const QByteArray &name, const QByteArray &value) {
        return headerSafe(name) && headerSafe(value) && name.compare("host", Qt::CaseInsensitive) != 0 &&
               name.compare("content-length", Qt::CaseInsensitive) != 0;
    };
    qsizetype size = request.method.size() + 1 + target.size() + 17 + host.size() + 2 + 21 + request.body.size();
    for (const auto &[name, value] : request.headers)
        if (sent(name, value))
            size += name.size() + 2 + value.size() + 2;
    if (sendsLength)
        size += 16 + length.size() + 2;
    QByteArray out;
    out.reserve(size);
    out.append(request.method).append(' ').append(target).append(" HTTP/1.1\r\nHost: ").append(host).append("\r\n");
    for (const auto &[name, value] : request.headers)
        if (sent(name, value))
            out.append(name).append(": ").append(value).append("\r\n");
    if (sendsLength)
        out.append("Content-Length: ").append(length).append("\r\n");
    out.append("Connection: close\r\n\r\n").append(request.body);
    return out;
}


} // namespace

QCoro::Task<ApiHttpResponse> TlsApiHttpClient::send(ApiHttpRequest request)
{
    auto exchange = std::make_shared<Exchange>();
    exchange->uri = QStringLiteral("https://") + request.host + request.path;
    std::weak_ptr<Exchange> weak = exchange;

    if (request.cancelToken && request.cancelToken->isCancelled())
        throw ApiTransportError(TransportErrorKind::cancelled, exchange->uri, QStringLiteral("request cancelled"));

    QSslSocket *socket = new QSslSocket();
    exchange->socket = socket;
    socket->setProxy(QNetworkProxy::NoProxy);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (const QList<QSslCertificate> extra = apiExtraCaCertificates(); !extra.isEmpty())
        configuration.addCaCertificates(extra);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket->setSslConfiguration(configuration);

    QByteArray bytes = requestBytes(request);
    const bool headRequest = request.method == "HEAD";
    const qint64 sendLimit = request.sendTimeoutMs;
    const qint64 receiveLimit = request.receiveTimeoutMs;

    // The send limit is an idle one as the receive limit is: it starts again
    // whenever more of the request has left, so a body that keeps going out
    // is never cut by it, and a peer that stops reading ends it.
    const auto armSend = [weak, sendLimit] {
        auto e = weak.lock();
        if (!e)
            return;
        e->timer = clock().singleShot(sendLimit, [weak] {
            if (auto e = weak.lock())
                e->fail(TransportErrorKind::sendTimeout,
                        QStringLiteral("nothing more of the request went out within the send limit"));
        });
    };
    const auto armReceive = [weak, receiveLimit] {
        auto e = weak.lock();
        if (!e)
            return;
        e->timer = clock().singleShot(receiveLimit, [weak] {
            if (auto e = weak.lock())
                e->fail(TransportErrorKind::receiveTimeout, QStringLiteral("no reply within the receive limit"));
        });
    };
    const auto sendProgress = [weak, armSend, armReceive] {
        auto e = weak.lock();
        if (!e || !e->socket || e->phase != Phase::sending)
            return;
        const qint64 queued =
            std::clamp<qint64>(kernelSendQueue(e->socket->socketDescriptor()).value_or(0), 0, e->handed);
        if (const qint64 gone = e->handed - queued; gone > e->gone) {
            e->pace->arrived(clock().monotonicMs(), gone - e->gone);
            e->gone = gone;
            armSend();
        }
        if (e->socket->bytesToWrite() == 0 && e->socket->encryptedBytesToWrite() == 0 && queued <= kOnTheWireBytes) {
            e->sendWatch.reset();
            e->phase = Phase::receiving;
            armReceive();
        }
    };
    const auto readMore = [weak, armReceive, headRequest](bool closed) {
        auto e = weak.lock();
        if (!e || !e->socket)
            return;
        const qsizetype before = e->received.size();
        appendReadWiping(*e->socket, e->received);
        e->pace->arrived(clock().monotonicMs(), e->received.size() - before);
        const ParsedHttpResponse parsed = parseHttpResponse(e->received, closed, headRequest, e->chunks);
        switch (parsed.state) {
        case HttpParseState::complete: e->succeed(parsed.response); return;
        case HttpParseState::tooLarge:
            e->fail(TransportErrorKind::badResponse, QStringLiteral("response body larger than 16 MiB"));
            return;
        case HttpParseState::invalid:
            if (closed && e->received.isEmpty())
                e->fail(TransportErrorKind::other, QStringLiteral("connection closed before any reply"),
                        SocketFailure{QStringLiteral("connection closed before any reply"), std::nullopt, {}});
            else
                e->fail(TransportErrorKind::badResponse, QStringLiteral("unreadable HTTP response"));
            return;
        case HttpParseState::incomplete:
            if (closed)
                e->fail(TransportErrorKind::badResponse, QStringLiteral("connection closed mid-response"));
            else if (e->phase == Phase::receiving)
                armReceive();
            return;
        }
    };

    QObject::connect(socket, &QSslSocket::sslErrors, socket, [weak](const QList<QSslError> &errors) {
        if (auto e = weak.lock()) {
            e->certificateRejected = true;
            e->certificateText = errors.isEmpty() ? QStringLiteral("certificate rejected") : errors.front().errorString();
        }
    });
    QObject::connect(socket, &QSslSocket::encrypted, socket, [weak, bytes, armSend, sendProgress] {
        auto e = weak.lock();
        if (!e || !e->socket)
            return;
        e->phase = Phase::sending;
        armSend();
        e->sendWatch = clock().periodic(kSendWatchMs, sendProgress);
        e->socket->write(bytes);
    });
    // A write lands in Qt's buffer at once however slow the line: progress
    // is what the kernel took and let go of since.
    QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, [weak, sendProgress](qint64 written) {
        auto e = weak.lock();
        if (!e || !e->socket || e->phase != Phase::sending)
            return;
        e->handed += written;
        sendProgress();
    });
    const QString verifyName = request.host;
    QObject::connect(socket, &QSslSocket::readyRead, socket, [weak, readMore, verifyName] {
        auto e = weak.lock();
        if (e && e->socket && e->tunnelling) {
            appendReadWiping(*e->socket, e->received);
            const qsizetype end = e->received.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray statusLine = e->received.left(e->received.indexOf("\r\n"));
            e->received.clear();
            e->tunnelling = false;
            if (!statusLine.startsWith("HTTP/1.") || statusLine.mid(8).trimmed().left(3) != "200") {
                e->fail(TransportErrorKind::other, QStringLiteral("the proxy refused the tunnel: ") +
                                                       QString::fromLatin1(statusLine));
                return;
            }
            e->socket->setPeerVerifyName(verifyName);
            e->socket->startClientEncryption();
            return;
        }
        readMore(false);
    });
    QObject::connect(socket, &QSslSocket::errorOccurred, socket, [weak, readMore](QAbstractSocket::SocketError error) {
        auto e = weak.lock();
        if (!e || !e->socket || e->ended.isSettled())
            return;
        if (error == QAbstractSocket::RemoteHostClosedError && e->phase != Phase::connecting) {
            readMore(true);
            return;
        }
        e->stopTimers();
        e->ended.complete(End{std::nullopt, fromQtError(*e, error, e->socket->errorString())});
    });
    QObject::connect(socket, &QSslSocket::disconnected, socket, [weak, readMore] {
        auto e = weak.lock();
        if (e && !e->ended.isSettled() && e->phase != Phase::connecting)
            readMore(true);
    });

    int cancelId = -1;
    if (request.cancelToken)
        cancelId = request.cancelToken->onCancel([weak] {
            if (auto e = weak.lock())
                e->fail(TransportErrorKind::cancelled, QStringLiteral("request cancelled"));
        });

    exchange->timer = clock().singleShot(request.connectTimeoutMs, [weak] {
        if (auto e = weak.lock())
            e->fail(TransportErrorKind::connectTimeout, QStringLiteral("no connection within the connect limit"));
    });
    // Armed after the connect limit, so a tie reads as that limit.
    const qint64 deadlineMs = callDeadlineMs(request);
    exchange->startedMs = clock().monotonicMs();
    exchange->pace.emplace(exchange->startedMs, deadlineMs);
    armCallDeadline(weak, deadlineMs);
    const QHash<QString, ApiHostTarget> hostMap = apiHostMap();
    if (m_tunnelPort) {
        exchange->tunnelling = true;
        const QByteArray connect = "CONNECT " + request.host.toUtf8() + ":443 HTTP/1.1\r\nHost: " +
                                   request.host.toUtf8() + ":443\r\n\r\n";
        QObject::connect(socket, &QSslSocket::connected, socket, [weak, connect] {
            if (auto e = weak.lock(); e && e->socket)
                e->socket->write(connect);
        });
        socket->connectToHost(QStringLiteral("127.0.0.1"), *m_tunnelPort);
    } else if (const auto it = hostMap.constFind(request.host.toLower()); it != hostMap.cend())
        socket->connectToHostEncrypted(it->address, it->port, request.host);
    else
        socket->connectToHostEncrypted(request.host, 443);

    const std::optional<End> end = co_await exchange->ended.wait(-1);
    if (request.cancelToken && cancelId >= 0)
        request.cancelToken->removeCallback(cancelId);
    exchange->stopTimers();
    if (exchange->socket) {
        exchange->socket->disconnect();
        exchange->socket->abort();
        exchange->socket->deleteLater();
    }
    // The request went and the reply is parsed out: what they held (the
    // token, a signed body, the raw reply) must not stay behind in memory.
    zeroBytes(bytes);
    releaseSecret(exchange->received);
    releaseRequestSecrets(request);
    if (!end || end->error)
        throw end ? *end->error
                  : ApiTransportError(TransportErrorKind::other, exchange->uri, QStringLiteral("exchange lost"));
    co_return std::move(*end->response);
}

} // namespace bw
