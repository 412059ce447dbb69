/*
 * Writes whole subscriptions as YAML text: general settings, proxies as one-line maps, groups,
 * then rules. makeSubscription draws regions by weight and puts flags in the names;
 * makeServiceSubscriptionOf draws eight regions evenly and serves both service variants, with lean
 * choosing shorter proxy lines that share one password. Proxies are written first because their
 * names are collected for the groups. Nothing is quoted or escaped, so names and values must be
 * readable as plain YAML. appendProxy and appendRule draw from the caller's fixed-seed
 * FixtureRandom, so a draw added there changes everything drawn later.
 */
#include "generators/subscription_generator.h"

#include "generators/fixture_random.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace bw::bench {

namespace {

// word and flag go into proxy names, code into the server's host name. weight counts only in
// regionFor; the service subscriptions do not look at it.
struct Region
{
    std::string_view word;
    std::string_view flag;
    std::string_view code;
    int weight; // proxies per hundred
};

// The five regions with a group of their own carry most proxies, as in real
// subscriptions; the rest are still words the transform maps to a flag.
constexpr std::array<Region, 12> kRegions{{
    {"香港", "🇭🇰", "hk", 30},
    {"日本", "🇯🇵", "jp", 16},
    {"美国", "🇺🇸", "us", 16},
    {"新加坡", "🇸🇬", "sg", 12},
    {"台湾", "🇹🇼", "tw", 10},
    {"韩国", "🇰🇷", "kr", 4},
    {"英国", "🇬🇧", "uk", 3},
    {"德国", "🇩🇪", "de", 3},
    {"加拿大", "🇨🇦", "ca", 2},
    {"澳大利亚", "🇦🇺", "au", 2},
    {"土耳其", "🇹🇷", "tr", 1},
    {"俄罗斯", "🇷🇺", "ru", 1},
}};
// Covers entries 0 to 4 of kRegions, so reordering the table changes which regions get a group.
constexpr std::size_t kGroupedRegions = 5;

// Walks the table, taking each weight off the pick until it falls inside one. A pick of 50 goes to
// 20 after 香港 and to 4 after 日本, and 4 < 16 selects 美国. The weights add up to 100, so the last
// return is reached only if they are changed to a smaller sum. The result must refer into kRegions
// itself: makeSubscription works out the index from its address.
const Region &regionFor(FixtureRandom &random)
{
    std::uint64_t pick = random.below(100);
    for (const Region &r : kRegions) {
        if (pick < std::uint64_t(r.weight))
            return r;
        pick -= std::uint64_t(r.weight);
    }
    return kRegions.front();
}

std::string uuid(FixtureRandom &random)
{
    return random.hex(8) + '-' + random.hex(4) + '-' + random.hex(4) + '-' + random.hex(4) + '-' + random.hex(12);
}

void appendProxy(std::string &out, FixtureRandom &random, const std::string &name, const Region &region, int index)
{
    const std::string server = std::string(region.code) + std::to_string(index) + ".example.net";
    // Drawn for every proxy, from 10000 to 59999, though the vmess and trojan forms write 443
    // instead.
    const std::string port = std::to_string(10000 + random.below(50000));
    out += "  - {name: ";
    out += name;
    out += ", server: ";
    out += server;
    out += ", port: ";
    // index cycles through the four types, so each makes up a quarter of the list. Index 6 gives 6
    // % 4 = 2, a trojan entry whose sni repeats its server name. Each case finishes the port,
    // closes the map and ends the line.
    switch (index % 4) {
    case 0:
        out += port + ", type: ss, cipher: aes-256-gcm, password: " + random.hex(16) + "}\n";
        break;
    case 1:
        out += "443, type: vmess, uuid: " + uuid(random) +
               ", cipher: auto, tls: true, network: ws, ws-opts: {path: /" + random.word(6) +
               "}, udp: true}\n";
        break;
    case 2:
        out += "443, type: trojan, password: " + random.hex(16) + ", sni: " + server +
               ", udp: true}\n";
        break;
    default:
        out += port + ", type: ssr, cipher: chacha20-ietf, password: " + random.hex(12) +
               ", protocol: origin, obfs: plain}\n";
        break;
    }
}

using RuleTargets = std::array<std::string_view, 4>;
// Two of these are groups that makeSubscription writes, so renaming a group there means changing
// it here too.
constexpr RuleTargets kProviderTargets{"节点选择", "DIRECT", "自动选择", "REJECT"};

// Of every five rules two are DOMAIN-SUFFIX and one each DOMAIN-KEYWORD, IP-CIDR and DOMAIN. The
// target is drawn before the kind is known: index 8 gives 8 % 5 = 3, an IP-CIDR rule that goes to
// DIRECT whatever was drawn.
void appendRule(std::string &out, FixtureRandom &random, int index, const RuleTargets &targets = kProviderTargets)
{
    const std::string_view target = targets[random.below(targets.size())];
    out += "  - ";
    switch (index % 5) {
    case 0:
    case 1:
        out += "DOMAIN-SUFFIX," + random.word(4 + random.below(8)) + ".com,";
        out += target;
        break;
    case 2:
        out += "DOMAIN-KEYWORD," + random.word(5) + ',';
        out += target;
        break;
    case 3:
        out += "IP-CIDR," + std::to_string(1 + random.below(222)) + '.' + std::to_string(random.below(256)) + '.' +
               std::to_string(random.below(256)) + ".0/24,DIRECT,no-resolve";
        break;
    default:
        out += "DOMAIN,api." + random.word(6) + ".net,";
        out += target;
        break;
    }
    out += '\n';
}

// Writes one group in block style. The indentation carries the structure: two spaces for the
// entry, four for its keys, six for the members. probes adds the test address and interval, which
// the select groups go without.
void appendGroup(std::string &out, std::string_view name, std::string_view type, const std::vector<std::string> &members,
                 bool probes)
{
    out += "  - name: ";
    out += name;
    out += "\n    type: ";
    out += type;
    out += '\n';
    if (probes)
        out += "    url: http://www.gstatic.com/generate_204\n    interval: 300\n";
    out += "    proxies:\n";
    for (const std::string &m : members) {
        out += "      - ";
        out += m;
        out += '\n';
    }
}

// Keeps the names the same length up to 99999: 7 becomes 00007. From six digits on nothing is
// padded, and the size test keeps the unsigned subtraction from wrapping.
std::string fiveDigits(int index)
{
    std::string digits = std::to_string(index);
    return std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits;
}

// The first eight entries of kRegions. Each gets a group in a service subscription, so this also
// sizes byRegion there.
constexpr std::size_t kServiceRegions = 8;

} // namespace

// Declared ahead because the two functions below call it before its definition.
QByteArray makeServiceSubscriptionOf(int proxies, int rules, bool lean);

QByteArray makeServiceSubscription(int proxies, int rules)
{
    return makeServiceSubscriptionOf(proxies, rules, false);
}

QByteArray makeLeanServiceSubscription(int proxies, int rules)
{
    return makeServiceSubscriptionOf(proxies, rules, true);
}

QByteArray makeServiceSubscriptionOf(int proxies, int rules, bool lean)
{
    FixtureRandom random(0x5EED0002u);
    // Only the lean form takes this draw, so the two variants already differ in the random values
    // that follow, regions included.
    const std::string accountPassword = lean ? random.hex(16) : std::string();
    std::string out;
    out.reserve(std::size_t(proxies) * 220 + std::size_t(rules) * 45 + 4096);
    out += "mixed-port: 7890\n"
           "allow-lan: false\n"
           "mode: rule\n"
           "log-level: info\n"
           "dns:\n"
           "  enable: true\n"
           "  enhanced-mode: fake-ip\n"
           "  nameserver:\n"
           "    - 223.5.5.5\n"
           "proxies:\n";
    std::vector<std::string> all;
    all.reserve(std::size_t(proxies));
    std::array<std::vector<std::string>, kServiceRegions> byRegion;
    for (int i = 0; i < proxies; ++i) {
        // An even draw over the eight regions; r also picks the list in byRegion that gets the
        // name.
        const std::size_t r = std::size_t(random.below(kServiceRegions));
        const Region &region = kRegions[r];
        // The number makes each name unique, which the groups rely on to tell proxies apart. In
        // the lean form ports repeat every 64 proxies while servers do not: i = 70 gives
        // s70.example.net and port 20006.
        std::string name = std::string(region.word) + ' ' + fiveDigits(i + 1) + " | IEPL";
        // A service gives every line of an account the account's password.
        if (lean)
            out += "  - {name: " + name + ", server: s" + std::to_string(i) + ".example.net, port: " +
                   std::to_string(20000 + i % 64) + ", type: ss, cipher: aes-128-gcm, password: " + accountPassword +
                   "}\n";
        else
            appendProxy(out, random, name, region, i);
        byRegion[r].push_back(name);
        all.push_back(std::move(name));
    }
    out += "proxy-groups:\n";
    // The region groups come first and every single proxy after them, so the main group offers
    // both. The group names are built again in the loop below and must come out the same.
    std::vector<std::string> choices;
    for (std::size_t r = 0; r < kServiceRegions; ++r)
        choices.push_back(std::string(kRegions[r].word) + "自动");
    choices.insert(choices.end(), all.begin(), all.end());
    appendGroup(out, "Proxies", "select", choices, false);
    for (std::size_t r = 0; r < kServiceRegions; ++r)
        appendGroup(out, std::string(kRegions[r].word) + "自动", "url-test", byRegion[r], true);

    // Proxies stands here twice, so half of the draws pick it.
    static constexpr RuleTargets kServiceTargets{"Proxies", "DIRECT", "Proxies", "REJECT"};
    out += "rules:\n";
    // Stops one short to leave room for the closing MATCH: 5 rules are 4 drawn ones and MATCH.
    // That one has to be last, as it takes whatever no earlier rule did. With zero rules only the
    // "rules:" key is written.
    for (int i = 0; i + 1 < rules; ++i)
        appendRule(out, random, i, kServiceTargets);
    if (rules >= 1)
        out += "  - MATCH,Proxies\n";
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray makeSubscription(int proxies, int rules)
{
    FixtureRandom random(0x5EED0001u);
    std::string out;
    out.reserve(std::size_t(proxies) * 200 + std::size_t(rules) * 45 + 4096);
    out += "mixed-port: 7890\n"
           "allow-lan: false\n"
           "mode: rule\n"
           "log-level: info\n"
           "ipv6: false\n"
           "external-controller: 127.0.0.1:9090\n"
           "dns:\n"
           "  enable: true\n"
           "  enhanced-mode: fake-ip\n"
           "  fake-ip-range: 198.18.0.1/16\n"
           "  nameserver:\n"
           "    - 223.5.5.5\n"
           "    - 119.29.29.29\n"
           "  fallback:\n"
           "    - tls://1.1.1.1:853\n"
           "proxies:\n";

    std::vector<std::string> all;
    all.reserve(std::size_t(proxies));
    std::array<std::vector<std::string>, kGroupedRegions> byRegion;
    for (int i = 0; i < proxies; ++i) {
        const Region &region = regionFor(random);
        std::string name = std::string(region.flag) + ' ' + std::string(region.word) + ' ' + std::to_string(i + 1);
        appendProxy(out, random, name, region, i);
        // The region's place in the table, from its address. Indices 5 and up, such as 韩国, have no
        // group of their own, and their proxies are listed only in 自动选择.
        const std::size_t r = std::size_t(&region - kRegions.data());
        if (r < kGroupedRegions)
            byRegion[r].push_back(name);
        all.push_back(std::move(name));
    }

    // In the order of the first five kRegions entries, because byRegion[r] supplies the members of
    // kRegionGroups[r].
    static constexpr std::array<std::string_view, kGroupedRegions> kRegionGroups{"香港节点", "日本节点", "美国节点",
                                                                                 "新加坡节点", "台湾节点"};
    std::vector<std::string> regionGroups(kRegionGroups.begin(), kRegionGroups.end());
    // Apart from DIRECT, every name put in choices is a group written below, so the spellings must
    // agree.
    std::vector<std::string> choices{"自动选择", "故障转移", "负载均衡"};
    choices.insert(choices.end(), regionGroups.begin(), regionGroups.end());
    choices.push_back("DIRECT");

    out += "proxy-groups:\n";
    appendGroup(out, "节点选择", "select", choices, false);
    appendGroup(out, "自动选择", "url-test", all, true);
    appendGroup(out, "故障转移", "fallback", regionGroups, true);
    appendGroup(out, "负载均衡", "load-balance", regionGroups, true);
    for (std::size_t r = 0; r < kGroupedRegions; ++r)
        appendGroup(out, kRegionGroups[r], "select", byRegion[r], false);

    out += "rules:\n";
    // Leaves room for the two closing rules: 5000 gives 4998 drawn ones, then GEOIP and MATCH.
    // With a single rule only MATCH is written.
    for (int i = 0; i + 2 < rules; ++i)
        appendRule(out, random, i);
    if (rules >= 2)
        out += "  - GEOIP,CN,DIRECT\n";
    if (rules >= 1)
        out += "  - MATCH,节点选择\n";
    return QByteArray(out.data(), qsizetype(out.size()));
}

} // namespace bw::bench
