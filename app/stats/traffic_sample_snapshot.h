#pragma once

// The recorder's section of the diagnostic upload bundle: its state and,
// when the bundle has room, a summary of the history, only for the account
// the bundle was built for.

#include "platform/json.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

class TrafficSampleRecorder;

inline constexpr qint64 kBundleCapBytes = 204'800;
inline constexpr qint64 kBundleSummaryMaxBytes = 49'152;
inline constexpr qint64 kBundleSummaryMinBytes = 8'192;
inline constexpr qint64 kBundleHydrateWaitMs = 2'000;

// The summary's budget for a bundle that already takes usedBytes; none when
// there is too little room for a summary.
std::optional<qint64> bundleSummaryBudget(qint64 usedBytes);

// Adds "traffic_sample" to snapshot; never fails. Both maps must outlive the
// call (the bundle builder awaits it).
QCoro::Task<> trafficSampleSnapshot(TrafficSampleRecorder &recorder, Json &snapshot, const Json &diagnostics,
                                    qint64 userId, qint64 authGeneration);
QCoro::Task<> trafficSampleSnapshot(Json &snapshot, const Json &diagnostics, qint64 userId, qint64 authGeneration);

} // namespace bw
