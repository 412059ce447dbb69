#pragma once

// What a download run derives from outside text: the file name from the
// package URL, the candidate URLs in the order they are tried, and the
// mirror's headers. All of it comes from the server or a mirror, so every
// reader here takes any input without throwing.

#include "api/dl_endpoint_resolver.h"
#include "platform/io_result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace bw {

struct MirrorUrl
{
    QString url;
    bool sniBypass = false;
    // The catalogue host the URL was made from; none for the canonical URL
    // and the listed mirrors.
    std::optional<QString> host;
    bool operator==(const MirrorUrl &) const = default;
};

// The URL's last path segment when it decodes to a plain name; otherwise
// "update_<version>.dmg" with every character of the version outside
// letters, digits, ".", "_" and "-" made "_". A segment that decodes to
// empty, "." or "..", or holds "/", "\" or NUL is never used: the name is
// joined to the download directory.
QString artifactFileName(const QString &url, const QString &versionName);

// The private directory packages are written to, made on first use inside
// the system temporary directory (ours, 0700, not a link). Nothing when it
// fails the check: a directory someone else made there is never used.
std::optional<QString> updateDownloadDir(QString *error = nullptr);

// Candidates in order, each once (trimmed, compared in lower case): the
// resolver's hosts carrying the canonical path when the canonical host is a
// built-in mirror, then the canonical URL, then the listed mirrors.
QList<MirrorUrl> resolveMirrorUrls(const QString &url, const QStringList &listedMirrors,
                                   const std::function<QList<MirrorHost>()> &resolve);

// Retry-After as the seconds to wait: an integer clamped to 1..90; absent,
// a date or anything else counts as 60.
qint64 retryAfterSeconds(const std::optional<QByteArray> &value);
// A Content-Length that is a plain non-negative decimal integer.
std::optional<qint64> parseContentLength(const std::optional<QByteArray> &value);
// Accept-Ranges names byte ranges.
bool acceptsByteRanges(const std::optional<QByteArray> &value);
// Content-Range of a 206 starts where the partial file ends.
bool contentRangeStartsAt(const std::optional<QByteArray> &value, qint64 offset);

} // namespace bw
