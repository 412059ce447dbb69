/*
 * Turns traffic counts into a bounded ratio and grades that ratio into a warning level.
 */
#include "controls/traffic_quota.h"

#include <algorithm>

namespace bw {

double trafficQuotaRatio(qint64 used, qint64 total)
{
    if (total < 1)
        return 0;
    // Use beyond the quota stays at 1: 120 of 100 gives 1.
    return std::clamp(static_cast<double>(used) / static_cast<double>(total), 0.0, 1.0);
}

TrafficQuotaLevel trafficQuotaLevel(double ratio)
{
    if (ratio >= 0.9)
        return TrafficQuotaLevel::critical;
    if (ratio >= 0.7)
        return TrafficQuotaLevel::high;
    return TrafficQuotaLevel::normal;
}

}  // namespace bw
