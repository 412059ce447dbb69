/*
 * Stands in for the profile database with in-memory maps; no operation suspends, so each has its
 * result as soon as it has run. Every operation first passes takeFailure, which logs the call and
 * may return an error before a table is touched. Upserts check the required columns and then lay
 * the given ones over the stored row. Profiles, scripts, rules and links sit in separate maps, and
 * deleting from one leaves the others as they are.
 */
#include "support/memory_profile_store.h"

namespace bw::test {

namespace {
// An absent column leaves the field alone: the stored value for an existing row, the default for a
// new one.
template <class T, class F>
void take(const ColumnValue<T> &slot, F &field)
{
    if (slot.present())
        field = slot.value();
}

// Follows SQLite's wording, as in "NOT NULL constraint failed: profiles.url".
QString missing(const char *column) { return QStringLiteral("NOT NULL constraint failed: %1").arg(column); }
} // namespace

// The call is logged even when it is about to fail. Taking the error out also clears it, so one
// failNext spoils one call.
std::optional<QString> MemoryProfileStore::takeFailure(const char *call)
{
    calls << QString::fromLatin1(call);
    return std::exchange(m_failure, std::nullopt);
}

// Writes to the table it is given, not to the profiles member, so the batch operations can run it
// on a copy.
StoreResult<qint64> MemoryProfileStore::applyProfile(QMap<qint64, RawProfile> &table,
                                                     const ProfilesCompanion &row) const
{
    if (!row.id.present())
        return unexpected(QStringLiteral("profiles rows need an id here"));
    const qint64 id = row.id.value();
    // Only a new row needs these columns; a stored profile can be updated with its id and a label
    // alone. The first one missing, in this order, is the one reported.
    if (!table.contains(id)) {
        if (!row.label.present())
            return unexpected(missing("profiles.label"));
        if (!row.url.present())
            return unexpected(missing("profiles.url"));
        if (!row.overwriteType.present())
            return unexpected(missing("profiles.overwrite_type"));
        if (!row.autoUpdateDurationMillis.present())
            return unexpected(missing("profiles.auto_update_duration_millis"));
        if (!row.autoUpdate.present())
            return unexpected(missing("profiles.auto_update"));
        if (!row.selectedMap.present())
            return unexpected(missing("profiles.selected_map"));
        if (!row.unfoldSet.present())
            return unexpected(missing("profiles.unfold_set"));
    }
    RawProfile r = table.value(id);
    copySharedFields(row, r);
    // The database keeps whole seconds.
    if (r.lastUpdateDate)
        r.lastUpdateDate = QDateTime::fromSecsSinceEpoch(r.lastUpdateDate->toSecsSinceEpoch());
    table.insert(id, r);
    return id;
}

QCoro::Task<StoreResult<qint64>> MemoryProfileStore::upsertProfile(ProfilesCompanion row)
{
    if (auto f = takeFailure("upsertProfile"))
        co_return unexpected(*f);
    co_return applyProfile(profiles, row);
}

QCoro::Task<StoreResult<bool>> MemoryProfileStore::upsertProfiles(QList<ProfilesCompanion> rows)
{
    if (auto f = takeFailure("upsertProfiles"))
        co_return unexpected(*f);
    // All rows or none: they are applied to a copy that replaces the table only at the end. If the
    // third of three rows lacks its url, the first two are dropped with it. A later row with the
    // same id builds on the earlier one.
    auto next = profiles;
    for (const auto &row : rows)
        if (auto r = applyProfile(next, row); !r)
            co_return unexpected(r.error());
    profiles = next;
    co_return true;
}

QCoro::Task<StoreResult<bool>> MemoryProfileStore::replaceAllProfiles(QList<ProfilesCompanion> rows)
{
    if (auto f = takeFailure("replaceAllProfiles"))
        co_return unexpected(*f);
    // Starts from the stored rows, so a profile that stays keeps the columns its new row leaves
    // out.
    auto next = profiles;
    QSet<qint64> kept;
    for (const auto &row : rows) {
        auto r = applyProfile(next, row);
        if (!r)
            co_return unexpected(r.error());
        kept.insert(*r);
    }
    // Drops each profile no row named: with 1, 2 and 3 stored and rows for 2 and 4, the table ends
    // as 2 and 4. An empty list clears it. erase() returns the next iterator, so both branches
    // move on.
    for (auto it = next.begin(); it != next.end();)
        it = kept.contains(it.key()) ? std::next(it) : next.erase(it);
    profiles = next;
    co_return true;
}

QCoro::Task<StoreResult<int>> MemoryProfileStore::deleteProfile(qint64 id)
{
    if (auto f = takeFailure("deleteProfile"))
        co_return unexpected(*f);
    co_return int(profiles.remove(id));
}

QCoro::Task<StoreResult<qint64>> MemoryProfileStore::upsertScript(ScriptsCompanion row)
{
    if (auto f = takeFailure("upsertScript"))
        co_return unexpected(*f);
    if (!row.id.present())
        co_return unexpected(QStringLiteral("scripts rows need an id here"));
    const qint64 id = row.id.value();
    // A new script needs both columns; when both are missing, the label is the one reported.
    if (!scripts.contains(id) && (!row.label.present() || !row.lastUpdateTime.present()))
        co_return unexpected(missing(row.label.present() ? "scripts.last_update_time" : "scripts.label"));
    RawScript s = scripts.value(id);
    s.id = id;
    take(row.label, s.label);
    take(row.lastUpdateTime, s.lastUpdateTime);
    scripts.insert(id, s);
    co_return id;
}

QCoro::Task<StoreResult<int>> MemoryProfileStore::deleteScript(qint64 id)
{
    if (auto f = takeFailure("deleteScript"))
        co_return unexpected(*f);
    co_return int(scripts.remove(id));
}

StoreResult<qint64> MemoryProfileStore::applyLink(const ProfileRuleLinksCompanion &link)
{
    if (!link.id.present())
        return unexpected(missing("profile_rule_mapping.id"));
    const QString key = link.id.value();
    // The rule id is required only for a new link; an existing one can be changed by key alone,
    // for instance to set its order.
    if (!links.contains(key) && !link.ruleId.present())
        return unexpected(missing("profile_rule_mapping.rule_id"));
    RawProfileRuleLink l = links.value(key);
    l.id = key;
    take(link.profileId, l.profileId);
    take(link.ruleId, l.ruleId);
    take(link.scene, l.scene);
    take(link.order, l.order);
    links.insert(key, l);
    // Links have text keys, so a number is handed out the first time a key is seen and kept across
    // updates. Adding "a" and "b" returns 1 and 2, and updating "a" returns 1 again.
    if (!m_linkRowIds.contains(key))
        m_linkRowIds.insert(key, m_nextLinkRowId++);
    return m_linkRowIds.value(key);
}

QCoro::Task<StoreResult<qint64>> MemoryProfileStore::upsertRuleWithLink(RulesCompanion rule,
                                                                        ProfileRuleLinksCompanion link)
{
    if (auto f = takeFailure("upsertRuleWithLink"))
        co_return unexpected(*f);
    // Unlike a profile, a rule needs its id and value even when it is already stored, because the
    // whole row is replaced.
    if (!rule.id.present() || !rule.value.present())
        co_return unexpected(missing(rule.id.present() ? "rules.value" : "rules.id"));
    const qint64 id = rule.id.value();
    rules.insert(id, RawRule{id, rule.value.value()});
    // A rule stored under row id 0 reports 0, and its link is not written.
    if (id == 0)
        co_return qint64(0);
    // The result is the row id of the link, not the id of the rule.
    co_return applyLink(link);
}

QCoro::Task<StoreResult<int>> MemoryProfileStore::deleteRules(QList<qint64> ids)
{
    if (auto f = takeFailure("deleteRules"))
        co_return unexpected(*f);
    int n = 0;
    // Counts the rules really removed: ids 5, 5 and 9 with only 5 stored give 1.
    for (qint64 id : ids)
        n += int(rules.remove(id));
    co_return n;
}

QCoro::Task<StoreResult<qint64>> MemoryProfileStore::upsertRuleLink(ProfileRuleLinksCompanion link)
{
    if (auto f = takeFailure("upsertRuleLink"))
        co_return unexpected(*f);
    co_return applyLink(link);
}

QCoro::Task<StoreResult<bool>> MemoryProfileStore::deleteRuleLink(QString key)
{
    if (auto f = takeFailure("deleteRuleLink"))
        co_return unexpected(*f);
    // The row id goes with the link, so one added later under the same key gets a new number.
    m_linkRowIds.remove(key);
    co_return links.remove(key) > 0;
}

QCoro::Task<StoreResult<int>> MemoryProfileStore::updateRuleLinkOrder(QString orderKey, qint64 ruleId,
                                                                      std::optional<qint64> profileId,
                                                                      std::optional<RuleScene> scene)
{
    if (auto f = takeFailure("updateRuleLinkOrder"))
        co_return unexpected(*f);
    int n = 0;
    for (auto &l : links) {
        // An empty profile or scene is compared like any other value and is no wildcard, so a link
        // that has a profile is not matched by a call without one.
        if (l.ruleId == ruleId && l.profileId == profileId && l.scene == scene) {
            l.order = orderKey;
            ++n;
        }
    }
    co_return n;
}

} // namespace bw::test
