// Profiles and their small records: JSON forms, copies, unique labels, rows.

#include "models/records/profile.h"
#include "storage/db/profile_rows.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

// Fills in the id and label and leaves the other fields at the defaults of Profile, so a test that
// compares whole profiles depends on those defaults. The profile state and text tests further down
// use it too.
Profile profile(qint64 id, const QString &label)
{
    Profile p;
    p.id = id;
    p.label = label;
    return p;
}

// Gives the profiles ids from 100 upwards in list order: {"Home", "Home(1)"} becomes ids 100 and
// 101. The ids the tests ask a label for (1 and 7) stay below that range, so no listed profile is
// taken for the asking one and each clash comes from the label alone.
QList<Profile> withLabels(std::initializer_list<const char *> labels)
{
    QList<Profile> list;
    qint64 id = 100;
    for (const char *l : labels)
        list.append(profile(id++, QString::fromUtf8(l)));
    return list;
}

// A number in brackets at the very end is raised by one; a label without one gets "(1)" appended.
TEST(ProfileLabel, NextDuplicate)
{
    // The end of the label decides: "Home(1) x" does not finish with its number, so it gets a
    // fresh "(1)". Leading zeros go when the number is raised, so 007 becomes 8, and a carry may
    // lengthen it, as from 99 to 100. The last row has twenty nines, above the 64-bit unsigned
    // limit of 18446744073709551615, so counting must work on the digits and not through a
    // built-in integer.
    const std::pair<const char *, const char *> rows[] = {
        {"Home", "Home(1)"},
        {"Home(1)", "Home(2)"},
        {"Home(9)", "Home(10)"},
        {"Home(99)", "Home(100)"},
        {"Home(1) x", "Home(1) x(1)"},
        {"(7)", "(8)"},
        {"Home(007)", "Home(8)"},
        {"Home(\u0663)", "Home(\u0663)(1)"}, // only ASCII digits count
        // More digits than any integer holds still count on.
        {"Home(99999999999999999999)", "Home(100000000000000000000)"},
    };
    for (const auto &[label, next] : rows) {
        SCOPED_TRACE(label);
        EXPECT_EQ(nextDuplicateLabel(label), next);
    }
}

// The wanted label comes back unchanged when no other profile has it; otherwise it is counted up
// until it is free.
TEST(ProfileLabel, UniqueInTheList)
{
    struct Row
    {
        const char *name;
        QList<Profile> list;
        QString label;
        qint64 id;
        QString expected;
    };
    // For "Home" against {"Home", "Home(1)"} the first candidate "Home(1)" is taken too, so the
    // answer is "Home(2)". The comparison uses the trimmed label, and a clash builds on that
    // trimmed form, yet a free label keeps its spaces. A blank label is compared as the text of
    // the id: id 7 meets a profile labelled "7" and becomes "7(1)". An entry with the asking id is
    // passed over, so saving a profile again does not rename it.
    const Row rows[] = {
        {"free label", withLabels({"Work"}), "Home", 1, "Home"},
        {"one clash", withLabels({"Home"}), "Home", 1, "Home(1)"},
        {"numbered clash", withLabels({"Home", "Home(1)"}), "Home", 1, "Home(2)"},
        {"trimmed clash", withLabels({"Home"}), " Home ", 1, "Home(1)"},
        {"untrimmed when free", withLabels({"Work"}), " Home ", 1, " Home "},
        {"blank stays blank when free", withLabels({"Work"}), "  ", 7, "  "},
        {"blank clashes with the id text", withLabels({"7"}), "", 7, "7(1)"},
        {"own entry never clashes", {profile(5, "Home")}, "Home", 5, "Home"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(uniqueProfileLabel(row.list, row.label, row.id), row.expected);
    }
}

TEST(ProfileLabel, UpsertReplacesInPlaceOrAppends)
{
    // Profile 2 wants "Home", which profile 1 holds, and the next candidate "Home(1)" belongs to
    // profile 3, so it ends as "Home(2)".
    const QList<Profile> list = {profile(1, "Home"), profile(2, "Work"), profile(3, "Home(1)")};

    // Two values come back, the new list and the profile as stored. A caller needs the second one
    // because its label may differ from the label passed in.
    auto [replaced, stored] = upsertProfileInList(list, profile(2, "Home"));
    EXPECT_EQ(stored.label, "Home(2)");
    // The size check must stop the test, since at(1) on a shorter list would be out of range.
    ASSERT_EQ(replaced.size(), 3);
    EXPECT_EQ(replaced.at(1), stored);
    EXPECT_EQ(list.at(1).label, "Work"); // the given list is left alone

    // Id 9 is not in the list, so the profile goes to the end, and its free label stays as given.
    auto [appended, added] = upsertProfileInList(list, profile(9, "New"));
    ASSERT_EQ(appended.size(), 4);
    EXPECT_EQ(appended.last(), added);
    EXPECT_EQ(added.label, "New");
}

TEST(ProfileJson, RoundTripKeysAndDefaults)
{
    Profile p = profile(42, "Home");
    p.currentGroupName = "Proxy";
    p.url = "https://example.invalid/sub";
    p.lastUpdateDate = QDateTime(QDate(2024, 5, 1), QTime(12, 30), Qt::UTC);
    p.subscriptionInfo = SubscriptionInfo{1, 2, 3, 4};
    p.selectedMap.insert("Proxy", "HK 01");
    p.unfoldSet = {"Proxy"};
    p.overwriteType = OverwriteType::script;
    p.scriptId = 7;
    // A present zero must come back as zero and not as an absent order.
    p.order = 0;

    const Json j = profileToJson(p);
    // The keys are collected in iteration order and compared as a sequence. They are not
    // alphabetical, so Json has to keep the order of insertion; an object type that sorts its keys
    // would fail here.
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "label", "currentGroupName", "url", "lastUpdateDate",
                                              "autoUpdateDuration", "subscriptionInfo", "autoUpdate",
                                              "selectedMap", "unfoldSet", "overwriteType", "scriptId", "order"}));
    // The duration was not set above, so this is the default of one day, written in microseconds:
    // 24 x 3600 x 1000000 = 86400000000.
    EXPECT_EQ(j["autoUpdateDuration"], 86400000000LL);
    EXPECT_EQ(j["overwriteType"], "script");
    EXPECT_EQ(j["subscriptionInfo"], Json::parse(R"({"upload":1,"download":2,"total":3,"expire":4})"));
    auto back = profileFromJson(j);
    // Stops before the result is dereferenced below and prints the reader's error text.
    ASSERT_TRUE(back.has_value()) << back.error().text().toStdString();
    EXPECT_EQ(*back, p);

    EXPECT_TRUE(profileToJson(profile(1, ""))["currentGroupName"].is_null());

    // Just id and autoUpdateDuration are needed; the other fields fall back to their defaults. A
    // fractional id is cut, not refused: 5.7 reads as 5.
    auto sparse = profileFromJson(Json::parse(R"({"id": 5.7, "autoUpdateDuration": 1000})"));
    ASSERT_TRUE(sparse.has_value());
    EXPECT_EQ(sparse->id, 5);
    EXPECT_TRUE(sparse->autoUpdate);
    EXPECT_TRUE(sparse->selectedMap.isEmpty());
    EXPECT_TRUE(sparse->unfoldSet.isEmpty());
    EXPECT_EQ(sparse->overwriteType, OverwriteType::standard);
    EXPECT_EQ(sparse->label, "");

    EXPECT_EQ(*subscriptionInfoFromJson(Json::object()), SubscriptionInfo{});
}

// One unreadable field refuses the whole profile; it is not replaced by a default.
TEST(ProfileJson, FailuresProduceNoProfile)
{
    // The first two rows each lack one required key. The others carry both keys, so the refusal
    // comes from the one bad value: an unknown enum name, a date that does not parse, or a wrong
    // type, also inside a nested map, list or record. The id "1" shows that text is not converted
    // to a number.
    const char *rows[] = {
        R"({"autoUpdateDuration": 1})",
        R"({"id": 1})",
        R"({"id": 1, "autoUpdateDuration": 1, "overwriteType": "other"})",
        R"({"id": 1, "autoUpdateDuration": 1, "lastUpdateDate": "yesterday"})",
        R"({"id": 1, "autoUpdateDuration": 1, "selectedMap": {"a": 1}})",
        R"({"id": 1, "autoUpdateDuration": 1, "unfoldSet": [1]})",
        R"({"id": "1", "autoUpdateDuration": 1})",
        R"({"id": 1, "autoUpdateDuration": 1, "subscriptionInfo": {"upload": "x"}})",
    };
    for (const char *json : rows) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(profileFromJson(Json::parse(json)).has_value());
    }
}

// Leaving an optional field alone in a copy keeps its value, while assigning nullopt clears it
// there and leaves the source as it was.
TEST(ProfileCopy, OptionalFieldsKeptOrCleared)
{
    Profile p = profile(1, "Home");
    p.currentGroupName = "Proxy";
    p.scriptId = 3;

    Profile relabelled = p;
    relabelled.label = "Work";
    EXPECT_EQ(relabelled.currentGroupName, std::optional<QString>("Proxy"));
    EXPECT_EQ(relabelled.scriptId, std::optional<qint64>(3));

    Profile cleared = p;
    cleared.currentGroupName = std::nullopt;
    EXPECT_FALSE(cleared.currentGroupName.has_value());
    EXPECT_EQ(p.currentGroupName, std::optional<QString>("Proxy"));
    EXPECT_NE(cleared, p);
}

TEST(RuleJson, FormAndStrictRead)
{
    const Rule r{9, "DOMAIN,example.com,DIRECT", std::nullopt};
    // Comparing the dumped text pins the key order too, and shows that an absent order is written
    // as null and not left out.
    EXPECT_EQ(ruleToJson(r).dump(), R"({"id":9,"value":"DOMAIN,example.com,DIRECT","order":null})");
    EXPECT_EQ(*ruleRowFromJson(ruleToJson(r)), r);
    // Unlike a profile's order, a rule's order is not a number: the last row is refused for its 3
    // although id and value are fine.
    for (const char *json : {R"({"value": "x"})", R"({"id": 1})", R"({"id": 1, "value": 2})",
                             R"({"id": 1, "value": "x", "order": 3})"}) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(ruleRowFromJson(Json::parse(json)).has_value());
    }
    const Script s{4, "Override", QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::UTC)};
    EXPECT_EQ(scriptToJson(s).dump(), R"({"id":4,"label":"Override","lastUpdateTime":"2024-01-02T03:04:00.000Z"})");
}

TEST(ProfileRows, CompanionAndBack)
{
    Profile p = profile(8, "Home");
    // The column holds whole milliseconds while Duration counts microseconds, so 1500 is stored as
    // 1 and read back as 1000. The expected profile below allows for this loss.
    p.autoUpdateDuration = Duration(1500);
    p.order = 4;
    const ProfilesCompanion c = profileToCompanion(p);
    EXPECT_EQ(c.autoUpdateDurationMillis.value(), 1);
    EXPECT_EQ(c.order.value(), std::optional<qint64>(4));
    // Every nullable column is given, so an empty field clears the stored one.
    EXPECT_TRUE(c.currentGroupName.present());
    EXPECT_FALSE(c.currentGroupName.value().has_value());
    // The second argument takes the place of the profile's own order, here 0 for 4, and a zero
    // counts as given.
    EXPECT_EQ(profileToCompanion(p, 0).order.value(), std::optional<qint64>(0));

    // Four columns are copied by hand; the rest match because the profile left those fields at
    // their defaults.
    RawProfile row;
    row.id = c.id.value();
    row.label = c.label.value();
    row.autoUpdateDurationMillis = c.autoUpdateDurationMillis.value();
    row.order = c.order.value();
    const Profile read = profileFromRow(row);
    EXPECT_EQ(read.autoUpdateDuration, Duration(1000));
    Profile expected = p;
    expected.autoUpdateDuration = Duration(1000);
    EXPECT_EQ(read, expected);
}

// The three copies (record to insert record, insert record to row, row to
// record) together must carry every field of a profile.
TEST(ProfileRows, EveryFieldSurvivesTheTripThroughTheDatabaseRecords)
{
    Profile p = profile(8, "Home");
    p.currentGroupName = QString("Auto");
    p.url = "https://sub.example.com/s";
    p.lastUpdateDate = QDateTime::fromMSecsSinceEpoch(1700000000000);
    // Ninety minutes is a whole number of milliseconds (5400000), so the column loses nothing and
    // the profiles can be compared exactly.
    p.autoUpdateDuration = std::chrono::minutes(90);
    p.subscriptionInfo = SubscriptionInfo{1, 2, 3, 4};
    // Set to false because the default is true; a field left at its default would not show that it
    // was carried.
    p.autoUpdate = false;
    p.selectedMap.insert("Proxy", "Tokyo");
    p.unfoldSet = {"Proxy"};
    p.overwriteType = OverwriteType::script;
    p.scriptId = 5;
    p.order = 2;
    // A field added to Profile fails here until it is set above, so the trip
    // below also covers it.
    const Profile blank;
    // Visits the field descriptors of Profile at compile time. Each has a member pointer to
    // compare through and a name that labels the failure.
    boost::mp11::mp_for_each<RecordFields<Profile>>([&](auto field) {
        SCOPED_TRACE(decltype(field)::name);
        EXPECT_FALSE(p.*field.pointer == blank.*field.pointer);
    });

    RawProfile row;
    copySharedFields(profileToCompanion(p), row);
    EXPECT_EQ(profileFromRow(row), p);

    // An absent column leaves the row's value alone.
    ProfilesCompanion labelOnly;
    // The row is still filled from the copy above, so a column overwritten by mistake would show
    // in the comparison.
    labelOnly.label = QString("Work");
    copySharedFields(labelOnly, row);
    Profile relabelled = p;
    relabelled.label = "Work";
    EXPECT_EQ(profileFromRow(row), relabelled);
}

TEST(ProfileRows, RuleLinkKeys)
{
    struct Row
    {
        ProfileRuleLink link;
        const char *key;
    };
    // Without a first id the key is the rule id alone; otherwise both ids and the scene are joined
    // by underscores, so the same pair in two scenes gets two keys. The "a0" of the last row does
    // not enter the key.
    const Row rows[] = {
        {{std::nullopt, 12, std::nullopt, std::nullopt}, "12"},
        {{5, 12, RuleScene::added, std::nullopt}, "5_12_added"},
        {{5, 12, RuleScene::disabled, QString("a0")}, "5_12_disabled"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(ruleLinkKey(row.link), row.key);
        const auto c = ruleLinkToCompanion(row.link);
        EXPECT_EQ(c.id.value(), row.key);
        // The order is given but empty for each row, even the one whose link holds "a0", while
        // rowid is left out altogether.
        EXPECT_TRUE(c.order.present());
        EXPECT_FALSE(c.order.value().has_value());
        EXPECT_FALSE(c.rowid.present());
    }
    EXPECT_EQ(toText(ruleToCompanion(Rule{1, "MATCH,DIRECT", std::nullopt})),
              "RulesCompanion(id: 1, value: MATCH,DIRECT)");
}

} // namespace

#include "models/records/profile_states.h"

namespace {

using namespace bw;

TEST(ProfileStates, EqualityFollowsTheContents)
{
    const Profile a = profile(1, "A");
    const Profile b = profile(2, "B");
    const ProfilesState one{{a, b}, 1, 2};
    // Built separately from the list in the first state, so equality has to come from the entries
    // and not from shared storage. Equal states must also hash equal, and swapping two entries
    // makes them differ.
    QList<Profile> rebuilt;
    rebuilt << a << b;
    const ProfilesState two{rebuilt, 1, 2};
    EXPECT_EQ(one, two);
    EXPECT_EQ(hashValue(one), hashValue(two));
    EXPECT_NE(one, (ProfilesState{{b, a}, 1, 2}));

    MakeRealProfileState x;
    // The same pairs in another order count as equal, so the state cannot be compared by its
    // written JSON, which keeps insertion order.
    x.rawConfig = Json::parse(R"({"mode": "rule", "port": 1})");
    MakeRealProfileState y;
    y.rawConfig = Json::parse(R"({"port": 1, "mode": "rule"})");
    EXPECT_EQ(x, y);
    y.addedRules = {Rule{1, "MATCH,DIRECT", std::nullopt}};
    EXPECT_NE(x, y);
}

} // namespace

namespace {

using namespace bw;

TEST(ProfileText, SubscriptionAddressNeverPrintsItsToken)
{
    Profile p = profile(3, "Home");
    p.url = "https://sub.example.com:8443/api/v1/client/subscribe?token=s3cr3t";
    const QString text = toText(p);
    EXPECT_TRUE(text.startsWith("Profile(id: 3, label: Home, currentGroupName: null, "
                                "url: https://sub.example.com:8443/***, lastUpdateDate: null, "))
        << text.toStdString();
    EXPECT_FALSE(text.contains("s3cr3t"));
    // The insert record and the row carry the address as well, and each has a text form of its own
    // that must hide it.
    EXPECT_FALSE(toText(profileToCompanion(p)).contains("s3cr3t"));
    RawProfile row;
    row.url = p.url;
    EXPECT_FALSE(toText(row).contains("s3cr3t"));

    const std::pair<const char *, const char *> rows[] = {
        {"", ""},
        {"https://sub.example.com", "https://sub.example.com"},
        {"https://user:pw@sub.example.com", "https://sub.example.com/***"},
        {"not a url with a token abc", "***"},
    };
    for (const auto &[url, shown] : rows) {
        SCOPED_TRACE(url);
        EXPECT_EQ(redactedSubscriptionUrl(url), shown);
    }
}

} // namespace
