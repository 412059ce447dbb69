// Storing migrated rows and the migrated configuration.

#include "shell/config_preferences.h"
#include "shell/migration_import.h"
#include "storage/db/profile_rows.h"

#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

using namespace bw;
using bw::test::runTask;

namespace {

Profile profile(qint64 id)
{
    Profile p;
    p.id = id;
    p.label = QStringLiteral("p%1").arg(id);
    return p;
}

Script script(qint64 id, const QString &label)
{
    // The time is derived from the id, so it is the same on each run: script 2 gets 1700000002
    // seconds.
    return Script{id, label, QDateTime::fromSecsSinceEpoch(1700000000 + id)};
}

ProfileRuleLink link(std::optional<qint64> profileId, qint64 ruleId, std::optional<RuleScene> scene = std::nullopt)
{
    // The last field, the stored position, stays empty here; LinksKeepTheirLegacyPosition fills it
    // by hand.
    return ProfileRuleLink{profileId, ruleId, scene, std::nullopt};
}

// Gives each test a database below its own temporary root and also installs it as the
// application's database. That matters for saveMigrationForRoute, which takes no database argument
// and must write to the same file the helpers read.
class MigrationImportTest : public ::testing::Test
{
protected:
    QList<QString> column(const QString &sql)
    {
        // Reads through a connection of its own, so the result is what is really stored in the
        // file and not what the code under test believes it wrote.
        auto c = SqliteConnection::open(db.path());
        QList<QString> out;
        for (const SqlRow &row : c->query(sql)) {
            const SqlValue &v = row.at(0);
            // Integers become text so that ids and labels can share one list type. A null or a
            // floating-point value would make std::get throw.
            out << (std::holds_alternative<qint64>(v) ? QString::number(std::get<qint64>(v)) : std::get<QString>(v));
        }
        return out;
    }
    QList<QString> profileIds() { return column(QStringLiteral("SELECT id FROM profiles ORDER BY id")); }
    QList<QString> scripts() { return column(QStringLiteral("SELECT id || ':' || label FROM scripts ORDER BY id")); }
    QList<QString> rules() { return column(QStringLiteral("SELECT id || ':' || value FROM rules ORDER BY id")); }
    QList<QString> links() { return column(QStringLiteral("SELECT id FROM profile_rule_mapping ORDER BY id")); }

    // What the user had before the migration ran (again).
    void seedUserRows()
    {
        MigrationData seed;
        seed.profiles = {profile(9)};
        seed.scripts = {script(1, QStringLiteral("mine"))};
        seed.rules = {Rule{1, QStringLiteral("DOMAIN,old.example,DIRECT")},
                      Rule{5, QStringLiteral("DOMAIN,user.example,REJECT")}};
        // The link without a profile is stored under the id "1", the other one under "9_5_added",
        // made of profile, rule and scene.
        seed.links = {link(std::nullopt, 1), link(9, 5, RuleScene::added)};
        // Seeding uses the function under test in replace mode. An ASSERT in a helper leaves only
        // the helper, so a failed seed also shows as wrong rows in the test that called it.
        ASSERT_TRUE(*runTask(saveMigrationData(db, seed, MigratedRowsMode::replaceSets)));
    }

    MigrationData legacyRows()
    {
        MigrationData data;
        data.profiles = {profile(10)};
        data.scripts = {script(2, QStringLiteral("legacy"))};
        // Rule 1 has the id of a seeded rule but another value, and rule 2 is new. One set of rows
        // therefore covers both updating and adding.
        data.rules = {Rule{1, QStringLiteral("DOMAIN,new.example,DIRECT")},
                      Rule{2, QStringLiteral("DOMAIN,legacy.example,PROXY")}};
        data.links = {link(std::nullopt, 1), link(10, 2, RuleScene::added)};
        return data;
    }

    // Members are destroyed from the last to the first: the override ends before the database it
    // points to, and the database before the folder that holds its file.
    bw::test::TempAppRoot root;
    AppDatabase db;
    ScopedOverride<AppDatabase *> m_useDb{installedAppDatabase(), &db};
};

TEST_F(MigrationImportTest, FirstTransformReplacesScriptsRulesAndLinks)
{
    seedUserRows();
    auto result = runTask(saveMigrationData(db, legacyRows(), MigratedRowsMode::replaceSets));
    ASSERT_TRUE(result.hasValue()) << result.error().toStdString();
    EXPECT_TRUE(*result);
    // Even in replace mode profiles are only added to: the user's profile 9 stays next to the
    // migrated 10.
    EXPECT_EQ(profileIds(), (QList<QString>{"9", "10"}));
    EXPECT_EQ(scripts(), (QList<QString>{"2:legacy"}));
    // Rule 5 was the user's own and is gone, because the migrated set takes the place of the whole
    // table.
    EXPECT_EQ(rules(), (QList<QString>{"1:DOMAIN,new.example,DIRECT", "2:DOMAIN,legacy.example,PROXY"}));
    EXPECT_EQ(links(), (QList<QString>{"1", "10_2_added"}));
}

TEST_F(MigrationImportTest, DamagedRetryAddsAndUpdatesButKeepsTheUsersRows)
{
    seedUserRows();
    // The mode follows from the route, so the save below needs no mode argument.
    ASSERT_EQ(migratedRowsModeFor(MigrationRoute::v2DamagedV0Retry), MigratedRowsMode::addAndUpdate);
    auto result = runTask(saveMigrationForRoute(legacyRows(), MigrationRoute::v2DamagedV0Retry));
    ASSERT_TRUE(result.hasValue()) << result.error().toStdString();
    EXPECT_EQ(profileIds(), (QList<QString>{"9", "10"}));
    EXPECT_EQ(scripts(), (QList<QString>{"1:mine", "2:legacy"}));
    // Rule 1 takes the migrated value, rule 2 is added and rule 5 survives, in contrast to the
    // replace mode.
    EXPECT_EQ(rules(), (QList<QString>{"1:DOMAIN,new.example,DIRECT", "2:DOMAIN,legacy.example,PROXY",
                                       "5:DOMAIN,user.example,REJECT"}));
    // The ids are text and sort as text, which puts "10_2_added" before "9_5_added".
    EXPECT_EQ(links(), (QList<QString>{"1", "10_2_added", "9_5_added"}));
}

TEST_F(MigrationImportTest, OtherRoutesReplace)
{
    for (auto route : {MigrationRoute::v0Transform, MigrationRoute::migratedRetry, MigrationRoute::freshDefaults})
        EXPECT_EQ(migratedRowsModeFor(route), MigratedRowsMode::replaceSets);
}

TEST_F(MigrationImportTest, ProfilesAloneEmptyTheOtherTablesInTheSameBatch)
{
    seedUserRows();
    MigrationData data;
    data.profiles = {profile(11)};
    ASSERT_TRUE(*runTask(saveMigrationData(db, data, MigratedRowsMode::replaceSets)));
    EXPECT_EQ(profileIds(), (QList<QString>{"9", "11"}));
    // The migrated data has no scripts, rules or links, yet their tables are emptied: one profile
    // is enough to make the replacement run for all the sets.
    EXPECT_TRUE(scripts().isEmpty());
    EXPECT_TRUE(rules().isEmpty());
    EXPECT_TRUE(links().isEmpty());
}

TEST_F(MigrationImportTest, NoRowsLeaveTheDatabaseUntouched)
{
    MigrationData data;
    data.configMap = Json{{"appSettingProps", Json::object()}};
    auto result = runTask(saveMigrationData(db, data, MigratedRowsMode::replaceSets));
    ASSERT_TRUE(result.hasValue());
    // False means that nothing was stored, which is a normal result and not an error.
    EXPECT_FALSE(*result);
    // Not even opened: the file was never created.
    EXPECT_FALSE(QFile::exists(db.path()));
}

TEST_F(MigrationImportTest, AFailedBatchChangesNothing)
{
    seedUserRows();
    // Without its table the rules part of the batch must fail. The migrated profile 10 and script
    // 2 may then not appear either, and the user's script and links must still be there.
    SqliteConnection::open(db.path())->exec(QStringLiteral("DROP TABLE rules"));
    auto result = runTask(saveMigrationData(db, legacyRows(), MigratedRowsMode::replaceSets));
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(profileIds(), (QList<QString>{"9"}));
    EXPECT_EQ(scripts(), (QList<QString>{"1:mine"}));
    EXPECT_EQ(links(), (QList<QString>{"1", "9_5_added"}));
}

TEST_F(MigrationImportTest, LinksKeepTheirLegacyPosition)
{
    MigrationData data;
    data.rules = {Rule{3, QStringLiteral("DOMAIN,a.example,DIRECT")}};
    data.links = {ProfileRuleLink{std::nullopt, 3, std::nullopt, QStringLiteral("a0")}};
    ASSERT_TRUE(*runTask(saveMigrationData(db, data, MigratedRowsMode::replaceSets)));
    EXPECT_EQ(column(QStringLiteral("SELECT \"order\" FROM profile_rule_mapping")), (QList<QString>{"a0"}));
}

// saveMigratedData with stand-in import and save steps.
struct SaveCase
{
    const char *name;
    std::optional<Json> map;
    bool importFails;
    bool saveFails;
    bool expectOk;
    // Read only for the failing rows; the successful ones compare the full list of steps.
    bool expectImport;
};

TEST(SaveMigratedData, ReadsImportsThenSaves)
{
    const Json good = {{"appSettingProps", {{"locale", "en"}}}};
    // Valid JSON whose settings are a text where an object is expected, so reading the
    // configuration fails before any row is imported.
    const Json unreadable = {{"appSettingProps", "not an object"}};
    const SaveCase cases[] = {
        {"all fine", good, false, false, true, true},
        {"no map gives defaults", std::nullopt, false, false, true, true},
        {"failed save is only reported", good, false, true, true, true},
        {"failed import fails", good, true, false, false, true},
        {"unreadable map fails before importing", unreadable, false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList steps;
        MigrationData data;
        data.configMap = c.map;
        // A coroutine lambda keeps its captures in the lambda object and not in the coroutine. The
        // import must therefore be a named variable that outlives the runTask call.
        MigrationImport import = [&](MigrationData) -> QCoro::Task<Expected<bool, QString>> {
            steps << QStringLiteral("import");
            if (c.importFails)
                co_return unexpected(QStringLiteral("disk I/O error"));
            co_return true;
        };
        MigrationConfigSave save = [&](const Config &) {
            steps << QStringLiteral("save");
            return c.saveFails ? IoResult::failure(QStringLiteral("prefs flush returned false")) : IoResult::success();
        };
        auto result = runTask(saveMigratedData(data, import, save));
        ASSERT_EQ(result.hasValue(), c.expectOk);
        if (!c.expectOk) {
            EXPECT_FALSE(steps.contains(QStringLiteral("save")));
            EXPECT_EQ(steps.contains(QStringLiteral("import")), c.expectImport);
            continue;
        }
        EXPECT_EQ(steps, (QStringList{QStringLiteral("import"), QStringLiteral("save")}));
        // A failed save still gives a successful result; saved and saveError carry the failure,
        // since the rows have been imported by then.
        EXPECT_EQ(result->saved, !c.saveFails);
        EXPECT_EQ(result->saveError, c.saveFails ? QStringLiteral("prefs flush returned false") : QString());
        // With no map the expected configuration is the default one, so the same comparison covers
        // that row too.
        EXPECT_EQ(result->config, *configFromJsonOrDefaults(c.map));
    }
}

TEST_F(MigrationImportTest, RouteSaveStoresTheConfiguration)
{
    bw::test::MemoryPreferences prefs;
    bw::test::MemoryCredentialStore secrets;
    MigrationData data;
    data.configMap = Json{{"appSettingProps", {{"locale", "en"}}}};
    // The overrides live only inside this lambda. The task runs to its end there, and the previous
    // preferences and credential store are back before the checks.
    auto result = [&] {
        const ScopedOverride usePrefs(installedPreferences(), &prefs);
        const ScopedOverride useSecrets(installedCredentialStore(), &secrets);
        return runTask(saveMigrationForRoute(data, MigrationRoute::migratedRetry));
    }();
    ASSERT_TRUE(result.hasValue()) << result.error().toStdString();
    EXPECT_TRUE(result->saved);
    // The memory preferences record the keys written, which shows that the save reached them and
    // was not merely reported as done.
    EXPECT_TRUE(prefs.writtenKeys().contains(QStringLiteral("config")));
}

} // namespace
