#include "api/request_signing.h"

#include "api/server_time.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/preferences.h"
#include "platform/random_hex.h"

#include <QRegularExpression>

namespace bw {

QString apiSigningKey()
{
    const QString fromEnvironment = qEnvironmentVariable(kApiSigningKeyEnvironmentVariable).trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString fromPreference =
        preferences().getString(QString::fromLatin1(kApiSigningKeyPreferenceKey)).value_or(QString()).trimmed();
    if (!fromPreference.isEmpty())
        return fromPreference;
    return QString::fromLatin1(kDefaultApiSigningKey);
}

QString bodyDigest(const QByteArray &bodyText) { return crypto::toHex(crypto::md5(bodyText)); }

QString randomNonce()
{
    const QByteArray bytes = crypto::randomBytes(8);
    QString nonce;
    for (const char byte : bytes)
        nonce += hexByte(quint8(byte));
    return nonce;
}

ApiHeaders signRequest(const QByteArray &method, const QString &path, const QByteArray &bodyText)
{
    const qint64 timestamp = (clock().nowMs() - serverTimeOffset()) / 1000;
    const QString nonce = randomNonce();
    const qsizetype query = path.indexOf(u'?');
    const QString signedPath = query < 0 ? path : path.left(query);
    const QString text = QString::fromLatin1(method.toUpper()) + u'|' + signedPath + u'|' + QString::number(timestamp)
                         + u'|' + nonce + u'|' + bodyDigest(bodyText);
    const QString signature = crypto::toHex(crypto::hmacSha256(apiSigningKey().toUtf8(), text.toUtf8()));
    return {{"X-Timestamp", QByteArray::number(timestamp)},
            {"X-Nonce", nonce.toLatin1()},
            {"X-Signature", signature.toLatin1()}};
}

bool isValidHex64(const std::optional<QString> &text)
{
    static const QRegularExpression hex64(QStringLiteral("^[a-f0-9]{64}$"));
    return text && hex64.match(*text).hasMatch();
}

ApiHeaders filterPrintableHeaders(ApiHeaders headers)
{
    ApiHeaders kept;
    for (auto &[name, value] : headers) {
        const bool printable =
            std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
        if (printable) {
            kept.append({std::move(name), std::move(value)});
            continue;
        }
        appLog(QStringLiteral("[ApiClient] Dropping header \"") + QString::fromLatin1(name)
                   + QStringLiteral("\" (value contains bytes outside printable ASCII)"),
               LogLevel::warning);
    }
    return kept;
}

} // namespace bw
