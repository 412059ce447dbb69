/*
 * Scales a byte count to its unit and trims the rounded text.
 */
#include "models/values/format_bytes.h"

#include <array>

namespace bw {

FormattedBytes formatBytes(qint64 bytes)
{
    static constexpr std::array<const char *, 5> kUnits{"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    std::size_t index = 0;
    // The index stops at the last unit, so larger counts stay in TB; negative counts skip the loop
    // and stay in B.
    while (value >= 1024 && index < kUnits.size() - 1) {
        value /= 1024;
        ++index;
    }
    QString text = QString::number(value, 'f', 1);
    if (text.contains(QLatin1Char('.'))) {
        // 2048 gives "2.0", then "2.", then "2".
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return {text, QString::fromLatin1(kUnits[index])};
}

}  // namespace bw
