// The stored rows of profiles and scripts as the database hands them back:
// the first byte picks the table, the rest is the row (sql_row_form.h).
// Whatever the stored values, a row either decodes or is refused with the
// database's error; a row that decodes is written again as the app writes
// it and decodes to the same record.

#include "sql_row_form.h"
#include "storage/db/database_rows.h"
#include "storage/db/profile_rows.h"

namespace {

using namespace bw;

// The insert record's columns, placed in the order the reader expects.
SqlRow rowOf(const TableWrite &write, const char *columnList)
{
    SqlRow row;
    for (QString name : QString::fromLatin1(columnList).split(QLatin1Char(','))) {
        name = name.trimmed().remove(QLatin1Char('"'));
        SqlValue value;
        for (const ColumnWrite &column : write.columns)
            if (column.column == name)
                value = column.value;
        row.append(value);
    }
    return row;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::ensureApp();
    fuzz::Input in(data, size);
    if (in.byte() % 2 == 0) {
        const SqlRow row = fuzz::readSqlRow(in, 13);
        RawProfile raw;
        try {
            raw = rawProfileFromSql(row);
        } catch (const SqlError &) {
            return 0;
        }
        const TableWrite written = tableWrite(profileToCompanion(profileFromRow(raw), raw.order));
        const RawProfile again = rawProfileFromSql(rowOf(written, kProfileColumns));
        BW_FUZZ_CHECK(again == raw);
        return 0;
    }
    const SqlRow row = fuzz::readSqlRow(in, 3);
    RawScript raw;
    try {
        raw = rawScriptFromSql(row);
    } catch (const SqlError &) {
        return 0;
    }
    const RawScript again = rawScriptFromSql(rowOf(tableWrite(scriptToCompanion(scriptFromRow(raw))), kScriptColumns));
    BW_FUZZ_CHECK(again.id == raw.id && again.label == raw.label && again.lastUpdateTime == raw.lastUpdateTime);
    return 0;
}
