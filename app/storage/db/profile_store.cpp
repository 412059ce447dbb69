/*
 * Turns app records into insert records and passes them to the store, whose result is returned
 * unchanged. Records are taken by value because a coroutine may resume after the caller's
 * arguments are gone; the store is a reference and must outlive the task. Disabling a rule is
 * stored as a link with the disabled scene, and enabling it deletes that link.
 */
#include "storage/db/profile_store.h"

namespace bw {

QCoro::Task<StoreResult<qint64>> storeProfile(ProfileStore &store, Profile profile)
{
    co_return co_await store.upsertProfile(profileToCompanion(profile));
}

QCoro::Task<StoreResult<bool>> putAllProfiles(ProfileStore &store, QList<Profile> profiles)
{
    QList<ProfilesCompanion> rows;
    rows.reserve(profiles.size());
    // The list position becomes the stored order, whatever order the profile carried.
    for (qsizetype i = 0; i < profiles.size(); ++i)
        rows.append(profileToCompanion(profiles.at(i), qint64(i)));
    co_return co_await store.replaceAllProfiles(std::move(rows));
}

QList<ProfilesCompanion> reorderedProfileRows(const QList<Profile> &profiles)
{
    QList<ProfilesCompanion> rows;
    // Stored orders 0, 2, 1 yield rows for the last two profiles only, with orders 1 and 2. A
    // profile without an order differs from any index, so it is written too.
    for (qsizetype i = 0; i < profiles.size(); ++i)
        if (profiles.at(i).order != std::optional<qint64>(i))
            rows.append(profileToCompanion(profiles.at(i), qint64(i)));
    return rows;
}

QCoro::Task<StoreResult<bool>> reorderProfiles(ProfileStore &store, QList<Profile> profiles)
{
    QList<ProfilesCompanion> rows = reorderedProfileRows(profiles);
    // Nothing moved, so this succeeds without calling the store.
    if (rows.isEmpty())
        co_return true;
    co_return co_await store.upsertProfiles(std::move(rows));
}

QCoro::Task<StoreResult<qint64>> putScript(ProfileStore &store, Script script)
{
    co_return co_await store.upsertScript(scriptToCompanion(script));
}

QCoro::Task<StoreResult<qint64>> putRule(ProfileStore &store, Rule rule, std::optional<qint64> profileId,
                                         std::optional<RuleScene> scene)
{
    const ProfileRuleLink link{profileId, rule.id, scene, std::nullopt};
    // The rule and its link go in one store call; the link's order is cleared.
    co_return co_await store.upsertRuleWithLink(ruleToCompanion(rule), ruleLinkToCompanion(link));
}

QCoro::Task<StoreResult<int>> updateRuleOrder(ProfileStore &store, QString orderKey, qint64 ruleId,
                                              std::optional<qint64> profileId, std::optional<RuleScene> scene)
{
    co_return co_await store.updateRuleLinkOrder(std::move(orderKey), ruleId, profileId, scene);
}

QCoro::Task<StoreResult<qint64>> disableRuleForProfile(ProfileStore &store, qint64 profileId, qint64 ruleId)
{
    const ProfileRuleLink link{profileId, ruleId, RuleScene::disabled, std::nullopt};
    co_return co_await store.upsertRuleLink(ruleLinkToCompanion(link));
}

QCoro::Task<StoreResult<bool>> enableRuleForProfile(ProfileStore &store, qint64 profileId, qint64 ruleId)
{
    // Must match the link built in disableRuleForProfile, since the key made from these fields is
    // what finds the row.
    const ProfileRuleLink link{profileId, ruleId, RuleScene::disabled, std::nullopt};
    co_return co_await store.deleteRuleLink(ruleLinkKey(link));
}

} // namespace bw
