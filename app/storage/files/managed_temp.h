#pragma once

// Managed plaintext temp files: where the core must be given a configuration
// as a plaintext file, it gets one named "clash_<64 hex>.yaml" in a private
// directory of the app's own making. Every managed name is unique and
// recognisable, so a late clean-up can never hit anybody else's data and the
// start-up sweep can find leftovers safely.
//
// Decrypted documents never lie open in a shared temporary directory: the
// root is "brindlewave-transient-yaml" in $XDG_RUNTIME_DIR (a per-user 0700
// directory) when that is usable, else in the system temporary directory; it
// must be a directory of mode 0700, owned by this user and not a symlink.
// When it fails those checks a fresh private directory (the root's path, "-"
// and 16 random hex digits) is created exclusively instead; when that fails
// too, nothing is allocated. Files are created exclusively (O_EXCL,
// O_NOFOLLOW) with mode 0600.
//
// Every user allocates a path, writes, uses the file, and deletes it with
// deleteManagedTempBounded, also when the use failed.

#include "models/records/enums_storage.h"
#include "models/records/log.h"
#include "models/records/vault_outcomes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr qint64 kManagedTempWriteBudgetMs = 30000;
inline constexpr qint64 kManagedTempSlowWriteMs = 2000;
inline constexpr qint64 kManagedTempDeleteBudgetMs = 2000;

QString managedTempRoot();
// The fallback directories made in this run (the sweeps visit them).
QStringList managedTempFallbackDirs();
// Creates the directory if needed and checks it is private to this user.
ManagedDirVerdict ensureManagedDir(const QString &dir);

// The whole file name is "clash_", 64 characters of 0-9a-f and ".yaml".
bool isManagedTempName(const QString &path);

// A path for a new managed file (not created yet). Throws StorageError
// (file system) "managed temp dir is not trustworthy" with the directory.
QString allocateManagedTempConfigPath();

// Throws StorageError (argument "file") for a name that is not managed and
// writes nothing; ManagedTempWriteTimeout after 30 s, the write then being
// cleaned up when it ends; the file system's error otherwise.
QCoro::Task<void> writeManagedTempBounded(QString file, QByteArray bytes);

// True when the file is gone within the time-out (at most, and by default,
// 2 s). Never fails: what it cannot remove is left to the start-up sweep.
QCoro::Task<bool> deleteManagedTempBounded(QString file, std::optional<qint64> timeoutMs = std::nullopt);

// App log lines that never fail their caller.
void logManagedTemp(const QString &text, LogLevel level = LogLevel::warning);
void logQuietly(const QString &text, LogLevel level = LogLevel::info);

// A sweep that could not even resolve the root in its budget: logs and
// reports zeros with hitBudget set.
SweepReport resolveManagedTempRootTimedOut(const QString &label, qint64 budgetMs);

void resetManagedTempForTesting();

} // namespace bw
