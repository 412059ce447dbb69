// The chain page's paste, from raw text to a result: what the user is told,
// and that the log never learns what was pasted.

#include "models/records/app_log.h"
#include "platform/yaml.h"
#include "platform/yaml_error_position.h"
#include "rules/exit_node_messages.h"
#include "rules/exit_node_paste.h"
#include "rules/exit_node_printing.h"

#include <gtest/gtest.h>


namespace {

using namespace bw;

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

class ExitNodePaste : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
    }
    void TearDown() override { setAppLogListSink({}); }

    QStringList logs;
};

TEST_F(ExitNodePaste, BlankOrUnrecognisedTextIsRefusedWithItsMessage)
{
    const QString notOneNode =
        u("无法识别为单个节点。请确认粘贴的是一段 Clash 节点配置（含 type/server/port 字段）");
    const struct
    {
        QString text;
        QString error;
    } rows[] = {
        {u(" \n\t "), u("请粘贴一段 YAML 节点配置")},
        {u("name: a\ncipher: c\n"), notOneNode},
        {u("- a\n- b\n"), notOneNode},
        {u("proxies:\n  - {type: ss, server: a, port: 1}\n  - {type: ss, server: b, port: 2}\n"), notOneNode},
        {u("type: ss\nserver: a\nport: 1\ncipher: c\n"), u("shadowsocks 节点缺少 password 字段")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(parseExitNodePaste(row.text), ExitNodeParseResult::failed(row.error)) << row.text.toStdString();
    EXPECT_TRUE(logs.isEmpty());
}

TEST_F(ExitNodePaste, LengthIsCountedInCharactersAfterTrimmingAndAnOverlongTextIsNeverParsed)
{
    // Wide characters: the cap counts characters, not UTF-8 bytes.
    const QString node = u("type: ss\nserver: a\nport: 1\ncipher: c\npassword: p\n# ");
    const QString atCap = node + QString(kExitNodePasteMaxChars - node.size(), QChar(0x4E2D));
    ASSERT_EQ(atCap.size(), kExitNodePasteMaxChars);

    EXPECT_TRUE(parseExitNodePaste(u("\n  ") + atCap + u("  \n")).ok);
    // One more character over a document that would not even parse: the
    // length answers, so the parser never saw it.
    const QString overCap = u("port: [\n") + atCap.mid(8) + u("x");
    ASSERT_EQ(overCap.size(), kExitNodePasteMaxChars + 1);
    EXPECT_EQ(parseExitNodePaste(overCap), ExitNodeParseResult::failed(u("内容过长，请只粘贴单个节点（≤ 16 KB）")));
    EXPECT_TRUE(logs.isEmpty());
}

TEST_F(ExitNodePaste, MalformedYamlTellsTheUserTheParsersMessageButLogsOnlyKindAndPosition)
{
    const struct
    {
        const char *text;
        const char *position;
    } rows[] = {
        {"type: socks5\nserver: a\nusername: u\npassword: hunter2-secret\nport: [1\n", "line 6, col 1"},
        // The parser's own message quotes this password.
        {"type: socks5\nserver: a\nport: 1\nusername: u\npassword: !!int hunter2-secret\n", "line 5, col 11"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        logs.clear();
        const auto parsed = yaml::parse(QByteArray(row.text));
        ASSERT_FALSE(parsed.hasValue());

        const ExitNodeParseResult result = parseExitNodePaste(u(row.text));
        EXPECT_EQ(result, ExitNodeParseResult::failed(u("YAML 格式不合法：") + parsed.error().message));
        ASSERT_EQ(logs.size(), 1);
        EXPECT_EQ(logs[0], u("[APP] [proxy-chain] 粘贴内容 YAML 解析失败: YamlParseError at ") + u(row.position));
        EXPECT_FALSE(logs[0].contains(u("hunter2")));
    }
    EXPECT_EQ(yaml::yamlErrorPosition(yaml::ParseError{}), u("unknown position"));
}

TEST_F(ExitNodePaste, HostileShapesGiveAFailedResult)
{
    const QString deep = QString(600, QLatin1Char('[')) + QString(600, QLatin1Char(']'));
    const QString deepInNode = u("type: ss\nserver: a\nport: 1\ncipher: c\npassword: ") + deep;
    for (const QString &text : {deep, deepInNode, u("type: ss\nserver: a\nport: 8388.0\n"),
                                u("type: ss\nserver: a\nport: 99999999999999999999\n"), u("*nothing\n")}) {
        const ExitNodeParseResult result = parseExitNodePaste(text);
        EXPECT_FALSE(result.ok) << text.left(60).toStdString();
        EXPECT_FALSE(result.error.isEmpty());
    }
}

TEST(ExitNodeMessages, NotInjectableSaysWhatIsMissing)
{
    ChainExitNode http;
    http.type = QStringLiteral("http");
    http.server = QStringLiteral("h");
    http.port = 8080;
    http.rawProxyFields = Json{{"type", "http"}};
    EXPECT_EQ(notInjectableMessage(http),
              u("这个出口（http）不承载 UDP，且未授权兼容模式。请重新保存并选择「接受风险并保存」，或改用支持 UDP 的 SOCKS5 出口。"));

    ChainExitNode noFields = http;
    noFields.rawProxyFields = Json::object();
    for (const ChainExitNode &incomplete : {ChainExitNode{}, noFields})
        EXPECT_EQ(notInjectableMessage(incomplete), u("还没有保存有效的出口节点配置。"));
}

// The save asks about UDP exactly when the switch would later refuse the node.
TEST(ExitNodeUdp, TheSaveAndTheSwitchAgree)
{
    const struct
    {
        const char *name;
        const char *paste;
        bool carries;
    } rows[] = {
        {"socks5 default", "type: socks5\nserver: h\nport: 1080\n", true},
        {"socks5 udp false", "type: socks5\nserver: h\nport: 1080\nudp: false\n", false},
        {"http udp false", "type: http\nserver: h\nport: 8080\nudp: false\n", false},
        {"ss without udp", "type: ss\nserver: h\nport: 8388\ncipher: aes-256-gcm\npassword: p\n", false},
        {"ss udp true", "type: ss\nserver: h\nport: 8388\ncipher: aes-256-gcm\npassword: p\nudp: true\n", true},
        {"udp as text", "type: ss\nserver: h\nport: 8388\ncipher: aes-256-gcm\npassword: p\nudp: 'true'\n", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const ExitNodeParseResult parsed = parseExitNodePaste(QString::fromUtf8(row.paste));
        ASSERT_TRUE(parsed.ok) << parsed.error.toStdString();
        ChainExitNode saved;
        saved.type = parsed.type;
        saved.server = parsed.server;
        saved.port = parsed.port;
        saved.rawProxyFields = parsed.entry;
        EXPECT_EQ(exitCarriesUdp(parsed), row.carries);
        EXPECT_EQ(chainExitCarriesUdp(saved), row.carries);
    }
}

} // namespace
