#include "api/api_errors.h"

#include "api/api_json_read.h"
#include "models/records/app_log.h"

namespace bw {

namespace {

QString textOrNull(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("null");
}

QString cut(const QString &text, qsizetype limit)
{
    return text.size() > limit ? text.left(limit) + QStringLiteral("...") : text;
}

std::optional<QString> shortText(const QString &text)
{
    if (text.isEmpty() || text.startsWith(u'<'))
        return std::nullopt;
    return cut(text, 120);
}

} // namespace

QString transportErrorKindName(TransportErrorKind kind)
{
    switch (kind) {
    case TransportErrorKind::connectTimeout: return QStringLiteral("connectTimeout");
    case TransportErrorKind::sendTimeout: return QStringLiteral("sendTimeout");
    case TransportErrorKind::receiveTimeout: return QStringLiteral("receiveTimeout");
    case TransportErrorKind::certificateRejected: return QStringLiteral("certificateRejected");
    case TransportErrorKind::badResponse: return QStringLiteral("badResponse");
    case TransportErrorKind::cancelled: return QStringLiteral("cancelled");
    case TransportErrorKind::connectionFailed: return QStringLiteral("connectionFailed");
    case TransportErrorKind::other: return QStringLiteral("other");
    }
    return QStringLiteral("other");
}

ApiTransportError::ApiTransportError(TransportErrorKind kind, QString uri, QString message, TransportInnerError inner,
                                     std::optional<ApiHttpResponse> response)
    : kind(kind), uri(std::move(uri)), message(std::move(message)), inner(std::move(inner)),
      response(std::move(response))
{
    m_what = ("ApiTransportError(" + transportErrorKindName(kind) + ", " + this->message + ")").toStdString();
}

UnusableApiEnvelope::UnusableApiEnvelope(int code, QString message, QString uri)
    : code(code), message(std::move(message)), uri(std::move(uri))
{
    m_what = textForm().toStdString();
}

QString UnusableApiEnvelope::textForm() const
{
    return QStringLiteral("UnusableApiEnvelope(uri=") + uri + QStringLiteral(", code=") + QString::number(code)
           + u')';
}

ApiResponseDecodeFailure::ApiResponseDecodeFailure(int code, QString message, QString uri,
                                                   std::optional<QString> cause, bool hostFault)
    : code(code), message(std::move(message)), uri(std::move(uri)), cause(std::move(cause)), hostFault(hostFault)
{
    m_what = textForm().toStdString();
}

QString ApiResponseDecodeFailure::textForm() const
{
    return QStringLiteral("ApiResponseDecodeFailure(uri=") + uri + QStringLiteral(", code=") + QString::number(code)
           + QStringLiteral(", cause=") + textOrNull(cause) + u')';
}

bool isGatewayStatus(int status)
{
    switch (status) {
    case 404: case 410: case 451: case 502: case 503: case 504: case 520: case 522: case 524: return true;
    default: return false;
    }
}

int gatewayStatusCode(std::optional<int> status)
{
    return status && isGatewayStatus(*status) ? *status : -1;
}

QString networkErrorMessage(const ApiTransportError &error)
{
    switch (error.kind) {
    case TransportErrorKind::connectTimeout: return QStringLiteral("连接服务器超时，请检查网络");
    case TransportErrorKind::sendTimeout: return QStringLiteral("发送请求超时，请稍后再试");
    case TransportErrorKind::receiveTimeout: return QStringLiteral("服务器响应超时，请稍后再试");
    case TransportErrorKind::certificateRejected: return QStringLiteral("安全连接建立失败，请稍后再试");
    case TransportErrorKind::connectionFailed: return QStringLiteral("连接服务器失败，请检查网络");
    default: break;
    }
    if (std::holds_alternative<TlsHandshakeFailure>(error.inner))
        return QStringLiteral("无法与服务器建立安全连接,当前网络可能拦截了加密连接。请尝试切换手机热点后重试;"
                              "如仍失败,可打开网络诊断并上传报告");
    if (const auto *socket = std::get_if<SocketFailure>(&error.inner); socket && socket->osErrorCode)
        return QStringLiteral("连接服务器失败,请检查网络后重试");
    return QStringLiteral("网络连接异常,请稍后重试;如反复出现,可打开网络诊断并上传报告");
}

QString httpErrorMessage(std::optional<int> status)
{
    if (!status)
        return QStringLiteral("服务器返回异常响应");
    const QString number = QString::number(*status);
    if (*status >= 500)
        return QStringLiteral("服务器内部错误（HTTP ") + number + QStringLiteral("）");
    if (*status >= 400)
        return QStringLiteral("请求失败（HTTP ") + number + QStringLiteral("）");
    return QStringLiteral("服务器返回异常响应（HTTP ") + number + QStringLiteral("）");
}

std::optional<QString> envelopeErrorMessage(const Json &body)
{
    if (body.is_object()) {
        const Json *message = jsonMember(body, "message");
        const auto text = message ? jsonText(*message) : std::nullopt;
        if (text && !text->isEmpty())
            return text;
        return std::nullopt;
    }
    if (body.is_string())
        return shortText(fromStd(body.get<std::string>()));
    return std::nullopt;
}

std::optional<QString> envelopeErrorMessage(const QByteArray &body)
{
    const Json parsed = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!parsed.is_discarded() && (parsed.is_object() || parsed.is_string()))
        return envelopeErrorMessage(parsed);
    return shortText(QString::fromUtf8(body));
}

QString innerErrorSuffix(const ApiTransportError &error)
{
    QString type;
    QString text;
    if (const auto *socket = std::get_if<SocketFailure>(&error.inner)) {
        type = QStringLiteral("SocketFailure");
        text = socket->message;
    } else if (const auto *tls = std::get_if<TlsHandshakeFailure>(&error.inner)) {
        type = QStringLiteral("TlsHandshakeFailure");
        text = tls->message;
    } else {
        type = QStringLiteral("ApiTransportError");
        text = error.message;
    }
    return QStringLiteral(" innerError=") + type + QStringLiteral(" innerMessage=") + cut(text, 200);
}

QString innerErrorSuffix(const std::exception &error)
{
    if (const auto *transport = dynamic_cast<const ApiTransportError *>(&error))
        return innerErrorSuffix(*transport);
    return QStringLiteral(" innerError=") + QString::fromLatin1(typeid(error).name()) + QStringLiteral(" innerMessage=")
           + cut(QString::fromUtf8(error.what()), 200);
}

RawApiEnvelope errorEnvelopeFromException(const QString &method, const ApiTransportError &error)
{
    if (error.response) {
        const QByteArray &body = error.response->body;
        const Json parsed = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) {
            try {
                return parseEnvelope(parsed, {});
            } catch (const std::exception &) {
                // An unreadable error envelope falls back to the texts below.
            }
        }
    }
    const std::optional<int> status =
        error.response ? std::optional<int>(error.response->status) : std::nullopt;
    std::optional<QString> message = error.response ? envelopeErrorMessage(error.response->body) : std::nullopt;
    if (!message) {
        if (!status)
            message = networkErrorMessage(error);
        else if (*status < 500)
            message = QStringLiteral("请求失败（HTTP ") + QString::number(*status) + QStringLiteral("）");
        else
            message = QStringLiteral("服务器内部错误（HTTP ") + QString::number(*status) + QStringLiteral("）");
    }
    const int code = gatewayStatusCode(status);
    QString osError = QStringLiteral("null/null");
    if (const auto *socket = std::get_if<SocketFailure>(&error.inner); socket && socket->osErrorCode)
        osError = QString::number(*socket->osErrorCode) + u'/' + socket->osErrorMessage;
    appLog(QStringLiteral("[ApiClient] ") + method + u' ' + error.uri + QStringLiteral(" failed: type=")
               + transportErrorKindName(error.kind) + QStringLiteral(", status=")
               + (status ? QString::number(*status) : QStringLiteral("null")) + QStringLiteral(", osError=") + osError
               + QStringLiteral(", message=") + *message + QStringLiteral(", surfaced as code=")
               + QString::number(code) + innerErrorSuffix(error),
           LogLevel::warning);
    return localEnvelope(code, *message);
}

} // namespace bw
