// The groups built from the core's proxies answer, their member sort and the
// resolution of a selection through nested groups.

#include "models/records/core_proxies.h"
#include "models/records/group_states.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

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
    EXPECT_EQ(g->icon, QString(""));
    EXPECT_EQ(g->all, (QList<Proxy>{Proxy{"P1", "Shadowsocks", std::nullopt}}));
    EXPECT_EQ(toJson(*g).dump(),
              R"({"type":"URLTest","all":[{"name":"P1","type":"Shadowsocks","now":null}],"now":"P1",)"
              R"("hidden":null,"testUrl":null,"icon":"","name":"Auto"})");

    struct Row
    {
        const char *json;
        const char *error;
    };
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
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().text().toStdString(), row.error);
    }

    EXPECT_FALSE(fromJson<ProxiesData>(Json::parse(R"({"proxies": [], "all": []})")));
    EXPECT_FALSE(fromJson<ProxiesData>(Json::parse(R"({"proxies": {}, "all": [1]})")));
    EXPECT_FALSE(fromJson<ProxiesData>(Json::parse(R"({"all": []})")));
}

TEST(CoreProxies, ExternalProviderReadsTheCoreForm)
{
    const auto p = fromJson<ExternalProvider>(Json::parse(
        R"({"name": "ads", "type": "Rule", "path": null, "count": 12.9, "vehicle-type": "HTTP",
            "update-at": "2024-05-01T10:20:30.123456789+08:00",
            "subscription-info": {"Upload": 1.7, "Total": 100, "Expire": null}})"));
    ASSERT_TRUE(p) << p.error().text().toStdString();
    EXPECT_EQ(p->count, 12);
    EXPECT_EQ(p->subscriptionInfo, (SubscriptionInfo{1, 0, 100, 0}));
    EXPECT_EQ(p->updateAt.toMSecsSinceEpoch(), QDateTime::fromString("2024-05-01T02:20:30.123Z", Qt::ISODateWithMs)
                                                   .toMSecsSinceEpoch());
    const Json written = toJson(*p);
    EXPECT_EQ(written["subscription-info"], toJson(SubscriptionInfo{1, 0, 100, 0}));
    EXPECT_EQ(fromJson<ExternalProvider>(written).value(), *p);

    const auto noInfo = fromJson<ExternalProvider>(Json::parse(
        R"({"name": "n", "type": "Proxy", "vehicle-type": "File", "update-at": "0001-01-01T00:00:00Z"})"));
    ASSERT_TRUE(noInfo);
    EXPECT_FALSE(noInfo->subscriptionInfo);
    for (const char *bad : {R"({"name": "n", "type": "Proxy", "vehicle-type": "File"})",
                            R"({"name": "n", "type": "Proxy", "vehicle-type": "File", "update-at": "soon"})",
                            R"({"name": "n", "type": "Proxy", "vehicle-type": "File", "update-at": "2024-01-01T00:00:00Z",
                                "subscription-info": {"Total": "lots"}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(fromJson<ExternalProvider>(Json::parse(bad)));
    }
}

TEST(CoreProxies, BuildGroupsFromFullDescriptions)
{
    ComputeGroupsState state;
    state.proxiesData = proxiesData(R"({
        "proxies": {
            "GLOBAL": {"name": "GLOBAL", "type": "Selector", "all": ["Auto", "P1", "Gone"], "now": "Auto"},
            "Auto": {"name": "Auto", "type": "URLTest", "now": "P2", "testUrl": "http://t/a"},
            "P1": {"name": "P1", "type": "Trojan", "now": "ignored-extra"},
            "P2": {"name": "P2", "type": "Vmess"},
            "Empty": {"name": "Empty", "type": "Fallback", "all": null}
        },
        "all": ["P1", "Auto", "GLOBAL", "Missing", "Empty"]})");
    const auto groups = buildGroups(state);
    ASSERT_TRUE(groups) << groups.error().text().toStdString();
    ASSERT_EQ(groups->size(), 3);
    EXPECT_EQ(groups->at(0).name, QString("Auto"));
    EXPECT_TRUE(groups->at(0).all.isEmpty());
    EXPECT_EQ(groups->at(1).name, QString("GLOBAL"));
    // Members come from their full descriptions; a name without one is left out.
    EXPECT_EQ(groups->at(1).all,
              (QList<Proxy>{Proxy{"Auto", "URLTest", "P2"}, Proxy{"P1", "Trojan", "ignored-extra"}}));
    EXPECT_EQ(groups->at(2).type, GroupType::Fallback);

    ComputeGroupsState nothing;
    nothing.proxiesData.all = {"GLOBAL"};
    EXPECT_TRUE(buildGroups(nothing).value().isEmpty());

    ComputeGroupsState broken = state;
    broken.proxiesData.proxies.insert("GLOBAL", Json::parse(R"({"name": "GLOBAL", "type": "Selector", "all": 5})"));
    EXPECT_FALSE(buildGroups(broken));
    broken.proxiesData.proxies.insert("GLOBAL", Json::parse(R"({"type": "Selector", "all": []})"));
    EXPECT_FALSE(buildGroups(broken));
}

TEST(CoreProxies, SortsMembersByDelayRank)
{
    // Nested group B stands for its choice P4, measured under B's own URL.
    const QList<Group> groups{
        group("A", GroupType::Selector, {"fail2", "none", "slow", "B", "fail9", "unmeasured", "fast"}, {}, "http://a"),
        group("B", GroupType::Selector, {"P4"}, "P4", "http://b"),
    };
    DelayMap delays;
    delays["http://a"] = {{"fast", 20}, {"slow", 300}, {"fail2", -2}, {"fail9", -9}, {"unmeasured", 0},
                          {"P4", 5000}, {"none", std::nullopt}};
    delays["http://b"] = {{"P4", 50}};

    const auto sorted = computeSortedGroups("http://default", delays, groups, {}, ProxiesSortType::delay);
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
    b.groups = {group("A", GroupType::Selector, {"P"})};
    b.selectedMap = OrderedMap<QString, QString>{{"B", "Q"}, {"A", "P"}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashValue(a), hashValue(b));
    EXPECT_TRUE(toText(a).startsWith("TrayState(mode: Mode.rule, port: 0, "));
    b.groups[0].all.append(Proxy{"Q", "Trojan", std::nullopt});
    EXPECT_NE(a, b);
    EXPECT_NE((ProxiesTabState{a.groups, std::nullopt, ProxyCardType::expand, 2}),
              (ProxiesTabState{a.groups, QString("A"), ProxyCardType::expand, 2}));
}

} // namespace
