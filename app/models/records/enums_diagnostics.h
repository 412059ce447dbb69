#pragma once

// Environment checks and diagnostics.

#include "models/values/enum_support.h"

namespace bw {

// Written by member name under "status" in a diagnostic finding.
enum class DiagnosticStatus { failed, passed, skipped, warning };
BOOST_DESCRIBE_ENUM(DiagnosticStatus, failed, passed, skipped, warning)

// Tone of the diagnosis summary.
enum class DiagnosticSummaryTone { healthy, problems, skippedOnly };
BOOST_DESCRIBE_ENUM(DiagnosticSummaryTone, healthy, problems, skippedOnly)

// Severity of an environment blocker.
enum class BlockerSeverity { critical, info, warning };
BOOST_DESCRIBE_ENUM(BlockerSeverity, critical, info, warning)

// Verdict on the core executable's fingerprint.
enum class CoreFingerprintVerdict { firstRun, missing, mutatedAfterUpgrade, mutatedSuspicious, unchanged };
BOOST_DESCRIBE_ENUM(CoreFingerprintVerdict, firstRun, missing, mutatedAfterUpgrade, mutatedSuspicious, unchanged)

// Which core executables are present.
enum class CorePresence { allMissing, brandedMissingLegacyPresent, ok };
BOOST_DESCRIBE_ENUM(CorePresence, allMissing, brandedMissingLegacyPresent, ok)

// Result of the line health check.
enum class LineHealthCheckStatus { localConflict, networkUnstable, normal, suggestSwitch, unavailable };
BOOST_DESCRIBE_ENUM(LineHealthCheckStatus, localConflict, networkUnstable, normal, suggestSwitch, unavailable)

// Cause found by the recovery diagnosis.
enum class DiagnosisCause { port7890Occupied, systemProxyCoexisting, systemProxyResidual };
BOOST_DESCRIBE_ENUM(DiagnosisCause, port7890Occupied, systemProxyCoexisting, systemProxyResidual)

// Result of a recovery fix.
enum class RecoveryFixOutcome { applied, failed, notNeeded };
BOOST_DESCRIBE_ENUM(RecoveryFixOutcome, applied, failed, notNeeded)

// Whether TUN residue affects the system.
enum class TunResidualVerdict { affects, needsLivenessProbe, none };
BOOST_DESCRIBE_ENUM(TunResidualVerdict, affects, needsLivenessProbe, none)

// Whether the app's link to the core was observed.
enum class GuiLink { notObserved, observed, unknown };
BOOST_DESCRIBE_ENUM(GuiLink, notObserved, observed, unknown)

// Private to the one module that uses each of them; printed with a leading "_".
namespace priv {

// Result of one diagnosis probe.
enum class ProbeOutcome { fail, ok };
BOOST_DESCRIBE_ENUM(ProbeOutcome, fail, ok)

// Category of a core error text.
enum class ErrorCategory { dns, other, permission, port, tun };
BOOST_DESCRIBE_ENUM(ErrorCategory, dns, other, permission, port, tun)

} // namespace priv

} // namespace bw
