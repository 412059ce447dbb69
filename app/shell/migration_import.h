#pragma once

// Storing what the data migration produced: the rows go into the app
// database in one batch, then the configuration into the preferences store.

#include "models/records/config.h"
#include "shell/migration_data.h"
#include "platform/io_result.h"
#include "storage/db/app_database.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace bw {

// How the migrated rows meet the rows already stored.
enum class MigratedRowsMode {
    // The migrated scripts, rules and links become exactly what the tables
    // hold: a first transformation of legacy data owns those tables.
    replaceSets,
    // Rows are added and updated, never deleted. A damaged version-2
    // configuration is transformed again while the database already holds
    // what the user made since the first migration; deleting what the legacy
    // transformation did not produce would lose that.
    addAndUpdate,
};

MigratedRowsMode migratedRowsModeFor(MigrationRoute route);

// Scripts of the batch: each inserted or updated (id, label, last update
// time); with replaceSets every other script is deleted.
void insertMigratedRows(DbWriter &batch, const QList<Script> &scripts, MigratedRowsMode mode);

// The statements of the batch, in order: profiles (inserted or updated, the
// others kept), scripts, rules, then links (each inserted or updated; with
// replaceSets the rows not among them are deleted, so an empty list empties
// the table). Throws SqlError; the batch then rolls back.
void writeMigratedRows(DbWriter &batch, const MigrationData &data, MigratedRowsMode mode);

// Runs writeMigratedRows as one batch of the database. Data without rows
// leaves the database untouched (false); true once the batch committed.
QCoro::Task<Expected<bool, QString>> saveMigrationData(AppDatabase &db, MigrationData data, MigratedRowsMode mode);

struct MigrationSaveResult
{
    Config config;
    bool saved = false;
    // Why the save failed; empty when it did not.
    QString saveError;
};

using MigrationImport = std::function<QCoro::Task<Expected<bool, QString>>(MigrationData)>;
using MigrationConfigSave = std::function<IoResult(const Config &)>;

// Reads the Config from the data's map (no map: the defaults), runs the
// import, then the save. A map that does not read or a failed import fails
// the call; a failed save does not: the Config is used in memory and the
// next start tries again.
QCoro::Task<Expected<MigrationSaveResult, QString>> saveMigratedData(MigrationData data, MigrationImport import,
                                                                      MigrationConfigSave save);

// The route runner's save callback: saveMigratedData with the import on the
// app database (in the mode of the route) and saveConfigToPreferences.
QCoro::Task<Expected<MigrationSaveResult, QString>> saveMigrationForRoute(MigrationData data, MigrationRoute route);

} // namespace bw
