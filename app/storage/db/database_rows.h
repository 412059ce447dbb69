#pragma once

// How the rows and insert records of the app database map onto SQL columns.
// Used on the database worker.

#include "storage/db/profile_rows.h"
#include "storage/db/sqlite_connection.h"

namespace bw {

// One given slot of an insert record, in its column's stored form.
struct ColumnWrite
{
    QString column;
    SqlValue value;
};

struct TableWrite
{
    QString table;
    QList<ColumnWrite> columns;
};

// The given slots of each insert record; throws SqlError (SQLITE_CONSTRAINT)
// when a column the table requires is absent, so the record never reaches
// SQLite half-formed.
TableWrite tableWrite(const ProfilesCompanion &row);
TableWrite tableWrite(const ScriptsCompanion &row);
TableWrite tableWrite(const RulesCompanion &row);
TableWrite tableWrite(const ProfileRuleLinksCompanion &row);

// The column lists that the readers below expect, in column order.
extern const char *const kProfileColumns;
extern const char *const kScriptColumns;

// Decoding a stored row; throws SqlError when a stored value has the wrong
// shape (an unknown enumeration name, a JSON text of another kind).
RawProfile rawProfileFromSql(const SqlRow &row);
RawScript rawScriptFromSql(const SqlRow &row);

// Shared by the readers of joined rows.
qint64 sqlInteger(const SqlValue &v, const char *column);
QString sqlText(const SqlValue &v, const char *column);
std::optional<qint64> sqlOptionalInteger(const SqlValue &v, const char *column);
std::optional<QString> sqlOptionalText(const SqlValue &v, const char *column);

// Stored date-times are whole seconds since the epoch, read back in local time.
qint64 storedSeconds(const QDateTime &t);
QDateTime dateTimeFromStored(qint64 seconds);

} // namespace bw
