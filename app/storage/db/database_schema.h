#pragma once

// The app database's schema: its version, its entities in creation order, and
// what happens when a file carries another version.

#include "storage/db/sqlite_connection.h"

#include <QString>

namespace bw {

inline constexpr int kDatabaseSchemaVersion = 1;

// "<application-support directory>/database.sqlite".
QString databaseFilePath();
// The quarantine marker beside the database: its presence asks the next
// open to move the database aside.
QString quarantineMarkerPath(const QString &databasePath);

struct SchemaEntity
{
    QString type; // "table" or "index"
    QString name;
    QString sql;
};

// The four tables, then the index.
const QList<SchemaEntity> &databaseSchemaEntities();

// The creation handler: creates every entity in order. An entity of another
// type fails with "Unknown entity type: " and the entity.
void createDatabaseSchema(SqliteConnection &db, const QList<SchemaEntity> &entities = databaseSchemaEntities());

// Thrown when the stored schema version has no declared upgrade; the open
// fails with it and the marker asks the next launch to quarantine the file.
class SchemaVersionChangeError : public std::runtime_error
{
public:
    explicit SchemaVersionChangeError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Writes the quarantine marker and always throws SchemaVersionChangeError.
// nowMs stamps the marker's time.
[[noreturn]] void scheduleDatabaseQuarantine(const QString &databasePath, int storedVersion, int codeVersion,
                                             qint64 nowMs);
// The version-change handler: nothing when equal, else the above.
void handleSchemaVersionChange(const QString &databasePath, int storedVersion, int codeVersion, qint64 nowMs);

} // namespace bw
