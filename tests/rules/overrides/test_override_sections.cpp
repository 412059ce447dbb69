// The override sections' writes over a database in a temporary root.
#include "rules/overrides/override_sections.h"
#include "rules/overrides/override_sections_model.h"

#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "storage/db/app_database.h"
#include "storage/db/database_providers.h"
#include "storage/db/profile_id.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;
using bw::test::waitUntil;

// Calls the write functions directly, without a window, and checks each result in two places: the
// container, which shows what the app sees, and the database, read through a query or a second
// container.
class OverrideSectionsTest : public ::testing::Test
{
protected:
    qint64 storedProfile(const QString &label)
    {
        const Profile profile = *newProfile(label);
        EXPECT_TRUE(runTask(storeProfile(db, profile)).hasValue());
        EXPECT_TRUE(waitUntil([&] { return container.read(profileProvider(profile.id)).has_value(); }));
        return profile.id;
    }
    // Empty when no profile has this id, so callers that dereference it need a stored profile.
    std::optional<Profile> listed(qint64 id) { return container.read(profileProvider(id)); }
    // Asks the database itself and not the container, so it counts the rows really written. A
    // failed query also gives an empty list.
    QList<Rule> disabledLinks(qint64 profileId)
    {
        const auto rows = runTask(db.ruleLinkAccessor().selectLinkedRules(profileId, RuleScene::disabled).get());
        return rows ? *rows : QList<Rule>{};
    }

    // Constructed from top to bottom and destroyed in reverse: the root must exist before the
    // database, and the database must be installed before the container reads from it.
    bw::test::TempAppRoot root;
    AppDatabase db;
    const ScopedOverride<AppDatabase *> useDb{installedAppDatabase(), &db};
    ProviderContainer container;
};

TEST_F(OverrideSectionsTest, AnUnknownProfileChangesNothing)
{
    const qint64 id = storedProfile("A");
    // Only one profile is stored, so id + 1 belongs to none. The call still succeeds as a store
    // operation; the bool inside the result is what says that nothing was changed.
    const StoreResult<bool> type = runTask(setProfileOverwriteType(container, db, id + 1, OverwriteType::script));
    const StoreResult<bool> script = runTask(setProfileScript(container, db, id + 1, 5));
    ASSERT_TRUE(type && script);
    EXPECT_FALSE(*type);
    EXPECT_FALSE(*script);
    ASSERT_EQ(container.read(profilesProvider).size(), 1);
    EXPECT_EQ(listed(id)->overwriteType, OverwriteType::standard);
    EXPECT_FALSE(listed(id)->scriptId);
}

TEST_F(OverrideSectionsTest, TheTypeIsPublishedAtOnceAndStored)
{
    const qint64 id = storedProfile("A");
    // The task is kept and not yet waited for, so the next line sees the state between the call
    // and its completion. It is moved into runTask() afterwards to let the write finish.
    auto setting = setProfileOverwriteType(container, db, id, OverwriteType::script);
    EXPECT_EQ(listed(id)->overwriteType, OverwriteType::script) << "the list changes before the row is written";
    EXPECT_TRUE(*runTask(std::move(setting)));
    ASSERT_TRUE(waitUntil([&] { return container.read(overwriteTypeProvider(id)) == OverwriteType::script; }));

    // A new container shares no state with the first, so what it reads must come from the database
    // and not from the early change to the list.
    ProviderContainer fresh;
    ASSERT_TRUE(waitUntil([&] { return fresh.read(profileProvider(id)).has_value(); }));
    EXPECT_EQ(fresh.read(profileProvider(id))->overwriteType, OverwriteType::script) << "the row was written";
}

TEST_F(OverrideSectionsTest, TappingTheSelectedScriptClearsIt)
{
    const qint64 id = storedProfile("A");
    // No scripts with these ids are stored; the test is only about the id kept in the profile.
    const qint64 scriptA = 11;
    const qint64 scriptB = 12;
    // Each tap reads the list the database delivered after the one before.
    EXPECT_TRUE(*runTask(setProfileScript(container, db, id, scriptA)));
    ASSERT_TRUE(waitUntil([&] { return listed(id)->scriptId == scriptA; }));
    EXPECT_TRUE(*runTask(setProfileScript(container, db, id, scriptB)));
    ASSERT_TRUE(waitUntil([&] { return listed(id)->scriptId == scriptB; }));
    // The same id again is a toggle: with 12 selected, 12 clears the choice, whereas 12 after 11
    // replaced it. The wait before this call matters, since the outcome depends on the list
    // already showing 12.
    EXPECT_TRUE(*runTask(setProfileScript(container, db, id, scriptB)));
    ASSERT_TRUE(waitUntil([&] { return !listed(id)->scriptId.has_value(); }));

    ProviderContainer fresh;
    ASSERT_TRUE(waitUntil([&] { return fresh.read(profileProvider(id)).has_value(); }));
    EXPECT_FALSE(fresh.read(profileProvider(id))->scriptId);
}

TEST_F(OverrideSectionsTest, UncheckingAGlobalRuleDisablesItForTheProfileOnce)
{
    const qint64 id = storedProfile("A");
    const qint64 other = storedProfile("B");
    const Rule rule{*nextProfileId(), "DOMAIN,a.example,DIRECT", std::nullopt};
    ASSERT_TRUE(runTask(putRule(db, rule)).hasValue());
    // The callback does nothing; holding the subscription keeps the provider listened to until the
    // test ends.
    const Subscription watching = container.listen(profileDisabledRuleIdsProvider(id), [](const auto &, const auto &) {});

    OverrideSectionsModel page(container, db, id);
    ASSERT_TRUE(waitUntil([&] { return page.globalRules().size() == 1; }));
    const QString ruleId = QString::number(rule.id);
    page.setRuleEnabled(ruleId, false);
    EXPECT_FALSE(page.globalRules().at(0).toMap().value("enabled").toBool()) << "the switch flips at once";
    // Sent without waiting for the first write, so the two requests follow each other directly.
    page.setRuleEnabled(ruleId, false);
    ASSERT_TRUE(waitUntil([&] { return disabledLinks(id).size() == 1; }));
    ASSERT_EQ(disabledLinks(id).size(), 1) << "a second switch-off adds no row";
    EXPECT_EQ(disabledLinks(id)[0].id, rule.id);
    // The link belongs to one profile, so the global rule stays on for the other.
    EXPECT_TRUE(disabledLinks(other).isEmpty());
    // The query above sees the row directly, while the provider delivers it later and needs its
    // own wait. hasData() comes first because the value is only there once loaded.
    ASSERT_TRUE(waitUntil([&] {
        const AsyncValue<QList<qint64>> ids = container.read(profileDisabledRuleIdsProvider(id));
        return ids.hasData() && ids.value() == QList<qint64>{rule.id};
    }));

    // Switching on removes the link again, so an enabled global rule is one without a row in the
    // `disabled` scene.
    page.setRuleEnabled(ruleId, true);
    ASSERT_TRUE(waitUntil([&] { return disabledLinks(id).isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] {
        const AsyncValue<QList<qint64>> ids = container.read(profileDisabledRuleIdsProvider(id));
        return ids.hasData() && ids.value().isEmpty();
    }));
}

} // namespace
