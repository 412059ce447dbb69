// A vendor's one-line proxy address read into the form's parts, and the
// node YAML written back from them: what the user is told for each line,
// and that the credentials reach the stored node exactly as typed.

#include "rules/chain/proxy_line.h"
#include "rules/exit_node_paste.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace bw {
void PrintTo(const ProxyLineParse &r, std::ostream *os)
{
    *os << (r.ok ? "ok" : "failed") << " error=" << r.error.toStdString()
        << " protocol=" << r.protocol.value_or(QStringLiteral("-")).toStdString() << " host=" << r.host.toStdString()
        << " port=" << r.port << " user=" << r.username.value_or(QStringLiteral("-")).toStdString()
        << " password=" << r.password.value_or(QStringLiteral("-")).toStdString()
        << " needsProtocol=" << r.needsProtocol;
}
} // namespace bw

namespace {

using namespace bw;

QString utf8Text(const char *text)
{
    return QString::fromUtf8(text);
}

ProxyLineParse okParse(std::optional<QString> protocol, QString host, int port,
                       std::optional<QString> username = std::nullopt,
                       std::optional<QString> password = std::nullopt)
{
    ProxyLineParse r;
    r.ok = true;
    r.protocol = protocol;
    r.host = host;
    r.port = port;
    r.username = username;
    r.password = password;
    r.needsProtocol = !protocol;
    return r;
}

ProxyLineParse failedParse(const char *error)
{
    ProxyLineParse r;
    r.error = utf8Text(error);
    return r;
}

const QString socks5 = QStringLiteral("socks5");
const QString http = QStringLiteral("http");

const char *const kShapes = "认不出这行内容。支持的形态:\n  socks5://用户名:密码@主机:端口\n  主机:端口:用户名:密码\n  "
                            "主机:端口\n(密码里含冒号或 @ 时,请用带 :// 的完整形态)";
const char *const kUnknownScheme =
    "认不出这一行的协议。智能粘贴目前只认 socks5 / http(s);如果你一次粘了多条代理,请只粘一条";
const char *const kBadPort = "端口无效,应为 1-65535 的整数";
const char *const kUnpaired = "认证信息不完整:用户名与密码必须成对";

// A line of exactly n characters that still reads as one address.
QString lineOfLength(qsizetype n)
{
    const QString address = QStringLiteral("1.2.3.4:1080 ");
    return address + QString(n - address.size(), QLatin1Char('x'));
}

TEST(ProxyLine, ReadsEachLineForm)
{
    struct Case
    {
        const char *name;
        QString line;
        ProxyLineParse expected;
    };
    const Case cases[] = {
        {"empty", QString(), failedParse("请粘贴代理地址")},
        {"blank", QStringLiteral(" \t\n "), failedParse("请粘贴代理地址")},
        {"at the cap", lineOfLength(2048), okParse(std::nullopt, QStringLiteral("1.2.3.4"), 1080)},
        {"over the cap", lineOfLength(2049),
         failedParse("内容过长。智能粘贴只认一行代理地址,整段配置请用下面的 YAML 输入框")},
        {"socks5 url with escaped @", QStringLiteral("socks5://user:p%40ss@1.2.3.4:1080"),
         okParse(socks5, QStringLiteral("1.2.3.4"), 1080, QStringLiteral("user"), QStringLiteral("p@ss"))},
        {"password with % not an escape", QStringLiteral("socks5://user:a%zzb@1.2.3.4:1080"),
         okParse(socks5, QStringLiteral("1.2.3.4"), 1080, QStringLiteral("user"), QStringLiteral("a%zzb"))},
        {"host and port", QStringLiteral("1.2.3.4:1080"), okParse(std::nullopt, QStringLiteral("1.2.3.4"), 1080)},
        {"four parts", QStringLiteral("proxy.example.com:1080:alice:s3cret"),
         okParse(std::nullopt, QStringLiteral("proxy.example.com"), 1080, QStringLiteral("alice"),
                 QStringLiteral("s3cret"))},
        {"four parts, blank user name", QStringLiteral("1.2.3.4:1080::s3cret"),
         failedParse("认证信息不完整。格式应为 主机:端口:用户名:密码")},
        {"four parts, bad port first", QStringLiteral("1.2.3.4:x::"), failedParse(kBadPort)},
        {"https url", QStringLiteral("https://1.2.3.4:443"), okParse(http, QStringLiteral("1.2.3.4"), 443)},
        {"http url, bracketed IPv6", QStringLiteral("http://[2001:db8::1]:8080"),
         okParse(http, QStringLiteral("2001:db8::1"), 8080)},
        {"IPv6 without brackets", QStringLiteral("2001:db8::1:1080"), failedParse(kShapes)},
        {"IPv6 without brackets after credentials", QStringLiteral("socks5://u:p@2001:db8::1:1080"),
         failedParse("IPv6 地址必须写成 [地址]:端口,例如 [2001:db8::1]:1080")},
        {"vmess url", QStringLiteral("vmess://eyJ2IjoiMiJ9"), failedParse(kUnknownScheme)},
        {"two urls", QStringLiteral("socks5://1.1.1.1:1 http://2.2.2.2:2"),
         okParse(socks5, QStringLiteral("1.1.1.1"), 1)},
        {"user name without ':'", QStringLiteral("socks5://alice@1.2.3.4:1080"),
         failedParse("认证信息不完整:只有用户名没有密码")},
        {"empty user name", QStringLiteral("socks5://:pw@1.2.3.4:1080"), failedParse(kUnpaired)},
        {"empty password", QStringLiteral("socks5://alice:@1.2.3.4:1080"), failedParse(kUnpaired)},
        // The node's validation would refuse a blank user name beside a password.
        {"blank escaped user name", QStringLiteral("socks5://%20:pw@1.2.3.4:1080"), failedParse(kUnpaired)},
        {"upper-case scheme", QStringLiteral("SOCKS5://1.2.3.4:1080"), okParse(socks5, QStringLiteral("1.2.3.4"), 1080)},
        {"socks", QStringLiteral("socks://1.2.3.4:1080"), okParse(socks5, QStringLiteral("1.2.3.4"), 1080)},
        {"socks5h", QStringLiteral("Socks5h://1.2.3.4:1080"), okParse(socks5, QStringLiteral("1.2.3.4"), 1080)},
        {"bracketed IPv6 without scheme", QStringLiteral("[2001:db8::1]:1080"),
         okParse(std::nullopt, QStringLiteral("2001:db8::1"), 1080)},
        {"bracketed IPv6 missing its port", QStringLiteral("[2001:db8::1]"), failedParse("缺少端口")},
        {"bracketed IPv6 missing ']'", QStringLiteral("socks5://[2001:db8::1:1080"),
         failedParse("IPv6 地址缺少右方括号")},
        {"path after the port", QStringLiteral("http://1.2.3.4:8080/some/path?q=1"),
         okParse(http, QStringLiteral("1.2.3.4"), 8080)},
        {"credentials split at the last @", QStringLiteral("socks5://alice:p@ss:w@rd@1.2.3.4:1080"),
         okParse(socks5, QStringLiteral("1.2.3.4"), 1080, QStringLiteral("alice"), QStringLiteral("p@ss:w@rd"))},
        {"credentials without scheme", QStringLiteral("alice:pw@1.2.3.4:1080"),
         okParse(std::nullopt, QStringLiteral("1.2.3.4"), 1080, QStringLiteral("alice"), QStringLiteral("pw"))},
        {"no port", QStringLiteral("socks5://1.2.3.4"), failedParse("缺少端口")},
        {"nothing after the scheme", QStringLiteral("socks5://"), failedParse("缺少主机与端口")},
        {"no host", QStringLiteral("socks5://:1080"), failedParse("缺少主机")},
        {"port 0", QStringLiteral("1.2.3.4:0"), failedParse(kBadPort)},
        {"port 65536", QStringLiteral("socks5://1.2.3.4:65536"), failedParse(kBadPort)},
        {"port 65535", QStringLiteral("socks5://1.2.3.4:65535"), okParse(socks5, QStringLiteral("1.2.3.4"), 65535)},
        {"port not a number", QStringLiteral("1.2.3.4:socks"), failedParse(kBadPort)},
        {"three parts", QStringLiteral("1.2.3.4:1080:alice"), failedParse(kShapes)},
        {"host alone", QStringLiteral("example.com"), failedParse(kShapes)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseProxyLine(c.line), c.expected) << c.name;
}

TEST(ProxyLine, PercentDecodesOnlyValidUtf8)
{
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("p%40ss"), QStringLiteral("p@ss")},
        {QStringLiteral("%3a%2F%25"), QStringLiteral(":/%")},
        {QStringLiteral("%E4%BD%A0"), utf8Text("你")},
        {utf8Text("密%E7%A0%81!"), utf8Text("密码!")},
        {QStringLiteral("%zz"), QStringLiteral("%zz")},
        {QStringLiteral("%FF"), QStringLiteral("%FF")},
        // Half of a two-byte sequence is not UTF-8 either.
        {QStringLiteral("ok%C3"), QStringLiteral("ok%C3")},
        {QStringLiteral("100%"), QStringLiteral("100%")},
        {QStringLiteral("%4"), QStringLiteral("%4")},
        {QStringLiteral("plain+text"), QStringLiteral("plain+text")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(percentDecodeCredential(c.in), c.out) << c.in.toStdString();
}

TEST(ProxyLine, BuildsTheNodeYaml)
{
    const struct
    {
        const char *name;
        QString yaml;
        const char *expected;
    } cases[] = {
        {"socks5", buildQuickFillYaml(QStringLiteral("1.2.3.4"), QString(), 1080, socks5, false, QString()),
         "name: \"1.2.3.4\"\ntype: socks5\nserver: \"1.2.3.4\"\nport: 1080\n"},
        {"socks5 ignores tls, with credentials",
         buildQuickFillYaml(QStringLiteral("1.2.3.4"), QStringLiteral("pw"), 1080, socks5, true, QStringLiteral("al")),
         "name: \"1.2.3.4\"\ntype: socks5\nserver: \"1.2.3.4\"\nport: 1080\nusername: \"al\"\npassword: \"pw\"\n"},
        {"http with tls", buildQuickFillYaml(QStringLiteral("h.example"), QString(), 443, http, true, QString()),
         "name: \"h.example\"\ntype: http\nserver: \"h.example\"\nport: 443\ntls: true\n"},
        {"http with credentials, no tls",
         buildQuickFillYaml(QStringLiteral("h.example"), QStringLiteral("a\"b"), 8080, http, false,
                            QStringLiteral("u")),
         "name: \"h.example\"\ntype: http\nserver: \"h.example\"\nport: 8080\nusername: \"u\"\npassword: "
         "\"a\\\"b\"\n"},
        // One non-blank credential writes the pair, so the validation names
        // what is missing instead of silently dropping it.
        {"password only", buildQuickFillYaml(QStringLiteral("h"), QStringLiteral("pw"), 1, http, false, QStringLiteral(" ")),
         "name: \"h\"\ntype: http\nserver: \"h\"\nport: 1\nusername: \" \"\npassword: \"pw\"\n"},
        {"blank credentials", buildQuickFillYaml(QStringLiteral("h"), QStringLiteral("  "), 1, http, false, QString()),
         "name: \"h\"\ntype: http\nserver: \"h\"\nport: 1\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.yaml.toStdString(), c.expected) << c.name;
}

TEST(ProxyLine, CredentialsSurviveThePaste)
{
    const QString texts[] = {
        QStringLiteral("quo\"te'd"),
        QStringLiteral("back\\slash\\"),
        QStringLiteral("key: value"),
        QStringLiteral("#not a comment"),
        QStringLiteral("100% %41"),
        utf8Text("emoji 🔑 密码"),
        QStringLiteral("two\nlines\r\n"),
        QStringLiteral(" padded\t"),
        QStringLiteral("- [a, {b}] &x *y !tag |"),
        QStringLiteral("true"),
        QStringLiteral("12345"),
        QString(QChar(0x7F)) + QChar(0x85) + QChar(0x2028) + QChar(0xFEFF),
    };
    for (const QString &protocol : {socks5, http}) {
        for (const QString &text : texts) {
            const QString user = QStringLiteral("u") + text;
            const ExitNodeParseResult parsed =
                parseExitNodePaste(buildQuickFillYaml(QStringLiteral("1.2.3.4"), text, 1080, protocol, false, user));
            ASSERT_TRUE(parsed.ok) << protocol.toStdString() << " " << text.toStdString() << ": "
                                   << parsed.error.toStdString();
            EXPECT_EQ(parsed.entry.value("password", std::string()), text.toStdString()) << text.toStdString();
            EXPECT_EQ(parsed.entry.value("username", std::string()), user.toStdString()) << text.toStdString();
        }
    }
}

} // namespace
