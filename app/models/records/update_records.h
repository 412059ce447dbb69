#pragma once

// What self-update keeps across a restart: the snapshot of a finished or
// paused download and the last update hint the service sent.

#include <QString>

#include <optional>

namespace bw {

// A download kept for the next start: a ready file (no pausedOffset) or a
// paused partial one.
struct PendingDownloadMeta
{
    int schemaVersion = 2;
    qint64 versionCode = 0;
    QString versionName;
    QString expectedSha256;
    QString filePath;
    // Ready: the verified file's size; paused: the server's Content-Length
    // (0 when it sent none).
    qint64 fileSize = 0;
    // Milliseconds since the epoch when written.
    qint64 completedAtMs = 0;
    std::optional<qint64> pausedOffset;
    std::optional<qint64> expectedContentLength;
    std::optional<QString> etag;
    std::optional<QString> lastModified;
    std::optional<QString> lastMirrorUrl;
    bool lastMirrorSniBypass = false;
    bool operator==(const PendingDownloadMeta &) const = default;

    bool isPaused() const { return pausedOffset.has_value(); }
};

// The newest build a server hint (or the last offer) named.
struct PendingUpdateHint
{
    qint64 versionCode = 0;
    // "normal", "urgent" or "critical".
    QString urgency;
    // Milliseconds since the epoch; 0 when the stored value was no integer.
    qint64 receivedAtMs = 0;
    bool operator==(const PendingUpdateHint &) const = default;
};

} // namespace bw
