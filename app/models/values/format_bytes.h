#pragma once

#include <QString>

namespace bw {

// A byte count as a value text and a unit ("B", "KB", "MB", "GB", "TB").
struct FormattedBytes {
    QString value;
    QString unit;
    // The value and the unit joined with one blank: "1.5 KB".
    QString text() const { return value + QLatin1Char(' ') + unit; }
};

// Divides by 1024 while the value is at least 1024, up to terabytes, and only
// then rounds to one decimal, so 1048575 is "1024 KB".
FormattedBytes formatBytes(qint64 bytes);

}  // namespace bw
