#pragma once

#include "api/api_errors.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace bw {

// Lets a caller give up on a request. Cancelling is for the UI loop only.
class ApiCancelToken final
{
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    // Called once on cancel (at once when already cancelled); the returned id
    // removes it again.
    int onCancel(std::function<void()> callback);
    void removeCallback(int id);

private:
    bool m_cancelled = false;
    int m_nextId = 0;
    QList<std::pair<int, std::function<void()>>> m_callbacks;
};

struct ApiHttpRequest
{
    QByteArray method = "GET";
    QString host;
    // Without the query.
    QString path;
    QList<std::pair<QString, QString>> query;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    qint64 connectTimeoutMs = 5000;
    // Idle limits: the send limit starts again whenever more of the request
    // has left the kernel, the receive limit with every chunk of the reply.
    qint64 sendTimeoutMs = 8000;
    qint64 receiveTimeoutMs = 8000;
    // The whole call, from the first connect, so a request or reply that
    // drips a byte at a time cannot hold it forever; a call whose bytes keep
    // moving, the request's going out and the reply's coming in alike,
    // outlasts it while they keep up the low-speed floor
    // (platform/low_speed_deadline.h). 0 takes the longest of the three
    // limits above: the time-out a call's own rules give it, without cutting
    // short a connect that its own limit still allows.
    qint64 deadlineMs = 0;
    std::shared_ptr<ApiCancelToken> cancelToken;
};

// The whole-call deadline a request runs under.
qint64 callDeadlineMs(const ApiHttpRequest &request);

// Appends what the device has ready to the buffer. Growing copies the
// buffer by hand and zeroes the old one, and the bytes are read straight in,
// so no freed block keeps a fragment of a reply (a subscription's lines).
void appendReadWiping(QIODevice &from, QByteArray &into);

// Lets go of the header values and body of a request once it is done: a
// buffer nothing else holds any more is zeroed first, as its bearer token or
// signed body would otherwise sit in freed memory.
void releaseRequestSecrets(QList<std::pair<QByteArray, QByteArray>> &headers);
void releaseRequestSecrets(ApiHttpRequest &request);

// A reply body above this is refused before it is decoded: the hand-off pack
// takes no bigger input, so a larger subscription could not reach the core.
inline constexpr qsizetype kMaxApiResponseBytes = 16 * 1024 * 1024;

// The HTTP client of the API: every status is a response, the body comes as
// raw bytes, and every failure (the cancellation included) is thrown as an
// ApiTransportError.
class ApiHttpClient
{
public:
    virtual ~ApiHttpClient() = default;
    virtual QCoro::Task<ApiHttpResponse> send(ApiHttpRequest request) = 0;
};

// HTTP/1.1 over TLS, one connection per request, always direct (no proxy).
// The server certificate is checked against the platform roots plus the CA
// bundle setting and against the host name, also when the host map sends the
// connection to another address. The limits run on the Clock seam: connect
// (TCP and TLS handshake), send (nothing more of the request leaves for that
// long), receive (no byte of the reply for that long) and the whole call's
// deadline. Past the deadline the call goes on while its bytes move at least
// 8 KiB in every 8 s (`LowSpeedDeadline`), the request's and the reply's
// alike, so a large subscription on a slow but working line runs to the body
// cap and a support log of a few megabytes leaves over a slow uplink, while
// a drip either way ends at the deadline and a transfer that falls below the
// floor later ends as it does. What of the request has left is what the
// kernel took less what it still holds, looked at as the kernel takes more
// and every 250 ms between: the kernel takes hundreds of KiB (on loopback
// megabytes) into its buffer at once, and on a slow uplink they take far
// longer than a receive limit to leave. The wait for the reply, and its
// receive limit, begin once the kernel holds no more than 4 KiB of the
// request. A deadline that passes, or a floor that is not kept, fails as the
// time-out of the phase it caught.
//
// With a tunnel port the connection goes to 127.0.0.1:<port> first and asks
// for "CONNECT <host>:443"; TLS (and its checks) start once that answers 200.
class TlsApiHttpClient final : public ApiHttpClient
{
public:
    explicit TlsApiHttpClient(std::optional<quint16> tunnelPort = std::nullopt) : m_tunnelPort(tunnelPort) {}
    QCoro::Task<ApiHttpResponse> send(ApiHttpRequest request) override;

private:
    std::optional<quint16> m_tunnelPort;
};

} // namespace bw
