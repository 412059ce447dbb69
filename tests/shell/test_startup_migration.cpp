// The data migration at start-up, over the real stores and over fakes.

#include "shell/config_preferences.h"
#include "shell/startup_migration.h"
#include "platform/paths.h"

#include "models/state/startup_stage_record.h"
#include "storage/db/database_guard.h"
#include "storage/storage_test_support.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace bw;
using bw::test::runTask;

namespace {

// The marker keeps a file that cannot be opened apart from one that is empty, so a comparison with
// expected contents fails visibly.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A configuration in the old layout, with text ids and everything nested in one map. Some entries
// are odd on purpose: "s2" has no label, and "r9" is disabled although no such rule exists. "r1"
// is a shared rule that the profile disables, while "r2" belongs to the profile alone.
Json legacyMap()
{
    return Json::parse(R"({
        "proxiesStyle": {"type": "list"},
        "appSetting": {"recoveryStrategy": "override", "locale": "ja"},
        "scripts": [
            {"id": "s1", "label": "Mine", "content": "function main(c) { return c; }"},
            {"id": "s2", "content": "no label"}
        ],
        "rules": [{"id": "r1", "value": "DOMAIN,a.example,DIRECT"}],
        "profiles": [{
            "id": "p1", "label": "Home", "url": "https://sub.example.com/x", "autoUpdateDuration": 86400000000,
            "overwrite": {
                "type": "script",
                "standardOverwrite": {
                    "addedRules": [{"id": "r2", "value": "DOMAIN,b.example,REJECT"}],
                    "disabledRuleIds": ["r1", "r9"]
                },
                "scriptOverwrite": {"scriptId": "s1"}
            }
        }],
        "currentProfileId": "p1"
    })");
}

class StartupMigrationTest : public ::testing::Test
{
protected:
    // Reads through a connection of its own, so it sees what was committed to the file and not
    // what the database under test still holds. Only the first column is taken. Integers become
    // text, and a value that is neither integer nor text, NULL included, makes std::get throw.
    QList<QString> column(const QString &sql)
    {
        auto c = SqliteConnection::open(db.path());
        QList<QString> out;
        for (const SqlRow &row : c->query(sql)) {
            const SqlValue &v = row.at(0);
            out << (std::holds_alternative<qint64>(v) ? QString::number(std::get<qint64>(v)) : std::get<QString>(v));
        }
        return out;
    }

    // Uses the real store operations and the real save function. The stored map is read at the
    // time of the call, so a test has to fill the preferences first.
    Expected<Config, QString> migrate()
    {
        return runTask(runStartupMigration(defaultMigrationStoreOps(), loadStoredConfigMap(), &saveMigrationForRoute));
    }

    // The order of these members matters. The temporary root comes first, so it is in place before
    // the database object is made. Each override comes after the object it points to and is
    // destroyed before it, so no installed pointer outlives its target.
    bw::test::TempAppRoot root;
    bw::test::MemoryPreferences prefs;
    bw::test::MemoryCredentialStore credentials;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ScopedOverride<CredentialStore *> useCredentials{installedCredentialStore(), &credentials};
    AppDatabase db;
    ScopedOverride<AppDatabase *> useDb{installedAppDatabase(), &db};
};

TEST_F(StartupMigrationTest, LegacyLayoutBecomesRowsFilesAndVersion2)
{
    const QString dir = Paths::appSupportDir();
    // The old profile file is named after the old text id. It must exist before the migration runs
    // so that there is something to carry over to the new id.
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/profiles")));
    {
        QFile f(dir + QStringLiteral("/profiles/p1.yaml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("proxies: []\n");
    }
    ASSERT_TRUE(prefs.setString(QStringLiteral("config"), QString::fromStdString(legacyMap().dump())));
    // The old layout kept this part under a key of its own. It is expected to end up inside the
    // stored configuration as "patchClashConfig".
    ASSERT_TRUE(prefs.setString(QStringLiteral("clash_config"), QStringLiteral(R"({"mixed-port":7899})")));

    const Expected<Config, QString> config = migrate();
    ASSERT_TRUE(config.hasValue()) << config.error().toStdString();

    const QList<QString> profiles = column(QStringLiteral("SELECT id FROM profiles"));
    ASSERT_EQ(profiles.size(), 1);
    // New ids are made during the migration and are not known beforehand, so they are read back
    // here and used to build the later expectations.
    const QString p = profiles.first();
    const QList<QString> scripts = column(QStringLiteral("SELECT id || ':' || label FROM scripts"));
    ASSERT_EQ(scripts.size(), 1) << "the script without a label is skipped";
    // The part before the first colon is the id, so a row "12:Mine" gives "12".
    const QString s = scripts.first().section(QLatin1Char(':'), 0, 0);
    EXPECT_EQ(scripts.first(), s + QStringLiteral(":Mine"));
    // Ordering by value puts a.example before b.example, so rules[0] is the old "r1" and rules[1]
    // the old "r2".
    const QList<QString> rules = column(QStringLiteral("SELECT id FROM rules ORDER BY value"));
    ASSERT_EQ(rules.size(), 2);
    // The id of a link says what it is for. A shared rule uses its bare rule id, while a link of a
    // profile reads profile, rule and role, such as "7_3_disabled" for profile 7 and rule 3. The
    // disabled "r9" matches no rule and leaves no link.
    EXPECT_EQ(column(QStringLiteral("SELECT id FROM profile_rule_mapping ORDER BY id")),
              (QList<QString>{rules[0], p + QStringLiteral("_") + rules[0] + QStringLiteral("_disabled"),
                              p + QStringLiteral("_") + rules[1] + QStringLiteral("_added")}));
    // The profile pointed at "s1" by its old id and must now point at the row that script became.
    EXPECT_EQ(column(QStringLiteral("SELECT script_id FROM profiles")), (QList<QString>{s}));

    // The script's source is written to a file named after the new id, while the row is matched by
    // its label.
    EXPECT_EQ(readFile(dir + QStringLiteral("/scripts/") + s + QStringLiteral(".js")), "function main(c) { return c; }");
    EXPECT_EQ(readFile(dir + QStringLiteral("/profiles/") + p + QStringLiteral(".yaml")), "proxies: []\n");
    // The profile file is copied, not moved, so the old one is still there after a successful run.
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("/profiles/p1.yaml")));

    EXPECT_EQ(prefs.getInt(QStringLiteral("version")), 2);
    // The separate key is gone once its contents are in the stored configuration, checked below.
    EXPECT_FALSE(prefs.getString(QStringLiteral("clash_config")).has_value());
    EXPECT_EQ(QString::number(*config->currentProfileId), p);
    EXPECT_EQ(config->appSettingProps.locale, QStringLiteral("ja"));
    // Loaded again from the preferences, which shows that the result was stored and not merely
    // returned.
    const std::optional<Json> stored = loadStoredConfigMap();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ((*stored)["patchClashConfig"]["mixed-port"], 7899);
    // Two names change on the way: "appSetting" becomes "appSettingProps", and "recoveryStrategy"
    // inside it becomes "restoreStrategy". The value stays as it was.
    EXPECT_EQ((*stored)["appSettingProps"]["restoreStrategy"], "override");
}

TEST_F(StartupMigrationTest, DamagedVersion2RetryKeepsTheUsersNewRows)
{
    // Stands for a rule added after an earlier migration, with a link that names no profile.
    MigrationData seed;
    seed.rules = {Rule{5, QStringLiteral("DOMAIN,user.example,REJECT")}};
    seed.links = {ProfileRuleLink{std::nullopt, 5, std::nullopt, std::nullopt}};
    ASSERT_TRUE(*runTask(saveMigrationData(db, seed, MigratedRowsMode::replaceSets)));
    // The map still holds the old layout but also has a new-layout section of the wrong type.
    // Version 2 therefore cannot be read as it is, yet there is old data to migrate again.
    Json damaged = legacyMap();
    damaged["appSettingProps"] = "not a map";
    ASSERT_TRUE(prefs.setString(QStringLiteral("config"), QString::fromStdString(damaged.dump())));
    ASSERT_TRUE(prefs.setInt(QStringLiteral("version"), 2));

    const Expected<Config, QString> config = migrate();
    ASSERT_TRUE(config.hasValue()) << config.error().toStdString();
    // The retry adds the two old rules beside the existing one. Replacing the whole set, as the
    // seed call above does, would have lost the user's rule.
    EXPECT_EQ(column(QStringLiteral("SELECT value FROM rules ORDER BY value")),
              (QList<QString>{"DOMAIN,a.example,DIRECT", "DOMAIN,b.example,REJECT", "DOMAIN,user.example,REJECT"}));
}

TEST_F(StartupMigrationTest, AnUnreadableDatabaseFailsUnderOpenDatabaseAndWritesNothing)
{
    MigrationData seed;
    seed.rules = {Rule{5, QStringLiteral("DOMAIN,user.example,REJECT")}};
    ASSERT_TRUE(*runTask(saveMigrationData(db, seed, MigratedRowsMode::replaceSets)));
    // Taken after the seed is saved, so that any later write to the file shows up as a difference.
    const QByteArray before = readFile(databaseFilePath());
    const QString legacy = QString::fromStdString(legacyMap().dump());
    ASSERT_TRUE(prefs.setString(QStringLiteral("config"), legacy));
    // Opens the same file, but its header probe reports an input error. The failure is thus
    // simulated without touching the file or its permissions.
    AppDatabase unreadable(databaseFilePath(), [](const QString &) {
        return SqliteHeaderProbe{SqliteHeaderProbeStatus::ioError, std::nullopt, QStringLiteral("Permission denied")};
    });
    const ScopedOverride useUnreadable(installedAppDatabase(), &unreadable);
    // Set to a different stage on purpose, so that finding openDatabase afterwards shows that the
    // migration itself moved it.
    setCurrentStartupStage(StartupStage::configMigration);

    const Expected<Config, QString> config = migrate();
    ASSERT_FALSE(config.hasValue());
    EXPECT_EQ(currentStartupStep(), StartupStage::openDatabase);
    EXPECT_TRUE(config.error().contains(QStringLiteral("Permission denied"))) << config.error().toStdString();
    // After the failure the old configuration is unchanged, no version is stored and the database
    // bytes are the same, so a later start finds the same input to migrate.
    EXPECT_EQ(prefs.getString(QStringLiteral("config")), legacy);
    EXPECT_FALSE(prefs.getInt(QStringLiteral("version")).has_value());
    EXPECT_EQ(readFile(databaseFilePath()), before);
}

// The routes over fake stores: what is written and what the run returns.
struct Fakes
{
    // A test sets version, clash, clearWorks and saveRefused before the run. The other members
    // record what the migration did.
    qint64 version = 0;
    std::optional<Json> clash;
    bool clearWorks = true;
    std::optional<qint64> writtenVersion;
    bool cleared = false;
    int transforms = 0;
    bool saveRefused = false;
    std::optional<MigrationData> saved;

    // The callbacks capture this object by pointer, so it must stay in place and outlive the
    // operations it hands out.
    MigrationStoreOps ops()
    {
        MigrationStoreOps o;
        o.readStoredConfigVersion = [this] { return version; };
        o.readLegacyClashConfig = [this] { return clash; };
        // Records and returns the outcome in one step, so cleared stays false when the clearing is
        // made to fail.
        o.clearClashConfig = [this] { return cleared = clearWorks; };
        o.writeStoredConfigVersion = [this](qint64 v) {
            writtenVersion = v;
            return true;
        };
        // Runs the real transform directly, without isolation. Ids count up from 100 and start
        // again there on each call, which keeps the results predictable.
        o.runV0TransformIsolated = [this](Json map) -> QCoro::Task<Expected<MigrationData, QString>> {
            ++transforms;
            qint64 next = 100;
            co_return v0Transform(std::move(map), QString(), QString(), [&next] { return next++; }, QDateTime());
        };
        return o;
    }
    MigrationSave save()
    {
        return [this](MigrationData data, MigrationRoute) -> QCoro::Task<Expected<MigrationSaveResult, QString>> {
            // Recorded before anything can fail, so a refused save still counts as a save that was
            // called.
            saved = data;
            auto config = configFromJsonOrDefaults(data.configMap);
            if (!config)
                co_return unexpected(config.error().text());
            // A refused save is not an error. The result still carries a usable configuration,
            // with a false flag and the reason, so start-up can go on.
            co_return MigrationSaveResult{*config, !saveRefused, saveRefused ? QStringLiteral("refused") : QString()};
        };
    }
};

TEST(StartupMigrationRoutes, EdgeCases)
{
    const Json current = Json::parse(R"({"appSettingProps": {"locale": "ja"}})");
    // "proxiesStyle" marks the old layout here, and the only script has no label. The transform
    // therefore runs and must end with an empty script list.
    const Json noScripts = Json::parse(R"({"proxiesStyle": {}, "scripts": [{"id": "s", "content": "x"}]})");
    const Json damagedNoLegacy = Json::parse(R"({"appSettingProps": "not a map"})");
    struct Case
    {
        // The version, the map and saveRefused are the input. The fields after them are the
        // expected outcome, where an empty writtenVersion means that no version may be written.
        const char *name;
        qint64 version;
        std::optional<Json> map;
        bool saveRefused;
        bool ok;
        bool transformed;
        bool saveCalled;
        std::optional<qint64> writtenVersion;
    } cases[] = {
        {"fresh defaults", 0, std::nullopt, false, true, false, true, 2},
        {"version 2 without config", 2, std::nullopt, false, true, false, false, std::nullopt},
        {"newer version passes through", 5, current, false, true, false, false, std::nullopt},
        {"version 0 already current: retry", 0, current, false, true, false, true, 2},
        {"script without label", 0, noScripts, false, true, true, true, 2},
        {"refused save keeps version", 0, current, true, true, false, true, std::nullopt},
        {"damaged version 2", 2, damagedNoLegacy, false, false, false, false, std::nullopt},
    };
    // Take "refused save keeps version": version 0 with a current map needs no transform, so the
    // save is called directly. It is refused, so the configuration is returned but 2 is not
    // written, and the version stays 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the downgrade message is counted for that case alone.
        test::LogCapture logs;
        Fakes fakes;
        fakes.version = c.version;
        fakes.saveRefused = c.saveRefused;
        // An empty object still counts as present, so the routes that clear the old key have
        // something to clear.
        fakes.clash = Json::object();
        const MigrationStoreOps ops = fakes.ops();
        const Expected<Config, QString> config = runTask(runStartupMigration(ops, c.map, fakes.save()));
        EXPECT_EQ(config.hasValue(), c.ok);
        if (!c.ok)
            EXPECT_EQ(config.error(), damagedLocalDataText());
        EXPECT_EQ(fakes.transforms, c.transformed ? 1 : 0);
        EXPECT_EQ(fakes.saved.has_value(), c.saveCalled);
        EXPECT_EQ(fakes.writtenVersion, c.writtenVersion);
        // "clash_config" goes only after a save, and only when there was a map.
        EXPECT_EQ(fakes.cleared, c.saveCalled && !c.saveRefused && c.map.has_value());
        if (c.transformed)
            EXPECT_TRUE(fakes.saved->scripts.isEmpty());
        if (c.ok && c.version == 5)
            EXPECT_EQ(config->appSettingProps.locale, QStringLiteral("ja"));
        // Only the case with version 5, newer than the 2 written here, reports a downgrade, and it
        // does so once. Its map is passed through without a save.
        EXPECT_EQ(logs.count(QStringLiteral("(downgrade install)")), c.version == 5 ? 1 : 0);
    }
}

TEST(StartupMigrationRoutes, ClashConfigThatStaysKeepsTheVersion)
{
    Fakes fakes;
    // The old key says 1 and the current map says 2 for the same port, so the saved value shows
    // which one won.
    fakes.clash = Json::object({{"mixed-port", 1}});
    fakes.clearWorks = false;
    const MigrationStoreOps ops = fakes.ops();
    const Json current = Json::parse(R"({"appSettingProps": {}, "patchClashConfig": {"mixed-port": 2}})");
    ASSERT_TRUE(runTask(runStartupMigration(ops, current, fakes.save())).hasValue());
    // The run succeeds, but the version is held back because the old key could not be removed.
    // Writing 2 would mark the work as finished while the key is still there.
    EXPECT_FALSE(fakes.writtenVersion.has_value());
    // A retry route keeps the patch the map already has.
    EXPECT_EQ((*fakes.saved->configMap)["patchClashConfig"]["mixed-port"], 2);
}

} // namespace
