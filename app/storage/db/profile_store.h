#pragma once

// The database writes on profiles, scripts, rules and rule links.
//
// ProfileStore is the table-level surface the database implements: each call
// is one statement, or one transaction where it says so, run off the UI loop
// and awaited. The free functions below are the operations the lists use;
// they build the insert records and call the store, so every implementation
// shares one meaning of them.
//
// Upserts insert the given columns or, on a key conflict, update exactly the
// given columns; a row keeps what the insert record leaves absent. Results
// that carry a row id are the row id SQLite reports as last inserted after
// the statement. Failures come back as the database's error text.

#include "storage/db/profile_rows.h"
#include "platform/expected.h"

#include <qcoro/qcorotask.h>

namespace bw {

template <class T>
using StoreResult = Expected<T, QString>;

class ProfileStore
{
public:
    virtual ~ProfileStore() = default;

    // Profiles.
    virtual QCoro::Task<StoreResult<qint64>> upsertProfile(ProfilesCompanion row) = 0;
    // One batch: all or none.
    virtual QCoro::Task<StoreResult<bool>> upsertProfiles(QList<ProfilesCompanion> rows) = 0;
    // One batch: upserts every row, then deletes every profile row whose id
    // is not among them (all rows for an empty list).
    virtual QCoro::Task<StoreResult<bool>> replaceAllProfiles(QList<ProfilesCompanion> rows) = 0;
    // The number of rows deleted.
    virtual QCoro::Task<StoreResult<int>> deleteProfile(qint64 id) = 0;

    // Scripts.
    virtual QCoro::Task<StoreResult<qint64>> upsertScript(ScriptsCompanion row) = 0;
    virtual QCoro::Task<StoreResult<int>> deleteScript(qint64 id) = 0;

    // Rules and their links.
    // One transaction: upserts the rule; when that reports row id 0 the link
    // is not written and the result is 0, otherwise the link is upserted and
    // the result is its row id.
    virtual QCoro::Task<StoreResult<qint64>> upsertRuleWithLink(RulesCompanion rule,
                                                                ProfileRuleLinksCompanion link) = 0;
    // Deletes the rules with these ids (none for an empty list); their links
    // stay.
    virtual QCoro::Task<StoreResult<int>> deleteRules(QList<qint64> ids) = 0;
    virtual QCoro::Task<StoreResult<qint64>> upsertRuleLink(ProfileRuleLinksCompanion link) = 0;
    // Deletes the link with this key; true when a row was deleted.
    virtual QCoro::Task<StoreResult<bool>> deleteRuleLink(QString key) = 0;
    // Sets `order` of the links with this rule id, whose profile id equals the
    // given one (is NULL without one) and whose scene equals the given one
    // (is NULL without one); the number of rows updated.
    virtual QCoro::Task<StoreResult<int>> updateRuleLinkOrder(QString orderKey, qint64 ruleId,
                                                              std::optional<qint64> profileId,
                                                              std::optional<RuleScene> scene) = 0;
};

// ---------------------------------------------------------------------------
// The list operations' writes.

// The stored profile after a put or an update by id.
QCoro::Task<StoreResult<qint64>> storeProfile(ProfileStore &store, Profile profile);
// The whole list, each row with `order` = its index; other rows are deleted.
QCoro::Task<StoreResult<bool>> putAllProfiles(ProfileStore &store, QList<Profile> profiles);
// After a reorder: only the rows whose `order` differs from their new index.
QList<ProfilesCompanion> reorderedProfileRows(const QList<Profile> &profiles);
QCoro::Task<StoreResult<bool>> reorderProfiles(ProfileStore &store, QList<Profile> profiles);

QCoro::Task<StoreResult<qint64>> putScript(ProfileStore &store, Script script);

// The rule and its link (profile id, rule id, scene, no order); a put of an
// existing rule so also clears its link's order key.
QCoro::Task<StoreResult<qint64>> putRule(ProfileStore &store, Rule rule, std::optional<qint64> profileId = std::nullopt,
                                         std::optional<RuleScene> scene = std::nullopt);
QCoro::Task<StoreResult<int>> updateRuleOrder(ProfileStore &store, QString orderKey, qint64 ruleId,
                                              std::optional<qint64> profileId = std::nullopt,
                                              std::optional<RuleScene> scene = std::nullopt);
// A global rule switched off for one profile, and back on.
QCoro::Task<StoreResult<qint64>> disableRuleForProfile(ProfileStore &store, qint64 profileId, qint64 ruleId);
QCoro::Task<StoreResult<bool>> enableRuleForProfile(ProfileStore &store, qint64 profileId, qint64 ruleId);

} // namespace bw
