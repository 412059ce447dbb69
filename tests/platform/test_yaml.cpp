#include "platform/yaml.h"
#include "support/json_alike.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <cstdint>
#include <limits>
#include <string>

using namespace bw;

namespace {

Json parseOk(std::string_view text)
{
    auto r = yaml::parse(QByteArrayView(text.data(), qsizetype(text.size())));
    EXPECT_TRUE(r.hasValue()) << (r.hasValue() ? "" : r.error().message.toStdString());
    return r.hasValue() ? r.value() : Json();
}

// A text the reader refuses, where and with what problem.
struct RefusedText
{
    std::string text;
    int line;
    int column;
    const char *problem;
};

// The refusal's message, for checks of its wording beyond the problem.
std::string expectRefused(const RefusedText &c)
{
    SCOPED_TRACE(c.text.substr(0, 40));
    auto r = yaml::parse(QByteArrayView(c.text.data(), qsizetype(c.text.size())));
    EXPECT_FALSE(r.hasValue());
    if (r.hasValue())
        return {};
    EXPECT_EQ(r.error().line, c.line);
    EXPECT_EQ(r.error().column, c.column);
    const std::string message = r.error().message.toStdString();
    EXPECT_NE(message.find(c.problem), std::string::npos) << message;
    return message;
}

// Equality that also tells 1 from 1.0 and a string from a number, all the way down.
bool sameTyped(const Json &a, const Json &b)
{
    return test::jsonAlike(a, b, test::Integers::eitherKind);
}

void expectRoundTrip(const Json &value)
{
    const std::string text = yaml::write(value);
    const Json back = parseOk(text);
    EXPECT_TRUE(sameTyped(value, back)) << "emitted:\n" << text << "\nread back:\n" << back.dump(2);
}

const char *const kSubscription = R"(# Brindlewave subscription
mixed-port: 7890
allow-lan: false
mode: rule
ipv6: ~
external-controller: '127.0.0.1:9090'
secret: ""
dns:
  enable: true
  listen: 0.0.0.0:53
  nameserver: [223.5.5.5, "tls://dns.example:853"]
  fallback:
    - https://1.1.1.1/dns-query   # comment after a value
    - 8.8.8.8
  fake-ip-filter: []
x-defaults: &defaults
  type: ss
  cipher: aes-128-gcm
  udp: true
  port: 443
proxies:
  - name: "🇭🇰 香港 01"
    <<: *defaults
    server: hk1.example.com
    port: "7890"
    password: 'p@ss: word'
  - {name: 🇯🇵 日本 02, <<: *defaults, server: jp.example.com, port: 8443, udp: null}
  - name: 美国 03 ⚡
    <<: [*defaults, {plugin: obfs, udp: false}]
    server: us.example.com
    weight: 1.5
    tfo: True
proxy-groups:
  - name: 节点选择
    type: select
    proxies: [🇭🇰 香港 01, 🇯🇵 日本 02, 美国 03 ⚡, DIRECT]
  - name: auto
    type: url-test
    interval: 300
    tolerance:
rules:
  - DOMAIN-SUFFIX,google.com,节点选择
  - MATCH,DIRECT # last
)";

// Merged keys sit where "<<" stood, explicit keys win wherever they stand, and
// within a merge list the earlier map wins.
const char *const kSubscriptionJson = R"({
  "mixed-port": 7890, "allow-lan": false, "mode": "rule", "ipv6": null,
  "external-controller": "127.0.0.1:9090", "secret": "",
  "dns": {"enable": true, "listen": "0.0.0.0:53",
          "nameserver": ["223.5.5.5", "tls://dns.example:853"],
          "fallback": ["https://1.1.1.1/dns-query", "8.8.8.8"], "fake-ip-filter": []},
  "x-defaults": {"type": "ss", "cipher": "aes-128-gcm", "udp": true, "port": 443},
  "proxies": [
    {"name": "🇭🇰 香港 01", "type": "ss", "cipher": "aes-128-gcm", "udp": true,
     "server": "hk1.example.com", "port": "7890", "password": "p@ss: word"},
    {"name": "🇯🇵 日本 02", "type": "ss", "cipher": "aes-128-gcm",
     "server": "jp.example.com", "port": 8443, "udp": null},
    {"name": "美国 03 ⚡", "type": "ss", "cipher": "aes-128-gcm", "udp": true, "port": 443, "plugin": "obfs",
     "server": "us.example.com", "weight": 1.5, "tfo": true}
  ],
  "proxy-groups": [
    {"name": "节点选择", "type": "select", "proxies": ["🇭🇰 香港 01", "🇯🇵 日本 02", "美国 03 ⚡", "DIRECT"]},
    {"name": "auto", "type": "url-test", "interval": 300, "tolerance": null}
  ],
  "rules": ["DOMAIN-SUFFIX,google.com,节点选择", "MATCH,DIRECT"]
})";

} // namespace

TEST(Yaml, SubscriptionReadsAsExpectedAndRoundTrips)
{
    const Json doc = parseOk(kSubscription);
    const Json expected = Json::parse(kSubscriptionJson);
    EXPECT_TRUE(sameTyped(doc, expected)) << doc.dump(2);
    EXPECT_TRUE(doc["proxies"][0]["port"].is_string());
    EXPECT_TRUE(doc["proxies"][1]["port"].is_number_integer());
    EXPECT_TRUE(doc["proxies"][2]["weight"].is_number_float());

    const std::string text = yaml::write(doc);
    EXPECT_NE(text.find("- name: 🇭🇰 香港 01\n"), std::string::npos) << text;
    EXPECT_NE(text.find("port: \"7890\""), std::string::npos) << text;
    expectRoundTrip(doc);
}

TEST(Yaml, ScalarsResolveByTheCoreSchema)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char *text;
        Json expected;
    } cases[] = {
        {"true", true}, {"True", true}, {"FALSE", false}, {"yes", "yes"}, {"tRue", "tRue"},
        {"null", nullptr}, {"Null", nullptr}, {"NULL", nullptr}, {"~", nullptr}, {"", nullptr},
        {"0", 0}, {"-17", -17}, {"+42", 42}, {"0777", 777}, {"0x1F", 31}, {"0o17", 15},
        {"0X1F", "0X1F"}, {"0x1G", "0x1G"}, {"-0x1", "-0x1"}, {"1_000", "1_000"}, {"0b101", "0b101"},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"99999999999999999999", "99999999999999999999"},
        {"1.5", 1.5}, {"-2.5e3", -2500.0}, {"1e3", 1000.0}, {".5", 0.5}, {"1.", 1.0}, {"1e999", inf},
        {".inf", inf}, {"-.Inf", -inf}, {"+.INF", inf}, {".NaN", std::nan("")}, {"1e", "1e"}, {".", "."},
        {"2001-12-14", "2001-12-14"}, {"7890:7891", "7890:7891"},
        {"'123'", "123"}, {"\"true\"", "true"}, {"''", ""}, {"'~'", "~"}, {"|-\n  42", "42"}, {">\n  1.5", "1.5\n"},
        {"!!str 123", "123"}, {"!!str", ""}, {"!!int '42'", 42}, {"!!float 1", 1.0}, {"!!bool 'true'", true},
        {"!!null ''", nullptr}, {"! 12", "12"}, {"!local 12", 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const Json doc = parseOk(std::string("v: ") + c.text + "\n");
        const Json v = yaml::plainValue(doc["v"]);
        EXPECT_TRUE(sameTyped(v, c.expected)) << v.dump() << " (" << v.type_name() << ")";
    }
}

// A core that reads these fields as text must get the text the author wrote:
// 0123456 written back as 123456 is another password.
TEST(Yaml, PlainNumbersWriteBackTheirSourceText)
{
    const struct
    {
        const char *text;
        Json number; // what the code reads, or null where it is text
    } cases[] = {
        {"0123456", 123456}, {"0123", 123}, {"0x1F", 31}, {"1e10", 1e10}, {"+1", 1}, {".5", 0.5},
        {"1_000", nullptr}, {"-0", 0}, {"1.", 1.0}, {"0o17", 15}, {".Inf", std::numeric_limits<double>::infinity()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string source = std::string("password: ") + c.text + "\n";
        const Json doc = parseOk(source);
        EXPECT_EQ(yaml::write(doc), source);
        EXPECT_EQ(yaml::toYamlText(doc), source);
        EXPECT_EQ(yaml::sourceText(doc["password"]), std::optional<std::string>(c.text));
        EXPECT_EQ(yaml::textOf(doc["password"]), std::optional<std::string>(c.text));
        const std::optional<Json> number = yaml::numberOf(doc["password"]);
        if (c.number.is_null())
            EXPECT_FALSE(number.has_value());
        else
            EXPECT_TRUE(number && sameTyped(*number, c.number)) << (number ? number->dump() : "none");
        // Through JSON and back, as the core's reply of a profile carries it.
        EXPECT_EQ(yaml::toYamlText(Json::parse(doc.dump())), source);
        // A value the code sets is written as the code's own.
        Json changed = doc;
        changed["password"] = 7;
        EXPECT_EQ(yaml::write(changed), "password: 7\n");
    }
    // Written in the writer's own form, a number stays a plain number; quoted,
    // the text stays a string.
    // Where the document wants text, it is the text as written all the same.
    for (const char *text : {"123", "-17", "1.5", "1e+20", "0", ".nan", "-.inf", "18446744073709551615"}) {
        SCOPED_TRACE(text);
        const Json v = parseOk(std::string("v: ") + text + "\n")["v"];
        EXPECT_TRUE(v.is_number()) << v.dump();
        EXPECT_EQ(yaml::textOf(v), std::optional<std::string>(text));
    }
    EXPECT_EQ(yaml::textOf(parseOk("v: '0123'\n")["v"]), std::optional<std::string>("0123"));
    for (const char *other : {"true", "null", "[1]", "{a: 1}"})
        EXPECT_FALSE(yaml::textOf(parseOk(std::string("v: ") + other + "\n")["v"]).has_value()) << other;
    EXPECT_EQ(parseOk("v: '0123'\n")["v"], Json("0123"));
    EXPECT_EQ(yaml::toYamlText(parseOk("v: '0123'\n")), "v: \"0123\"\n");
    // Used as a key through an alias, the text is the key.
    EXPECT_EQ(parseOk("a: &k 0x10\n*k : b\n").begin().value(), parseOk("a: 0x10\n")["a"]);
    EXPECT_TRUE(parseOk("a: &k 0x10\n*k : b\n").contains("0x10"));
}

TEST(Yaml, DocumentShapes)
{
    const struct
    {
        const char *text;
        const char *json;
    } cases[] = {
        {"", "null"},
        {"# only a comment\n", "null"},
        {"plain text", R"("plain text")"},
        // Later duplicates win and keep the first key's place.
        {"a: 1\nb: 2\na: 3\n", R"({"a": 3, "b": 2})"},
        {"1: one\n0x10: hex\n~: nil\ntrue: yes\n[a, b]: seq\n",
         R"({"1": "one", "0x10": "hex", "~": "nil", "true": "yes", "[\"a\",\"b\"]": "seq"})"},
        {"k: &n 7\n*n : seven\n", R"({"k": 7, "7": "seven"})"},
        {"'<<': {a: 1}\n", R"({"<<": {"a": 1}})"},
        {"a: &x [1, {b: 2}]\nc: *x\n", R"({"a": [1, {"b": 2}], "c": [1, {"b": 2}]})"},
        // Only the first document is read.
        {"a: 1\n---\nb: [unclosed\n", R"({"a": 1})"},
        {"--- {a: 1}\n...\n--- 2\n", R"({"a": 1})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(sameTyped(parseOk(c.text), Json::parse(c.json))) << parseOk(c.text).dump();
    }
    auto empty = yaml::parse(QByteArrayView());
    ASSERT_TRUE(empty.hasValue());
    EXPECT_TRUE(empty.value().is_null());
}

// Maps and lists side by side at one depth, large enough for a key index, with
// duplicates and merges in the later ones: nothing of one may leak into the next.
TEST(Yaml, SiblingContainersKeepTheirOwnEntries)
{
    std::string text = "- {";
    Json first = Json::object();
    for (int i = 0; i < 20; ++i) {
        text += "k" + std::to_string(i) + ": " + std::to_string(i) + ", ";
        first["k" + std::to_string(i)] = i;
    }
    text += "k3: 33}\n- {";
    first["k3"] = 33;
    Json second = Json::object();
    for (int i = 10; i < 30; ++i) {
        text += "k" + std::to_string(i) + ": s, ";
        second["k" + std::to_string(i)] = "s";
    }
    text += "k12: again}\n- [a, b]\n- {<<: {m: 1, k0: merged}, k0: own}\n- {x: 1}\n";
    second["k12"] = "again";
    const Json expected = Json::array({first, second, Json::array({"a", "b"}),
                                       Json::parse(R"({"m": 1, "k0": "own"})"), Json::parse(R"({"x": 1})")});
    const Json doc = parseOk(text);
    EXPECT_TRUE(sameTyped(doc, expected)) << doc.dump();
}

TEST(Yaml, ErrorsNameLineAndColumn)
{
    const std::string deep(600, '[');
    const RefusedText cases[] = {
        {"key: value\n  bad: indent\n", 2, 6, "mapping values are not allowed"},
        {"a: 1\nb: [1, 2\nc: 3\n", 3, 2, "did not find expected ',' or ']'"},
        {"a:\n  - x\n  y: z\n", 3, 3, "did not find expected '-' indicator"},
        {"a: 1\nb: *missing\n", 2, 4, "unknown anchor 'missing'"},
        {"a: &self [1, *self]\n", 1, 14, "unknown anchor 'self'"},
        {"x:\n  <<: 5\n", 2, 7, "merge key '<<' needs a mapping"},
        {"x:\n  <<: [{a: 1}, 2]\n", 2, 7, "merge key '<<' needs a mapping"},
        {"port: !!int seven\n", 1, 7, "'seven' is not a 64-bit !!int"},
        {"name: ok\nbad: \xff\n", 2, 6, "invalid"},
        {deep, 1, 513, "nesting deeper than 512 levels"},
        // Each alias is shallow enough alone; together they nest 600 levels.
        {"a: &a " + std::string(300, '[') + std::string(300, ']') + "\nb: " + std::string(300, '[') + "*a"
             + std::string(300, ']') + "\n",
         2, 304, "nesting deeper than 512 levels"},
    };
    for (const auto &c : cases) {
        const std::string message = expectRefused(c);
        const std::string prefix =
            "YAML error at line " + std::to_string(c.line) + ", column " + std::to_string(c.column) + ": ";
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    }
}

// Resident memory the process gained at its peak since the call, in bytes.
class PeakGrowth
{
public:
    PeakGrowth()
    {
        // Resets the kernel's high-water mark to what is resident now.
        std::ofstream("/proc/self/clear_refs") << "5";
        m_start = field("VmRSS:");
    }
    long long bytes() const { return (field("VmHWM:") - m_start) * 1024; }

private:
    static long long field(const char *name)
    {
        std::ifstream status("/proc/self/status");
        std::string key;
        long long kb = 0;
        while (status >> key) {
            if (key == name) {
                status >> kb;
                return kb;
            }
            status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
        return 0;
    }
    long long m_start = 0;
};

TEST(Yaml, AliasBombsAreRefusedAtTheCostOfTheirText)
{
    // Nine levels, each nine aliases of the one before: 9^9 strings asked for
    // by a few hundred bytes.
    std::string laughs = "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
    for (char level = 'b'; level <= 'i'; ++level) {
        const std::string prev = std::string("*") + char(level - 1);
        laughs += std::string(1, level) + ": &" + level + " [";
        for (int k = 0; k < 9; ++k)
            laughs += (k ? "," : "") + prev;
        laughs += "]\n";
    }
    // One long string aliased over and over: few nodes, much text.
    std::string longText = "s: &s " + std::string(4000, 'x') + "\nl: [";
    for (int k = 0; k < 3000; ++k)
        longText += (k ? ",*s" : "*s");
    longText += "]\n";

    for (const std::string &text : {laughs, longText}) {
        SCOPED_TRACE(text.substr(0, 40));
        const PeakGrowth memory;
        const auto started = std::chrono::steady_clock::now();
        auto r = yaml::parse(QByteArrayView(text.data(), qsizetype(text.size())));
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(r.hasValue());
        EXPECT_NE(r.error().message.indexOf(QStringLiteral("alias bomb")), -1) << r.error().message.toStdString();
        // Expanding either would take minutes; the bound is loose enough for
        // a loaded machine and a sanitized build.
        EXPECT_LT(took, std::chrono::milliseconds(2000));
        EXPECT_LT(memory.bytes(), 10ll << 20);
    }

    // The same aliases three levels deep expand as written.
    const std::string small = laughs.substr(0, laughs.find("d:"));
    auto ok = yaml::parse(QByteArrayView(small.data(), qsizetype(small.size())));
    ASSERT_TRUE(ok.hasValue()) << ok.error().message.toStdString();
    EXPECT_EQ(ok.value()["c"][8][8][8], Json("lol"));
}

// The bound is the whole text's, so where the anchor stands does not matter:
// one list of a thousand names anchored at the top and reused by twenty
// groups had been refused, as the text read before it was only the list.
TEST(Yaml, AliasesReadWhereverTheirAnchorStands)
{
    std::string names;
    for (int i = 0; i < 1000; ++i)
        names += (i ? ", " : "") + std::string("香港 节点 ") + std::to_string(i);
    std::string proxies = "proxies:\n";
    for (int i = 0; i < 1000; ++i)
        proxies += "  - {name: 香港 节点 " + std::to_string(i) + ", type: ss, server: 192.0.2.1, port: 443, "
                   "cipher: aes-128-gcm, password: pw}\n";
    std::string groups = "proxy-groups:\n";
    for (int g = 0; g < 20; ++g)
        groups += "  - {name: g" + std::to_string(g) + ", type: select, proxies: *all}\n";
    const std::string list = "members: &all [" + names + "]\n";
    for (const std::string &text : {list + groups + proxies, list + proxies + groups, proxies + list + groups}) {
        auto r = yaml::parse(QByteArrayView(text.data(), qsizetype(text.size())));
        ASSERT_TRUE(r.hasValue()) << r.error().message.toStdString();
        EXPECT_EQ(r.value()["proxy-groups"][19]["proxies"][999], Json("香港 节点 999"));
    }
}

TEST(Yaml, AliasesOfALargeSubscriptionExpand)
{
    // Every proxy merges a shared base and every group lists the same members:
    // far more nodes copied than the allowance, in proportion to the text.
    std::string text = "base: &base {type: ss, cipher: aes-128-gcm, password: pw, udp: true}\nproxies:\n";
    for (int i = 0; i < 10000; ++i)
        text += "  - {<<: *base, name: p" + std::to_string(i) + ", server: 192.0.2.1, port: " +
                std::to_string(1000 + i) + "}\n";
    text += "members: &members [";
    for (int i = 0; i < 200; ++i)
        text += (i ? ", p" : "p") + std::to_string(i);
    text += "]\nproxy-groups:\n";
    for (int g = 0; g < 40; ++g)
        text += "  - {name: g" + std::to_string(g) + ", type: select, proxies: *members}\n";
    auto r = yaml::parse(QByteArrayView(text.data(), qsizetype(text.size())));
    ASSERT_TRUE(r.hasValue()) << r.error().message.toStdString();
    EXPECT_EQ(r.value()["proxies"][9999]["cipher"], Json("aes-128-gcm"));
    EXPECT_EQ(r.value()["proxy-groups"][39]["proxies"][199], Json("p199"));
}

TEST(Yaml, EmitWritesReadableBlockStyle)
{
    const Json doc = Json::parse(R"({"port": 7890, "ratio": 1.0, "name": "🇭🇰 香港 01",
        "proxies": [{"name": "a", "port": "7890"}, [], {}, [1, [2]]], "empty": {}, "none": null})");
    EXPECT_EQ(yaml::write(doc), "port: 7890\n"
                               "ratio: 1.0\n"
                               "name: 🇭🇰 香港 01\n"
                               "proxies:\n"
                               "  - name: a\n"
                               "    port: \"7890\"\n"
                               "  - []\n"
                               "  - {}\n"
                               "  - - 1\n"
                               "    - - 2\n"
                               "empty: {}\n"
                               "none: null\n");
    EXPECT_EQ(yaml::write(Json::array()), "[]\n");
    EXPECT_EQ(yaml::write(Json("yes")), "\"yes\"\n");
}

TEST(Yaml, EveryValueReadsBackAsWritten)
{
    const std::string tricky[] = {
        "", " ", "true", "False", "null", "~", "123", "-1", "0x1F", "0o7", "1e3", ".inf", ".nan", "1.0", "yes", "off",
        " lead", "trail ", "a: b", "a #b", "a#b", "ends:", "key:value", "- item", "-", "-x", "? q", "?", ":", "::x",
        "*ref", "&anc", "!tag", "|", ">", "'", "\"", "it's", "say \"hi\"", "%dir", "@at", "`tick", "{a}", "[1]",
        ",", "#c", "<<", "---", "...", "a\nb", "tab\there", "trailing\n", "\r\n", "bell\a",
        std::string("nul\0in", 6), "\x7f", "\u0085", "\u2028", "\ufeff", "\U0001F600 emoji", "香港", "back\\slash",
        "http://x.example/a?b=c&d=e", std::string(1500, 'k'),
    };
    Json map = Json::object();
    Json list = Json::array();
    for (const std::string &s : tricky) {
        map[s] = s;
        list.push_back(s);
    }
    expectRoundTrip(map);
    expectRoundTrip(list);

    const Json numbers = {0, -1, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(),
                          1.0, -0.0, 0.1, 1e300, 5e-324, 123456789.125, std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), std::nan(""), true, false, nullptr};
    expectRoundTrip(numbers);
    expectRoundTrip(Json::object({{"a", {{"b", {{"c", Json::array({Json::object(), Json::array()})}}}}}}));
    for (const Json &scalar : numbers)
        expectRoundTrip(scalar);
}

// The core reads its document as YAML 1.1 does: a text written plain in one
// of 1.1's other forms would reach it as a number, a date or an error, and a
// key so written would no longer be the name the rules give.
TEST(Yaml, TextsAYaml11ReaderTakesForAnotherTypeAreQuoted)
{
    const struct
    {
        const char *text;
        bool quoted;
    } cases[] = {
        // Numbers with "_", also where a reader drops every "_" first.
        {"1_000", true}, {"12_3", true}, {"-1_0", true}, {"1_", true}, {"0_7", true}, {"1_000.5", true},
        {"-_1", true}, {"1_0e5", true}, {"a_1", false}, {"1_a", false},
        // Past 64 bits, still a number there.
        {"99999999999999999999", true}, {"-99999999999999999999_1", true},
        // Prefixed integers, the letter in either case.
        {"0b101", true}, {"-0b1_0", true}, {"0b_", true}, {"0x_1F", true}, {"0X1F", true}, {"0O17", true},
        {"0b102", false}, {"0x1G", false},
        // Base 60.
        {"1:20", true}, {"-1:20:30", true}, {"190:20:30.15", true}, {"0:20.5", true},
        {"0:20", false}, {"1:60", false}, {"7890:7891", false}, {"2001:db8::1", false},
        // 1.1's floats, without the digits the core schema wants.
        {"1.", true}, {".", true}, {"-._", true}, {"1.0e+3", true},
        {"127.0.0.1", false}, {"1.2.3", false}, {"10.0.0.0/8", false},
        // Timestamps.
        {"2001-12-14", true}, {"2001-12-14t21:59:43.10-05:00", true}, {"2001-12-14 21:59:43.10 -5", true},
        {"2001-12-14 21:59:43.10Z", true}, {"2002-1-1 1:00:00", true},
        {"2002-1-1", false}, {"2001-12-14x", false}, {"2001-12-14 21:59", false}, {"20011-12-14", false},
        // The merge and value keys.
        {"<<", true}, {"=", true}, {"<<<", false}, {"==", false},
        // What was quoted before and still is.
        {"yes", true}, {"0x1F", true}, {"1e3", true}, {"~", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        const std::string written = c.quoted ? "\"" + text + "\"" : text;
        EXPECT_EQ(yaml::write(Json{{"v", text}}), "v: " + written + "\n");
        EXPECT_EQ(yaml::write(Json{{text, 1}}), written + ": 1\n");
        EXPECT_EQ(yaml::toYamlText(Json{{text, text}}), written + ": \"" + text + "\"\n");
        expectRoundTrip(Json{{text, text}});
    }

    // The document the core runs: the rule names the provider and the hosts
    // key the rule's domain, as the texts they were.
    const Json document = parseOk(R"(
rule-providers:
  "1_000": {type: http, behavior: domain, url: "http://127.0.0.1/list"}
hosts:
  "12_3": 127.0.0.1
rules:
  - RULE-SET,1_000,DIRECT
  - DOMAIN,12_3,DIRECT
)");
    EXPECT_EQ(yaml::toYamlText(document), "rule-providers:\n"
                                          "  \"1_000\":\n"
                                          "    type: \"http\"\n"
                                          "    behavior: \"domain\"\n"
                                          "    url: \"http://127.0.0.1/list\"\n"
                                          "hosts:\n"
                                          "  \"12_3\": \"127.0.0.1\"\n"
                                          "rules:\n"
                                          "  - \"RULE-SET,1_000,DIRECT\"\n"
                                          "  - \"DOMAIN,12_3,DIRECT\"\n");
}

// A document's text that begins with the reader's own mark for a number kept
// as its text, or even takes the kept form, is still that text: it is never
// written as the number. So is a text the code sets or JSON gives.
TEST(Yaml, ATextBeginningWithTheKeptMarkStaysText)
{
    const std::string mark = "\xEF\xB7\x90";
    const Json doc = parseOk("a: \"\\uFDD00123\"\n"
                             "b: '\xEF\xB7\x90" "1_000'\n"
                             "c: \"\\uFDD0\\uFDD00x1F\"\n"
                             "d: \xEF\xB7\x90" "0123\n"
                             "e: \"\\uFDD0abc\"\n"
                             "f: !!str \xEF\xB7\x90" "1e3\n"
                             "g: \"\\uFDD00123\\uFDD0\"\n"
                             "h: \"\\uFDD0\\uFDD01_000\\uFDD0\"\n"
                             "kept: 0123\n"
                             "\"\\uFDD00123\": key\n");
    const std::pair<const char *, std::string> texts[] = {
        {"a", mark + "0123"}, {"b", mark + "1_000"}, {"c", mark + mark + "0x1F"},
        {"d", mark + "0123"}, {"e", mark + "abc"},   {"f", mark + "1e3"},
        {"g", mark + "0123" + mark}, {"h", mark + mark + "1_000" + mark},
    };
    for (const auto &[key, text] : texts) {
        SCOPED_TRACE(key);
        EXPECT_EQ(yaml::textOf(doc[key]), std::optional<std::string>(text));
        EXPECT_EQ(yaml::plainValue(doc[key]), Json(text));
        EXPECT_FALSE(yaml::isKeptText(doc[key]));
        EXPECT_FALSE(yaml::numberOf(doc[key]).has_value());
    }
    EXPECT_EQ(yaml::sourceText(doc["kept"]), std::optional<std::string>("0123"));
    EXPECT_TRUE(doc.contains(mark + "0123"));

    // The texts keep their marks, the kept number is its source.
    const std::string plain = "a: " + mark + "0123\nb: " + mark + "1_000\nc: " + mark + mark + "0x1F\nd: " + mark +
                              "0123\ne: " + mark + "abc\nf: " + mark + "1e3\ng: " + mark + "0123" + mark + "\nh: " +
                              mark + mark + "1_000" + mark + "\nkept: 0123\n" + mark + "0123: key\n";
    const std::string quoted = "a: \"" + mark + "0123\"\nb: \"" + mark + "1_000\"\nc: \"" + mark + mark +
                               "0x1F\"\nd: \"" + mark + "0123\"\ne: \"" + mark + "abc\"\nf: \"" + mark +
                               "1e3\"\ng: \"" + mark + "0123" + mark + "\"\nh: \"" + mark + mark + "1_000" + mark +
                               "\"\nkept: 0123\n" + mark + "0123: \"key\"\n";
    EXPECT_EQ(yaml::write(doc), plain);
    EXPECT_EQ(yaml::toYamlText(doc), quoted);
    for (const std::string &written : {plain, quoted}) {
        const Json back = parseOk(written);
        EXPECT_TRUE(sameTyped(back, doc)) << back.dump();
        // As the core's reply of a profile carries it.
        EXPECT_EQ(yaml::toYamlText(Json::parse(back.dump())), quoted);
    }

    // Set by code, or read from JSON the reader never saw (a core's reply of a
    // document it read itself), a text that begins with the mark goes out as
    // that text and reads back as it.
    for (const std::string &text : {mark + "1_000", mark + "0123", mark + mark + "0x1F", mark + mark + "abc"}) {
        SCOPED_TRACE(Json(text).dump());
        EXPECT_FALSE(yaml::isKeptText(Json(text)));
        EXPECT_EQ(yaml::textOf(Json(text)), std::optional<std::string>(text));
        const Json set{{"name", text}};
        for (const std::string &written : {yaml::write(set), yaml::toYamlText(set)}) {
            EXPECT_EQ(parseOk(written)["name"], Json(text)) << written;
            EXPECT_NE(written.find(text), std::string::npos) << written;
        }
    }
}

TEST(Yaml, InvalidUtf8IsReplacedNotDropped)
{
    const Json back = parseOk(yaml::write(Json("a\xff" "b")));
    EXPECT_EQ(back, Json("a\xEF\xBF\xBD" "b"));
}

// The text reaches libyaml's scanner whole when its reader would take every
// character, and through that reader otherwise: both must give what the
// reader alone gives, at the end of the text, across its 16 KiB steps, and in
// the errors it reports.
TEST(Yaml, TextsReadAsLibyamlsReaderReadsThem)
{
    const struct
    {
        std::string text;
        const char *json;
    } cases[] = {
        {"\xEF\xBB\xBF" "a: b\n", R"({"a": "b"})"},
        {"a: 1\r\nb: [x, y]\r\n", R"({"a": 1, "b": ["x", "y"]})"},
        {"a: x\xC2\x85" "b: y", R"({"a": "x", "b": "y"})"},
        {"k: \xE9\xA6\x99\xE6\xB8\xAF", R"({"k": "香港"})"},
        {"k: \xF0\x9F\x87\xAD\xF0\x9F\x87\xB0", R"({"k": "🇭🇰"})"},
        {"k: \"\xEF\xBB\xBF\"\n", R"({"k": "\ufeff"})"},
        {std::string("\xFF\xFE" "a\0:\0 \0b\0", 10), R"({"a": "b"})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(sameTyped(parseOk(c.text), Json::parse(c.json))) << parseOk(c.text).dump();
    }
    // A multibyte character at every place near the end of a short text.
    for (std::size_t pad = 0; pad < 40; ++pad) {
        const std::string value = std::string(pad, 'a') + "\xC3\xA9";
        SCOPED_TRACE(pad);
        EXPECT_EQ(parseOk("k: " + value), Json({{"k", value}}));
    }
    // Far past the reader's steps, with characters of every width.
    std::string text;
    Json expected = Json::array();
    for (int i = 0; i < 4000; ++i) {
        const std::string item = "\xF0\x9F\x87\xAD\xF0\x9F\x87\xB0 \xE9\xA6\x99\xE6\xB8\xAF \xC3\xA9" + std::to_string(i);
        text += "- " + item + (i % 3 ? "\n" : "\r\n");
        expected.push_back(item);
    }
    EXPECT_EQ(parseOk(text), expected);

    const RefusedText errors[] = {
        {"a: b\x01\n", 1, 5, "control characters are not allowed"},
        {std::string("a: b\0c\n", 7), 1, 5, "control characters are not allowed"},
        {"a: \xED\xA0\x80\n", 1, 4, "invalid Unicode character"},
        {"a: \xC0\xAF\n", 1, 4, "invalid length of a UTF-8 sequence"},
        {"a: \xE9\xA6", 1, 4, "incomplete UTF-8 octet sequence"},
        // The reader's error comes first, even after a broken line.
        {"a: [1\nb: \x7F\n", 2, 4, "control characters are not allowed"},
        {text + "z: \xFF\n", 4001, 4, "invalid leading UTF-8 octet"},
    };
    for (const auto &c : errors)
        expectRefused(c);
}
