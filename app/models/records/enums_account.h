#pragma once

// Client API, account and session.

#include "models/values/enum_support.h"

namespace bw {

// Whether a signed-in session exists; starts unknown.
enum class AuthState { authenticated, unauthenticated, unknown };
BOOST_DESCRIBE_ENUM(AuthState, authenticated, unauthenticated, unknown)

// Result of restoring the session at start-up.
enum class AuthInitResult { authenticated, networkError, noTokens, rejected, superseded };
BOOST_DESCRIBE_ENUM(AuthInitResult, authenticated, networkError, noTokens, rejected, superseded)

// Result of a token refresh.
enum class RefreshOutcome { rejected, renewed, superseded, transient };
BOOST_DESCRIBE_ENUM(RefreshOutcome, rejected, renewed, superseded, transient)

// How a scan for a working API domain ended.
enum class ApiPoolScanTerminal { aborted, gatewayExhausted, transportExhausted, winner };
BOOST_DESCRIBE_ENUM(ApiPoolScanTerminal, aborted, gatewayExhausted, transportExhausted, winner)

// Whether a failed request re-runs one shared recovery scan.
enum class ApiPoolRecoveryMode { none, sharedSingleFlight };
BOOST_DESCRIBE_ENUM(ApiPoolRecoveryMode, none, sharedSingleFlight)

// Whether an entry-address refresh runs now.
enum class EntryIpRefreshDecision { defer, run };
BOOST_DESCRIBE_ENUM(EntryIpRefreshDecision, defer, run)

// What triggered an account refresh.
enum class AccountRefreshSource { appResume, manualButton, purchaseSuccess, shopVisible };
BOOST_DESCRIBE_ENUM(AccountRefreshSource, appResume, manualButton, purchaseSuccess, shopVisible)

// Why the account blocks starting the proxy.
enum class BlockReason { disabled, planExpired, trafficExhausted, trialExpired };
BOOST_DESCRIBE_ENUM(BlockReason, disabled, planExpired, trafficExhausted, trialExpired)

// Fixed order. Account issue shown to the user.
enum class AccountDisplayIssue { none, expired, trafficDepleted, suspended };
BOOST_DESCRIBE_ENUM(AccountDisplayIssue, none, expired, trafficDepleted, suspended)

// How reliable the keep-alive guidance for a device maker is.
enum class KeepAliveDataConfidence { communityExtrapolated, genericFallback };
BOOST_DESCRIBE_ENUM(KeepAliveDataConfidence, communityExtrapolated, genericFallback)

// Device maker whose keep-alive guidance applies.
enum class OemId {
    honorMagicOS, huaweiHarmony, oppoColorOS, realmeUI, samsungOneUI, unknown, vivoOriginOS, xiaomiHyperOS
};
BOOST_DESCRIBE_ENUM(OemId,
    honorMagicOS, huaweiHarmony, oppoColorOS, realmeUI, samsungOneUI, unknown, vivoOriginOS, xiaomiHyperOS)

// Run state of the mobile VPN service.
enum class AndroidServiceRunState { stop };
BOOST_DESCRIBE_ENUM(AndroidServiceRunState, stop)

// Battery-optimisation exemption; on this platform always unknown.
enum class BatteryExemptStatus { exempt, notExempt, unknown };
BOOST_DESCRIBE_ENUM(BatteryExemptStatus, exempt, notExempt, unknown)

// State of the battery-exemption button; starts checking.
enum class BatteryExemptButtonState { checking, exempt, notExempt, unknown };
BOOST_DESCRIBE_ENUM(BatteryExemptButtonState, checking, exempt, notExempt, unknown)

constexpr BatteryExemptButtonState buttonStateOf(BatteryExemptStatus s)
{
    switch (s) {
    case BatteryExemptStatus::exempt: return BatteryExemptButtonState::exempt;
    case BatteryExemptStatus::notExempt: return BatteryExemptButtonState::notExempt;
    case BatteryExemptStatus::unknown: return BatteryExemptButtonState::unknown;
    }
    return BatteryExemptButtonState::unknown;
}

// Private to the one module that uses each of them; printed with a leading "_".
namespace priv {

// Phase of the stored session beside the auth generation.
enum class AuthSessionPhase { active, invalidated, unknown };
BOOST_DESCRIBE_ENUM(AuthSessionPhase, active, invalidated, unknown)

// How a fetched entry-address update was committed.
enum class FetchCommitKind { committed, ledgerStorageAbort, stale };
BOOST_DESCRIBE_ENUM(FetchCommitKind, committed, ledgerStorageAbort, stale)

} // namespace priv

} // namespace bw
