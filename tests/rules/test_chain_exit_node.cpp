#include "rules/chain_exit_node.h"

#include <gtest/gtest.h>

using namespace bw;

namespace {

Json socksRecord()
{
    return Json::parse(R"({"v":2,"site":"brindlewave","displayName":"home","type":"socks5","server":" 203.0.113.7 ",
        "port":1080,"rawProxyFields":{"name":"x","type":"socks5","udp":true,"password":"pw"}})");
}

Json with(Json record, const char *key, Json value)
{
    record[key] = std::move(value);
    return record;
}

Json without(Json record, const char *key)
{
    record.erase(key);
    return record;
}

TEST(ChainExitNodeTest, ReadRulesOfTheStoredRecord)
{
    struct Case
    {
        const char *name;
        Json record;
        bool accepted;
        bool allowUdpDirect = false;
    };
    const Json base = socksRecord();
    const Json v1ss = with(with(base, "v", 1), "type", "ss");
    const std::vector<Case> cases = {
        {"a v2 socks5 record", base, true},
        {"v1 does not know socks5", with(base, "v", 1), false},
        {"v1 always allows UDP direct", with(v1ss, "allowUdpDirect", false), true, true},
        {"v2 takes UDP direct only as the boolean true", with(base, "allowUdpDirect", "true"), true, false},
        {"v2 with UDP direct", with(base, "allowUdpDirect", true), true, true},
        {"v 3", with(base, "v", 3), false},
        {"v as text", with(base, "v", "2"), false},
        {"another site word", with(base, "site", "elsewhere"), false},
        {"no site", without(base, "site"), false},
        {"an unknown type", with(base, "type", "wireguard"), false},
        {"port 0", with(base, "port", 0), false},
        {"port 65536", with(base, "port", 65536), false},
        {"port as text", with(base, "port", "1080"), false},
        {"server of spaces", with(base, "server", "   "), false},
        {"empty raw fields", with(base, "rawProxyFields", Json::object()), false},
        {"raw fields not an object", with(base, "rawProxyFields", Json::array({1})), false},
        {"not an object", Json::array(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto node = chainExitNodeFromJson(c.record, true);
        ASSERT_EQ(node.has_value(), c.accepted);
        if (!node)
            continue;
        EXPECT_TRUE(node->enabled) << "the switch comes from outside the record";
        EXPECT_EQ(node->server, "203.0.113.7");
        EXPECT_EQ(node->allowUdpDirect, c.allowUdpDirect);
    }
}

TEST(ChainExitNodeTest, WritesSevenKeysAndReadsBackTheSameNode)
{
    ChainExitNode node = *chainExitNodeFromJson(socksRecord(), false);
    Json written = chainExitNodeToJson(node);
    std::vector<std::string> keys;
    for (const auto &item : written.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"v", "site", "displayName", "type", "server", "port", "rawProxyFields"}));

    node.lastTestEpochMs = 1700000000000;
    node.allowUdpDirect = true;
    written = chainExitNodeToJson(node);
    EXPECT_EQ(written["allowUdpDirect"], true);
    EXPECT_EQ(chainExitNodeFromJson(written, false), node);
}

TEST(ChainExitNodeTest, InjectableOnlyWhenTheEntryCarriesUdpOrTheUserAcceptedIt)
{
    struct Case
    {
        const char *name;
        const char *type;
        Json raw;
        bool allowUdpDirect;
        bool injectable;
    };
    const std::vector<Case> cases = {
        {"socks5 with udp true", "socks5", {{"udp", true}}, false, true},
        {"udp as text is not UDP", "socks5", {{"udp", "true"}}, false, false},
        {"no udp key", "ss", {{"cipher", "aes-128-gcm"}}, false, false},
        {"http never carries UDP", "http", {{"udp", true}}, false, false},
        {"http with UDP direct", "http", {{"udp", true}}, true, true},
        {"the raw type does not count, the node's does", "http", {{"type", "socks5"}, {"udp", true}}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChainExitNode node;
        node.type = c.type;
        node.server = "exit.example";
        node.port = 443;
        node.rawProxyFields = c.raw;
        node.allowUdpDirect = c.allowUdpDirect;
        EXPECT_EQ(isChainExitInjectable(node), c.injectable);
    }
    EXPECT_FALSE(isChainExitInjectable(ChainExitNode{.type = "socks5", .server = "s", .port = 1,
                                                     .allowUdpDirect = true}))
        << "without raw fields the node is not complete";
}

TEST(ChainExitNodeTest, EntryKeepsFieldOrderAndDropsItsOwnDialer)
{
    const Json raw = Json::parse(R"({"name":"n","port":1,"dialer-proxy":"x","cipher":"c"})");
    const Json entry = buildChainedProxyEntry(8388, raw, "s.example", "ss");
    EXPECT_EQ(entry.dump(), R"({"name":"n","port":8388,"cipher":"c","type":"ss","server":"s.example"})");
}

TEST(ChainExitNodeTest, CopyClearsTheTestTimeEvenWhenOneIsGiven)
{
    ChainExitNode node;
    node.lastTestEpochMs = 5;
    EXPECT_EQ(chainExitNodeCopy(node, {.lastTestEpochMs = 9}).lastTestEpochMs, 9);
    EXPECT_FALSE(chainExitNodeCopy(node, {.lastTestEpochMs = 9, .clearLastTestEpochMs = true}).lastTestEpochMs);
}

} // namespace
