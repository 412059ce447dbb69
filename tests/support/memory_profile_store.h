#pragma once

#include "storage/db/profile_store.h"

#include <QMap>

namespace bw::test {

// The profile tables in memory, with the database's upsert meaning: a new
// row needs every required column, an existing row takes only the given
// ones. failNext makes the next call fail without changing anything.
class MemoryProfileStore final : public ProfileStore
{
public:
    QMap<qint64, RawProfile> profiles;
    QMap<qint64, RawScript> scripts;
    QMap<qint64, RawRule> rules;
    QMap<QString, RawProfileRuleLink> links;
    // Calls made, by name, in order.
    QStringList calls;

    void failNext(QString error) { m_failure = std::move(error); }

    QCoro::Task<StoreResult<qint64>> upsertProfile(ProfilesCompanion row) override;
    QCoro::Task<StoreResult<bool>> upsertProfiles(QList<ProfilesCompanion> rows) override;
    QCoro::Task<StoreResult<bool>> replaceAllProfiles(QList<ProfilesCompanion> rows) override;
    QCoro::Task<StoreResult<int>> deleteProfile(qint64 id) override;
    QCoro::Task<StoreResult<qint64>> upsertScript(ScriptsCompanion row) override;
    QCoro::Task<StoreResult<int>> deleteScript(qint64 id) override;
    QCoro::Task<StoreResult<qint64>> upsertRuleWithLink(RulesCompanion rule, ProfileRuleLinksCompanion link) override;
    QCoro::Task<StoreResult<int>> deleteRules(QList<qint64> ids) override;
    QCoro::Task<StoreResult<qint64>> upsertRuleLink(ProfileRuleLinksCompanion link) override;
    QCoro::Task<StoreResult<bool>> deleteRuleLink(QString key) override;
    QCoro::Task<StoreResult<int>> updateRuleLinkOrder(QString orderKey, qint64 ruleId,
                                                      std::optional<qint64> profileId,
                                                      std::optional<RuleScene> scene) override;

private:
    std::optional<QString> takeFailure(const char *call);
    StoreResult<qint64> applyProfile(QMap<qint64, RawProfile> &table, const ProfilesCompanion &row) const;
    StoreResult<qint64> applyLink(const ProfileRuleLinksCompanion &link);

    std::optional<QString> m_failure;
    qint64 m_nextLinkRowId = 1;
    QMap<QString, qint64> m_linkRowIds;
};

} // namespace bw::test
