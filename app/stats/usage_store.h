#pragma once

// The account's usage history on disk: sealed, gzip-compressed JSON in one
// file per account ("u<id>.bin" with ".tmp" and ".bak" companions) under the
// private "traffic_sample" directory. Encoding and opening are pure and run
// on background workers with copied inputs; everything that writes or deletes
// runs on the recorder's operation chain, so none of it overlaps.

#include "models/records/enums_stats.h"
#include "platform/expected.h"
#include "platform/io_result.h"
#include "platform/json.h"
#include "platform/secret_bytes.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr qsizetype kUsageRawCap = 1'310'720;
inline constexpr qsizetype kUsageSealedCap = 524'288;
inline constexpr int kUsageMaxDegradeLevel = 5;
inline constexpr qint64 kUsageReadCap = 786'432;
inline constexpr qsizetype kUsageDecompressCap = 4'194'304;
inline constexpr int kUsagePurgeBatch = 64;
inline constexpr qint64 kUsageRetentionMs = 90LL * 24 * 3600 * 1000;

// The bounds of deleteUsageStoreDir: existence test, removal, test again.
inline constexpr qint64 kStoreDirTestTimeoutMs = 2'000;
inline constexpr qint64 kStoreDirDeleteTimeoutMs = 5'000;

QCoro::Task<QString> trafficSampleDir();
QString usageHistoryPath(const QString &dir, qint64 accountId);

struct UsageEncodeRequest
{
    Json storeJson;
    SecretBytes key;
    int startLevel = 0;
};

struct UsageEncodeResult
{
    std::optional<QByteArray> sealed;
    int level = 0;
    qint64 rawSize = 0;
    // Only on failure; level and raw size are 0 then.
    std::optional<QString> error;
};

// Degrades a copy level by level until the JSON and the sealed content fit
// their caps; never throws.
UsageEncodeResult encodeAndSealUsageHistory(const UsageEncodeRequest &request) noexcept;
QCoro::Task<UsageEncodeResult> runUsageEncodeWorker(UsageEncodeRequest request);

// New content goes to path + ".tmp" (fsynced), the old file moves to
// path + ".bak" for the moment of the swap, and the directory is fsynced. On
// failure the old content is put back where it can be and the file system's
// error comes back.
IoResult writeFileAtomically(const QString &path, const QByteArray &bytes);

struct UsageFileRead
{
    RawFileReadStatus kind = RawFileReadStatus::transient;
    QByteArray bytes;
};

// A file larger than maxBytes is corrupt without being read.
UsageFileRead readUsageFile(const QString &path, qint64 maxBytes = kUsageReadCap);

struct UsageOpenRequest
{
    QByteArray bytes;
    SecretBytes key;
};

struct UsageFileOpenResult
{
    TrafficDecodeStatus kind = TrafficDecodeStatus::error;
    Json map;
    QString reason;
};

UsageFileOpenResult openUsageFile(const UsageOpenRequest &request) noexcept;
QCoro::Task<UsageFileOpenResult> runUsageOpenWorker(UsageOpenRequest request);

// Nothing when the data is not gzip or unpacks to more than the cap.
std::optional<QByteArray> gunzipCapped(const QByteArray &bytes);

bool usageFileSetExists(const QString &path);
void deleteUsageFileSet(const QString &path);

// Deletes store files last modified before the cutoff, at most 64 of them
// per call; anything else in the directory stays. Fails only when the
// directory cannot be listed.
IoResult purgeOldUsageFiles(const QString &dir, qint64 cutoffMs);

// True when the directory is gone afterwards. A linked directory loses the
// link only. A step over its bound or a file-system error is an error.
QCoro::Task<Expected<bool, QString>> deleteUsageStoreDir(QString dir);

} // namespace bw
