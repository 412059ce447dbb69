#pragma once

// Core process, start-up and recovery.

#include "models/values/enum_support.h"

namespace bw {

// What a ping reply says the privileged helper supports.
enum class HelperCapability { indeterminate, legacy, v2 };
BOOST_DESCRIBE_ENUM(HelperCapability, indeterminate, legacy, v2)

// Result of starting the core through the privileged helper.
enum class HelperLaneOutcome { blocked, fallbackAllowed, started };
BOOST_DESCRIBE_ENUM(HelperLaneOutcome, blocked, fallbackAllowed, started)

// Result of asking the privileged helper to stop the core.
enum class HelperStopOutcome { failed, indeterminate, stopped };
BOOST_DESCRIBE_ENUM(HelperStopOutcome, failed, indeterminate, stopped)

// What a helper stop proved about the core process.
enum class HelperStopVerdict { confirmedGone, nothingHeld, unconfirmed };
BOOST_DESCRIBE_ENUM(HelperStopVerdict, confirmedGone, nothingHeld, unconfirmed)

// Why a helper request got no usable answer.
enum class HelperTransportFailure { neverReached, noUsableAnswer };
BOOST_DESCRIBE_ENUM(HelperTransportFailure, neverReached, noUsableAnswer)

// State of core recovery as the pages show it.
enum class CoreRecoveryUiState { failed, idle, recovering };
BOOST_DESCRIBE_ENUM(CoreRecoveryUiState, failed, idle, recovering)

// Why start-up of the core failed.
enum class StartupFailureReason { coreDisconnected, retryFailed, startupIpcTimeout };
BOOST_DESCRIBE_ENUM(StartupFailureReason, coreDisconnected, retryFailed, startupIpcTimeout)

// What started a core recovery.
enum class RecoveryTrigger { crashAuto, networkRecovered, startupAuto, userManual };
BOOST_DESCRIBE_ENUM(RecoveryTrigger, crashAuto, networkRecovered, startupAuto, userManual)

// How a core recovery ended.
enum class RecoveryOutcome { silentReset, success, userCanceled };
BOOST_DESCRIBE_ENUM(RecoveryOutcome, silentReset, success, userCanceled)

// Result of a request to start the proxy.
enum class StartRequestOutcome {
    accepted, blockedAccount, blockedConfigNotApplied, blockedNoProfileIdentity, blockedNoSession, notReady,
    startSkippedConfigApplied, stopRequested, stopUnconfirmed
};
BOOST_DESCRIBE_ENUM(StartRequestOutcome,
    accepted, blockedAccount, blockedConfigNotApplied, blockedNoProfileIdentity, blockedNoSession, notReady,
    startSkippedConfigApplied, stopRequested, stopUnconfirmed)

// The start gate's decision after a configuration apply.
enum class VpnStartDecision { authChanged, indeterminate, noIntent, noProfile, notApplied, profileChanged, start };
BOOST_DESCRIBE_ENUM(VpnStartDecision,
    authChanged, indeterminate, noIntent, noProfile, notApplied, profileChanged, start)

// Which time-out scope of a configuration apply is reported.
enum class ApplyPresenter { inner, outerAll, outerTimeoutOnly };
BOOST_DESCRIBE_ENUM(ApplyPresenter, inner, outerAll, outerTimeoutOnly)

// Whether an apply failure is announced to the user.
enum class ApplyNoticeVoice { silent, speak };
BOOST_DESCRIBE_ENUM(ApplyNoticeVoice, silent, speak)

// Result of a connect probe to a port.
enum class ConnectEvidence { failed, reachable, refused, timedOut };
BOOST_DESCRIBE_ENUM(ConnectEvidence, failed, reachable, refused, timedOut)

// Result of a bind probe on a port.
enum class BindEvidence { addressInUse, bindable, failed, notRun };
BOOST_DESCRIBE_ENUM(BindEvidence, addressInUse, bindable, failed, notRun)

// Private to the one module that uses each of them; printed with a leading "_".
namespace priv {

// Result of connecting to the core in one start attempt.
enum class ConnectCoreResult { connected, disconnected, stale };
BOOST_DESCRIBE_ENUM(ConnectCoreResult, connected, disconnected, stale)

} // namespace priv

} // namespace bw
