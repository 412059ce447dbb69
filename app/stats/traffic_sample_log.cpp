/*
 * Prefixes and logs a line, swallowing exceptions that would otherwise terminate a noexcept
 * function.
 */
#include "stats/traffic_sample_log.h"

#include "models/records/app_log.h"

namespace bw {

void logTrafficSample(const QString &text) noexcept
{
    try {
        appLog(QStringLiteral("[traffic-sample] ") + text, LogLevel::info);
    } catch (...) {
    }
}

} // namespace bw
