#pragma once

// Only one copy of the application works on the user's data at a time. The
// gate takes an exclusive, non-blocking lock on a file in the
// application-support directory and keeps it for the life of the process. A
// second copy that finds the lock held asks the host to bring the running copy
// to the front, leaves a breadcrumb line and exits quietly. Any other failure
// to lock is an error of the environment: the start-up goes on without the
// lock (fail-open), the session is marked as running without lock authority,
// and the lock is retried in the background.

#include "models/state/single_instance_lock.h"
#include "platform/expected.h"
#include "platform/method_channel.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

inline constexpr const char *kGateBreadcrumbFileName = "macos_app_mover.log";

// The lock file in the application-support directory.
Expected<QString, QString> singleInstanceLockPath();

// Already holding: acquired at once, without touching the file. Otherwise
// creates the file when missing (not its directory), opens it for writing and
// locks it; the handle stays in the holder on success and is closed otherwise.
SingleInstanceLockResult tryLockSingleInstanceFile(SingleInstanceLockHolder &holder, const QString &path, bool quiet);
SingleInstanceLockResult acquireSingleInstanceLock(SingleInstanceLockHolder &holder, bool quiet = false);

// True only when the host answered exactly true within 1 s.
QCoro::Task<bool> activateOtherInstance();
// Appends message and a line feed to the breadcrumb file. Never fails.
QCoro::Task<> appendGateBreadcrumb(QString message);
// The breadcrumb, then the process exit with code 0 (no report, no window).
// Returns only when a test replaced the exit.
QCoro::Task<> exitAsDuplicate(QString message);
// Runs until the lock is held: waits 250 ms, 1 s, 5 s, 30 s, then 60 s before
// each attempt.
QCoro::Task<> retrySingleInstanceLock(SingleInstanceLockHolder &holder);

// proceed, proceedWithWarning (the retry runs on), or exitDuplicate once the
// process exit has been asked for; the caller builds nothing after that.
QCoro::Task<SingleInstanceGateDecision> singleInstanceGate(
    SingleInstanceLockHolder &holder = singleInstanceLockHolder());

} // namespace bw
