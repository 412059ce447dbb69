#pragma once

// The download snapshot and the update hint in the preferences store. Every
// operation here never throws: a failed write is logged (the hint's save is
// silent) and only loses what a restart could have picked up.

#include "models/records/update_records.h"
#include "platform/json.h"

#include <QString>

#include <optional>

namespace bw {

inline constexpr const char *kPendingDownloadMetaKey = "client_pending_download_meta";
inline constexpr const char *kPendingDownloadFailureKey = "client_pending_download_failure";
inline constexpr const char *kPendingDownloadPausedOffsetKey = "client_pending_download_paused_offset";
inline constexpr const char *kPendingUpdateHintKey = "client_pending_update_hint";
inline constexpr const char *kRefusedUpdateBuildKey = "client_macos_refused_update_build";

// The record's keys in their fixed order; optional keys only when present.
Json pendingDownloadMetaToJson(const PendingDownloadMeta &meta);
// Nothing for anything but a complete record within its bounds.
std::optional<PendingDownloadMeta> parsePendingDownloadMeta(const Json &object);
std::optional<PendingDownloadMeta> decodePendingDownloadMeta(const QString &text);
QString pendingDownloadMetaText(const PendingDownloadMeta &meta);
// "DownloadSnapshot(v<name>+<code>, <size> bytes, sha=<8>…, path=<path>)".
QString describeSnapshot(const PendingDownloadMeta &meta);

std::optional<QString> loadPendingDownloadMeta();
void savePendingDownloadMetaRaw(const QString &text);
void savePendingDownloadMeta(const PendingDownloadMeta &meta);
void clearPendingDownloadMeta();
// Removes the snapshot only while it is exactly this text.
void clearPendingDownloadMetaIfRawEquals(const QString &text);
void clearPendingDownloadFailure();
void clearPendingDownloadPausedOffset();
// Snapshot, failure record, legacy paused offset; the first failure stops the rest.
void clearAllPendingDownloadState();

// The stored hint, or nothing when it is absent or does not read.
std::optional<PendingUpdateHint> decodePendingUpdateHint(const QString &text);
std::optional<PendingUpdateHint> loadPendingUpdateHint();
// Stamped with the current time; a failed write is ignored.
void savePendingUpdateHint(const QString &urgency, qint64 versionCode);
void clearPendingUpdateHint();

// The build whose image the installer refused as not signed by our team; 0
// when none or when it does not read.
qint64 loadRefusedUpdateBuild();
// 0 removes it.
void saveRefusedUpdateBuild(qint64 versionCode);

} // namespace bw
