/*
 * Converts between app records, stored rows and insert records, and supplies the date-time codecs
 * for the rows' JSON form. Fields with equal names are copied generically; the update duration,
 * whose name and unit differ, is set by hand in both directions. Rule links get their text key
 * here, so writing and deleting a link agree on it.
 */
#include "storage/db/profile_rows.h"

namespace bw {

namespace row_codecs {
namespace {
bool readMillis(const Json &value, QDateTime &out, JsonError &err)
{
    qint64 ms = 0;
    if (!readJson(value, ms, err))
        return false;
    out = QDateTime::fromMSecsSinceEpoch(ms);
    return true;
}
} // namespace

bool readLastUpdateDate(const Json &value, RawProfile &row, JsonError &err)
{
    // Read into a local first, so a failed read leaves the row's date as it was.
    QDateTime t;
    if (!readMillis(value, t, err))
        return false;
    row.lastUpdateDate = t;
    return true;
}

Json writeLastUpdateDate(const RawProfile &row)
{
    return row.lastUpdateDate ? Json(row.lastUpdateDate->toMSecsSinceEpoch()) : Json(nullptr);
}

bool readLastUpdateTime(const Json &value, RawScript &row, JsonError &err)
{
    return readMillis(value, row.lastUpdateTime, err);
}

Json writeLastUpdateTime(const RawScript &row) { return row.lastUpdateTime.toMSecsSinceEpoch(); }
} // namespace row_codecs

ProfilesCompanion profileToCompanion(const Profile &profile, std::optional<qint64> order)
{
    ProfilesCompanion c;
    copySharedFields(profile, c);
    c.autoUpdateDurationMillis =
        qint64(std::chrono::duration_cast<std::chrono::milliseconds>(profile.autoUpdateDuration).count());
    // The copy above has already given the profile's own order, which stays, even if empty, when
    // no argument is passed.
    if (order)
        c.order = order;
    return c;
}

Profile profileFromRow(const RawProfile &row)
{
    Profile p;
    copySharedFields(row, p);
    p.autoUpdateDuration = std::chrono::milliseconds(row.autoUpdateDurationMillis);
    return p;
}

Script scriptFromRow(const RawScript &row) { return Script{row.id, row.label, row.lastUpdateTime}; }

ScriptsCompanion scriptToCompanion(const Script &script)
{
    ScriptsCompanion c;
    c.id = script.id;
    c.label = script.label;
    c.lastUpdateTime = script.lastUpdateTime;
    return c;
}

RulesCompanion ruleToCompanion(const Rule &rule)
{
    RulesCompanion c;
    c.id = rule.id;
    c.value = rule.value;
    return c;
}

QString ruleLinkKey(const ProfileRuleLink &link)
{
    // Profile 7 with rule 42 and no scene gives 7_42; rule 42 alone gives 42.
    QStringList parts;
    if (link.profileId)
        parts << QString::number(*link.profileId);
    parts << QString::number(link.ruleId);
    if (link.scene)
        parts << toQString(memberName(*link.scene));
    return parts.join(QLatin1Char('_'));
}

ProfileRuleLinksCompanion ruleLinkToCompanion(const ProfileRuleLink &link)
{
    ProfileRuleLinksCompanion c;
    c.id = ruleLinkKey(link);
    c.profileId = link.profileId;
    c.ruleId = link.ruleId;
    c.scene = link.scene;
    // A given but empty value, which writes NULL; leaving the slot absent would not write the
    // column at all.
    c.order = std::optional<QString>();
    return c;
}

} // namespace bw
