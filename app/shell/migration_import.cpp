/*
 * Stores migrated rows in one database write and then the configuration in the preferences.
 * saveMigrationForRoute derives the row mode from the route and hands both stages to
 * saveMigratedData as callbacks. Inside the write, the rows are upserted first and their keys
 * collected; in replaceSets mode those keys then name the scripts, rules and links to keep.
 * Profiles are not deleted in either mode.
 */
#include "shell/migration_import.h"

#include "shell/config_preferences.h"
#include "storage/db/profile_rows.h"

#include <QSet>

namespace bw {

namespace {

// For 3 this gives "?,?,?".
QString placeholders(qsizetype n)
{
    QStringList marks;
    marks.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

// The writer has no "all but these" delete for rules and links. Foreign keys
// are not enforced, so removing rules here leaves their links to the link
// step, as the stored schema has always behaved.
void deleteRowsExcept(DbWriter &batch, const QString &table, const QList<SqlValue> &keep)
{
    // With nothing to keep, the condition 1 matches every row and empties the table. Keeping two
    // rules gives "id" NOT IN (?,?) with both ids bound; the table name cannot be bound and goes
    // into the text, so pass only fixed names.
    const QString filter =
        keep.isEmpty() ? QStringLiteral("1") : QStringLiteral("\"id\" NOT IN (%1)").arg(placeholders(keep.size()));
    batch.connection().run(QStringLiteral("DELETE FROM \"%1\" WHERE %2").arg(table, filter), keep);
}

} // namespace

MigratedRowsMode migratedRowsModeFor(MigrationRoute route)
{
    // Routes without a transformation get replaceSets too, but their data has no rows and
    // saveMigrationData returns before using it.
    return route == MigrationRoute::v2DamagedV0Retry ? MigratedRowsMode::addAndUpdate : MigratedRowsMode::replaceSets;
}

void insertMigratedRows(DbWriter &batch, const QList<Script> &scripts, MigratedRowsMode mode)
{
    QList<qint64> ids;
    for (const Script &script : scripts) {
        batch.upsert(scriptToCompanion(script));
        ids << script.id;
    }
    if (mode == MigratedRowsMode::replaceSets)
        batch.deleteScriptsExcept(ids);
}

void writeMigratedRows(DbWriter &batch, const MigrationData &data, MigratedRowsMode mode)
{
    for (const Profile &profile : data.profiles)
        batch.upsert(profileToCompanion(profile));

    insertMigratedRows(batch, data.scripts, mode);

    QList<SqlValue> ruleIds;
    for (const Rule &rule : data.rules) {
        batch.upsert(ruleToCompanion(rule));
        ruleIds << SqlValue(rule.id);
    }
    if (mode == MigratedRowsMode::replaceSets)
        deleteRowsExcept(batch, QStringLiteral("rules"), ruleIds);

    QList<SqlValue> linkKeys;
    for (const ProfileRuleLink &link : data.links) {
        // A migrated link keeps the position it had in the legacy list.
        ProfileRuleLinksCompanion row = ruleLinkToCompanion(link);
        row.order = link.order;
        batch.upsert(row);
        // This key has to equal the id the row is stored under, or the delete below would remove
        // the link just written.
        linkKeys << SqlValue(ruleLinkKey(link));
    }
    if (mode == MigratedRowsMode::replaceSets)
        deleteRowsExcept(batch, QStringLiteral("profile_rule_mapping"), linkKeys);
}

QCoro::Task<Expected<bool, QString>> saveMigrationData(AppDatabase &db, MigrationData data, MigratedRowsMode mode)
{
    // This return matters in replaceSets mode, where empty lists would otherwise empty the
    // scripts, rules and links tables.
    if (data.hasNoRows())
        co_return false;
    // Names the four tables writeMigratedRows touches; keep the two in step.
    const DbTables tables = kProfilesTable | kScriptsTable | kRulesTable | kRuleMappingTable;
    auto result = co_await db.write(tables, [data = std::move(data), mode](DbWriter &batch) {
        writeMigratedRows(batch, data, mode);
        return true;
    });
    if (!result.hasValue())
        co_return unexpected(databaseErrorText(result.error()));
    co_return true;
}

QCoro::Task<Expected<MigrationSaveResult, QString>> saveMigratedData(MigrationData data, MigrationImport import,
                                                                      MigrationConfigSave save)
{
    // Read before the import for two reasons: an unreadable map then stops the call with no row
    // written, and the data is moved away below.
    auto config = configFromJsonOrDefaults(data.configMap);
    if (!config.hasValue())
        co_return unexpected(config.error().text());
    auto imported = co_await import(std::move(data));
    if (!imported.hasValue())
        co_return unexpected(imported.error());

    MigrationSaveResult out;
    out.config = *config;
    // Reached only after the import succeeded, so a new configuration is not saved ahead of its
    // rows.
    const IoResult saved = save(out.config);
    out.saved = saved.ok;
    if (!saved.ok)
        out.saveError = saved.error;
    co_return out;
}

QCoro::Task<Expected<MigrationSaveResult, QString>> saveMigrationForRoute(MigrationData data, MigrationRoute route)
{
    const MigratedRowsMode mode = migratedRowsModeFor(route);
    MigrationImport import = [mode](MigrationData rows) { return saveMigrationData(appDatabase(), std::move(rows), mode); };
    co_return co_await saveMigratedData(std::move(data), std::move(import), &saveConfigToPreferences);
}

} // namespace bw
