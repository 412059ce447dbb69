#pragma once

// Self-update.

#include "models/values/enum_support.h"

namespace bw {

// State of the update download.
enum class UpdateDownloadState { downloading, failed, idle, paused, ready, verifying };
BOOST_DESCRIBE_ENUM(UpdateDownloadState, downloading, failed, idle, paused, ready, verifying)

// Result of dispatching an update notice.
enum class DispatchOutcome {
    failed, shown, suppressedDedup, suppressedDemote, suppressedHidden, suppressedSilent, suppressedSkipped
};
BOOST_DESCRIBE_ENUM(DispatchOutcome,
    failed, shown, suppressedDedup, suppressedDemote, suppressedHidden, suppressedSilent, suppressedSkipped)

// Where the recovery download link came from.
enum class RecoveryUrlSource { arch, download, fallbackPage, none, portable };
BOOST_DESCRIBE_ENUM(RecoveryUrlSource, arch, download, fallbackPage, none, portable)

// Kind of installation the update recovery targets.
enum class InstallationType { unknown };
BOOST_DESCRIBE_ENUM(InstallationType, unknown)

// Fixed order. Written by member name as the status of the pending-upgrade record.
enum class PendingUpgradeStatus { none, failedOnce, breakerTripped, staleMarker };
BOOST_DESCRIBE_ENUM(PendingUpgradeStatus, none, failedOnce, breakerTripped, staleMarker)

// Which notice follows an update.
enum class PostUpdateNoticeMode { incomplete, success };
BOOST_DESCRIBE_ENUM(PostUpdateNoticeMode, incomplete, success)

// Result of installing an update from a disk image.
// digestMismatch and teamMismatch: the image was refused and deleted.
enum class MacOSUpdateResult {
    alreadyInProgress, appNotFoundInDmg, bundleIdMismatch, codesignVerifyFailed, digestMismatch, dmgMountFailed,
    helperLaunchAborted, helperWriteFailed, osascriptCancelled, runningFromDmg, success, teamMismatch
};
BOOST_DESCRIBE_ENUM(MacOSUpdateResult,
    alreadyInProgress, appNotFoundInDmg, bundleIdMismatch, codesignVerifyFailed, digestMismatch, dmgMountFailed,
    helperLaunchAborted, helperWriteFailed, osascriptCancelled, runningFromDmg, success, teamMismatch)

// How the update dialog was closed.
enum class UpdateDialogResult { dismissed, recheck };
BOOST_DESCRIBE_ENUM(UpdateDialogResult, dismissed, recheck)

// Private to the one module that uses each of them; printed with a leading "_".
namespace priv {

// Result of one download attempt.
enum class AttemptOutcome { cancelled, failure, retryable503, stalled, success };
BOOST_DESCRIBE_ENUM(AttemptOutcome, cancelled, failure, retryable503, stalled, success)

// State of the update-hint scheduler.
enum class PendingState { dispatching, idle, scheduled };
BOOST_DESCRIBE_ENUM(PendingState, dispatching, idle, scheduled)

// Phase of the update dialog.
enum class DialogPhase { downloading, failed, info, installing, paused, ready };
BOOST_DESCRIBE_ENUM(DialogPhase, downloading, failed, info, installing, paused, ready)

// Action offered after a failed upgrade.
enum class Action { manual, retry };
BOOST_DESCRIBE_ENUM(Action, manual, retry)

} // namespace priv

} // namespace bw
