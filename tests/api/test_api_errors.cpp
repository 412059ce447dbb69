// The user texts that transport failures, statuses and error bodies end as.

#include "api/api_errors.h"
#include "models/records/app_log.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

const QString kUri = QStringLiteral("https://api.brindlewave.test/client-api/v1/user/info");

TEST(ApiErrors, TransportFailuresReadAsTheirTexts)
{
    struct Row
    {
        TransportErrorKind kind;
        TransportInnerError inner;
        const char *text;
    };
    const SocketFailure withOsError{QStringLiteral("refused"), 111, QStringLiteral("Connection refused")};
    const SocketFailure withoutOsError{QStringLiteral("closed"), std::nullopt, {}};
    const Row rows[] = {
        {TransportErrorKind::connectTimeout, {}, "连接服务器超时，请检查网络"},
        {TransportErrorKind::sendTimeout, {}, "发送请求超时，请稍后再试"},
        {TransportErrorKind::receiveTimeout, {}, "服务器响应超时，请稍后再试"},
        {TransportErrorKind::certificateRejected, TlsHandshakeFailure{}, "安全连接建立失败，请稍后再试"},
        {TransportErrorKind::connectionFailed, withOsError, "连接服务器失败，请检查网络"},
        {TransportErrorKind::other, TlsHandshakeFailure{},
         "无法与服务器建立安全连接,当前网络可能拦截了加密连接。请尝试切换手机热点后重试;如仍失败,可打开网络诊断并上传报告"},
        {TransportErrorKind::badResponse, withOsError, "连接服务器失败,请检查网络后重试"},
        {TransportErrorKind::other, withoutOsError, "网络连接异常,请稍后重试;如反复出现,可打开网络诊断并上传报告"},
        {TransportErrorKind::cancelled, {}, "网络连接异常,请稍后重试;如反复出现,可打开网络诊断并上传报告"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(transportErrorKindName(row.kind).toStdString());
        const ApiTransportError error(row.kind, kUri, QStringLiteral("x"), row.inner);
        EXPECT_EQ(networkErrorMessage(error), QString::fromUtf8(row.text));
        const RawApiEnvelope envelope = errorEnvelopeFromException(QStringLiteral("GET"), error);
        EXPECT_EQ(envelope.code, -1);
        EXPECT_EQ(envelope.message, QString::fromUtf8(row.text));
    }
}

TEST(ApiErrors, StatusesAndErrorBodiesReadAsTheirTexts)
{
    EXPECT_EQ(httpErrorMessage(std::nullopt), QStringLiteral("服务器返回异常响应"));
    EXPECT_EQ(httpErrorMessage(503), QStringLiteral("服务器内部错误（HTTP 503）"));
    EXPECT_EQ(httpErrorMessage(429), QStringLiteral("请求失败（HTTP 429）"));
    EXPECT_EQ(httpErrorMessage(302), QStringLiteral("服务器返回异常响应（HTTP 302）"));
    for (const int status : {404, 410, 451, 502, 503, 504, 520, 522, 524})
        EXPECT_EQ(gatewayStatusCode(status), status);
    for (const int status : {200, 400, 401, 500, 521})
        EXPECT_EQ(gatewayStatusCode(status), -1);
    EXPECT_EQ(gatewayStatusCode(std::nullopt), -1);

    EXPECT_EQ(envelopeErrorMessage(Json{{"message", "余额不足"}}), QStringLiteral("余额不足"));
    EXPECT_EQ(envelopeErrorMessage(Json{{"message", ""}}), std::nullopt);
    EXPECT_EQ(envelopeErrorMessage(QByteArray("<html>502</html>")), std::nullopt);
    EXPECT_EQ(envelopeErrorMessage(QByteArray("upstream busy")), QStringLiteral("upstream busy"));
    EXPECT_EQ(envelopeErrorMessage(QByteArray(130, 'a')), QString(120, u'a') + QStringLiteral("..."));

    // An error that came with a response: its envelope, else its status text.
    const auto withBody = [](int status, QByteArray body) {
        return ApiTransportError(TransportErrorKind::badResponse, kUri, QStringLiteral("x"), {},
                                 ApiHttpResponse{status, {}, std::move(body)});
    };
    const RawApiEnvelope parsed =
        errorEnvelopeFromException(QStringLiteral("POST"), withBody(500, R"({"code":1500,"message":"忙"})"));
    EXPECT_EQ(parsed.code, 1500);
    EXPECT_EQ(parsed.message, QStringLiteral("忙"));
    const RawApiEnvelope gateway = errorEnvelopeFromException(QStringLiteral("GET"), withBody(502, "<html/>"));
    EXPECT_EQ(gateway.code, 502);
    EXPECT_EQ(gateway.message, QStringLiteral("服务器内部错误（HTTP 502）"));
    EXPECT_EQ(errorEnvelopeFromException(QStringLiteral("GET"), withBody(418, "")).message,
              QStringLiteral("请求失败（HTTP 418）"));
}

TEST(ApiErrors, FailuresPrintTheirTextForms)
{
    EXPECT_EQ(UnusableApiEnvelope(502, QStringLiteral("m"), kUri).textForm(),
              QStringLiteral("UnusableApiEnvelope(uri=") + kUri + QStringLiteral(", code=502)"));
    EXPECT_EQ(ApiResponseDecodeFailure(-1, QStringLiteral("m"), kUri, std::nullopt, true).textForm(),
              QStringLiteral("ApiResponseDecodeFailure(uri=") + kUri + QStringLiteral(", code=-1, cause=null)"));
    const ApiTransportError long_(TransportErrorKind::other, kUri, QStringLiteral("x"),
                                  SocketFailure{QString(250, u'e'), std::nullopt, {}});
    EXPECT_EQ(innerErrorSuffix(long_),
              QStringLiteral(" innerError=SocketFailure innerMessage=") + QString(200, u'e') + QStringLiteral("..."));
}

} // namespace
