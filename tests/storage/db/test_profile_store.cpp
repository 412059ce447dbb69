// The list operations' writes against the table-level store.

#include "support/memory_profile_store.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;

Profile profile(qint64 id, const QString &label, std::optional<qint64> order = std::nullopt)
{
    Profile p;
    p.id = id;
    p.label = label;
    p.order = order;
    return p;
}

TEST(ProfileStoreWrites, PutAllSetsOrdersAndDropsTheRest)
{
    test::MemoryProfileStore store;
    ASSERT_TRUE(runTask(putAllProfiles(store, {profile(1, "A"), profile(2, "B"), profile(3, "C")})).has_value());
    // The position in the list becomes the order, so C gets 0 and A gets 1, whatever their ids. B
    // is not in the new list and its row is deleted.
    ASSERT_TRUE(runTask(putAllProfiles(store, {profile(3, "C"), profile(1, "A")})).has_value());
    EXPECT_EQ(store.profiles.keys(), (QList<qint64>{1, 3}));
    EXPECT_EQ(store.profiles.value(3).order, std::optional<qint64>(0));
    EXPECT_EQ(store.profiles.value(1).order, std::optional<qint64>(1));

    // An empty list is a valid full list, not a request to do nothing: it removes every row.
    ASSERT_TRUE(runTask(putAllProfiles(store, {})).has_value());
    EXPECT_TRUE(store.profiles.isEmpty());
}

TEST(ProfileStoreWrites, ReorderWritesOnlyMovedRows)
{
    // Wanted positions are 0, 1 and 2. A already has 0 and is skipped, B moves from 2 to 1, and C
    // has no order yet and gets 2.
    const QList<Profile> list = {profile(5, "A", 0), profile(6, "B", 2), profile(7, "C")};
    const auto rows = reorderedProfileRows(list);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).id.value(), 6);
    EXPECT_EQ(rows.at(0).order.value(), std::optional<qint64>(1));
    EXPECT_EQ(rows.at(1).id.value(), 7);
    EXPECT_EQ(rows.at(1).order.value(), std::optional<qint64>(2));

    // With every profile in place the store is not called at all, not even with an empty batch.
    test::MemoryProfileStore store;
    ASSERT_TRUE(runTask(reorderProfiles(store, {profile(5, "A", 0)})).has_value());
    EXPECT_TRUE(store.calls.isEmpty());
}

TEST(ProfileStoreWrites, StoredProfileClearsEmptiedFields)
{
    test::MemoryProfileStore store;
    Profile p = profile(1, "Home");
    p.currentGroupName = "Proxy";
    p.scriptId = 4;
    p.lastUpdateDate = QDateTime::fromMSecsSinceEpoch(1704067200123, Qt::UTC);
    // Durations count microseconds but the column holds whole milliseconds: 1500 is cut to 1 and
    // reads back as 1000, so the rest is lost in storage.
    p.autoUpdateDuration = Duration(1500);
    ASSERT_TRUE(runTask(storeProfile(store, p)).has_value());
    EXPECT_EQ(store.profiles.value(1).autoUpdateDurationMillis, 1);
    EXPECT_EQ(profileFromRow(store.profiles.value(1)).autoUpdateDuration, Duration(1000));

    // An emptied optional has to reach the row as NULL. If the write left such fields out, the old
    // group and script would survive; lastUpdateDate is still set in the copy and must stay.
    Profile cleared = p;
    cleared.currentGroupName = std::nullopt;
    cleared.scriptId = std::nullopt;
    ASSERT_TRUE(runTask(storeProfile(store, cleared)).has_value());
    EXPECT_FALSE(store.profiles.value(1).currentGroupName.has_value());
    EXPECT_FALSE(store.profiles.value(1).scriptId.has_value());
    EXPECT_TRUE(store.profiles.value(1).lastUpdateDate.has_value());
}

TEST(ProfileStoreWrites, RulesAndLinks)
{
    test::MemoryProfileStore store;
    const Rule global{11, "DOMAIN,a.example,DIRECT", std::nullopt};
    ASSERT_TRUE(runTask(putRule(store, global)).has_value());
    ASSERT_TRUE(store.links.contains("11"));

    // The result is the number of links changed, so 1 is a hit and 0 below means no link matched.
    ASSERT_EQ(*runTask(updateRuleOrder(store, "a5", 11)), 1);
    EXPECT_EQ(store.links.value("11").order, std::optional<QString>("a5"));
    // Only the global link: the profile id must be NULL.
    EXPECT_EQ(*runTask(updateRuleOrder(store, "b0", 11, qint64(3), RuleScene::added)), 0);

    // A put of an existing rule clears its link's order key.
    ASSERT_TRUE(runTask(putRule(store, Rule{11, "DOMAIN,a.example,REJECT", std::nullopt})).has_value());
    EXPECT_FALSE(store.links.value("11").order.has_value());
    EXPECT_EQ(store.rules.value(11).value, "DOMAIN,a.example,REJECT");

    ASSERT_TRUE(runTask(putRule(store, Rule{12, "MATCH,DIRECT", std::nullopt}, qint64(3), RuleScene::added))
                    .has_value());
    // A link that belongs to a profile is keyed by profile, rule and scene, while a global one has
    // the rule id alone as its key.
    const auto added = store.links.value("3_12_added");
    EXPECT_EQ(added.profileId, std::optional<qint64>(3));
    EXPECT_EQ(added.scene, std::optional<RuleScene>(RuleScene::added));

    // Rule id 0 is turned away with a result of 0, and no link is left behind for it.
    EXPECT_EQ(*runTask(putRule(store, Rule{0, "MATCH,PROXY", std::nullopt})), 0);
    EXPECT_FALSE(store.links.contains("0"));

    // Disabling adds a link for this profile and leaves the global one alone. Enabling deletes
    // that added link and tells whether there was one, so the second call gives false.
    ASSERT_TRUE(runTask(disableRuleForProfile(store, 3, 11)).has_value());
    EXPECT_TRUE(store.links.contains("3_11_disabled"));
    EXPECT_TRUE(*runTask(enableRuleForProfile(store, 3, 11)));
    EXPECT_FALSE(*runTask(enableRuleForProfile(store, 3, 11)));
    EXPECT_TRUE(store.links.contains("11"));

    // An empty list deletes nothing, and ids without a row are not counted: of 11 and 99 only 11
    // exists.
    EXPECT_EQ(*runTask(store.deleteRules({})), 0);
    EXPECT_EQ(*runTask(store.deleteRules({11, 99})), 1);
}

TEST(ProfileStoreWrites, FailuresPassThrough)
{
    test::MemoryProfileStore store;
    // The planted failure is used up by one call: the first put returns its text unchanged and
    // stores nothing, and the same put then succeeds.
    store.failNext("database is locked");
    auto put = runTask(putScript(store, Script{1, "S", QDateTime::fromSecsSinceEpoch(5)}));
    ASSERT_FALSE(put.has_value());
    EXPECT_EQ(put.error(), "database is locked");
    EXPECT_TRUE(store.scripts.isEmpty());
    ASSERT_TRUE(runTask(putScript(store, Script{1, "S", QDateTime::fromSecsSinceEpoch(5)})).has_value());
    EXPECT_EQ(store.scripts.value(1).label, "S");
}

} // namespace
