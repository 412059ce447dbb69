// A pasted exit node: which node is taken, the first failing check's text,
// and the entry a valid node becomes.

#include "platform/yaml.h"
#include "rules/exit_node_paste.h"
#include "rules/exit_node_printing.h"
#include "rules/exit_node_validation.h"

#include <gtest/gtest.h>


namespace {

using namespace bw;

Json yamlOf(const char *text)
{
    auto parsed = yaml::parse(QByteArray(text));
    EXPECT_TRUE(parsed.hasValue()) << text;
    return parsed.hasValue() ? *parsed : Json();
}

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

std::string entryText(const Json &entry)
{
    return entry.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Pasting what the core is given must give the same entry back.
void expectRoundTrip(const Json &entry)
{
    const ExitNodeParseResult again = parseExitNodePaste(QString::fromStdString(yaml::toYamlText(entry)));
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_EQ(entryText(again.entry), entryText(entry));
}

struct ValidationRow
{
    const char *yaml;
    const char *error; // "" when valid
};

// In check order; a row that breaks two checks expects the first.
const ValidationRow kValidationRows[] = {
    {"server: a\nport: 1\n", "缺少 type 字段"},
    {"TYPE: ss\nserver: a\nport: 1\ncipher: c\npassword: p\n", "缺少 type 字段"},
    {"type: ' SS '\nserver: a\nport: 1\ncipher: c\npassword: p\n", ""},
    {"type: hysteria2\nport: 0\n",
     "暂不支持的协议类型「hysteria2」，目前仅支持 http / socks5 / ss / trojan / vmess。其他协议在链式代理下不稳定，已在客户端禁用。"},
    {"type: 5\nserver: a\nport: 1\n",
     "暂不支持的协议类型「5」，目前仅支持 http / socks5 / ss / trojan / vmess。其他协议在链式代理下不稳定，已在客户端禁用。"},
    {"type: [ss]\nserver: a\nport: 1\n",
     "暂不支持的协议类型「[\"ss\"]」，目前仅支持 http / socks5 / ss / trojan / vmess。其他协议在链式代理下不稳定，已在客户端禁用。"},
    {"type: ss\nserver: [a, b]\nport: 1\n", "server 必须是字符串(域名或 IP,别写成列表 / 对象)"},
    {"type: ss\nserver: '  '\nport: 1\n", "缺少 server 字段"},
    {"type: ss\nport: 1\n", "缺少 server 字段"},
    {"type: ss\nserver: a\nport: ' 8388 '\ncipher: c\npassword: p\n", ""},
    {"type: ss\nserver: a\nport: 65535\ncipher: c\npassword: p\n", ""},
    {"type: ss\nserver: a\nport: 0\n", "port 字段无效，应为 1-65535 的整数"},
    {"type: ss\nserver: a\nport: 65536\n", "port 字段无效，应为 1-65535 的整数"},
    {"type: ss\nserver: a\nport: '65536'\n", "port 字段无效，应为 1-65535 的整数"},
    {"type: ss\nserver: a\nport: abc\n", "port 字段无效，应为 1-65535 的整数"},
    {"type: ss\nserver: a\nport: 8388.0\n", "port 字段无效，应为 1-65535 的整数"},
    {"type: ss\nserver: a\nport: 99999999999999999999\n", "port 字段无效，应为 1-65535 的整数"},
    {"type: ss\nserver: a\nport: -1\n", "port 字段无效，应为 1-65535 的整数"},
    {"type: ss\nserver: a\n", "port 字段无效，应为 1-65535 的整数"},
    {"type: ss\nserver: a\nport: 1\npassword: p\n", "shadowsocks 节点缺少 cipher 字段"},
    {"type: ss\nserver: a\nport: 1\ncipher: c\npassword: ~\n", "shadowsocks 节点缺少 password 字段"},
    {"type: trojan\nserver: a\nport: 1\npassword: ''\n", "trojan 节点缺少 password 字段"},
    {"type: trojan\nserver: a\nport: 1\npassword: 123\n", ""},
    {"type: vmess\nserver: a\nport: 1\ncipher: auto\n", "vmess 节点缺少 uuid 字段"},
    // The type groups, in their order, then a header value.
    {"type: socks5\nserver: a\nport: 1\nudp: yes\nsni: 1\n", "socks5 节点的 udp 必须是 true 或 false"},
    {"type: socks5\nserver: a\nport: 1\nsni: 1\nrouting-mark: x\n", "socks5 节点的 sni 必须是字符串"},
    {"type: socks5\nserver: a\nport: 1\nrouting-mark: 1.5\n", "socks5 节点的 routing-mark 必须是整数"},
    {"type: socks5\nserver: a\nport: 1\nheaders: [a]\n", "socks5 节点的 headers 必须是键值对"},
    {"type: socks5\nserver: a\nport: 1\nheaders: {Host: a, X-Id: 7}\n", "socks5 节点 headers 里「X-Id」的值必须是字符串"},
    {"type: http\nserver: a\nport: 1\nmptcp: 'false'\n", "http 节点的 mptcp 必须是 true 或 false"},
    {"type: http\nserver: a\nport: 1\nip-version: [4]\n", "http 节点的 ip-version 必须是字符串"},
    {"type: http\nserver: a\nport: 1\nrouting-mark: '0x10'\n", "http 节点的 routing-mark 必须是整数"},
    {"type: http\nserver: a\nport: 1\nheaders: text\n", "http 节点的 headers 必须是键值对"},
    {"type: http\nserver: a\nport: 1\nheaders: {Host: ~}\n", "http 节点 headers 里「Host」的值必须是字符串"},
    {"type: http\nserver: a\nport: 1\nsni: ~\nrouting-mark: 7\nheaders: ~\n", ""},
    // The credential pair.
    {"type: socks5\nserver: a\nport: 1\nusername: u\n", "socks5 节点填了用户名却没有密码"},
    {"type: http\nserver: a\nport: 1\npassword: p\nusername: ' '\n", "http 节点填了密码却没有用户名"},
    {"type: socks5\nserver: a\nport: 1\nusername: u\npassword: 123456\n",
     "socks5 节点的 password 必须是字符串(纯数字请加引号,如 password: \"123456\")"},
    {"type: http\nserver: a\nport: 1\nusername: true\n", "http 节点的 username 必须是字符串"},
    {"type: socks5\nserver: a\nport: 1\nusername: u\npassword: '123456'\n", ""},
    // udp and tls.
    {"type: socks5\nserver: a\nport: 1\nudp: ~\n", "socks5 节点的 udp 字段必须是 true 或 false"},
    {"type: socks5\nserver: a\nport: 1\nudp: false\n", ""},
    {"type: socks5\nserver: a\nport: 1\nudp: true\n", ""},
    {"type: http\nserver: a\nport: 1\nudp: ~\n", "http 节点的 udp 字段必须是 true 或 false"},
    {"type: http\nserver: a\nport: 1\nudp: false\n", ""},
    {"type: http\nserver: a\nport: 1\nudp: true\ntls: ~\n",
     "HTTP 代理不支持 UDP,请删掉 udp 字段或改成 false。(HTTP 出口只承载 TCP;保存时会问你是否接受 UDP 走本机直连)"},
    {"type: socks5\nserver: a\nport: 1\ntls: ~\n", "socks5 节点的 tls 字段必须是 true 或 false"},
    {"type: http\nserver: a\nport: 1\ntls: ~\n", "http 节点的 tls 字段必须是 true 或 false"},
};

TEST(ExitNodeValidation, FirstFailingCheckGivesItsMessage)
{
    for (const auto &row : kValidationRows) {
        SCOPED_TRACE(row.yaml);
        const ExitNodeParseResult result = validateExitNode(yamlOf(row.yaml));
        if (*row.error) {
            EXPECT_EQ(result, ExitNodeParseResult::failed(u(row.error)));
        } else {
            ASSERT_TRUE(result.ok) << result.error.toStdString();
            EXPECT_TRUE(result.error.isEmpty());
            expectRoundTrip(result.entry);
        }
    }
}

TEST(ExitNodeValidation, ValidNodeBecomesNormalisedEntry)
{
    const struct
    {
        const char *yaml;
        const char *displayName;
        const char *entry;
    } rows[] = {
        // Existing keys keep their place, the quoted port becomes a number,
        // the node's own dialer-proxy goes.
        {"name: home\ntype: SS\nserver: ' 1.2.3.4 '\ndialer-proxy: other\nport: '8388'\ncipher: c\npassword: p\n",
         "home",
         R"({"name":"🏠 自定义出口节点","type":"ss","server":"1.2.3.4","port":8388,"cipher":"c","password":"p"})"},
        // New keys at the end: udp first, then the name.
        {"type: socks5\nserver: h\nport: 1080\n", "h",
         R"({"type":"socks5","server":"h","port":1080,"udp":true,"name":"🏠 自定义出口节点"})"},
        {"name: ''\ntype: socks5\nudp: false\nserver: h\nport: 1\n", "h",
         R"({"name":"🏠 自定义出口节点","type":"socks5","udp":false,"server":"h","port":1})"},
        {"type: http\nserver: h\nport: 8080\nudp: false\nusername: u\npassword: p\n", "h",
         R"({"type":"http","server":"h","port":8080,"username":"u","password":"p","name":"🏠 自定义出口节点"})"},
        {"port: 443\nname: '  '\nserver: h\ntype: http\ntls: true\n", "h",
         R"({"port":443,"name":"🏠 自定义出口节点","server":"h","type":"http","tls":true})"},
        {"type: vmess\nname: 7\nserver: v\nport: 443\nuuid: id\nws-opts: {path: /x, headers: {Host: v}}\n", "7",
         R"({"type":"vmess","name":"🏠 自定义出口节点","server":"v","port":443,"uuid":"id",)"
         R"("ws-opts":{"path":"/x","headers":{"Host":"v"}}})"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.yaml);
        const ExitNodeParseResult result = validateExitNode(yamlOf(row.yaml));
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(result.displayName, u(row.displayName));
        EXPECT_EQ(entryText(result.entry), entryText(Json::parse(row.entry)));
        EXPECT_EQ(result.type, QString::fromStdString(result.entry["type"].get<std::string>()));
        EXPECT_EQ(result.server, QString::fromStdString(result.entry["server"].get<std::string>()));
        EXPECT_EQ(result.port, result.entry["port"].get<int>());
        expectRoundTrip(result.entry);
    }
}

TEST(ExitNodeValidation, ExactlyOneMappingIsTakenAsTheNode)
{
    const char *node = R"({"type":"ss","server":"a","port":1})";
    const struct
    {
        const char *yaml;
        const char *node; // nullptr when none
    } rows[] = {
        {"type: ss\nserver: a\nport: 1\n", node},
        {"proxies:\n  - {type: ss, server: a, port: 1}\n", node},
        {"- {type: ss, server: a, port: 1}\n", node},
        // A "proxies" list decides, whatever else the mapping holds.
        {"type: ss\nserver: a\nport: 1\nproxies: []\n", nullptr},
        {"proxies:\n  - {type: ss, server: a, port: 1}\n  - {type: ss, server: b, port: 2}\n", nullptr},
        {"proxies: [x]\n", nullptr},
        {"- [{type: ss, server: a, port: 1}]\n", nullptr},
        {"- {type: ss, server: a, port: 1}\n- {type: ss, server: b, port: 2}\n", nullptr},
        {"type: ss\nserver: a\nPort: 1\n", nullptr},
        {"just text\n", nullptr},
        {"", nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.yaml);
        const std::optional<Json> found = extractSingleNode(yamlOf(row.yaml));
        if (row.node) {
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(entryText(*found), entryText(Json::parse(row.node)));
        } else {
            EXPECT_FALSE(found.has_value());
        }
    }
}

TEST(ExitNodeValidation, NonMappingNodeIsRefusedNotCrashed)
{
    for (const Json &node : {Json(), Json("text"), Json::array({1, 2}), Json(7)})
        EXPECT_EQ(validateExitNode(node), ExitNodeParseResult::failed(u("缺少 type 字段"))) << node.dump();
}

} // namespace
