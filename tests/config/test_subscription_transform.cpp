// The subscription rewrite over small documents, one row per rule of the
// rewrite, plus the helpers the commit uses around it.

#include "config/subscription_transform.h"

#include "platform/yaml.h"
#include "storage/vault/managed_config_classifier.h"

#include <gtest/gtest.h>

#include <functional>

namespace bw {
namespace {

// The flag is one visible symbol but two code points, the regional indicators H and K. The
// expected names below are this constant, one space and the original name.
const QString kTransformHk = QString::fromUtf8("\U0001F1ED\U0001F1F0");
const QString kUs = QString::fromUtf8("\U0001F1FA\U0001F1F8");

// Reads the written YAML back, so that most rows compare content and not layout. ASSERT macros
// cannot be used in a function that returns a value, so a failed parse is recorded with EXPECT and
// a null document is returned.
Json parsed(const TransformResult &r)
{
    auto doc = yaml::parse(r.yaml);
    EXPECT_TRUE(doc.hasValue());
    return doc.hasValue() ? *doc : Json();
}

// Works for both kinds of list: objects, as in proxies and proxy-groups, give their name field,
// and anything else is taken as a string, as in a group's member list. Order and duplicates are
// kept. An element that is not a string throws, so rows with numeric names compare through
// yaml::textOf or the raw text instead.
QStringList names(const Json &list)
{
    QStringList out;
    for (const Json &e : list)
        out.append(fromStd(e.is_object() ? e.value("name", std::string()) : e.get<std::string>()));
    return out;
}

// The result points into doc, so callers hold the parsed document in a local for as long as they
// use it. The first group of that name wins, and nullptr means there is none.
const Json *group(const Json &doc, const QString &name)
{
    for (const Json &g : doc["proxy-groups"])
        if (fromStd(g["name"].get<std::string>()) == name)
            return &g;
    return nullptr;
}

struct Case
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char *name;
    const char *yaml;
    // Handed on as the second argument of the transform: the addresses for wrapper groups. Rows
    // that are not about wrappers leave it at nullopt.
    std::optional<QStringList> pool;
    std::function<void(const TransformResult &)> check;
};

const QString u(const char *text)
{
    return QString::fromUtf8(text);
}

class TransformTable : public ::testing::TestWithParam<Case>
{
};

TEST_P(TransformTable, Rewrites)
{
    const Case &c = GetParam();
    GetParam().check(transformSubscriptionSafely(QByteArray(c.yaml), c.pool));
}

// Each row runs as a test of its own. The two main-select rows near the end fix the limit with
// five proxies. Group Three lists a, b and c, which is 3 of 5, since DIRECT is no proxy of the
// document and a repeated c counts once. Auto lists all five but is a url-test group. Four lists a
// to d, with d twice, which is 4 of 5 and enough.
const Case kCases[] = {
    {"FlagAddedOnceAndFollowedByGroups",
     "proxies:\n- {name: 香港 01, type: ss, server: 1.1.1.1}\n- {name: \"\U0001F1ED\U0001F1F0 香港 02\", type: ss, "
     "server: 1.1.1.2}\nproxy-groups:\n- {name: G, type: select, proxies: [香港 01, \"\U0001F1ED\U0001F1F0 香港 02\"]}\n",
     std::nullopt,
     [](const TransformResult &r) {
         EXPECT_FALSE(r.degraded);
         const Json doc = parsed(r);
         // The second name came in with its flag and must not get another, so both end in the same
         // form.
         EXPECT_EQ(names(doc["proxies"]), QStringList({kTransformHk + u(" 香港 01"), kTransformHk + u(" 香港 02")}));
         EXPECT_EQ(names((*group(doc, u("G")))["proxies"]), QStringList({kTransformHk + u(" 香港 01"), kTransformHk + u(" 香港 02")}));
         // Only a name that changed has an entry; the one already flagged has none.
         EXPECT_EQ(r.proxyRenames.size(), 1);
         // The key is the name after the rewrite, while the value is the bare region without a
         // flag.
         EXPECT_EQ(r.regionByName.value(kTransformHk + u(" 香港 01")), u("香港"));
         EXPECT_EQ(r.groupMembers.value(u("G")).size(), 2);
     }},
    {"RegionByCityAndBracket",
     "proxies:\n- {name: 洛杉矶 02, type: ss, server: a}\n- {name: 【高级】 苏黎世 01, type: ss, server: b}\n"
     "- {name: '[VIP] Atlantis 01', type: ss, server: c}\n- {name: plain, type: ss, server: d}\n"
     "proxy-groups:\n- {name: G, type: url-test, proxies: [plain]}\n",
     std::nullopt,
     [](const TransformResult &r) {
         // A city is enough to find the region: the name says 洛杉矶 and the region becomes 美国.
         EXPECT_EQ(r.regionByName.value(kUs + u(" 洛杉矶 02")), u("美国"));
         // A known city wins over the bracketed tag in front of it, and the flag goes before the
         // whole name, tag included.
         EXPECT_EQ(r.regionByName.value(QString::fromUtf8("\U0001F1E8\U0001F1ED 【高级】 苏黎世 01")), u("瑞士"));
         // An unknown place after a bracketed tag still gives a region, taken from the text
         // between the tag and the number. No flag belongs to it, so the name stays as it was and
         // the key is the original name.
         EXPECT_EQ(r.regionByName.value(u("[VIP] Atlantis 01")), u("Atlantis"));
         EXPECT_FALSE(r.regionByName.contains(u("plain")));
         EXPECT_FALSE(r.proxyRenames.contains(u("[VIP] Atlantis 01")));
     }},
    {"InformationNodesLeaveProxiesAndGroups",
     "proxies:\n- {name: x, type: ss, server: 0.0.0.1}\n- {name: 2026 notice, type: ss, server: a}\n"
     "- {name: 剩余流量 3GB, type: ss, server: a}\n- {name: keep, type: ss, server: a}\nproxy-groups:\n"
     "- {name: G, type: select, proxies: [x, 2026 notice, 剩余流量 3GB, keep]}\n",
     std::nullopt,
     [](const TransformResult &r) {
         const Json doc = parsed(r);
         // Line x has a harmless name and goes because of its server 0.0.0.1. The other two share
         // server a with keep, so only their names can have removed them.
         EXPECT_EQ(names(doc["proxies"]), QStringList({u("keep")}));
         EXPECT_EQ(r.groupMembers.value(u("G")), QStringList({u("keep")}));
         // The removed lines do not count towards the total either: G holds 1 of 1 remaining
         // proxies, not 1 of 4.
         EXPECT_EQ(r.mainSelectGroup, u("G"));
     }},
    {"WarningGroupRemovedMembersKept",
     "proxies:\n- {name: a, type: ss, server: s}\nproxy-groups:\n- {name: \"\u26A0\uFE0F 已过期\", type: select, "
     "proxies: [a]}\n- {name: G, type: select, proxies: [a]}\n",
     std::nullopt,
     [](const TransformResult &r) {
         const Json doc = parsed(r);
         // The group is dropped for its name alone, as its type and members equal those of G.
         EXPECT_EQ(names(doc["proxy-groups"]), QStringList({u("G")}));
         // Dropping a group does not drop the proxies it listed.
         EXPECT_EQ(names(doc["proxies"]), QStringList({u("a")}));
     }},
    {"WrappersOnlyForKnownUntaggedSsr",
     "proxies:\n- {name: 日本 01, type: SSR, server: s1}\n- {name: 日本 【直连】 02, type: ssr, server: s2}\n"
     "- {name: nowhere, type: ssr, server: s3}\n- {name: 日本 03, type: vmess, server: s4}\n"
     "proxy-groups:\n- {name: G, type: select, proxies: [日本 01]}\n",
     QStringList{u("10.0.0.1"), u("  "), u("10.0.0.2")},
     [](const TransformResult &r) {
         const Json doc = parsed(r);
         const QString jp = QString::fromUtf8("\U0001F1EF\U0001F1F5 日本 01");
         // One line of four qualifies. The type matches in any case, so SSR counts; the others
         // fail for a 【直连】 tag, for no known region and for being vmess.
         EXPECT_EQ(r.wrapperGroups, QSet<QString>({jp}));
         // The wrapper goes in front of the document's own groups and takes over the flagged name
         // of the line, so G's reference to that name now leads to the wrapper.
         EXPECT_EQ(names(doc["proxy-groups"]), QStringList({jp, u("G")}));
         const Json &wrapper = *group(doc, jp);
         EXPECT_EQ(wrapper["type"], "fallback");
         EXPECT_EQ(wrapper["hidden"], true);
         // One copy keeps the original server and one is made for each usable pool entry. The
         // blank entry is skipped without using up a number, so the copies run from 0 to 2.
         EXPECT_EQ(names(wrapper["proxies"]), QStringList({u("_e0_") + jp, u("_e1_") + jp, u("_e2_") + jp}));
         const QStringList proxies = names(doc["proxies"]);
         // Four lines, less the wrapped one, plus three copies makes 6. The copies come last, at
         // indexes 3 to 5.
         EXPECT_EQ(proxies.size(), 6);
         // The wrapped line itself has to go, or a proxy and a group would carry the same name.
         EXPECT_FALSE(proxies.contains(jp));
         EXPECT_EQ(doc["proxies"][5]["server"], "10.0.0.2");
         // The first copy holds the line's own server; the pool addresses follow in pool order.
         EXPECT_EQ(doc["proxies"][3]["server"], "s1");
     }},
    // Texts that are the same name only once read: a member opening with a
    // byte order mark, a name and a member kept as their source text, a name
    // given twice and a member already flagged.
    {"MembersMatchNamesAsTheyRead",
     "proxies:\n- {name: 香港 01, type: ss, server: a}\n- {name: 0123, type: ss, server: b}\n"
     "- {name: 香港 01, type: ss, server: c}\nproxy-groups:\n"
     "- {name: G, type: select, proxies: [\"\\uFEFF香港 01\", 0123, \"\U0001F1ED\U0001F1F0 香港 01\", 香港 01]}\n",
     std::nullopt,
     [](const TransformResult &r) {
         EXPECT_FALSE(r.degraded);
         const QString hk = kTransformHk + u(" 香港 01");
         // Two lines share the name 香港 01, yet there is one entry, because the map goes by name
         // and both get the same new one.
         EXPECT_EQ(r.proxyRenames, (QHash<QString, QString>{{u("香港 01"), hk}}));
         // The member with the byte order mark, the flagged one and the plain one all resolve to
         // the same proxy. Repeats stay in the list, and in their places.
         EXPECT_EQ(r.groupMembers.value(u("G")), QStringList({hk, u("0123"), hk, hk}));
         EXPECT_EQ(r.mainSelectGroup, u("G"));
         EXPECT_EQ(r.regionByName, (QHash<QString, QString>{{hk, u("香港")}}));
         const Json doc = parsed(r);
         EXPECT_EQ(doc["proxies"][0]["name"], toStd(hk));
         // The value is kept as source text and not as a plain string, so textOf reads it. A
         // number would have lost the leading zero.
         EXPECT_EQ(yaml::textOf(doc["proxies"][1]["name"]), std::optional<std::string>("0123"));
         EXPECT_EQ(doc["proxies"][2]["name"], toStd(hk));
         const Json &members = (*group(doc, u("G")))["proxies"];
         EXPECT_EQ(members[0], toStd(hk));
         EXPECT_EQ(members[2], toStd(hk));
         EXPECT_EQ(members[3], toStd(hk));
         EXPECT_EQ(yaml::textOf(members[1]), std::optional<std::string>("0123"));
     }},
    // A name both hidden and kept: the kept line is flagged, but the name
    // neither stays in a group nor counts for the main one.
    {"HiddenNameSharedWithAKeptLine",
     "proxies:\n- {name: 香港 01, type: ss, server: 0.0.0.9}\n- {name: 香港 01, type: ss, server: a}\n"
     "- {name: 香港 02, type: ss, server: b}\n- {name: 剩余 香港, type: ss, server: c}\n"
     "proxy-groups:\n- {name: G, type: select, proxies: [香港 01, 香港 02, 剩余 香港]}\n",
     std::nullopt,
     [](const TransformResult &r) {
         const QString hk1 = kTransformHk + u(" 香港 01");
         const QString hk2 = kTransformHk + u(" 香港 02");
         const Json doc = parsed(r);
         EXPECT_EQ(names(doc["proxies"]), QStringList({hk1, hk2}));
         // Members are matched by name, and a name alone cannot tell the hidden line from the kept
         // one, so the shared name leaves the group.
         EXPECT_EQ(r.groupMembers.value(u("G")), QStringList({hk2}));
         EXPECT_EQ(r.proxyRenames, (QHash<QString, QString>{{u("香港 01"), hk1}, {u("香港 02"), hk2}}));
         EXPECT_EQ(r.regionByName, (QHash<QString, QString>{{hk1, u("香港")}, {hk2, u("香港")}}));
         // G holds only 香港 02. Were the shared name counted, that would be 1 of 2 and too few;
         // without it the share is 1 of 1.
         EXPECT_EQ(r.mainSelectGroup, u("G"));
     }},
    {"BlankPoolBuildsNoWrappers",
     "proxies:\n- {name: 日本 01, type: ssr, server: s1}\nproxy-groups:\n- {name: G, type: select, proxies: [a]}\n",
     QStringList{u(""), u(" ")},
     [](const TransformResult &r) {
         // A pool was given, but an empty string and a single space are both blank, so no address
         // is left to build copies from.
         EXPECT_TRUE(r.wrapperGroups.isEmpty());
         EXPECT_EQ(parsed(r)["proxy-groups"].size(), 1u);
     }},
    {"LanRulesAndFakeIpDefaultsNotDuplicated",
     "dns: {enable: true, fake-ip-filter: ['+.LAN']}\nrules: ['DOMAIN,localhost,DIRECT', 'MATCH,G']\n"
     "proxies:\n- {name: a, type: ss, server: s}\nproxy-groups:\n- {name: G, type: select, proxies: [a]}\n",
     std::nullopt,
     [](const TransformResult &r) {
         const Json doc = parsed(r);
         // An ASSERT, because the lines below index into the list. A document without rules gets
         // 12 lines; here one of those is already present, so 11 are added in front of the
         // document's own 2.
         ASSERT_EQ(doc["rules"].size(), 13u);
         EXPECT_EQ(doc["rules"][0], "IP-CIDR,127.0.0.0/8,DIRECT,no-resolve");
         EXPECT_EQ(doc["rules"][10], "DOMAIN-SUFFIX,home.arpa,DIRECT");
         // The document's own line is kept in its place and the added copy is left out, so index
         // 10 is the last added rule.
         EXPECT_EQ(doc["rules"][11], "DOMAIN,localhost,DIRECT");
         EXPECT_EQ(doc["rules"][12], "MATCH,G");
         // The comparison ignores case: +.LAN keeps its spelling and stops +.lan from being added,
         // and the other three defaults are appended after it.
         EXPECT_EQ(doc["dns"]["fake-ip-filter"], Json::array({"+.LAN", "+.local", "+.home.arpa", "localhost"}));
     }},
    {"RuleModeFilterUntouched",
     "dns: {fake-ip-filter-mode: Rule, fake-ip-filter: [x]}\nproxies: []\nproxy-groups: []\n", std::nullopt,
     [](const TransformResult &r) { EXPECT_EQ(parsed(r)["dns"]["fake-ip-filter"], Json::array({"x"})); }},
    {"TopLevelListKept", "- a\n- b\n", std::nullopt,
     [](const TransformResult &r) {
         // A document that is valid YAML but no mapping has nothing to rewrite. It comes back byte
         // for byte and does not count as a failure.
         EXPECT_FALSE(r.degraded);
         EXPECT_EQ(r.yaml, QByteArray("- a\n- b\n"));
     }},
    {"ListsAbsentStillGetLanRules", "mode: rule\n", std::nullopt,
     [](const TransformResult &r) {
         EXPECT_FALSE(r.degraded);
         // The rules list is created when the document has none.
         EXPECT_EQ(parsed(r)["rules"].size(), 12u);
         EXPECT_TRUE(r.groupMembers.isEmpty());
     }},
    // Marked, so that what our reader refuses is not passed on.
    {"MalformedYamlRefused", "proxies: [a\n", std::nullopt,
     [](const TransformResult &r) {
         EXPECT_TRUE(r.degraded);
         EXPECT_TRUE(r.unreadable);
         // The input is handed back unchanged, so only the two marks tell the caller that nothing
         // was read.
         EXPECT_EQ(r.yaml, QByteArray("proxies: [a\n"));
         EXPECT_FALSE(r.mainSelectGroup);
     }},
    {"WronglyShapedListsDegraded", "proxies: {a: 1}\nproxy-groups: []\n", std::nullopt,
     [](const TransformResult &r) { EXPECT_TRUE(r.degraded); }},
    {"NonTextNameDegraded", "proxies:\n- {name: [1], type: ss}\nproxy-groups: []\n", std::nullopt,
     [](const TransformResult &r) { EXPECT_TRUE(r.degraded); }},
    {"AliasBombDegraded",
     "a: &a [x, x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
     "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
     "e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\nf: &f [*e, *e, *e, *e, *e, *e, *e, *e, *e, *e]\n"
     "g: &g [*f, *f, *f, *f, *f, *f, *f, *f, *f, *f]\nh: [*g, *g, *g, *g, *g, *g, *g, *g, *g, *g]\n",
     std::nullopt, [](const TransformResult &r) { EXPECT_TRUE(r.degraded); }},
    {"NumbersKeepTheirWrittenForm",
     "proxies:\n- {name: 007, type: vless, server: s, port: 0x1BB, uuid: 0123456, short-id: 0123, up: 1e10}\n"
     "proxy-groups:\n- {name: G, type: select, proxies: [007]}\n",
     std::nullopt,
     [](const TransformResult &r) {
         EXPECT_FALSE(r.degraded);
         // Looks at the text itself, since parsing would hide the difference: 0x1BB and 443 are
         // the same number, as are 007 and 7.
         for (const char *line : {"- name: 007\n", "port: 0x1BB\n", "uuid: 0123456\n", "short-id: 0123\n",
                                  "up: 1e10\n", "  - 007\n"})
             EXPECT_TRUE(r.yaml.contains(line)) << line << " in\n" << r.yaml.toStdString();
         EXPECT_EQ(r.groupMembers.value(u("G")), QStringList({u("007")}));
     }},
    // Numbers in the writer's own form are the text they were written as too:
    // names, members (a hidden one leaves its groups) and the main group.
    {"NumbersAsNamesAreTheirText",
     "proxies:\n- {name: 123, type: ss, server: s}\n- {name: 1.5, type: ss, server: s}\n"
     "- {name: 456, type: ss, server: 0.0.0.1}\nproxy-groups:\n- {name: 789, type: select, proxies: [123, 1.5, 456]}\n",
     std::nullopt,
     [](const TransformResult &r) {
         EXPECT_FALSE(r.degraded);
         EXPECT_EQ(r.groupMembers.value(u("789")), QStringList({u("123"), u("1.5")}));
         EXPECT_EQ(r.mainSelectGroup, u("789"));
         for (const char *line : {"- name: 123\n", "- name: 1.5\n", "  - 123\n", "  - 1.5\n"})
             EXPECT_TRUE(r.yaml.contains(line)) << line << " in\n" << r.yaml.toStdString();
         // Covers the proxy line and the group member at once, since 456 appears nowhere else in
         // the document.
         EXPECT_FALSE(r.yaml.contains("456"));
     }},
    {"MainSelectAtFourOfFive",
     "proxies:\n- {name: a, type: ss, server: s}\n- {name: b, type: ss, server: s}\n- {name: c, type: ss, server: s}\n"
     "- {name: d, type: ss, server: s}\n- {name: e, type: ss, server: s}\nproxy-groups:\n"
     "- {name: Three, type: select, proxies: [a, b, c, DIRECT]}\n- {name: Auto, type: url-test, proxies: [a, b, c, d, "
     "e]}\n- {name: Four, type: Select, proxies: [a, b, c, d, d]}\n",
     std::nullopt, [](const TransformResult &r) { EXPECT_EQ(r.mainSelectGroup, u("Four")); }},
    {"NoMainSelectAtThreeOfFive",
     "proxies:\n- {name: a, type: ss, server: s}\n- {name: b, type: ss, server: s}\n- {name: c, type: ss, server: s}\n"
     "- {name: d, type: ss, server: s}\n- {name: e, type: ss, server: s}\nproxy-groups:\n"
     "- {name: Three, type: select, proxies: [a, b, c, c]}\n",
     std::nullopt, [](const TransformResult &r) { EXPECT_FALSE(r.mainSelectGroup); }},
};

// Names each test after its row instead of its index, so a failure or a filter shows which rule is
// meant.
INSTANTIATE_TEST_SUITE_P(Subscription, TransformTable, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Types are compared without regard to case or outer spaces: ' Trojan ' makes the document remote,
// while direct and ' REJECT ' do not.
TEST(SubscriptionTransform, SaysWhetherTheTextItWroteHoldsARemoteLineAsTheStoresGateReadsIt)
{
    const struct
    {
        const char *yaml;
        bool remote;
    } cases[] = {
        {"proxies: [{name: 香港 01, type: ss}]\nproxy-groups: [{name: G, type: select, proxies: [香港 01]}]\n", true},
        {"proxies: [{name: d, type: DIRECT}, {name: x, type: ' Trojan '}]\n"
         "proxy-groups: [{name: G, type: select, proxies: [d, x]}]\n",
         true},
        {"proxies: [{name: d, type: direct}, {name: r, type: ' REJECT '}]\n"
         "proxy-groups: [{name: G, type: select, proxies: [d, r]}]\n",
         false},
        {"mixed-port: 7890\n", false},
        // A type kept as its source text is left to the gate's own read.
        {"proxies: [{name: n, type: 0123}]\nproxy-groups: [{name: G, type: select, proxies: [n]}]\n", false},
        // Not transformed: the input as it came.
        {"proxies: [{name: a, type: ss}\n", false},
    };
    for (const auto &c : cases) {
        const TransformResult r = transformSubscriptionSafely(QByteArray(c.yaml), std::nullopt);
        EXPECT_EQ(r.yamlHasRemoteNodes, c.remote) << c.yaml;
        // Checked in one direction only. A true mark has to agree with the gate, but a false one
        // promises nothing, as with the type kept as source text.
        if (r.yamlHasRemoteNodes)
            EXPECT_EQ(classifyManagedConfig(QString::fromUtf8(r.yaml)).verdict, ManagedConfigVerdict::hasRemoteNodes)
                << c.yaml;
    }
}

TEST(SubscriptionHelpers, RegionDisplayNameAndSubscriptionInfo)
{
    EXPECT_EQ(regionDisplayName(u("香港")), kTransformHk + u(" 香港"));
    // A region without a known flag is shown as it is, with no leading space.
    EXPECT_EQ(regionDisplayName(u("Atlantis")), u("Atlantis"));

    // Anything but an object gives no value, which is not the same as a value full of zeros.
    EXPECT_FALSE(parseSubscriptionInfo(Json::array()));
    const auto info = parseSubscriptionInfo(Json{{"upload", 1.9}, {"total", 30}});
    ASSERT_TRUE(info);
    // Fractions are cut off, not rounded, so 1.9 becomes 1, and missing fields become 0.
    EXPECT_EQ(*info, (SubscriptionInfo{1, 0, 30, 0}));
    // A field that is present but not a number is an error and is not read as 0.
    EXPECT_THROW(parseSubscriptionInfo(Json{{"expire", "soon"}}), SubscriptionTransformError);

    Profile p;
    p.label = u("keep");
    // Null information leaves the whole profile as it was, label included.
    EXPECT_EQ(applySubscriptionInfo(p, Json()), p);
    EXPECT_EQ(applySubscriptionInfo(p, Json{{"download", 5}}).subscriptionInfo, (SubscriptionInfo{0, 5, 0, 0}));
}

TEST(SubscriptionHelpers, DnsRescueSwitchesToSystemOrFailsOpen)
{
    const QByteArray doc = "dns:\n  nameserver: [1.1.1.1]\n  nameserver-policy: {a: b}\nmode: rule\n";
    // With the switch off the bytes come back untouched, not parsed and written again.
    EXPECT_EQ(applySystemOnlyDnsRescue(doc, false), doc);
    const auto rescued = yaml::parse(applySystemOnlyDnsRescue(doc, true));
    ASSERT_TRUE(rescued.hasValue());
    EXPECT_EQ((*rescued)["dns"]["nameserver"], Json::array({"system"}));
    // The input has no direct-nameserver; the rescue adds it, so direct lookups use the system
    // resolver too.
    EXPECT_EQ((*rescued)["dns"]["direct-nameserver"], Json::array({"system"}));
    EXPECT_EQ((*rescued)["dns"]["direct-nameserver-follow-policy"], false);
    // A policy left in place could still send some names to other servers.
    EXPECT_FALSE((*rescued)["dns"].contains("nameserver-policy"));
    // Text that cannot be parsed is passed through unchanged, and so is a document without a dns
    // section, which does not gain one.
    EXPECT_EQ(applySystemOnlyDnsRescue("dns: [a\n", true), QByteArray("dns: [a\n"));
    EXPECT_EQ(applySystemOnlyDnsRescue("mode: rule\n", true), QByteArray("mode: rule\n"));
}

} // namespace
} // namespace bw
