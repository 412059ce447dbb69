#pragma once

// System proxy and TUN.

#include "models/values/enum_support.h"

namespace bw {

// Fixed order. Written as "g1_skip" and "macos_confirm" in the kind of a system-proxy settlement journal
// entry.
enum class MacosSettlementKind { g1Skip, macosConfirm };
BOOST_DESCRIBE_ENUM(MacosSettlementKind, g1Skip, macosConfirm)

template <>
struct WireNames<MacosSettlementKind>
{
    static constexpr std::array<std::string_view, 2> names{"g1_skip", "macos_confirm"};
};

// Fixed order. Written as "applied", "shadowed_by_auto_config", "not_applied", "unavailable", "not_run" in a
// settlement's read-back fields.
enum class MacosProxyReadback { applied, shadowedByAutoConfig, notApplied, unavailable, notRun };
BOOST_DESCRIBE_ENUM(MacosProxyReadback, applied, shadowedByAutoConfig, notApplied, unavailable, notRun)

template <>
struct WireNames<MacosProxyReadback>
{
    static constexpr std::array<std::string_view, 5> names{
        "applied", "shadowed_by_auto_config", "not_applied", "unavailable", "not_run"};
};

// Fixed order. Written as "committed", "not_committed", "unknown" as an install attempt's evidence.
enum class MacosInstallEvidence { committed, notCommitted, unknown };
BOOST_DESCRIBE_ENUM(MacosInstallEvidence, committed, notCommitted, unknown)

template <>
struct WireNames<MacosInstallEvidence>
{
    static constexpr std::array<std::string_view, 3> names{"committed", "not_committed", "unknown"};
};

// Fixed order. Written as "command_reported_ok", "chown_failed", "chmod_failed", "unknown" as an install
// attempt's authorization-command evidence.
enum class MacosAuthorizationCommandEvidence { commandReportedOk, chownFailed, chmodFailed, unknown };
BOOST_DESCRIBE_ENUM(MacosAuthorizationCommandEvidence, commandReportedOk, chownFailed, chmodFailed, unknown)

template <>
struct WireNames<MacosAuthorizationCommandEvidence>
{
    static constexpr std::array<std::string_view, 4> names{
        "command_reported_ok", "chown_failed", "chmod_failed", "unknown"};
};

// Whether the system proxy read back as applied.
enum class MacosApplyVerdict { applied, notApplied, shadowedByAutoConfig };
BOOST_DESCRIBE_ENUM(MacosApplyVerdict, applied, notApplied, shadowedByAutoConfig)

// Result of a system-proxy write with administrator rights.
enum class ElevatedProxyStatus { failed, ok, userCancelled };
BOOST_DESCRIBE_ENUM(ElevatedProxyStatus, failed, ok, userCancelled)

// Result of authorising the core executable for TUN mode.
enum class AuthorizeCode { error, none, success };
BOOST_DESCRIBE_ENUM(AuthorizeCode, error, none, success)

// Result of the permission wizard.
enum class MacOSWizardOutcome { alreadyAuthorized, authorized, blocked, cancelled, skipped, suppressedByGuard };
BOOST_DESCRIBE_ENUM(MacOSWizardOutcome, alreadyAuthorized, authorized, blocked, cancelled, skipped, suppressedByGuard)

// Fixed order. Stored by member name as the reason why the permission wizard counts as seen.
enum class MacosPermissionWizardSeenReason { authorized, skipped };
BOOST_DESCRIBE_ENUM(MacosPermissionWizardSeenReason, authorized, skipped)

// Classification of the system proxy against the app's own.
enum class ConflictState { clean, coexisting, managed, portOccupiedNotOurs, residualSelf, residualThirdParty, unknown };
BOOST_DESCRIBE_ENUM(ConflictState,
    clean, coexisting, managed, portOccupiedNotOurs, residualSelf, residualThirdParty, unknown)

// Whether a residual system proxy can be cleared.
enum class ResidualProbe { clearable, confirmedNotResidual, unknown };
BOOST_DESCRIBE_ENUM(ResidualProbe, clearable, confirmedNotResidual, unknown)

// Result of clearing a residual system proxy.
enum class ResidualCleanOutcome { cleared, needsAdminUnresolved, noActionNeeded };
BOOST_DESCRIBE_ENUM(ResidualCleanOutcome, cleared, needsAdminUnresolved, noActionNeeded)

// Result of resolving a proxy conflict.
enum class ResolveOutcome { noEffect, notApplicable, stillConflict, stillOccupiedUnknown, success };
BOOST_DESCRIBE_ENUM(ResolveOutcome, noEffect, notApplicable, stillConflict, stillOccupiedUnknown, success)

// Whether the proxy port is held by another process.
enum class PortOwnership { notOurs, unknown };
BOOST_DESCRIBE_ENUM(PortOwnership, notOurs, unknown)

// Result of probing whether a port is free.
enum class PortProbeKind { free, occupied, probeFailed };
BOOST_DESCRIBE_ENUM(PortProbeKind, free, occupied, probeFailed)

// Verdict of the helper loopback ping probe.
// ownHelper: a 200 with the owner-protocol and boot-epoch headers, our own
// helper as the helper client reads it.
enum class HelperPingVerdict { blocked, foreign, ownHelper, suspect, unknown };
BOOST_DESCRIBE_ENUM(HelperPingVerdict, blocked, foreign, ownHelper, suspect, unknown)

// Whether a network service name was recognised.
enum class NetworkServiceScanOutcome { recognized, unrecognized };
BOOST_DESCRIBE_ENUM(NetworkServiceScanOutcome, recognized, unrecognized)

// Verdict of the gate for repeated periodic log lines.
enum class PeriodicLogAction { logChange, logHeartbeat, suppress };
BOOST_DESCRIBE_ENUM(PeriodicLogAction, logChange, logHeartbeat, suppress)

// What a tap on the connect button does.
enum class HeroTapAction { showRecoveryDialog, suppressed, toggle };
BOOST_DESCRIBE_ENUM(HeroTapAction, showRecoveryDialog, suppressed, toggle)

// State that the connect button shows.
enum class ConnectionVisualState {
    autoRecovering, connected, connectedWithProxyDegraded, connecting, disconnected, disconnecting, failed, preparing
};
BOOST_DESCRIBE_ENUM(ConnectionVisualState,
    autoRecovering, connected, connectedWithProxyDegraded, connecting, disconnected, disconnecting, failed, preparing)

// State that the TUN switch shows.
enum class TunToggleState { off, on, pendingConnection, pendingCore };
BOOST_DESCRIBE_ENUM(TunToggleState, off, on, pendingConnection, pendingCore)

} // namespace bw
