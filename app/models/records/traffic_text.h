#pragma once

// Traffic amounts as the connection rows and the dashboard's speed card write
// them, without the blank formatBytes' text puts between value and unit.

#include "models/records/traffic.h"

#include <QString>

namespace bw {

// formatBytes' value and unit joined: "1.5KB", as the connection rows show it.
QString formatTrafficPair(qint64 bytes);
// "↑ <up>/s   ↓ <down>/s".
QString formatSpeed(const Traffic &traffic);

} // namespace bw
