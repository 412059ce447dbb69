// The final assembly of the core's document: the settings keys and their
// order, the hosts and DNS rules, provider paths and the added-rule merge.

#include "config/config_injections.h"
#include "config/profile_assembly.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

using namespace bw;

// Lists the top-level keys in document order, which lets a test compare the order as well as the
// names.
std::vector<std::string> keysOf(const Json &doc)
{
    std::vector<std::string> keys;
    for (const auto &item : doc.items())
        keys.push_back(item.key());
    return keys;
}

// The base the tests vary. The path and the id 77 together give the provider directory
// /data/profiles/providers/77, and the default user agent is what appears as "global-ua" when the
// settings name none.
MakeRealProfileState stateWith(Json raw)
{
    MakeRealProfileState state;
    state.profilesPath = QStringLiteral("/data/profiles");
    state.profileId = 77;
    state.rawConfig = std::move(raw);
    state.defaultUA = QStringLiteral("UA/1");
    return state;
}

// Numbers the rules from 1 in the order given, so the ids are distinct and a test has only the
// lines to care about.
QList<Rule> rulesOf(std::initializer_list<const char *> lines)
{
    QList<Rule> rules;
    qint64 id = 1;
    for (const char *line : lines)
        rules.append(Rule{id++, QString::fromUtf8(line), std::nullopt});
    return rules;
}

TEST(MakeRealProfile, NewKeysFollowTheProfilesOwnInTableOrderAndRulesComeLast)
{
    // "proxies" and "secret" are the profile's own keys and so lead the result. Everything after
    // them is added by the assembly.
    MakeRealProfileState state = stateWith(Json::parse(R"({"proxies": [], "secret": "s"})"));
    state.realPatchConfig.port = 7891;
    state.realPatchConfig.socksPort = 7892;
    const Json doc = makeRealProfile(state);
    const std::vector<std::string> expected = {
        "proxies",      "secret",          "external-controller", "external-ui",
        "interface-name", "external-ui-url", "tcp-concurrent", "unified-delay",     "ipv6",
        "log-level",    "port",           "socks-port",      "keep-alive-interval", "mixed-port",
        "redir-port",   "tproxy-port",    "find-process-mode", "allow-lan",         "mode",
        "tun",          "geodata-loader", "profile",         "geox-url",            "global-ua",
        "hosts",        "dns",            "rules"};
    EXPECT_EQ(keysOf(doc), expected);
    EXPECT_EQ(doc["port"], 7891);
    EXPECT_EQ(doc["socks-port"], 7892);
    EXPECT_EQ(doc["global-ua"], "UA/1");
    EXPECT_EQ(doc["profile"]["store-selected"], false);
    // The profile has no tun section, so this is the order of a section made from the settings
    // alone.
    EXPECT_EQ(keysOf(doc["tun"]), (std::vector<std::string>{"enable", "device", "dns-hijack", "stack",
                                                             "route-address", "auto-route"}));

    // Keys the profile already has stay where they are.
    const Json own = makeRealProfile(stateWith(Json::parse(R"({"dns": {"enable": true}, "port": 1, "tun": {}})")));
    const std::vector<std::string> ownKeys = keysOf(own);
    // Three keys the settings also write, given in an order that differs from the table's. They
    // must keep the profile's order and not be removed and added again.
    EXPECT_EQ(std::vector<std::string>(ownKeys.begin(), ownKeys.begin() + 3),
              (std::vector<std::string>{"dns", "port", "tun"}));
    // "rules" is added at the end even for a profile that has none.
    EXPECT_EQ(ownKeys.back(), "rules");
}

TEST(MakeRealProfile, HostValuesSplitOnlyWhenTheyNameSeveralAddresses)
{
    MakeRealProfileState state = stateWith(Json::parse(R"({"hosts": {"kept": "9.9.9.9"}})"));
    state.realPatchConfig.hosts = {{QStringLiteral("two"), QStringLiteral("a, b")},
                                   {QStringLiteral("one"), QStringLiteral("1.2.3.4")},
                                   {QStringLiteral("separators"), QStringLiteral(", ;")}};
    const Json hosts = makeRealProfile(state)["hosts"];
    // The host from the profile is still there: the settings' hosts are added to it and do not
    // replace the section.
    EXPECT_EQ(hosts["kept"], "9.9.9.9");
    EXPECT_EQ(hosts["two"], Json::array({"a", "b"}));
    EXPECT_EQ(hosts["one"], "1.2.3.4");
    EXPECT_EQ(hosts["separators"], ", ;");
}

TEST(MakeRealProfile, DnsFollowsTheProfileOnlyWhenItIsOnAndNotOverridden)
{
    const auto nameservers = [](const Json &doc) { return doc["dns"]["nameserver"]; };
    const Json profileDns = Json::parse(R"({"dns": {"enable": true, "nameserver": ["1.1.1.1"]}})");

    EXPECT_EQ(nameservers(makeRealProfile(stateWith(profileDns))), Json::array({"1.1.1.1"}));

    MakeRealProfileState off = stateWith(Json::parse(R"({"dns": {"nameserver": ["1.1.1.1"]}})"));
    const Json replaced = makeRealProfile(off)["dns"];
    Json expected = Json::array();
    for (const QString &server : off.realPatchConfig.dns.nameserver)
        expected.push_back(toStd(server));
    expected.push_back("system://");
    EXPECT_EQ(replaced["nameserver"], expected);
    EXPECT_EQ(replaced["nameserver-policy"]["www.baidu.com"], "114.114.114.114");

    MakeRealProfileState overridden = stateWith(profileDns);
    overridden.overrideDns = true;
    overridden.appendSystemDns = true;
    overridden.realPatchConfig.dns.nameserver = {QStringLiteral("system://")};
    EXPECT_EQ(nameservers(makeRealProfile(overridden)), Json::array({"system://"}));
}

TEST(MakeRealProfile, AddedRulesAimedAtMatchFollowTheProfilesCatchAll)
{
    MakeRealProfileState state = stateWith(Json::parse(R"({"rules": ["DOMAIN,a.example,DIRECT", "MATCH,Proxies"]})"));
    // One rule aims at MATCH and takes the target of the profile's catch-all, and the other names
    // its own target and is left alone. Both go ahead of the profile's rules in the order given.
    state.addedRules = rulesOf({"DOMAIN-KEYWORD,video,MATCH", "DOMAIN,b.example,REJECT"});
    EXPECT_EQ(makeRealProfile(state)["rules"],
              Json::array({"DOMAIN-KEYWORD,video,Proxies", "DOMAIN,b.example,REJECT", "DOMAIN,a.example,DIRECT",
                           "MATCH,Proxies"}));

    // Without a catch-all there is no target to follow, so the line keeps the word MATCH as it was
    // written. The added rules are still those set above.
    state.rawConfig = Json::parse(R"({"rules": ["DOMAIN,a.example,DIRECT"]})");
    EXPECT_EQ(makeRealProfile(state)["rules"],
              Json::array({"DOMAIN-KEYWORD,video,MATCH", "DOMAIN,b.example,REJECT", "DOMAIN,a.example,DIRECT"}));
}

TEST(MakeRealProfile, HttpProvidersDownloadIntoTheProfilesProviderDirectory)
{
    // The path is made from the URL, so "bare", an http provider without one, gets no path. "disk"
    // is a file provider and keeps its own. The last directory depends on the section: "proxies"
    // for one and "rules" for the other.
    const Json doc = makeRealProfile(stateWith(Json::parse(R"({
        "proxy-providers": {"net": {"type": "http", "url": "https://p.example/list"},
                            "disk": {"type": "file", "path": "./mine.yaml"},
                            "bare": {"type": "http"}},
        "rule-providers": {"r": {"type": "http", "url": "https://r.example/rules"}}})")));
    const QString base = profileProvidersDirPath(QStringLiteral("/data/profiles"), 77);
    EXPECT_EQ(base, QDir::cleanPath(QStringLiteral("/data/profiles/providers/77")));
    EXPECT_EQ(doc["proxy-providers"]["net"]["path"],
              toStd(base + QStringLiteral("/proxies/") + md5Hex(QStringLiteral("https://p.example/list"))));
    EXPECT_EQ(doc["rule-providers"]["r"]["path"],
              toStd(base + QStringLiteral("/rules/") + md5Hex(QStringLiteral("https://r.example/rules"))));
    EXPECT_EQ(doc["proxy-providers"]["disk"]["path"], "./mine.yaml");
    EXPECT_FALSE(doc["proxy-providers"]["bare"].contains("path"));
}

TEST(MakeRealProfile, SnifferPortsBecomeTextsAndTheWorkerGivesTheSameDocument)
{
    MakeRealProfileState state = stateWith(Json::object());
    state.rawConfig["sniffer"] = buildSnifferConfig(true);
    const Json doc = makeRealProfile(state);
    EXPECT_EQ(doc["sniffer"]["sniff"]["TLS"]["ports"], Json::array({"443", "8443"}));
    // The background version has to agree with the direct call on the whole document, the
    // converted ports included.
    EXPECT_EQ(test::runTask(makeRealProfileInBackground(state)), doc);
}

} // namespace
