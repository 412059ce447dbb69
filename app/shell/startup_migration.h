#pragma once

// The data migration at start-up: picks the route for the stored version and
// map, turns the legacy layout into rows and files, stores them with the new
// configuration and moves the data version to the current one. Every step
// after the transformation fails open: a refused save keeps the legacy data
// and the version for the next launch and this run goes on in memory.

#include "models/records/config.h"
#include "shell/migration_data.h"
#include "shell/migration_import.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

// "Local data is damaged. A reset is required to fix this issue."
QString damagedLocalDataText();

// Where the ids of the transformation come from.
using MigrationIdSource = std::function<Expected<qint64, QString>()>;

// The legacy layout in the current one: the settings keys moved (the old keys
// stay next to them), scripts, rules and profiles given new ids from one map,
// script texts written to "scripts/<id>.js" and profile documents copied to
// "profiles/<id>.yaml" under targetDir. Fails on a row that does not read or a
// file that cannot be written.
Expected<MigrationData, QString> v0Transform(Json map, const QString &sourceDir, const QString &targetDir,
                                             const MigrationIdSource &nextId, const QDateTime &now);

// v0Transform on a background worker, with the application-support directory
// as source and target.
QCoro::Task<Expected<MigrationData, QString>> runV0TransformIsolated(Json map);

using MigrationSave = std::function<QCoro::Task<Expected<MigrationSaveResult, QString>>(MigrationData, MigrationRoute)>;

// The store operations over the preferences and the isolated transformation.
MigrationStoreOps defaultMigrationStoreOps();

// Runs one of freshDefaults, v0Transform, migratedRetry and v2DamagedV0Retry.
QCoro::Task<Expected<Config, QString>> runMigrationRoute(const MigrationStoreOps &ops, qint64 storedVersion,
                                                         MigrationRoute route, std::optional<Json> map,
                                                         MigrationSave save);

// The Config of this run; fails for a damaged version-2 map, a failed
// transformation and a save that could not read or import the data.
QCoro::Task<Expected<Config, QString>> runStartupMigration(const MigrationStoreOps &ops,
                                                           std::optional<Json> storedMap, MigrationSave save);

} // namespace bw
