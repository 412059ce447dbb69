/*
 * Builds the "traffic_sample" section of an upload bundle and stores it in the bundle's snapshot.
 * The account is compared before and after the bounded wait for the recorder's history, so a
 * switch during the wait keeps the summary out. The summary comes last, sized by what snapshot and
 * diagnostics already take. An exception while gathering becomes an error field in the section.
 */
#include "stats/traffic_sample_snapshot.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/values/enum_support.h"
#include "platform/with_timeout.h"
#include "stats/traffic_sample_recorder.h"
#include "stats/usage_report.h"

#include <QDateTime>

#include <algorithm>

namespace bw {

std::optional<qint64> bundleSummaryBudget(qint64 usedBytes)
{
    const qint64 room = kBundleCapBytes - usedBytes;
    // An over-full bundle gives negative room and so no budget. With 150,000 bytes used, 54,800
    // remain and are capped to 49,152; with 196,608 used, exactly the 8,192 minimum remains and is
    // still granted.
    if (room < kBundleSummaryMinBytes)
        return std::nullopt;
    return std::min(room, kBundleSummaryMaxBytes);
}

QCoro::Task<> trafficSampleSnapshot(TrafficSampleRecorder &recorder, Json &snapshot, const Json &diagnostics,
                                    qint64 userId, qint64 authGeneration)
{
    Json section = Json::object();
    section["v"] = 1;
    try {
        const auto accountChanged = [&] {
            return recorder.ops.authGeneration() != authGeneration || recorder.ops.signedInUserId() != userId;
        };
        if (accountChanged()) {
            section["summary_omitted"] = "account-changed";
            snapshot["traffic_sample"] = std::move(section);
            co_return;
        }
        const bool inTime = co_await withTimeout(recorder.hydrateTrafficView(), kBundleHydrateWaitMs);
        section["enabled"] = recorder.recordingEnabled;
        section["running"] = recorder.running && recorder.sampleTimer && recorder.sampleTimer->isActive();
        const std::string_view state = memberName(recorder.hydrateState);
        section["hydrate_state"] = std::string(state);
        // The account may have switched during the await, hence the second check. With no history
        // loaded, the section carries neither a summary nor a reason for leaving it out.
        if (!inTime) {
            section["summary_omitted"] = "timeout";
        } else if (accountChanged()) {
            section["summary_omitted"] = "account-changed";
        } else if (recorder.history) {
            const UsageHistory &history = *recorder.history;
            section["days_count"] = history.days.size();
            section["collection_started_at"] = toStd(QDateTime::fromMSecsSinceEpoch(history.collectionStartedAtMs)
                                                         .toLocalTime()
                                                         .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
            // Both maps are dumped together to measure them before this section is added; the
            // replace handler keeps invalid UTF-8 from throwing.
            Json measured = Json::object();
            measured["s"] = snapshot;
            measured["d"] = diagnostics;
            const auto used = qint64(measured.dump(-1, ' ', false, Json::error_handler_t::replace).size());
            if (const std::optional<qint64> budget = bundleSummaryBudget(used))
                section["summary"] = buildUsageReport(history, *budget);
            else
                section["summary_omitted"] = "budget";
        }
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        // Starting over drops the fields gathered before the throw, so an error section holds only
        // the version and the text.
        section = Json::object();
        section["v"] = 1;
        section["error"] = toStd(text);
        appLog(QStringLiteral("[upload-bundle snapshot] traffic_sample fields failed: ") + text, LogLevel::warning);
    }
    snapshot["traffic_sample"] = std::move(section);
}

QCoro::Task<> trafficSampleSnapshot(Json &snapshot, const Json &diagnostics, qint64 userId, qint64 authGeneration)
{
    return trafficSampleSnapshot(trafficSampleRecorder(), snapshot, diagnostics, userId, authGeneration);
}

} // namespace bw
