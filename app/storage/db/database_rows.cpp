/*
 * Translates between typed records and SQL values in both directions. On the way in, a tableWrite
 * overload first checks the columns an insert cannot do without, then lists the slots that were
 * given. On the way out, the row readers take columns by position and check type, range and JSON
 * shape as they go. A value that does not fit is thrown as SqlError, so a caller gets a whole
 * record or none.
 */
#include "storage/db/database_rows.h"

#include <sqlite3.h>

#include <limits>

namespace bw {

namespace {

// Being noreturn lets the readers below end in this call without a return value after it.
[[noreturn]] void badValue(const char *column, const QString &why)
{
    throw SqlError(SQLITE_MISMATCH, QStringLiteral("column %1: %2").arg(QLatin1String(column), why));
}

[[noreturn]] void missingColumn(const char *table, const char *column)
{
    throw SqlError(SQLITE_CONSTRAINT,
                   QStringLiteral("%1.%2 is required for an insert").arg(QLatin1String(table), QLatin1String(column)));
}

QString jsonText(const Json &j)
{
    return fromStd(j.dump());
}

// The false argument turns off the parser's exceptions; bad text comes back as a discarded value
// instead, so the error can name the column.
Json parseJsonColumn(const QString &text, const char *column)
{
    Json j = Json::parse(text.toStdString(), nullptr, false);
    if (j.is_discarded())
        badValue(column, QStringLiteral("not a JSON text"));
    return j;
}

// A stored time outside what a date can hold would read as no date at all
// and be written back as the epoch; it is refused like any other bad value.
QDateTime storedDateTime(qint64 seconds, const char *column)
{
    QDateTime t = dateTimeFromStored(seconds);
    if (!t.isValid())
        badValue(column, QStringLiteral("not a date"));
    return t;
}

// The inverse of storedEnum: the text must equal a member name exactly, including case. Renaming a
// member therefore makes rows stored under the old name unreadable.
template <class E>
E enumFromStored(const QString &name, const char *column)
{
    for (E e : enumMembers<E>())
        if (toQString(memberName(e)) == name)
            return e;
    badValue(column, QStringLiteral("\"%1\" names no member").arg(name));
}

template <class E>
QString storedEnum(E e)
{
    return toQString(memberName(e));
}

// An empty optional becomes a default SqlValue, which is still a write to the column; only an
// absent slot leaves the column out.
SqlValue optionalInteger(const std::optional<qint64> &v)
{
    return v ? SqlValue(*v) : SqlValue();
}

SqlValue optionalText(const std::optional<QString> &v)
{
    return v ? SqlValue(*v) : SqlValue();
}

// Appends the slot when it is given.
template <class T, class Encode>
void put(QList<ColumnWrite> &out, const char *column, const ColumnValue<T> &slot, Encode encode)
{
    if (slot.present())
        out.append({QString::fromLatin1(column), encode(slot.value())});
}

// Looks only at whether the slot was given, not at what it holds: an empty text passes.
template <class T>
void require(const char *table, const char *column, const ColumnValue<T> &slot)
{
    if (!slot.present())
        missingColumn(table, column);
}

} // namespace

// The order is a contract with rawProfileFromSql, which reads these thirteen columns as row[0] to
// row[12]. Adding or moving a name means changing the indexes there too. "order" must stay quoted
// because it is an SQL keyword.
const char *const kProfileColumns =
    R"("id", "label", "current_group_name", "url", "last_update_date", "overwrite_type", "script_id", )"
    R"("auto_update_duration_millis", "subscription_info", "auto_update", "selected_map", "unfold_set", "order")";
// rawScriptFromSql reads these as row[0] to row[2].
const char *const kScriptColumns = R"("id", "label", "last_update_time")";

qint64 storedSeconds(const QDateTime &t)
{
    // Whole seconds, dropping the fraction (also before the epoch).
    const qint64 ms = t.toMSecsSinceEpoch();
    // Rounds down on both sides of zero: 1999 gives 1, -1 gives -(1000 / 1000) = -1, -1000 gives
    // -(1999 / 1000) = -1 and -1001 gives -2. Plain division would turn -1 into 0, a second too
    // late.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

// Undoes storedSeconds except for the dropped milliseconds, so a time with a fraction does not
// compare equal after a round trip.
QDateTime dateTimeFromStored(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds);
}

// Columns without a require call are optional here: when their slot is absent they do not appear
// in the write at all.
TableWrite tableWrite(const ProfilesCompanion &r)
{
    require("profiles", "label", r.label);
    require("profiles", "url", r.url);
    require("profiles", "auto_update_duration_millis", r.autoUpdateDurationMillis);
    require("profiles", "auto_update", r.autoUpdate);
    TableWrite w{QStringLiteral("profiles"), {}};
    auto &c = w.columns;
    put(c, "id", r.id, [](qint64 v) { return SqlValue(v); });
    put(c, "label", r.label, [](const QString &v) { return SqlValue(v); });
    put(c, "current_group_name", r.currentGroupName, optionalText);
    put(c, "url", r.url, [](const QString &v) { return SqlValue(v); });
    put(c, "last_update_date", r.lastUpdateDate,
        [](const std::optional<QDateTime> &v) { return v ? SqlValue(storedSeconds(*v)) : SqlValue(); });
    put(c, "overwrite_type", r.overwriteType, [](OverwriteType v) { return SqlValue(storedEnum(v)); });
    put(c, "script_id", r.scriptId, optionalInteger);
    put(c, "auto_update_duration_millis", r.autoUpdateDurationMillis, [](qint64 v) { return SqlValue(v); });
    // No info is stored as a null value, not as the JSON text "null", which rawProfileFromSql
    // would refuse because it is not an object.
    put(c, "subscription_info", r.subscriptionInfo, [](const std::optional<SubscriptionInfo> &v) {
        return v ? SqlValue(jsonText(subscriptionInfoToJson(*v))) : SqlValue();
    });
    // Stored as exactly 0 or 1, the only two values the reader accepts.
    put(c, "auto_update", r.autoUpdate, [](bool v) { return SqlValue(qint64(v ? 1 : 0)); });
    put(c, "selected_map", r.selectedMap,
        [](const OrderedMap<QString, QString> &v) { return SqlValue(jsonText(toJson(v))); });
    put(c, "unfold_set", r.unfoldSet, [](const QSet<QString> &v) { return SqlValue(jsonText(toJson(v))); });
    put(c, "order", r.order, optionalInteger);
    return w;
}

TableWrite tableWrite(const ScriptsCompanion &r)
{
    require("scripts", "label", r.label);
    require("scripts", "last_update_time", r.lastUpdateTime);
    TableWrite w{QStringLiteral("scripts"), {}};
    put(w.columns, "id", r.id, [](qint64 v) { return SqlValue(v); });
    put(w.columns, "label", r.label, [](const QString &v) { return SqlValue(v); });
    put(w.columns, "last_update_time", r.lastUpdateTime,
        [](const QDateTime &v) { return SqlValue(storedSeconds(v)); });
    return w;
}

TableWrite tableWrite(const RulesCompanion &r)
{
    require("rules", "value", r.value);
    TableWrite w{QStringLiteral("rules"), {}};
    put(w.columns, "id", r.id, [](qint64 v) { return SqlValue(v); });
    put(w.columns, "value", r.value, [](const QString &v) { return SqlValue(v); });
    return w;
}

// Here "id" is a text and "rowid" a separate integer slot, while "order" is a text, unlike the
// integer of the same name in profiles.
TableWrite tableWrite(const ProfileRuleLinksCompanion &r)
{
    require("profile_rule_mapping", "id", r.id);
    require("profile_rule_mapping", "rule_id", r.ruleId);
    TableWrite w{QStringLiteral("profile_rule_mapping"), {}};
    auto &c = w.columns;
    put(c, "id", r.id, [](const QString &v) { return SqlValue(v); });
    put(c, "profile_id", r.profileId, optionalInteger);
    put(c, "rule_id", r.ruleId, [](qint64 v) { return SqlValue(v); });
    // An absent slot and a slot holding no scene differ: the first omits the column, the second
    // writes a null value.
    put(c, "scene", r.scene,
        [](const std::optional<RuleScene> &v) { return v ? SqlValue(storedEnum(*v)) : SqlValue(); });
    put(c, "order", r.order, optionalText);
    put(c, "rowid", r.rowid, [](qint64 v) { return SqlValue(v); });
    return w;
}

// Converts nothing: a text such as "5" is refused, and so is a null.
qint64 sqlInteger(const SqlValue &v, const char *column)
{
    if (auto n = std::get_if<qint64>(&v))
        return *n;
    badValue(column, QStringLiteral("not an integer"));
}

QString sqlText(const SqlValue &v, const char *column)
{
    if (auto s = std::get_if<QString>(&v))
        return *s;
    badValue(column, QStringLiteral("not a text"));
}

// Only null maps to an empty optional; a value of another type still throws in sqlInteger.
std::optional<qint64> sqlOptionalInteger(const SqlValue &v, const char *column)
{
    if (isNull(v))
        return std::nullopt;
    return sqlInteger(v, column);
}

std::optional<QString> sqlOptionalText(const SqlValue &v, const char *column)
{
    if (isNull(v))
        return std::nullopt;
    return sqlText(v, column);
}

// Expects the row in the order of kProfileColumns. The first bad column throws, so a half-filled
// profile is not returned.
RawProfile rawProfileFromSql(const SqlRow &row)
{
    RawProfile p;
    p.id = sqlInteger(row[0], "id");
    p.label = sqlText(row[1], "label");
    p.currentGroupName = sqlOptionalText(row[2], "current_group_name");
    p.url = sqlText(row[3], "url");
    if (auto secs = sqlOptionalInteger(row[4], "last_update_date"))
        p.lastUpdateDate = storedDateTime(*secs, "last_update_date");
    p.overwriteType = enumFromStored<OverwriteType>(sqlText(row[5], "overwrite_type"), "overwrite_type");
    p.scriptId = sqlOptionalInteger(row[6], "script_id");
    p.autoUpdateDurationMillis = sqlInteger(row[7], "auto_update_duration_millis");
    // The profile holds the interval in microseconds: a stored value past
    // that range is no interval, and converting it would overflow.
    constexpr qint64 kMaxMillis = std::numeric_limits<qint64>::max() / 1000;
    // The limit is 9223372036854775: times 1000 it still fits a qint64, while one more would not.
    // The same bound applies below zero.
    if (p.autoUpdateDurationMillis > kMaxMillis || p.autoUpdateDurationMillis < -kMaxMillis)
        badValue("auto_update_duration_millis", QStringLiteral("out of range"));
    if (auto info = sqlOptionalText(row[8], "subscription_info")) {
        const Json j = parseJsonColumn(*info, "subscription_info");
        if (!j.is_object())
            badValue("subscription_info", QStringLiteral("not a JSON object"));
        // Being an object is not enough; the fields are checked here, and their error text is
        // passed on under the column's name.
        auto read = subscriptionInfoFromJson(j);
        if (!read)
            badValue("subscription_info", read.error().text());
        p.subscriptionInfo = *read;
    }
    const qint64 autoUpdate = sqlInteger(row[9], "auto_update");
    if (autoUpdate != 0 && autoUpdate != 1)
        badValue("auto_update", QStringLiteral("not 0 or 1"));
    p.autoUpdate = autoUpdate == 1;
    const Json selected = parseJsonColumn(sqlText(row[10], "selected_map"), "selected_map");
    if (!selected.is_object())
        badValue("selected_map", QStringLiteral("not a JSON object"));
    for (auto it = selected.begin(); it != selected.end(); ++it) {
        // One value that is not a text refuses the whole profile rather than dropping that entry.
        if (!it.value().is_string())
            badValue("selected_map", QStringLiteral("a value is not a text"));
        p.selectedMap.insert(fromStd(it.key()), fromStd(it.value().get<std::string>()));
    }
    const Json unfold = parseJsonColumn(sqlText(row[11], "unfold_set"), "unfold_set");
    if (!unfold.is_array())
        badValue("unfold_set", QStringLiteral("not a JSON array"));
    for (const Json &e : unfold) {
        if (!e.is_string())
            badValue("unfold_set", QStringLiteral("an element is not a text"));
        // The target is a set, so repeated elements in the stored array collapse into one.
        p.unfoldSet.insert(fromStd(e.get<std::string>()));
    }
    p.order = sqlOptionalInteger(row[12], "order");
    return p;
}

// All three columns are mandatory: a null in any of them throws, including the time, which has no
// optional form here.
RawScript rawScriptFromSql(const SqlRow &row)
{
    RawScript s;
    s.id = sqlInteger(row[0], "id");
    s.label = sqlText(row[1], "label");
    s.lastUpdateTime = storedDateTime(sqlInteger(row[2], "last_update_time"), "last_update_time");
    return s;
}

} // namespace bw
