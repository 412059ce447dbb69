#pragma once

// Checks made before the app database is opened: a file this build cannot use
// is moved aside with its SQLite companions ("quarantined") so that a fresh
// schema is created, and quarantined copies older than 7 days are swept.
// Runs on the database worker, before its first statement.

#include "models/records/enums_storage.h"

#include <QString>

#include <functional>
#include <optional>

namespace bw {

inline constexpr qint64 kQuarantineRetentionMs = 7LL * 24 * 3600 * 1000;

struct SqliteHeaderProbe
{
    SqliteHeaderProbeStatus status = SqliteHeaderProbeStatus::notFound;
    std::optional<quint32> userVersion; // only with ok
    std::optional<QString> error;       // only with ioError
};

SqliteHeaderProbe probeSqliteHeader(const QString &path);

// Moves the database and each companion ("-wal", "-shm", "-journal") to
// "<name>.incompatible-<stampMs>", one stamp for all of them.
void quarantineDatabase(const QString &databasePath, const QString &reason, qint64 stampMs);

// Deletes quarantined copies in dir whose stamp is older than nowMs minus
// the retention. Never reports anything.
void sweepQuarantinedDatabases(const QString &dir, qint64 nowMs);

using HeaderProbeFunction = std::function<SqliteHeaderProbe(const QString &)>;

struct PreOpenResult
{
    // The guard ran to its end; the sweep may start.
    bool completed = false;
    // Set when the file could not be read, twice over, for a reason that
    // says nothing about its content (permission, a lock held elsewhere).
    // The file was left in place and must not be opened this time.
    std::optional<QString> unreadable;
};

// The checks of the open: marker, header probe and quarantine. nowMs stamps
// a quarantine. Every other failure is logged and leaves the file as it is.
PreOpenResult runPreOpenGuard(const QString &databasePath, qint64 nowMs,
                              const HeaderProbeFunction &probe = probeSqliteHeader);

} // namespace bw
