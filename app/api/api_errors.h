#pragma once

// The failures that travel inside the request pipeline, and the user texts
// every one of them ends as.

#include "api/api_envelope.h"
#include "platform/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace bw {

enum class TransportErrorKind {
    connectTimeout,
    sendTimeout,
    receiveTimeout,
    certificateRejected,
    badResponse,
    cancelled,
    connectionFailed,
    other
};
QString transportErrorKindName(TransportErrorKind kind);

struct ApiHttpResponse
{
    int status = 0;
    // Names in lower case, in the order they came.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// A socket failure; osErrorCode and osErrorMessage are set when the system
// reported one.
struct SocketFailure
{
    QString message;
    std::optional<int> osErrorCode;
    QString osErrorMessage;
};

// The TLS handshake did not complete for a reason other than the peer's
// certificate (the peer hung up, spoke no TLS, offered nothing acceptable).
struct TlsHandshakeFailure
{
    QString message;
};

using TransportInnerError = std::variant<std::monostate, SocketFailure, TlsHandshakeFailure>;

// A failure reported by the HTTP client; also its cancellation (kind cancelled).
class ApiTransportError : public std::exception
{
public:
    ApiTransportError(TransportErrorKind kind, QString uri, QString message, TransportInnerError inner = {},
                      std::optional<ApiHttpResponse> response = std::nullopt);
    const char *what() const noexcept override { return m_what.c_str(); }

    TransportErrorKind kind;
    QString uri;
    QString message;
    TransportInnerError inner;
    std::optional<ApiHttpResponse> response;

private:
    std::string m_what;
};

// A GET reply that is no usable envelope; turned into a host failure inside
// the pipeline, never seen by callers.
class UnusableApiEnvelope : public std::exception
{
public:
    UnusableApiEnvelope(int code, QString message, QString uri);
    const char *what() const noexcept override { return m_what.c_str(); }
    QString textForm() const;

    int code;
    QString message;
    QString uri;

private:
    std::string m_what;
};

// A non-GET reply that cannot be used, or a caller's decoder that failed.
class ApiResponseDecodeFailure : public std::exception
{
public:
    ApiResponseDecodeFailure(int code, QString message, QString uri, std::optional<QString> cause, bool hostFault);
    const char *what() const noexcept override { return m_what.c_str(); }
    QString textForm() const;

    int code;
    QString message;
    QString uri;
    std::optional<QString> cause;
    // The host is to blame, not the caller's decoder.
    bool hostFault;

private:
    std::string m_what;
};

// The statuses that mean the reply came from something in front of the
// service, not from the service: 404, 410, 451, 502, 503, 504, 520, 522, 524.
bool isGatewayStatus(int status);
// The status when it is a gateway status, else -1.
int gatewayStatusCode(std::optional<int> status);

QString networkErrorMessage(const ApiTransportError &error);
QString httpErrorMessage(std::optional<int> status);
// A non-empty "message" of an object body, or a short non-HTML text body.
std::optional<QString> envelopeErrorMessage(const Json &body);
// For a body that was never decoded (the raw bytes of an error response).
std::optional<QString> envelopeErrorMessage(const QByteArray &body);

// " innerError=<type> innerMessage=<text>" for log lines, or the empty text.
QString innerErrorSuffix(const ApiTransportError &error);
QString innerErrorSuffix(const std::exception &error);

// The envelope a transport failure ends as (and its warning line).
RawApiEnvelope errorEnvelopeFromException(const QString &method, const ApiTransportError &error);

} // namespace bw
