#pragma once

// Application shell and lifecycle.

#include "models/values/enum_support.h"

namespace bw {

// Result of taking the single-instance lock.
enum class SingleInstanceLockResult { acquired, contended, error };
BOOST_DESCRIBE_ENUM(SingleInstanceLockResult, acquired, contended, error)

// Decision of the single-instance gate.
enum class SingleInstanceGateDecision { exitDuplicate, proceed, proceedWithWarning };
BOOST_DESCRIBE_ENUM(SingleInstanceGateDecision, exitDuplicate, proceed, proceedWithWarning)

// The named start-up step running when a failure happened, in the order the steps run; written by member
// name under "stage" in the start-up failure report.
enum class StartupStage { bindingInit, packageInfo, configMigration, openDatabase, windowInit, runApp, unknown };
BOOST_DESCRIBE_ENUM(StartupStage, bindingInit, packageInfo, configMigration, openDatabase, windowInit, runApp, unknown)

// Category of a start-up failure; written by member name under "category" in the start-up failure report.
enum class StartupErrorCategory {
    databaseSchemaMismatch, diskFull, fileCorruption, fileLocked, legacyDataIncompatible, missingDependency,
    pathNotFound, permissionDenied, unknown
};
BOOST_DESCRIBE_ENUM(StartupErrorCategory,
    databaseSchemaMismatch, diskFull, fileCorruption, fileLocked, legacyDataIncompatible, missingDependency,
    pathNotFound, permissionDenied, unknown)

// Why the local-data rescue help is shown.
enum class LocalRescueHelpReason {
    localConfigUnknown, localDataWriteFailure, startupCoreFailure, transportLoopbackBlocked
};
BOOST_DESCRIBE_ENUM(LocalRescueHelpReason,
    localConfigUnknown, localDataWriteFailure, startupCoreFailure, transportLoopbackBlocked)

// How strongly security-software guidance is shown.
enum class AvGuidanceTier { high, low, medium, none };
BOOST_DESCRIBE_ENUM(AvGuidanceTier, high, low, medium, none)

// State of the system's application control.
enum class SmartAppControlState { enforced, unknown };
BOOST_DESCRIBE_ENUM(SmartAppControlState, enforced, unknown)

// Result of moving the app into the applications folder.
enum class RelocateOutcome {
    failed, hazard, installedNeedsLaunch, needsUpdate, otherInstanceRunning, relocatedRestarting, switchedToExisting
};
BOOST_DESCRIBE_ENUM(RelocateOutcome,
    failed, hazard, installedNeedsLaunch, needsUpdate, otherInstanceRunning, relocatedRestarting, switchedToExisting)

// Phase of the install-location gate.
enum class InstallGatePhase { failed, idle, moving };
BOOST_DESCRIBE_ENUM(InstallGatePhase, failed, idle, moving)

// Where the running app is installed.
enum class MacosInstallLocationKind { installedOk, nested, onReadOnlyVolume, translocated, unresolvable };
BOOST_DESCRIBE_ENUM(MacosInstallLocationKind, installedOk, nested, onReadOnlyVolume, translocated, unresolvable)

// What occupies the install destination.
enum class MacosCandidateIdentity { absent, differentBundle, sameBundle, unreadable };
BOOST_DESCRIBE_ENUM(MacosCandidateIdentity, absent, differentBundle, sameBundle, unreadable)

// What the relocator does.
enum class MacosMoveAction { activateExisting, freshInstall, launchExisting, needsUpdate };
BOOST_DESCRIBE_ENUM(MacosMoveAction, activateExisting, freshInstall, launchExisting, needsUpdate)

// Result of scanning for running copies of the app.
enum class MacosScanStatus { ok, partial, unknown };
BOOST_DESCRIBE_ENUM(MacosScanStatus, ok, partial, unknown)

// Whether the app carries the quarantine attribute.
enum class MacosQuarantineState { absent, present, unknown };
BOOST_DESCRIBE_ENUM(MacosQuarantineState, absent, present, unknown)

// Result of the atomic replace of the installed app.
enum class MacosSwapStatus { committed, failed, refused };
BOOST_DESCRIBE_ENUM(MacosSwapStatus, committed, failed, refused)

// Result of migrating the launch-at-login entry's key.
enum class AutoLaunchKeyMigrationResult { noOp, removedOursPointingAtUs, removeFailed };
BOOST_DESCRIBE_ENUM(AutoLaunchKeyMigrationResult, noOp, removedOursPointingAtUs, removeFailed)

// Result of migrating the launch-at-login entry's path.
enum class AutoLaunchValuePathMigrationResult { noOp, rewriteFailed };
BOOST_DESCRIBE_ENUM(AutoLaunchValuePathMigrationResult, noOp, rewriteFailed)

// Private to the one module that uses each of them; printed with a leading "_".
namespace priv {

// Phase of the start gate.
enum class Screen {
    configLoading, disabled, error, fakeSignIn, hardCapWaiting, home, login, preparing, splash, welcome
};
BOOST_DESCRIBE_ENUM(Screen,
    configLoading, disabled, error, fakeSignIn, hardCapWaiting, home, login, preparing, splash, welcome)

// How the start gate's error screen retries.
enum class ErrorRetryMode { initRedo, loginFirstRetry, startupRelaunch };
BOOST_DESCRIBE_ENUM(ErrorRetryMode, initRedo, loginFirstRetry, startupRelaunch)

// How a legacy data path compares with the current one.
enum class PathComparison { distinct, equalToCurrent, error };
BOOST_DESCRIBE_ENUM(PathComparison, distinct, equalToCurrent, error)

// Whether a legacy data directory exists.
enum class LegacyDirState { error, exists, notExists };
BOOST_DESCRIBE_ENUM(LegacyDirState, error, exists, notExists)

} // namespace priv

} // namespace bw
