/*
 * Writes a whole getProxies line by appending JSON text to one string: the two built-in entries,
 * the proxies, the groups over them, then the list of all names and the id. makeProxiesReplyLine
 * collects names as it writes proxies, since the groups and the final list are made from them.
 * Random values come from one fixed-seed FixtureRandom passed down by reference, so a draw added
 * in a helper changes what later entries hold.
 */
#include "generators/proxies_reply_generator.h"

#include "generators/fixture_random.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace bw::bench {

namespace {

constexpr std::array<std::string_view, 8> kRegions{"香港", "日本", "美国", "新加坡", "台湾", "韩国", "英国", "德国"};
constexpr std::array<std::string_view, 4> kTypes{"Shadowsocks", "Vmess", "Trojan", "ShadowsocksR"};
constexpr std::string_view kTestUrl = "http://www.gstatic.com/generate_204";

// Pads with zeros to five digits: 42 becomes 00042, and 123456 stays as it is. The size is tested
// first because 5 - digits.size() is unsigned and would wrap for longer numbers.
std::string fiveDigits(int index)
{
    std::string digits = std::to_string(index);
    return std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits;
}

// Adds quotes but escapes nothing, so text must not contain quotes, backslashes or control
// characters. UTF-8 passes through as it is.
void appendText(std::string &out, std::string_view text)
{
    out += '"';
    out += text;
    out += '"';
}

void appendNames(std::string &out, const std::vector<std::string> &names)
{
    out += '[';
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i)
            out += ',';
        appendText(out, names[i]);
    }
    out += ']';
}

// Untested entries get an empty array and take no draws. For tested ones the digits fill gaps in a
// fixed time: minutes 00 to 09, seconds 10 to 19, and a nine-digit fraction. The delay is 40 to
// 439.
void appendHistory(std::string &out, FixtureRandom &random, bool tested)
{
    out += "\"history\":[";
    if (tested) {
        out += "{\"time\":\"2026-12-29T03:0" + std::to_string(random.below(10)) + ":1" +
               std::to_string(random.below(10)) + ".52846" + std::to_string(random.below(10)) +
               "193+08:00\",\"delay\":" + std::to_string(40 + random.below(400)) + '}';
    }
    out += ']';
}

// Writes only the fields; the caller adds the key and the braces. index decides the variant, so
// the mix is even without a draw: every third proxy has a history, and type, udp and xudp follow
// index % 4. Index 7 gives an empty history (7 % 3 is 1) and ShadowsocksR without udp (7 % 4 is
// 3).
void appendProxy(std::string &out, FixtureRandom &random, const std::string &name, int index)
{
    out += "\"alive\":true,\"dialer-proxy\":\"\",\"extra\":{},";
    appendHistory(out, random, index % 3 == 0);
    out += ",\"id\":\"" + random.hex(8) + '-' + random.hex(4) + '-' + random.hex(4) + '-' + random.hex(4) + '-' +
           random.hex(12) + "\",\"interface\":\"\",\"mptcp\":false,\"name\":";
    appendText(out, name);
    out += ",\"routing-mark\":0,\"smux\":false,\"tfo\":false,\"type\":";
    appendText(out, kTypes[std::size_t(index) % kTypes.size()]);
    out += ",\"udp\":";
    out += index % 4 == 3 ? "false" : "true";
    out += ",\"uot\":false,\"xudp\":";
    out += index % 4 == 1 ? "true" : "false";
}

// Unlike appendProxy this writes its own key and braces, with the name both as the key and as a
// field. The comma before the entry is left to the caller.
void appendGroup(std::string &out, FixtureRandom &random, std::string_view name, std::string_view type,
                 const std::vector<std::string> &members)
{
    appendText(out, name);
    out += ":{\"alive\":true,\"all\":";
    appendNames(out, members);
    out += ",\"dialer-proxy\":\"\",\"expectedStatus\":\"*\",\"extra\":{},\"fixed\":\"\",\"hidden\":false,";
    appendHistory(out, random, type != "Selector");
    out += ",\"icon\":\"\",\"id\":\"\",\"interface\":\"\",\"mptcp\":false,\"name\":";
    appendText(out, name);
    out += ",\"now\":";
    // The first member counts as the selected one. A region that drew no proxies has no members,
    // and its group then reports DIRECT.
    appendText(out, members.empty() ? std::string_view("DIRECT") : std::string_view(members.front()));
    out += ",\"routing-mark\":0,\"smux\":false,\"testUrl\":";
    appendText(out, kTestUrl);
    out += ",\"tfo\":false,\"type\":";
    appendText(out, type);
    out += ",\"udp\":true,\"uot\":false,\"xudp\":false}";
}

} // namespace

QByteArray makeProxiesReplyLine(int proxies)
{
    FixtureRandom random(0x5EED0003u);
    std::string out;
    // Allows for the entry itself and for the five lists that repeat each proxy's name: the main
    // selector, the automatic test, its region's group, GLOBAL and the list of all names.
    out.reserve(std::size_t(proxies) * 420 + 4096);
    out += "{\"method\":\"getProxies\",\"data\":{\"proxies\":{";
    out += "\"DIRECT\":{\"alive\":true,\"history\":[],\"name\":\"DIRECT\",\"type\":\"Direct\",\"udp\":true},";
    // No comma at the end: each later entry writes its own in front, so the object stays valid
    // with zero proxies.
    out += "\"REJECT\":{\"alive\":true,\"history\":[],\"name\":\"REJECT\",\"type\":\"Reject\",\"udp\":true}";
    // Starts with the two entries just written and gains a name for each one after them, so the
    // closing "all" list matches the keys of "proxies" in order.
    std::vector<std::string> all{"DIRECT", "REJECT"};
    std::vector<std::string> names;
    std::array<std::vector<std::string>, kRegions.size()> byRegion;
    for (int i = 0; i < proxies; ++i) {
        const std::size_t r = std::size_t(random.below(kRegions.size()));
        std::string name = std::string(kRegions[r]) + ' ' + fiveDigits(i + 1) + " | IEPL";
        out += ',';
        appendText(out, name);
        out += ":{";
        appendProxy(out, random, name, i);
        out += '}';
        byRegion[r].push_back(name);
        all.push_back(name);
        // Moved last, since the lines above still copy from name.
        names.push_back(std::move(name));
    }
    std::vector<std::string> regionGroups;
    for (std::size_t r = 0; r < kRegions.size(); ++r)
        regionGroups.push_back(std::string(kRegions[r]) + "自动");
    // These two are names of groups written further down, so the spelling has to match there.
    std::vector<std::string> main{"自动选择", "故障转移"};
    main.insert(main.end(), regionGroups.begin(), regionGroups.end());
    main.insert(main.end(), names.begin(), names.end());
    // Writes a group and records its name together, which keeps the list of all names complete.
    const auto group = [&](std::string_view name, std::string_view type, const std::vector<std::string> &members) {
        out += ',';
        appendGroup(out, random, name, type, members);
        all.emplace_back(name);
    };
    group("节点选择", "Selector", main);
    group("自动选择", "URLTest", names);
    group("故障转移", "Fallback", regionGroups);
    // regionGroups and byRegion are both indexed like kRegions, so r pairs a group's name with its
    // members.
    for (std::size_t r = 0; r < kRegions.size(); ++r)
        group(regionGroups[r], "URLTest", byRegion[r]);
    std::vector<std::string> global{"DIRECT", "REJECT", "节点选择", "自动选择", "故障转移"};
    global.insert(global.end(), regionGroups.begin(), regionGroups.end());
    global.insert(global.end(), names.begin(), names.end());
    group("GLOBAL", "Selector", global);
    out += "},\"all\":";
    appendNames(out, all);
    out += "},\"id\":\"getProxies#" + random.hex(16) + "\"}";
    return QByteArray::fromStdString(out);
}

} // namespace bw::bench
