// The groups built from the core's proxies answer, their member sort and the
// resolution of a selection through nested groups.

#include "models/records/core_proxies.h"
#include "models/records/group_states.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

// Builds a Group from the fields that sorting and resolving are tested on. Each member gets the
// same type and no choice of its own, so a nested group is known only by its name matching another
// entry in the list. The icon and hidden fields keep their defaults.
Group group(const QString &name, GroupType type, const QList<QString> &members, std::optional<QString> now = {},
            std::optional<QString> testUrl = {})
{
    Group g;
    g.name = name;
    g.type = type;
    for (const QString &m : members)
        g.all.append(Proxy{m, "Shadowsocks", std::nullopt});
    g.now = now;
    g.testUrl = testUrl;
    return g;
}

QList<QString> memberNames(const Group &g)
{
    QList<QString> names;
    for (const Proxy &p : g.all)
        names.append(p.name);
    return names;
}

// A document that fails to read is recorded as a test failure and gives empty data, so the calling
// test runs on and may report further mismatches. EXPECT is used because ASSERT returns without a
// value and would not compile in a function that returns one.
ProxiesData proxiesData(const char *json)
{
    auto data = fromJson<ProxiesData>(Json::parse(json));
    EXPECT_TRUE(data) << data.error().text().toStdString();
    return data ? *data : ProxiesData{};
}

TEST(CoreProxies, RecordsReadAsTabled)
{
    const auto g = fromJson<Group>(Json::parse(
        R"({"type": "URLTest", "name": "Auto", "now": "P1", "hidden": null, "icon": null,
            "all": [{"name": "P1", "type": "Shadowsocks", "udp": true, "history": []}]})"));
    ASSERT_TRUE(g);
    // A null icon reads as an empty string, whereas a null hidden stays unset and is written back
    // as null below.
    EXPECT_EQ(g->icon, QString(""));
    // The member's extra keys, udp and history, are dropped on reading without an error.
    EXPECT_EQ(g->all, (QList<Proxy>{Proxy{"P1", "Shadowsocks", std::nullopt}}));
    // Comparing the dumped text fixes the key order too, which is not that of the input: type
    // comes first and name last. Unset optional values are written as null rather than left out,
    // as now in the member and testUrl in the group show.
    EXPECT_EQ(toJson(*g).dump(),
              R"({"type":"URLTest","all":[{"name":"P1","type":"Shadowsocks","now":null}],"now":"P1",)"
              R"("hidden":null,"testUrl":null,"icon":"","name":"Auto"})");

    struct Row
    {
        const char *json;
        const char *error;
    };
    // Each input has one fault, and the expected message starts with the key at fault. A missing
    // type and an unknown one get different texts, though both list the supported names.
    const Row rows[] = {
        {R"({"name": "G"})", "type: A value must be provided. Supported values: Selector, URLTest, Fallback, "
                             "LoadBalance, Relay"},
        {R"({"name": "G", "type": "select"})", "type: `select` is not one of the supported values: Selector, "
                                               "URLTest, Fallback, LoadBalance, Relay"},
        {R"({"type": "Selector"})", "name: required"},
        {R"({"type": "Selector", "name": "G", "all": {}})", "all: expected a list"},
        {R"({"type": "Selector", "name": "G", "hidden": "no"})", "hidden: expected a truth value"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.json);
        const auto bad = fromJson<Group>(Json::parse(row.json));
        // The error is read only once the parse is known to have failed; ASSERT ends the test
        // otherwise.
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().text().toStdString(), row.error);
    }

    // In turn: proxies given as a list instead of an object, a number among the names, and no
    // proxies key at all.
    EXPECT_FALSE(fromJson<ProxiesData>(Json::parse(R"({"proxies": [], "all": []})")));
    EXPECT_FALSE(fromJson<ProxiesData>(Json::parse(R"({"proxies": {}, "all": [1]})")));
    EXPECT_FALSE(fromJson<ProxiesData>(Json::parse(R"({"all": []})")));
}

TEST(CoreProxies, ExternalProviderReadsTheCoreForm)
{
    // The numbers test lenient reading: fractions are cut off, so 12.9 gives 12 and 1.7 gives 1,
    // while a missing download figure and a null Expire both give 0.
    const auto p = fromJson<ExternalProvider>(Json::parse(
        R"({"name": "ads", "type": "Rule", "path": null, "count": 12.9, "vehicle-type": "HTTP",
            "update-at": "2024-05-01T10:20:30.123456789+08:00",
            "subscription-info": {"Upload": 1.7, "Total": 100, "Expire": null}})"));
    ASSERT_TRUE(p) << p.error().text().toStdString();
    EXPECT_EQ(p->count, 12);
    EXPECT_EQ(p->subscriptionInfo, (SubscriptionInfo{1, 0, 100, 0}));
    // The offset is applied and the digits beyond milliseconds are dropped: 10:20:30.123456789 at
    // +08:00 is 02:20:30.123 in UTC. Comparing milliseconds since the epoch leaves out the zone in
    // which the value is held.
    EXPECT_EQ(p->updateAt.toMSecsSinceEpoch(), QDateTime::fromString("2024-05-01T02:20:30.123Z", Qt::ISODateWithMs)
                                                   .toMSecsSinceEpoch());
    const Json written = toJson(*p);
    EXPECT_EQ(written["subscription-info"], toJson(SubscriptionInfo{1, 0, 100, 0}));
    // Writing and reading again gives an equal record, since the fractions were already cut off in
    // the first read.
    EXPECT_EQ(fromJson<ExternalProvider>(written).value(), *p);

    // Without subscription-info the field stays unset instead of becoming a record of zeros. Path
    // and count may be missing as well, and a date in year 1 is accepted as a time.
    const auto noInfo = fromJson<ExternalProvider>(Json::parse(
        R"({"name": "n", "type": "Proxy", "vehicle-type": "File", "update-at": "0001-01-01T00:00:00Z"})"));
    ASSERT_TRUE(noInfo);
    EXPECT_FALSE(noInfo->subscriptionInfo);
    // The time must be present and readable, and text in place of a number inside
    // subscription-info makes the whole provider fail, not just that part.
    for (const char *bad : {R"({"name": "n", "type": "Proxy", "vehicle-type": "File"})",
                            R"({"name": "n", "type": "Proxy", "vehicle-type": "File", "update-at": "soon"})",
                            R"({"name": "n", "type": "Proxy", "vehicle-type": "File", "update-at": "2024-01-01T00:00:00Z",
                                "subscription-info": {"Total": "lots"}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(fromJson<ExternalProvider>(Json::parse(bad)));
    }
}

// The same entries as records, as the reply reader gives them.
ProxiesData asRecords(const ProxiesData &data)
{
    ProxiesData out;
    out.all = data.all;
    // Walking the keys in their own order gives the copy the same entry order. An entry that can't
    // be read as a record fails the test and is skipped, so the optional is dereferenced only when
    // it is set.
    for (const QString &key : data.proxies.keys()) {
        const std::optional<ProxyRecord> record = data.proxies.record(key);
        EXPECT_TRUE(record) << key.toStdString();
        if (record)
            out.proxies.insertRecord(key, *record);
    }
    // Guards the comparison in the test below: had the map turned to Json entries, both runs there
    // would exercise the same form.
    EXPECT_TRUE(out.proxies.holdsRecords());
    return out;
}

TEST(CoreProxies, BuildGroupsFromFullDescriptions)
{
    // The order of the groups comes from the "all" list, not from the proxies object: P1, Auto,
    // GLOBAL, Missing, Empty gives Auto, GLOBAL, Empty. P1 drops out because its type is not a
    // group type, and Missing because it has no description.
    ComputeGroupsState fromTree;
    fromTree.proxiesData = proxiesData(R"({
        "proxies": {
            "GLOBAL": {"name": "GLOBAL", "type": "Selector", "all": ["Auto", "P1", "Gone"], "now": "Auto"},
            "Auto": {"name": "Auto", "type": "URLTest", "now": "P2", "testUrl": "http://t/a"},
            "P1": {"name": "P1", "type": "Trojan", "now": "ignored-extra"},
            "P2": {"name": "P2", "type": "Vmess"},
            "Empty": {"name": "Empty", "type": "Fallback", "all": null}
        },
        "all": ["P1", "Auto", "GLOBAL", "Missing", "Empty"]})");
    ComputeGroupsState fromRecords = fromTree;
    fromRecords.proxiesData = asRecords(fromTree.proxiesData);
    // Both forms of the same entries must give the same groups, so each expectation runs once on
    // Json entries and once on records.
    for (const ComputeGroupsState *form : {&fromTree, &fromRecords}) {
        const auto groups = buildGroups(*form);
        ASSERT_TRUE(groups) << groups.error().text().toStdString();
        ASSERT_EQ(groups->size(), 3);
        EXPECT_EQ(groups->at(0).name, QString("Auto"));
        EXPECT_EQ(groups->at(0).testUrl, QString("http://t/a"));
        // Auto has no "all" key, and that reads as a group without members rather than as an
        // error.
        EXPECT_TRUE(groups->at(0).all.isEmpty());
        EXPECT_EQ(groups->at(1).name, QString("GLOBAL"));
        // Members come from their full descriptions; a name without one is left out.
        EXPECT_EQ(groups->at(1).all,
                  (QList<Proxy>{Proxy{"Auto", "URLTest", "P2"}, Proxy{"P1", "Trojan", "ignored-extra"}}));
        EXPECT_EQ(groups->at(2).type, GroupType::Fallback);
        // QString treats a null and an empty string as equal, so this holds whichever of the two
        // the missing icon becomes.
        EXPECT_EQ(groups->at(2).icon, QString());
    }
    ComputeGroupsState state = fromTree;

    // A listed name without any description gives an empty list and still counts as success.
    ComputeGroupsState nothing;
    nothing.proxiesData.all = {"GLOBAL"};
    EXPECT_TRUE(buildGroups(nothing).value().isEmpty());

    // A description that is present but malformed fails the whole build, unlike a missing one,
    // which is passed over. The first has a number for its member list, the second lacks the name.
    ComputeGroupsState broken = state;
    broken.proxiesData.proxies.insert("GLOBAL", Json::parse(R"({"name": "GLOBAL", "type": "Selector", "all": 5})"));
    EXPECT_FALSE(buildGroups(broken));
    broken.proxiesData.proxies.insert("GLOBAL", Json::parse(R"({"type": "Selector", "all": []})"));
    EXPECT_FALSE(buildGroups(broken));
}

// Records answer as the map of Json entries they replace, and a change
// through either face keeps the entries and their order.
TEST(CoreProxies, ProxyEntriesAnswerAsJsonEntries)
{
    ProxyRecord group{"G", "Selector", "a", false, "http://t/", std::nullopt, QList<QString>{"a", "b"}, {}};
    ProxyRecord proxy{"a", "Shadowsocks", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      {ProxyDelay{"2026-12-29T03:01:12.5+08:00", 84}}};
    ProxyEntries entries;
    entries.insertRecord("G", group);
    entries.insertRecord("a", proxy);
    // Unset fields are left out here instead of written as null, but history appears even when
    // empty.
    EXPECT_EQ(entries.value("G").dump(),
              R"({"all":["a","b"],"hidden":false,"history":[],"name":"G","now":"a","testUrl":"http://t/","type":"Selector"})");
    EXPECT_EQ(entries.value("a").dump(),
              R"({"history":[{"time":"2026-12-29T03:01:12.5+08:00","delay":84}],"name":"a","type":"Shadowsocks"})");
    EXPECT_TRUE(entries.value("missing").is_null());
    // The Json entries read back as the same records.
    EXPECT_EQ(fromJson<ProxyRecord>(entries.value("G")).value(), group);
    EXPECT_EQ(fromJson<ProxyRecord>(entries.value("a")).value(), proxy);

    // A copy shares the entries until it changes; the original keeps its own.
    const ProxyEntries before = entries;
    // The copy is also read through the plain map type, so code written for Json entries must see
    // the same keys in the same order while the entries are held as records.
    const OrderedMap<QString, Json> &seen = before;
    EXPECT_EQ(seen.keys(), (QList<QString>{"G", "a"}));
    ProxyRecord renamed = proxy;
    renamed.name = "a2";
    entries.insertRecord("a", renamed);
    // Inserting under an existing key replaces the value; the copy taken before still shows the
    // old name.
    EXPECT_EQ(entries.constFind("a").value()["name"], "a2");
    EXPECT_EQ(before.constFind("a").value()["name"], "a");
    EXPECT_NE(entries, before);

    // An entry given as Json turns the map to Json entries, in place.
    entries.insert("G", Json::parse(R"({"name": "G", "type": "Selector", "all": 5})"));
    entries.insert("b", Json::parse(R"({"name": "b", "type": "Trojan"})"));
    EXPECT_FALSE(entries.holdsRecords());
    // G keeps its first place although its value was replaced, and the new key b goes to the end.
    EXPECT_EQ(entries.keys(), (QList<QString>{"G", "a", "b"}));
    EXPECT_EQ(entries.value("a")["name"], "a2");
    // G now has a number for its member list and can't be read as a record, while the entry for a,
    // renamed earlier as a record, came through the change of form intact.
    EXPECT_FALSE(entries.record("G"));
    EXPECT_EQ(entries.record("a").value(), renamed);

    // Equal across forms and orders, as a map of Json entries is.
    ProxyEntries asJson(OrderedMap<QString, Json>{{"a", proxyRecordJson(proxy)}, {"G", proxyRecordJson(group)}});
    EXPECT_FALSE(asJson.holdsRecords());
    EXPECT_EQ(asJson, before);
    // Equal maps need equal hashes, or a hashed lookup could miss an entry held in the other form.
    EXPECT_EQ(hashValue(asJson), hashValue(before));
}

TEST(CoreProxies, SortsMembersByDelayRank)
{
    // Nested group B stands for its choice P4, measured under B's own URL.
    const QList<Group> groups{
        group("A", GroupType::Selector, {"fail2", "none", "slow", "B", "fail9", "unmeasured", "fast"}, {}, "http://a"),
        group("B", GroupType::Selector, {"P4"}, "P4", "http://b"),
    };
    DelayMap delays;
    // P4 has 5000 under A's URL and 50 under B's. B lands between fast (20) and slow (300) only if
    // the second figure is used; with 5000 it would follow slow.
    delays["http://a"] = {{"fast", 20}, {"slow", 300}, {"fail2", -2}, {"fail9", -9}, {"unmeasured", 0},
                          {"P4", 5000}, {"none", std::nullopt}};
    delays["http://b"] = {{"P4", 50}};

    const auto sorted = computeSortedGroups("http://default", delays, groups, {}, ProxiesSortType::delay);
    // Measured delays come first in ascending order, then the members with no value or 0, then the
    // failures. Among those -9 precedes -2, the reverse of their order in the member list.
    EXPECT_EQ(memberNames(sorted.at(0)),
              (QList<QString>{"fast", "B", "slow", "none", "unmeasured", "fail9", "fail2"}));

    const auto byName = computeSortedGroups("", delays, groups, {}, ProxiesSortType::name);
    EXPECT_EQ(memberNames(byName.at(0)),
              (QList<QString>{"B", "fail2", "fail9", "fast", "none", "slow", "unmeasured"}));
    EXPECT_EQ(computeSortedGroups("", delays, groups, {}, ProxiesSortType::none), groups);

    // Without its own URL a group looks up the default one.
    const QList<Group> plain{group("C", GroupType::Selector, {"x", "y"})};
    DelayMap byDefault;
    byDefault["http://default"] = {{"x", 90}, {"y", 10}};
    // The default URL is passed with blanks around it while the map key has none, so it has to be
    // trimmed before the lookup. The delays 10 and 90 then put y before x.
    EXPECT_EQ(memberNames(computeSortedGroups(" http://default ", byDefault, plain, {}, ProxiesSortType::delay).at(0)),
              (QList<QString>{"y", "x"}));
}

TEST(CoreProxies, ResolvesSelectionsThroughNestedGroups)
{
    const QList<Group> groups{
        group("A", GroupType::Selector, {"B"}, "B", "http://a"),
        group("B", GroupType::Selector, {"P", "Q"}, "Q", "http://b"),
        group("Auto", GroupType::URLTest, {"P", "Q"}, "", "http://auto"),
        group("Fall", GroupType::Fallback, {"P", "Q"}, "Q"),
        group("Idle", GroupType::Selector, {"P"}),
    };
    const OrderedMap<QString, QString> selected{{"B", "P"}, {"Auto", "P"}, {"Fall", "P"}};
    struct Row
    {
        const char *name;
        SelectedProxyState expected;
    };
    // A has no user choice, so its own B is followed; in B the user's P wins over the core's Q,
    // and the URL is that of B, the innermost group. Fall is a Fallback group and keeps the core's
    // Q despite the user's P, but Auto, whose core choice is empty, takes the user's. Idle has
    // neither and resolves to itself.
    const Row rows[] = {
        {"", {"", false, std::nullopt}},
        {"P", {"P", true, std::nullopt}},
        {"A", {"P", true, "http://b"}},
        {"Auto", {"P", true, "http://auto"}},
        {"Fall", {"Q", true, std::nullopt}},
        {"Idle", {"Idle", true, std::nullopt}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(computeSelectedProxyState(row.name, groups, selected), row.expected);
    }
    // A selector without a user choice follows the core's.
    EXPECT_EQ(computeSelectedProxyState("B", groups, {}).proxyName, QString("Q"));
}

TEST(CoreProxies, CyclicSelectionsEnd)
{
    const QList<Group> cycle{
        group("A", GroupType::Selector, {"B"}, "B", "http://a"),
        group("B", GroupType::Selector, {"A"}, "A", "http://b"),
        group("Self", GroupType::URLTest, {"Self"}, "Self"),
    };
    // A leads to B and B back to A, where the walk stops: the name is A again, but the URL is the
    // one picked up from B.
    EXPECT_EQ(computeSelectedProxyState("A", cycle, {}), (SelectedProxyState{"A", true, "http://b"}));
    EXPECT_EQ(computeSelectedProxyState("Self", cycle, {}).proxyName, QString("Self"));
    // The delay sort resolves every member too, so it must end as well.
    EXPECT_EQ(computeSortedGroups("", {}, cycle, {}, ProxiesSortType::delay).size(), 3);
}

TEST(CoreProxies, GroupStatesCompareByContent)
{
    TrayState a;
    a.groups = {group("A", GroupType::Selector, {"P"})};
    a.selectedMap.insert("A", "P");
    a.selectedMap.insert("B", "Q");
    TrayState b = a;
    // The groups are built anew and the selections inserted in reverse, so equality can rest
    // neither on shared data nor on the order of the map.
    b.groups = {group("A", GroupType::Selector, {"P"})};
    b.selectedMap = OrderedMap<QString, QString>{{"B", "Q"}, {"A", "P"}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashValue(a), hashValue(b));
    // Mode and port were never set, so the text shows their defaults.
    EXPECT_TRUE(toText(a).startsWith("TrayState(mode: Mode.rule, port: 0, "));
    b.groups[0].all.append(Proxy{"Q", "Trojan", std::nullopt});
    EXPECT_NE(a, b);
    // The two states differ only in the second field, unset against "A".
    EXPECT_NE((ProxiesTabState{a.groups, std::nullopt, ProxyCardType::expand, 2}),
              (ProxiesTabState{a.groups, QString("A"), ProxyCardType::expand, 2}));
}

} // namespace
