#include "api/decode_api_json.h"

#include "models/records/app_log.h"
#include "platform/background.h"
#include "platform/stack_trace.h"

#include <QStringDecoder>

namespace bw {

Expected<Json, QString> decodeApiJsonNow(const QByteArray &body)
{
    const QString prefix = QStringLiteral("Invalid API JSON response: ");
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8.decode(body));
    if (utf8.hasError())
        return unexpected(prefix + QStringLiteral("malformed UTF-8 byte sequence"));
    try {
        return Json::parse(body.constData(), body.constData() + body.size());
    } catch (const Json::exception &e) {
        // The parser quotes the bytes it stopped at; a reply may hold a token
        // or a password there, and this text reaches the log.
        QString what = QString::fromUtf8(e.what());
        if (const qsizetype quoted = what.indexOf(QStringLiteral("; last read:")); quoted >= 0)
            what.truncate(quoted);
        return unexpected(prefix + what);
    }
}

QCoro::Task<Expected<Json, QString>> decodeApiJson(QByteArray body)
{
    if (body.size() < kApiBackgroundDecodeBytes)
        co_return decodeApiJsonNow(body);
    std::optional<Expected<Json, QString>> decoded;
    try {
        auto job = [body] { return decodeApiJsonNow(body); };
        decoded = co_await runInBackground(std::move(job));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[ApiClient] background JSON decode unavailable; falling back to local decode: ")
                   + QString::fromUtf8(e.what()) + QLatin1Char('\n') + currentStackTrace(),
               LogLevel::warning);
    }
    if (!decoded)
        decoded = decodeApiJsonNow(body);
    co_return std::move(*decoded);
}

} // namespace bw
