#pragma once

// The two files that carry a local-data rescue across a killed process: the
// pending marker, on disk for a rescue's whole run, and the completion
// sidecar, which says "done" when the pending marker could not be removed.
// One codec for the writer and every reader, so that both agree on what a
// valid marker is.

#include "platform/expected.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace bw {

inline constexpr auto kLocalRescuePendingFile = "local_rescue_pending.json";
inline constexpr auto kLocalRescueCompletedFile = "local_rescue_completed.json";
inline constexpr int kLocalRescueSchemaVersion = 1;
inline constexpr int kLocalRescueMaxAttempt = 2;
inline constexpr qsizetype kLocalRescueMarkerMaxBytes = 16384;
inline constexpr auto kLocalRescuePhaseCleaning = "cleaning";
inline constexpr auto kLocalRescuePhaseCompleted = "completed";

struct LocalRescueMarker
{
    int schemaVersion = kLocalRescueSchemaVersion;
    QString phase;
    int attempt = 0;
    qint64 startedAtMs = 0;
    std::optional<QString> lastError;
    bool operator==(const LocalRescueMarker &) const = default;
};

// Compact JSON, keys in the order schemaVersion, phase, attempt,
// startedAtMs, lastError (only when present).
QByteArray encodeLocalRescueMarker(const LocalRescueMarker &marker);
// The marker an object holds, or the reason it is not one. Only the schema
// this codec writes is accepted, so a marker of another release is never
// mistaken for one of ours.
Expected<LocalRescueMarker, QString> parseRescueMarker(const QJsonObject &object);
// None when the bytes are not a valid marker.
std::optional<LocalRescueMarker> decodeLocalRescueMarker(const QByteArray &bytes);

QString localRescuePendingPath();
QString localRescueCompletedPath();

// Atomic write; false on any failure (logged).
bool writeLocalRescueMarker(const QString &path, const LocalRescueMarker &marker);
// True when the file is gone or never was there; false on failure (logged).
bool clearLocalRescueMarker(const QString &path);
// The marker at path; none when absent or corrupt. A corrupt file is deleted
// (with a warning naming why), so the start-up goes on as without a rescue.
std::optional<LocalRescueMarker> readRescueMarker(const QString &path);
inline std::optional<LocalRescueMarker> readLocalRescueMarker(const QString &path)
{
    return readRescueMarker(path);
}

// What the start-up makes of the two files.
enum class RescueStartAction {
    // No rescue pending: a normal start.
    none,
    // The last rescue completed but its pending marker stayed: both files go,
    // nothing is wiped again.
    finishedNoRewipe,
    // An interrupted rescue: run it again with nextAttempt.
    resume,
    // Two automatic resumes did not finish: the marker goes, no further
    // automatic rescue.
    exhausted,
};

struct RescueStartDecision
{
    RescueStartAction action = RescueStartAction::none;
    int nextAttempt = 0;
    // A sidecar of an earlier rescue is stale and goes.
    bool dropSidecar = false;
    bool operator==(const RescueStartDecision &) const = default;
};

// Pure: the decision for the markers as read (corrupt ones already absent).
// A sidecar counts only when its phase is "completed".
RescueStartDecision decideRescueAtStart(const std::optional<LocalRescueMarker> &pending,
                                        const std::optional<LocalRescueMarker> &sidecar);

} // namespace bw
