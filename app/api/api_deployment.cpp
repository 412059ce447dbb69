#include "api/api_deployment.h"

#include "models/records/app_log.h"
#include "platform/preferences.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace bw {

namespace {

QString setting(const char *variable, const char *preferenceKey)
{
    const QString fromEnvironment = qEnvironmentVariable(variable).trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return preferences().getString(QString::fromLatin1(preferenceKey)).value_or(QString()).trimmed();
}

} // namespace

QHash<QString, ApiHostTarget> parseApiHostMap(const QString &text)
{
    QHash<QString, ApiHostTarget> map;
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString &entry : text.split(separators, Qt::SkipEmptyParts)) {
        const qsizetype equals = entry.indexOf(u'=');
        const qsizetype colon = entry.lastIndexOf(u':');
        bool portOk = false;
        const uint port = colon > equals ? entry.mid(colon + 1).toUInt(&portOk) : 0;
        QString address = colon > equals ? entry.mid(equals + 1, colon - equals - 1) : QString();
        if (address.startsWith(u'[') && address.endsWith(u']'))
            address = address.mid(1, address.size() - 2);
        const QString host = entry.left(equals).trimmed().toLower();
        if (equals <= 0 || host.isEmpty() || !portOk || port == 0 || port > 65535
            || QHostAddress(address).isNull()) {
            appLog(QStringLiteral("[ApiClient] host map entry skipped: ") + entry, LogLevel::warning);
            continue;
        }
        map.insert(host, {address, quint16(port)});
    }
    return map;
}

QHash<QString, ApiHostTarget> apiHostMap()
{
    return parseApiHostMap(setting(kApiHostMapEnvironmentVariable, kApiHostMapPreferenceKey));
}

QList<QSslCertificate> apiExtraCaCertificates()
{
    const QString path = setting(kApiCaBundleEnvironmentVariable, kApiCaBundlePreferenceKey);
    if (path.isEmpty())
        return {};
    QList<QSslCertificate> certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    if (certificates.isEmpty())
        appLog(QStringLiteral("[ApiClient] CA bundle holds no certificate: ") + path, LogLevel::warning);
    return certificates;
}

} // namespace bw
