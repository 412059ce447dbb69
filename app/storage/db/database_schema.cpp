/*
 * Locates the database file, creates its tables and index, and refuses a file whose stored schema
 * version differs from the code's. Creation walks the entity list in order and hands each
 * statement to the connection. A version mismatch is logged, a marker is written beside the
 * database and an exception ends the open, while the database file itself is not touched here.
 */
#include "storage/db/database_schema.h"

#include "models/records/app_log.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QDir>

namespace bw {

// Only joins the path: nothing here creates the directory or checks that the file exists.
QString databaseFilePath()
{
    return QDir(Paths::appSupportDir()).filePath(QStringLiteral("database.sqlite"));
}

QString quarantineMarkerPath(const QString &databasePath)
{
    // The suffix follows the whole file name, so the marker stays in the database's own directory:
    // x/database.sqlite gives x/database.sqlite.quarantine-pending.
    return databasePath + QStringLiteral(".quarantine-pending");
}

const QList<SchemaEntity> &databaseSchemaEntities()
{
    // Order matters: SQLite rejects an index on a table that does not exist yet. IF NOT EXISTS
    // leaves an existing table as it stands, so editing a column here does not change files
    // already created. "order" is quoted because it is an SQL keyword. The cascades from profiles
    // and rules to their links work only on a connection with foreign keys enabled.
    static const QList<SchemaEntity> entities{
        {QStringLiteral("table"), QStringLiteral("profiles"),
         QStringLiteral(R"(CREATE TABLE IF NOT EXISTS "profiles" ()"
                        R"("id" INTEGER NOT NULL, "label" TEXT NOT NULL, "current_group_name" TEXT NULL, )"
                        R"("url" TEXT NOT NULL, "last_update_date" INTEGER NULL, "overwrite_type" TEXT NOT NULL, )"
                        R"("script_id" INTEGER NULL, "auto_update_duration_millis" INTEGER NOT NULL, )"
                        R"("subscription_info" TEXT NULL, )"
                        R"("auto_update" INTEGER NOT NULL CHECK ("auto_update" IN (0, 1)), )"
                        R"("selected_map" TEXT NOT NULL, "unfold_set" TEXT NOT NULL, "order" INTEGER NULL, )"
                        R"(PRIMARY KEY ("id")))")},
        {QStringLiteral("table"), QStringLiteral("scripts"),
         QStringLiteral(R"(CREATE TABLE IF NOT EXISTS "scripts" ()"
                        R"("id" INTEGER NOT NULL, "label" TEXT NOT NULL, "last_update_time" INTEGER NOT NULL, )"
                        R"(PRIMARY KEY ("id")))")},
        {QStringLiteral("table"), QStringLiteral("rules"),
         QStringLiteral(R"(CREATE TABLE IF NOT EXISTS "rules" ()"
                        R"("id" INTEGER NOT NULL, "value" TEXT NOT NULL, PRIMARY KEY ("id")))")},
        {QStringLiteral("table"), QStringLiteral("profile_rule_mapping"),
         QStringLiteral(R"(CREATE TABLE IF NOT EXISTS "profile_rule_mapping" ()"
                        R"("id" TEXT NOT NULL, )"
                        R"("profile_id" INTEGER NULL REFERENCES profiles (id) ON DELETE CASCADE, )"
                        R"("rule_id" INTEGER NOT NULL REFERENCES rules (id) ON DELETE CASCADE, )"
                        R"("scene" TEXT NULL, "order" TEXT NULL, PRIMARY KEY ("id")))")},
        {QStringLiteral("index"), QStringLiteral("idx_profile_scene_order"),
         QStringLiteral(R"(CREATE INDEX IF NOT EXISTS idx_profile_scene_order )"
                        R"(ON profile_rule_mapping (profile_id, scene, "order"))")},
    };
    return entities;
}

void createDatabaseSchema(SqliteConnection &db, const QList<SchemaEntity> &entities)
{
    for (const SchemaEntity &e : entities) {
        // Checked entity by entity, so those listed before an unknown type have already been run
        // when this throws; no transaction is opened here.
        if (e.type != QLatin1String("table") && e.type != QLatin1String("index"))
            throw std::runtime_error((QStringLiteral("Unknown entity type: ") + e.type + QLatin1Char(' ') + e.name)
                                         .toStdString());
        db.exec(e.sql);
    }
}

void scheduleDatabaseQuarantine(const QString &databasePath, int storedVersion, int codeVersion, qint64 nowMs)
{
    appLog(QStringLiteral("[database] unknown schema version change from %1 to %2: no upgrade branch is declared; "
                          "a quarantine is scheduled for the next launch and this launch is aborted")
               .arg(storedVersion)
               .arg(codeVersion),
           LogLevel::warning);
    // Converted to an explicit UTC offset because Qt leaves the offset out when it prints plain
    // local time. With nowMs 0 in a zone one hour ahead, this gives 1970-01-01T01:00:00.000+01:00.
    const QString at = QDateTime::fromMSecsSinceEpoch(nowMs).toOffsetFromUtc(
                                                                 QDateTime::fromMSecsSinceEpoch(nowMs).offsetFromUtc())
                           .toString(Qt::ISODateWithMs);
    const QString marker =
        QStringLiteral("unknown_migration from=%1 to=%2 at=%3").arg(storedVersion).arg(codeVersion).arg(at);
    const IoResult written = atomicReplace(quarantineMarkerPath(databasePath), marker.toUtf8());
    // A failed write does not replace the version error: it is logged and the throw below still
    // ends the open.
    if (!written)
        appLog(QStringLiteral("[database] could not write quarantine sentinel: ") + written.error, LogLevel::warning);
    throw SchemaVersionChangeError(
        QStringLiteral("The database schema upgrade from version %1 to version %2 is not declared. The database has "
                       "been scheduled for quarantine on the next launch; your data remains intact under "
                       "database.sqlite.incompatible-<timestamp> after restart.")
            .arg(storedVersion)
            .arg(codeVersion));
}

void handleSchemaVersionChange(const QString &databasePath, int storedVersion, int codeVersion, qint64 nowMs)
{
    // Newer and older files are treated alike: 2 stored against 1 in code throws just as 1 against
    // 2 does.
    if (storedVersion == codeVersion)
        return;
    scheduleDatabaseQuarantine(databasePath, storedVersion, codeVersion, nowMs);
}

} // namespace bw
