#pragma once

#include <QtGlobal>

namespace bw {

// The share of the quota used: 0 without a total, else clamped to 0 .. 1.
double trafficQuotaRatio(qint64 used, qint64 total);

enum class TrafficQuotaLevel { normal, high, critical };

// normal below 0.7, high from 0.7, critical from 0.9.
TrafficQuotaLevel trafficQuotaLevel(double ratio);

}  // namespace bw
