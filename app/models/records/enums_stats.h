#pragma once

// Traffic and usage statistics.

#include "models/values/enum_support.h"

namespace bw {

// Route class of sampled traffic.
enum class TrafficRouteClass { direct, proxy, reject, unknown };
BOOST_DESCRIBE_ENUM(TrafficRouteClass, direct, proxy, reject, unknown)

// Fixed order. Time range of the traffic-source page, offered in this order.
enum class TrafficSampleRange { day, week, month };
BOOST_DESCRIBE_ENUM(TrafficSampleRange, day, week, month)

// Hydration state of the traffic recorder.
enum class TrafficHydrateState { ok, pending, stoppedTransient };
BOOST_DESCRIBE_ENUM(TrafficHydrateState, ok, pending, stoppedTransient)

// Result of reading a stored sample file.
enum class RawFileReadStatus { corrupt, notFound, ok, transient };
BOOST_DESCRIBE_ENUM(RawFileReadStatus, corrupt, notFound, ok, transient)

// Result of decoding a stored sample file.
enum class TrafficDecodeStatus { corrupt, error, ok };
BOOST_DESCRIBE_ENUM(TrafficDecodeStatus, corrupt, error, ok)

// Private to the one module that uses each of them; printed with a leading "_".
namespace priv {

// Result of loading stored samples.
enum class LoadOutcome { aborted, ok, transient };
BOOST_DESCRIBE_ENUM(LoadOutcome, aborted, ok, transient)

} // namespace priv

} // namespace bw
