#include "update/update_download_names.h"

#include "models/records/app_log.h"
#include "platform/paths.h"

#include <QDir>
#include <QSet>
#include <QUrl>

#include <unistd.h>

#include <algorithm>

namespace bw {

namespace {

QString safeVersion(const QString &versionName)
{
    QString out;
    out.reserve(versionName.size());
    for (const QChar c : versionName) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                           c == u'.' || c == u'_' || c == u'-';
        out += plain ? c : QChar(u'_');
    }
    return out;
}

} // namespace

QString artifactFileName(const QString &url, const QString &versionName)
{
    const QString fallback = QStringLiteral("update_") + safeVersion(versionName) + QStringLiteral(".dmg");
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || url.isEmpty())
        return fallback;
    const QString encodedPath = parsed.path(QUrl::FullyEncoded);
    const qsizetype slash = encodedPath.lastIndexOf(u'/');
    const QString lastEncoded = encodedPath.mid(slash + 1);
    const QString name = QUrl::fromPercentEncoding(lastEncoded.toUtf8());
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(u'\\') ||
        name.contains(QChar(u'\0')))
        return fallback;
    return name;
}

std::optional<QString> updateDownloadDir(QString *error)
{
    const QString dir = QDir(QDir::tempPath()).filePath(QStringLiteral("brindlewave-update-%1").arg(::getuid()));
    const IoResult made = ensurePrivateDir(dir);
    if (!made) {
        appLog(QStringLiteral("[UpdateService] download directory refused: %1 (%2)").arg(dir, made.error),
               LogLevel::warning);
        if (error)
            *error = made.error;
        return std::nullopt;
    }
    return dir;
}

QList<MirrorUrl> resolveMirrorUrls(const QString &url, const QStringList &listedMirrors,
                                   const std::function<QList<MirrorHost>()> &resolve)
{
    QList<MirrorUrl> out;
    QSet<QString> seen;
    const auto add = [&](const QString &candidate, bool sniBypass, std::optional<QString> host) {
        const QString trimmed = candidate.trimmed();
        if (trimmed.isEmpty())
            return;
        const QString key = trimmed.toLower();
        if (seen.contains(key))
            return;
        seen.insert(key);
        out.append(MirrorUrl{trimmed, sniBypass, std::move(host)});
    };
    const QUrl canonical(url.trimmed());
    if (canonical.isValid() && !canonical.host().isEmpty()) {
        const QString host = canonical.host().toLower();
        if (isBuiltInMirrorHost(host)) {
            QString tail = canonical.path(QUrl::FullyEncoded);
            if (canonical.hasQuery())
                tail += u'?' + canonical.query(QUrl::FullyEncoded);
            if (canonical.hasFragment())
                tail += u'#' + canonical.fragment(QUrl::FullyEncoded);
            try {
                const QList<MirrorHost> hosts = resolve ? resolve() : QList<MirrorHost>{};
                for (const MirrorHost &m : hosts)
                    add(QStringLiteral("https://") + m.host + tail, m.sniBypass, m.host);
            } catch (const std::exception &e) {
                appLog(QStringLiteral("[UpdateService] DlEndpointResolver.resolve failed: ") + QString::fromUtf8(e.what()));
            }
        } else {
            appLog(QStringLiteral("[UpdateService] canonical host \"%1\" not in built-in mirror set; skipping resolver, "
                                  "using canonical + legacy only")
                       .arg(host));
        }
    }
    add(url, false, std::nullopt);
    for (const QString &m : listedMirrors)
        add(m, false, std::nullopt);
    return out;
}

qint64 retryAfterSeconds(const std::optional<QByteArray> &value)
{
    if (!value)
        return 60;
    bool ok = false;
    const qint64 seconds = value->trimmed().toLongLong(&ok, 10);
    if (!ok)
        return 60;
    return std::clamp<qint64>(seconds, 1, 90);
}

std::optional<qint64> parseContentLength(const std::optional<QByteArray> &value)
{
    if (!value)
        return std::nullopt;
    const QByteArray text = value->trimmed();
    if (text.isEmpty() || !std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return n;
}

bool acceptsByteRanges(const std::optional<QByteArray> &value)
{
    return value && value->toLower().contains("bytes");
}

bool contentRangeStartsAt(const std::optional<QByteArray> &value, qint64 offset)
{
    return value && value->toLower().startsWith("bytes " + QByteArray::number(offset) + '-');
}

} // namespace bw
