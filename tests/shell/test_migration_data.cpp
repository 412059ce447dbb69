/*
 * Checks the decisions of a migration that need no database: which route a start takes, and what
 * happens to the stored bypass list. The route tests feed a version, an optional map and a parse
 * answer to one function and also count how often it asks for the parse. The bypass tests build a
 * small configuration map, run the rewrite and read the list back out of the returned copy. Each
 * test makes its own data, so their order does not matter.
 */
#include "shell/migration_data.h"
#include "models/records/network_props.h"
#include "system_proxy/bypass_domains.h"

#include <gtest/gtest.h>

using namespace bw;

namespace {

struct RouteCase
{
    const char *name;
    qint64 storedVersion;
    std::optional<Json> map;
    bool parses;
    MigrationRoute expected;
    // True where the route hangs on whether the map reads. The parse callback must then run
    // exactly once, and in the other rows not at all.
    bool parseAsked;
};

TEST(MigrationRoute, ChosenByStoredVersionMapAndParse)
{
    const Json legacy = {{"proxiesStyle", {{"type", "list"}}}, {"appSetting", Json::object()}};
    const Json current = {{"appSettingProps", Json::object()}};
    // The key is present but null, which counts as missing: damaged version 2 data with this map
    // throws instead of retrying the legacy transform.
    const Json legacyNull = {{"proxiesStyle", nullptr}};
    const Json empty = Json::object();
    using R = MigrationRoute;
    const RouteCase cases[] = {
        {"future version never parses", 3, current, true, R::futureVersion, false},
        {"future version without map", 7, std::nullopt, false, R::futureVersion, false},
        {"v2 that reads", 2, current, true, R::v2Fast, true},
        {"v2 damaged with legacy key", 2, legacy, false, R::v2DamagedV0Retry, true},
        {"v2 damaged, legacy key null", 2, legacyNull, false, R::v2DamagedThrow, true},
        {"v2 damaged without legacy key", 2, current, false, R::v2DamagedThrow, true},
        {"v2 without map, parse fails", 2, std::nullopt, false, R::v2DamagedThrow, true},
        {"v1 without map", 1, std::nullopt, false, R::freshDefaults, false},
        {"v0 without map", 0, std::nullopt, false, R::freshDefaults, false},
        {"v1 with any map", 1, legacy, false, R::migratedRetry, false},
        {"v0 already in current layout", 0, current, false, R::migratedRetry, false},
        {"v0 legacy layout", 0, legacy, false, R::v0Transform, false},
        {"v0 empty map", 0, empty, false, R::v0Transform, false},
        {"negative version with map", -1, current, false, R::migratedRetry, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        // Version 2 with the legacy map and a failing parse gives v2DamagedV0Retry with asked at
        // 1; version 3 gives futureVersion with asked at 0, whatever the map holds.
        const auto route = chooseMigrationRoute(c.map, [&] { ++asked; return c.parses; }, c.storedVersion);
        EXPECT_EQ(route, c.expected);
        EXPECT_EQ(asked, c.parseAsked ? 1 : 0);
    }
}

TEST(MigrationRoute, TransformingRoutes)
{
    for (auto route : {MigrationRoute::v0Transform, MigrationRoute::v2DamagedV0Retry})
        EXPECT_TRUE(isTransformingRoute(route));
    for (auto route : {MigrationRoute::freshDefaults, MigrationRoute::migratedRetry, MigrationRoute::v2Fast})
        EXPECT_FALSE(isTransformingRoute(route));
}

QList<QString> storedBypass(const MigrationData &data)
{
    QList<QString> out;
    // at() throws on a missing key, so a lost list fails the test instead of passing as an empty
    // one.
    for (const auto &e : data.configMap->at("networkProps").at("bypassDomain"))
        out << QString::fromStdString(e.get<std::string>());
    return out;
}

MigrationData withNetworkProps(Json props)
{
    MigrationData data;
    data.configMap = Json{{"appSettingProps", Json::object()}, {"networkProps", std::move(props)}};
    return data;
}

TEST(MigrateBypassDomains, MissingListBecomesTheMergedDefault)
{
    auto migrated = migrateBypassDomains(withNetworkProps({{"systemProxy", false}}));
    ASSERT_TRUE(migrated.hasValue());
    EXPECT_EQ(storedBypass(*migrated), defaultBypassDomains());
    // Pins the length of the merged default, so an entry added or lost there shows up here too.
    EXPECT_EQ(storedBypass(*migrated).size(), 20);
    // The rest of the object stays as stored.
    EXPECT_EQ(migrated->configMap->at("networkProps").at("systemProxy"), false);

    // Not an array counts as the version-1 list too.
    auto fromText = migrateBypassDomains(withNetworkProps({{"bypassDomain", "localhost"}}));
    ASSERT_TRUE(fromText.hasValue());
    EXPECT_EQ(storedBypass(*fromText), defaultBypassDomains());

    // Run again on migrated data: nothing changes.
    auto again = migrateBypassDomains(*migrated);
    ASSERT_TRUE(again.hasValue());
    EXPECT_EQ(*again, *migrated);
}

TEST(MigrateBypassDomains, KeepsUserEntriesAndTheirLetterCase)
{
    const QString longEntry(513, QLatin1Char('a'));
    auto migrated = migrateBypassDomains(withNetworkProps(
        {{"bypassDomain",
          {" corp.example ", "*.LAN", "   ", "", longEntry.toStdString(), "169.254.*", "CORP.example", "*.Home.Arpa"}}}));
    ASSERT_TRUE(migrated.hasValue());
    // Eight entries go in and four come out. The first is trimmed, the blank, empty and
    // 513-character ones are dropped, and "CORP.example" goes as a repeat of the first when case
    // is ignored. No default entries are added to a stored list.
    EXPECT_EQ(storedBypass(*migrated),
              (QList<QString>{QStringLiteral("corp.example"), QStringLiteral("*.LAN"), QStringLiteral("169.254.*"),
                              QStringLiteral("*.Home.Arpa")}));
}

TEST(MigrateBypassDomains, LeavesDataWithoutNetworkObjectAndRejectsNonTexts)
{
    MigrationData none;
    EXPECT_EQ(*migrateBypassDomains(none), none);

    MigrationData notObject;
    notObject.configMap = Json{{"networkProps", Json::array()}};
    EXPECT_EQ(*migrateBypassDomains(notObject), notObject);

    // One number among the texts fails the whole migration; it is not skipped.
    auto bad = migrateBypassDomains(withNetworkProps({{"bypassDomain", {"a.example", 5}}}));
    EXPECT_FALSE(bad.hasValue());
}

TEST(MigrationData, StateAndEmptiness)
{
    EXPECT_EQ(dataMigrationState().currentVersion, 2);
    EXPECT_EQ(&dataMigrationState(), &dataMigrationState());

    MigrationData data;
    data.configMap = Json::object();
    // A configuration map alone does not count as a row, while a single link does.
    EXPECT_TRUE(data.hasNoRows());
    data.links.append(ProfileRuleLink{});
    EXPECT_FALSE(data.hasNoRows());
}

} // namespace
