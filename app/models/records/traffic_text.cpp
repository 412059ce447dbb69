#include "models/records/traffic_text.h"

#include "models/values/format_bytes.h"

namespace bw {

QString formatTrafficPair(qint64 bytes)
{
    const FormattedBytes formatted = formatBytes(bytes);
    return formatted.value + formatted.unit;
}

QString formatSpeed(const Traffic &traffic)
{
    return QStringLiteral("↑ ") + formatTrafficPair(traffic.up.toInt()) + QStringLiteral("/s   ↓ ") +
           formatTrafficPair(traffic.down.toInt()) + QStringLiteral("/s");
}

} // namespace bw
