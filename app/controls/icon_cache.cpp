#include "controls/icon_cache.h"

#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/paths.h"
#include "platform/with_timeout.h"

#include <QCoroNetworkReply>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace bw {

IconFileCache::IconFileCache(QString dir, IconCacheLimits limits) : m_dir(std::move(dir)), m_limits(limits) {}

bool IconFileCache::fetchable(const QString &address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

QString IconFileCache::fileNameFor(const QString &address)
{
    return QString::fromLatin1(crypto::sha256(address.toUtf8()).toHex());
}

QString IconFileCache::pathFor(const QString &address) const
{
    return QDir(m_dir).filePath(fileNameFor(address));
}

std::optional<IconFileCache::Entry> IconFileCache::lookup(const QString &address) const
{
    const QFileInfo info(pathFor(address));
    if (!info.isFile())
        return std::nullopt;
    const qint64 written = info.lastModified().toMSecsSinceEpoch();
    return Entry{info.filePath(), clock().nowMs() < written + m_limits.maxAgeMs};
}

void IconFileCache::evict() const
{
    QFileInfoList files = QDir(m_dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Time | QDir::Reversed);
    // Oldest first.
    for (qsizetype i = 0; files.size() - i > m_limits.maxFiles; ++i)
        QFile::remove(files[i].filePath());
}

namespace {

// The body, or none on an error or once it passes the cap.
QCoro::Task<std::optional<QByteArray>> fetchCapped(QString address, qint64 maxBytes)
{
    auto manager = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request{QUrl(address)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QPointer<QNetworkReply> reply = manager->get(request);
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge, maxBytes](qint64 got, qint64 total) {
        if (got > maxBytes || total > maxBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    co_await qCoro(reply.data()).waitForFinished();
    if (!reply)
        co_return std::nullopt;
    reply->deleteLater();
    if (*tooLarge || reply->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    QByteArray body = reply->readAll();
    if (body.size() > maxBytes)
        co_return std::nullopt;
    co_return body;
}

} // namespace

QCoro::Task<std::optional<QString>> IconFileCache::download(const QString &address)
{
    if (!fetchable(address))
        co_return std::nullopt;
    const std::optional<std::optional<QByteArray>> body =
        co_await withTimeout(fetchCapped(address, m_limits.maxBytes), m_limits.timeoutMs);
    if (!body || !*body || (*body)->isEmpty())
        co_return std::nullopt;
    if (!ensurePrivateDir(m_dir))
        co_return std::nullopt;
    const QString path = pathFor(address);
    if (!atomicReplace(path, **body))
        co_return std::nullopt;
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(clock().nowMs()), QFileDevice::FileModificationTime);
    file.close();
    evict();
    co_return path;
}

IconFileCache appIconCache()
{
    return IconFileCache(QDir(Paths::cacheDir()).filePath(QStringLiteral("icons")));
}

bool drawsAsSvg(const QString &address)
{
    return address.endsWith(QLatin1String(".svg"));
}

QCoro::Task<void> loadCachedRemoteImage(IconFileCache cache, QString address, std::function<void(QString)> show)
{
    const std::optional<IconFileCache::Entry> cached = cache.lookup(address);
    if (cached) {
        show(cached->path);
        if (cached->fresh)
            co_return;
    }
    const std::optional<QString> fetched = co_await cache.download(address);
    if (fetched)
        show(*fetched);
}

} // namespace bw
