#pragma once

// Line failover and delay testing.

#include "models/values/enum_support.h"

namespace bw {

// Phase of a line under failover.
enum class FailoverPhase { failedOver, healthy, verifying };
BOOST_DESCRIBE_ENUM(FailoverPhase, failedOver, healthy, verifying)

// Why the account makes the proxy unusable.
enum class AccountUnavailableReason { disabled, expired, suspended, trafficExhausted };
BOOST_DESCRIBE_ENUM(AccountUnavailableReason, disabled, expired, suspended, trafficExhausted)

// Freshness of the current proxy's latency.
enum class CurrentProxyLatencyStatus { checking, fresh, stale, unknown, unstable, unsupported };
BOOST_DESCRIBE_ENUM(CurrentProxyLatencyStatus, checking, fresh, stale, unknown, unstable, unsupported)

// The batch delay test's own enumerations live with it (failover/delay_auto_manager.h).

// Private to the one module that uses each of them; printed with a leading "_".
namespace priv {

// The user's answer to the switch-line prompt.
enum class RecommendationAction { confirmSwitch, dismiss, openLineList };
BOOST_DESCRIBE_ENUM(RecommendationAction, confirmSwitch, dismiss, openLineList)

} // namespace priv

} // namespace bw
