/*
 * Writes the reply as JSON text, piece by piece into one string: the totals, an object for each
 * connection, then the memory figure. The varying values come from a single FixtureRandom with a
 * fixed seed, so adding or removing a draw changes the values drawn after it. Nothing is escaped
 * on the way, so the texts in the tables must hold no quotes or backslashes, except in kChains,
 * whose entries are finished JSON.
 */
#include "generators/connections_reply_generator.h"

#include "generators/fixture_random.h"

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

namespace bw::bench {

namespace {

// Keeps a process name with its own path, so one draw picks both and they agree within a
// connection.
struct App
{
    std::string_view process;
    std::string_view path;
};

constexpr std::array<App, 5> kApps{{
    {"Google Chrome", "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome"},
    {"Safari", "/Applications/Safari.app/Contents/MacOS/Safari"},
    {"WeChat", "/Applications/WeChat.app/Contents/MacOS/WeChat"},
    {"nsurlsessiond", "/usr/libexec/nsurlsessiond"},
    {"Telegram", "/Applications/Telegram.app/Contents/MacOS/Telegram"},
}};

constexpr std::array<std::string_view, 4> kRules{"DOMAIN-SUFFIX", "DOMAIN-KEYWORD", "GEOIP", "Match"};
// Complete JSON arrays that go in after "chains": without quotes around them; the other tables
// hold bare texts that get their quotes where they are used.
constexpr std::array<std::string_view, 3> kChains{R"(["🇭🇰 香港 12","节点选择"])", R"(["🇯🇵 日本 7","自动选择"])",
                                                  R"(["DIRECT"])"};
constexpr std::array<std::string_view, 3> kAsns{"", "AS13335 Cloudflare", "AS15169 Google"};
constexpr std::array<std::string_view, 3> kTypes{"Tun", "HTTP", "Socks5"};
constexpr std::array<std::string_view, 3> kDnsModes{"normal", "fake-ip", "redir-host"};

// A dotted IPv4 address. The first number runs from 1 to 222 and the last from 1 to 254, so
// neither is ever 0 and the address stays below the multicast range that starts at 224.
std::string address(FixtureRandom &random)
{
    return std::to_string(1 + random.below(222)) + '.' + std::to_string(random.below(256)) + '.' +
           std::to_string(random.below(256)) + '.' + std::to_string(1 + random.below(254));
}

} // namespace

QByteArray makeConnectionsReply(int connections)
{
    FixtureRandom random(0x5EED0002u);
    std::string out;
    // A size estimate that spares regrowing the string: 10,000 connections reserve 6,400,128
    // bytes. A longer text would still be correct.
    out.reserve(std::size_t(connections) * 640 + 128);
    // Up to 2^36 - 1 for the download total, so a reader needs more than 32 bits for it.
    out += R"({"downloadTotal":)" + std::to_string(random.below(1ull << 36)) + R"(,"uploadTotal":)" +
           std::to_string(random.below(1ull << 32)) + R"(,"connections":[)";
    for (int i = 0; i < connections; ++i) {
        // The comma goes before every entry but the first, so zero connections still give a valid
        // empty array.
        if (i > 0)
            out += ',';
        const App &app = kApps[random.below(kApps.size())];
        const std::string host = "www." + random.word(3 + random.below(10)) + ".com";
        // Drawn once and kept, because it is written twice, as destinationIP and as
        // remoteDestination.
        const std::string destination = address(random);
        const std::string_view rule = kRules[random.below(kRules.size())];
        // The time always takes 35 characters, so it fits the buffer. The fraction is padded to
        // nine digits: 1234 becomes .000001234.
        char start[64];
        std::snprintf(start, sizeof start, "2026-12-26T%02d:%02d:%02d.%09d+08:00", int(random.below(24)),
                      int(random.below(60)), int(random.below(60)), int(random.below(1000000000)));
        const std::string id = random.hex(8) + '-' + random.hex(4) + '-' + random.hex(4) + '-' + random.hex(4) + '-' +
                               random.hex(12);
        out += R"({"id":")" + id + R"(","metadata":{"network":")" + (random.below(8) ? "tcp" : "udp") +
               R"(","type":")" + std::string(kTypes[random.below(kTypes.size())]) + R"(","sourceIP":"198.18.0.1",)" +
               R"("destinationIP":")" + destination + R"(","sourceGeoIP":null,"destinationGeoIP":["US"],)" +
               R"("sourceIPASN":"","destinationIPASN":")" + std::string(kAsns[random.below(kAsns.size())]) +
               R"(","sourcePort":")" +
               std::to_string(49152 + random.below(16000)) + R"(","destinationPort":"443",)" +
               
               R"("host":")" + host + R"(","dnsMode":")" + std::string(kDnsModes[random.below(kDnsModes.size())]) +
               R"(","uid":501,"process":")" + std::string(app.process) + R"(","processPath":")" +
               std::string(app.path) + R"(","specialProxy":"","specialRules":"","remoteDestination":")" + destination +
               R"("},"upload":)" + std::to_string(random.below(1u << 20)) +
               R"(,"download":)" + std::to_string(random.below(1u << 26)) + R"(,"start":")" + start +
               R"(","chains":)" + std::string(kChains[random.below(kChains.size())]) + R"(,"rule":")" +
               std::string(rule) + R"(","rulePayload":")" + (rule == "Match" ? std::string() : host.substr(4)) +
               R"("})";
    }
    // Closes the array and then the outer object; memory lies between 40,000,000 and 56,777,215.
    out += R"(],"memory":)" + std::to_string(40000000 + random.below(1u << 24)) + '}';
    return QByteArray(out.data(), qsizetype(out.size()));
}

} // namespace bw::bench
