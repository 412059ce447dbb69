#pragma once

// The file cache behind the icons given as addresses (subscription and
// provider icons). Addresses come from outside, so only http and https are
// fetched, files are named by a hash of the address, and a download is time
// bound and capped; anything beyond the cap is neither kept nor decoded.

#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

struct IconCacheLimits
{
    qint64 maxAgeMs = 30LL * 24 * 60 * 60 * 1000;
    int maxFiles = 200;
    qint64 maxBytes = 2 * 1024 * 1024;
    qint64 timeoutMs = 15000;
};

class IconFileCache
{
public:
    explicit IconFileCache(QString dir, IconCacheLimits limits = {});

    struct Entry
    {
        QString path;
        bool fresh = false; // its expiry lies in the future
    };
    std::optional<Entry> lookup(const QString &address) const;
    // Fetches the address into the cache: the file, or none on any failure,
    // in which case nothing was written.
    QCoro::Task<std::optional<QString>> download(const QString &address);

    static bool fetchable(const QString &address);
    static QString fileNameFor(const QString &address);

private:
    QString pathFor(const QString &address) const;
    void evict() const;

    QString m_dir;
    IconCacheLimits m_limits;
};

// The cache in the app's cache directory (as Paths gives it now).
IconFileCache appIconCache();

// Whether an icon address is drawn as an SVG picture: only a ".svg" ending,
// in small letters; everything else is decoded as a raster image.
bool drawsAsSvg(const QString &address);

// One view's load: a cached file is shown at once; a missing or expired one is
// fetched and shown when it arrives. `show` may be called twice (stale, then
// fresh) and is not called on failure.
QCoro::Task<void> loadCachedRemoteImage(IconFileCache cache, QString address, std::function<void(QString)> show);

} // namespace bw
