// The direct reader of the getProxies line must give the groups the usual
// decode gives (the tree, the envelope, takeProxiesData, buildGroups), or
// leave the line to it.

#include "core/core_ipc_client.h"
#include "core/decode_json_adaptive.h"
#include "core/proxies_reply_reader.h"
#include "core_document.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// The line as the stand-in core writes it.
std::string lineOf(const Json &data, const char *method = "getProxies", const char *id = "getProxies#1")
{
    // The members are written in the order method, data, id. One of the hostile entries below puts
    // data first, so the reader may not rely on this order.
    return Json{{"method", method}, {"data", data}, {"id", id}}.dump();
}

// Turns a failure into text as well, so two paths that both fail compare equal only when they
// report the same error.
std::string groupsText(const Expected<QList<Group>, JsonError> &groups)
{
    return groups ? toJson(*groups).dump() : "error " + groups.error().text().toStdString();
}

enum class Expect { taken, left };

// Compares the direct reader with the usual path; expect says whether the
// reader must take the line or leave it.
void expectSameAsUsualPath(const std::string &line, Expect expect)
{
    // Some lines run to many thousands of characters, so the trace shows the first 400 at most.
    SCOPED_TRACE(line.size() > 400 ? line.substr(0, 400) + "..." : line);
    const std::optional<ProxiesReplyLine> direct = readProxiesReplyLine(line);
    // A failed ASSERT leaves only this function, so a loop over cases goes on with the next line.
    // A left line ends just below, since there is no direct result to compare.
    ASSERT_EQ(direct.has_value(), expect == Expect::taken);
    if (!direct)
        return;
    Expected<Json, QString> decoded = decodeJson(line);
    ASSERT_TRUE(decoded) << decoded.error().toStdString();
    Expected<ActionResult, QString> usual = actionResultOf(std::move(*decoded));
    ASSERT_TRUE(usual) << usual.error().toStdString();
    // The envelope is compared before takeProxiesData, which is handed usual->data by move.
    EXPECT_EQ(direct->envelope.method, usual->method);
    EXPECT_EQ(direct->envelope.id, usual->id);
    EXPECT_EQ(direct->envelope.code, usual->code);
    Expected<ProxiesData, QString> taken = takeProxiesData(std::move(usual->data));
    ASSERT_TRUE(taken) << taken.error().toStdString();
    EXPECT_EQ(direct->proxies.all, taken->all);
    // Compares the order of the keys as well as the names, so a repeated name must keep the same
    // place on both paths.
    EXPECT_EQ(direct->proxies.proxies.keys(), taken->proxies.keys());
    // Every entry is the record the usual tree reads as.
    EXPECT_TRUE(direct->proxies.proxies.holdsRecords());
    for (const QString &key : direct->proxies.proxies.keys()) {
        SCOPED_TRACE(key.toStdString());
        const std::optional<ProxyRecord> usualRecord = taken->proxies.record(key);
        // Without this check, two missing records would compare as equal.
        ASSERT_TRUE(usualRecord);
        EXPECT_EQ(direct->proxies.proxies.record(key), usualRecord);
    }

    // The two states differ in proxiesData alone, so any difference between the groups comes from
    // the readers. taken is moved into the second one only after the comparisons above are done
    // with it.
    ComputeGroupsState viaDirect;
    viaDirect.proxiesData = direct->proxies;
    ComputeGroupsState viaUsual;
    viaUsual.proxiesData = std::move(*taken);
    EXPECT_EQ(groupsText(buildGroups(viaDirect)), groupsText(buildGroups(viaUsual)));
}

// Gives arrays within arrays: nested(3) is [[[]]]. Below, a depth of 100 is taken and one of 600
// is left, so the reader's limit lies somewhere between them.
std::string nested(int depth)
{
    return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
}

TEST(ProxiesReplyReader, StandInRepliesReadAsTheUsualPath)
{
    // Covers names with quotes and with characters beyond the basic plane, a group that lists
    // another group, one with no members, a hidden one, and a member called missing that no proxy
    // defines.
    const char *yaml = R"(
proxies:
  - {name: "香港 01", type: ss, server: a.test, port: 1, cipher: aes-128-gcm, password: p}
  - {name: "日本 02 🇯🇵", type: vmess, server: b.test, port: 2, uuid: u}
  - {name: "US \"quoted\"", type: trojan, server: c.test, port: 3, password: p}
proxy-groups:
  - {name: 节点选择, type: select, proxies: [自动选择, "香港 01", DIRECT], icon: "https://icon.test/a.png"}
  - {name: 自动选择, type: url-test, proxies: ["香港 01", "日本 02 🇯🇵"], url: "http://probe.test/", hidden: true}
  - {name: 故障转移, type: fallback, proxies: ["US \"quoted\"", missing]}
  - {name: 均衡, type: load-balance, proxies: []}
  - {name: 链, type: relay, proxies: ["香港 01", 节点选择]}
)";
    auto document = standin::CoreDocument::parseYaml(QByteArray(yaml));
    ASSERT_TRUE(document) << document.error().toStdString();
    standin::CoreDocument core;
    core.apply(std::move(*document));
    // DIRECT is the last member of the group, so the selection differs from what taking the first
    // member would give.
    core.select({{QStringLiteral("节点选择"), QStringLiteral("DIRECT")}});
    expectSameAsUsualPath(lineOf(core.proxiesData()), Expect::taken);

    // A core that was never given a document still has a reply, and the reader must take it.
    standin::CoreDocument empty;
    expectSameAsUsualPath(lineOf(empty.proxiesData()), Expect::taken);

    // A subscription of some size, its one group holding every proxy.
    std::string big = "proxies:\n";
    std::string members;
    for (int i = 0; i < 3000; ++i) {
        big += "  - {name: p" + std::to_string(i) + ", type: ss, server: s.test, port: 1, cipher: c, password: p}\n";
        // The first name goes without a comma, which gives "p0, p1, p2" and so on for the flow
        // list in the group.
        members += (i ? ", p" : "p") + std::to_string(i);
    }
    big += "proxy-groups:\n  - {name: all, type: select, proxies: [" + members + "]}\n";
    auto bigDocument = standin::CoreDocument::parseYaml(QByteArray::fromStdString(big));
    ASSERT_TRUE(bigDocument);
    standin::CoreDocument bigCore;
    bigCore.apply(std::move(*bigDocument));
    expectSameAsUsualPath(lineOf(bigCore.proxiesData()), Expect::taken);
}

// The stand-in core writes its getProxies reply as text, without the tree;
// the bytes are the tree's dump, whatever the document holds: texts to
// escape, members and test URLs that are no texts, a name given twice,
// scalars the YAML reader keeps the source of, no document at all.
TEST(ProxiesReplyReader, StandInReplyTextIsTheTreesDump)
{
    // These are raw strings, so escapes such as \x01 reach the YAML parser as written and are
    // decoded there, not by the C++ compiler. The names then hold real control characters that the
    // reply has to escape again.
    const char *documents[] = {
        R"(
proxies:
  - {name: "a \"q\" \\ b", type: ss, server: a.test, port: 1}
  - {name: "tab\there\x01\x1f\x7f", type: vmess, server: b.test, port: 2}
  - {name: "日本 02 🇯🇵", type: trojan, server: c.test, port: 3}
  - {name: 007, type: ss, server: d.test, port: 4}
  - {name: "日本 02 🇯🇵", type: ssr, server: e.test, port: 5}
  - {type: ss, server: f.test, port: 6}
proxy-groups:
  - {name: 节点选择, type: select, proxies: [007, "a \"q\" \\ b", 12, 2.5, true, null, DIRECT], icon: "i\nj"}
  - {name: 自动选择, type: url-test, proxies: ["日本 02 🇯🇵"], url: "http://probe.test/\"x", hidden: true}
  - {name: 故障转移, type: fallback, url: 80, hidden: "yes"}
  - {name: 均衡, type: load-balance, proxies: {a: 1}}
  - {name: 日本 02 🇯🇵, type: relay, proxies: []}
)",
        "proxies: []\n",
        "mode: rule\n",
    };
    for (const char *yaml : documents) {
        auto document = standin::CoreDocument::parseYaml(QByteArray(yaml));
        ASSERT_TRUE(document) << yaml << document.error().toStdString();
        standin::CoreDocument core;
        core.apply(std::move(*document));
        // The last two documents have no such group, so the selection must also be harmless when
        // its group is absent.
        core.select({{QStringLiteral("节点选择"), QStringLiteral("DIRECT")}});
        // Compares bytes, not parsed values: the order of the members and the form of each escape
        // count too.
        EXPECT_EQ(core.proxiesDataText(), core.proxiesData().dump()) << yaml;
    }
    // A core without any document is a separate case from one whose document has no proxies, like
    // "mode: rule" above.
    standin::CoreDocument empty;
    EXPECT_EQ(empty.proxiesDataText(), empty.proxiesData().dump());
}

// Repeated keys, odd numbers, odd shapes and values of the wrong kind: the
// reader takes what a record holds as the tree reads it, and leaves the rest
// to the usual path, so the records, the groups and the errors are its.
TEST(ProxiesReplyReader, HostileEntriesReadAsTheUsualPath)
{
    // A plain pointer, so it is wrapped in std::string where a literal is added to it; two
    // character pointers cannot be joined with +.
    const char *selector = R"("G":{"name":"G","type":"Selector","all":["a","b"],"now":"a"})";
    // Carries a history and an extra key no record needs, so even the ordinary case makes the
    // reader pass over something.
    const std::string proxyA = R"("a":{"name":"a","type":"Shadowsocks","history":[{"delay":5}],"extra":{}})";
    const std::string proxyB = R"("b":{"name":"b","type":"Trojan"})";
    // Puts the entries and the list of names into a complete line. The default list names G, a and
    // b even when a case defines fewer entries; several such lines are still taken, so a listed
    // name without an entry is no reason to leave a line.
    const auto reply = [&](const std::string &entries, const std::string &names = R"(["G","a","b"])") {
        return R"({"method":"getProxies","data":{"proxies":{)" + entries + R"(},"all":)" + names +
               R"(},"id":"getProxies#7"})";
    };
    const std::string usual = std::string(selector) + "," + proxyA + "," + proxyB;
    // A line is taken only if every value fits its record. A delay of 12.9 is read as 12, while
    // 1e300, which fits no integer, makes the reader leave the whole line. With "a" given twice,
    // the keys stay G, a, b and the record of a becomes the Vmess one named a2. The lines with
    // '\0' are built as std::string, because a plain C string would end at that character; a null
    // byte after a complete reply must not pass for its end.
    const std::vector<std::pair<std::string, Expect>> cases = {
        {reply(usual), Expect::taken},
        // The same name twice: its first place, its last value.
        {reply(usual + R"(,"a":{"name":"a2","type":"Vmess"})"), Expect::taken},
        {reply(R"("G":{"name":"G","type":"Direct","type":"Selector","all":["a"],"all":["b"]},)" + proxyA + "," + proxyB),
         Expect::taken},
        // The delay history as the record reader takes it: numbers without
        // their fraction, null for none, other keys passed over.
        {reply(std::string(selector) + R"(,"a":{"name":"a","type":"Vmess","history":[{"time":"t1","delay":12.9,)"
               R"("extra":[1]},{"delay":null,"time":null},{"delay":-3}]},"b":{"name":"b","type":"Trojan",)"
               R"("history":null})"),
         Expect::taken},
        // The last value of a field, null included.
        {reply(R"("G":{"name":"G","type":"Selector","all":["a"],"now":"a","now":null,"hidden":true,"hidden":null},)" +
               proxyA),
         Expect::taken},
        {reply(R"("G":{"name":"G","type":"URLTest","all":["a"],"now":null,"testUrl":"http://t.test/","icon":"",)"
               R"("hidden":true},)" +
               proxyA),
         Expect::taken},
        {reply(R"("\u9999\u6e2f 🇭🇰":{"name":"\u9999\u6e2f","type":"Selector","all":["a"]},)" + proxyA,
               R"(["\u9999\u6e2f 🇭🇰","a"])"),
         Expect::taken},
        {reply(R"("G":{"name":"G","type":"Selector","all":["a"],"extra":)" + nested(100) + "}," + proxyA),
         Expect::taken},
        {reply(usual, "[]"), Expect::taken},
        {R"({"data":{"all":["a"],"proxies":{"a":{"name":"a","type":"Direct"}}},"id":"x","method":"getProxies",)"
         R"("code":0,"extra":"e"})",
         Expect::taken},
        // Left to the usual decode: what only it may judge, values of another
        // kind than a record holds among them.
        {reply(R"("G":{"name":"G","type":"Selector","all":["a"],"hidden":"yes"},)" + proxyA), Expect::left},
        {reply(R"("G":{"name":"G","type":"Selector","all":["a"],"now":5},)" + proxyA), Expect::left},
        {reply(R"("G":{"name":"G","type":"Selector","all":"a"},)" + proxyA), Expect::left},
        {reply(R"("G":{"name":"G","type":"Selector","all":[1,null,true]},)" + proxyA), Expect::left},
        {reply(R"("G":{"name":"G","type":"Selector","all":["a","b"]},"a":5,"b":"text")"), Expect::left},
        {reply(R"("G":{"name":7,"type":"Selector","all":["a"]},"a":{"type":"Direct"})"), Expect::left},
        {reply(R"("G":{"type":"Selector","all":["a"]},)" + proxyA), Expect::left},
        {reply(R"("G":{"name":"G","type":7,"all":["a"]},)" + proxyA), Expect::left},
        {reply(R"("G":{"name":"G","type":null,"all":["a"]},)" + proxyA), Expect::left},
        {reply(R"("G":{"name":"G","type":"Selector","testUrl":-0},)" + proxyA), Expect::left},
        {reply(R"("G":{"name":"G","type":"Selector","icon":1.5e300},)" + proxyA), Expect::left},
        {reply(R"("a":{"name":"a","type":"Vmess","history":[5]})", R"(["a"])"), Expect::left},
        {reply(R"("a":{"name":"a","type":"Vmess","history":{"delay":1}})", R"(["a"])"), Expect::left},
        {reply(R"("a":{"name":"a","type":"Vmess","history":[{"delay":"1"}]})", R"(["a"])"), Expect::left},
        {reply(R"("a":{"name":"a","type":"Vmess","history":[{"delay":1e300}]})", R"(["a"])"), Expect::left},
        {reply(R"("a":{"name":"a","type":"Vmess","history":[{"time":1}]})", R"(["a"])"), Expect::left},
        {reply(R"("a":{"name":"a","type":"Vmess","history":[{"time":["t"]}]})", R"(["a"])"), Expect::left},
        {reply(R"("G":{"name":"G","type":"Selector","all":[["a"]]},)" + proxyA), Expect::left},
        {reply(R"("G":{"name":"G","type":"Selector","now":{"a":1}},)" + proxyA), Expect::left},
        {reply(R"("G":[1],)" + proxyA), Expect::left},
        {reply(usual, R"(["G",1])"), Expect::left},
        {reply(R"("G":{"name":"G","type":"Selector","extra":)" + nested(600) + "}"), Expect::left},
        {reply(R"("G":{"name":"\udc00","type":"Selector"})"), Expect::left},
        {R"({"method":"getProxies","data":{"proxies":[],"all":[]},"id":"x"})", Expect::left},
        {R"({"method":"getProxies","data":{"proxies":{},"all":[],"all":[]},"id":"x"})", Expect::left},
        {R"({"method":"getProxies","data":{"proxies":{}},"id":"x"})", Expect::left},
        {R"({"method":"getProxies","data":{"proxies":{},"all":[]},"data":{},"id":"x"})", Expect::left},
        {R"({"method":"getProxies","data":null,"id":"x"})", Expect::left},
        {R"({"method":"getConnections","data":{"proxies":{},"all":[]},"id":"x"})", Expect::left},
        {R"({"data":{"proxies":{},"all":[]},"id":"x"})", Expect::left},
        {R"({"method":"getProxies","data":{"proxies":{},"all":[]},"id":["x"]})", Expect::left},
        {R"({"method":"getProxies","data":{"proxies":{},"all":[]},"id":"x"} 1)", Expect::left},
        {R"({"method":"getProxies","data":{"proxies":{"a":{)", Expect::left},
        {std::string(R"({"method":"getProxies","data":{"proxies":{},"all":["a)") + '\0' + R"("]},"id":"x"})",
         Expect::left},
        {std::string(R"({"method":"getProxies","data":{"proxies":{},"all":[]},"id":"x"})") + '\0' + "]", Expect::left},
        {R"([1])", Expect::left},
    };
    // Each line gets its own trace inside the call, so a failure shows the text of the case it
    // belongs to.
    for (const auto &[line, expect] : cases)
        expectSameAsUsualPath(line, expect);
}

// One group with 20000 members, and 20001 entries in all. Every record is compared one by one, so
// a reader that loses or reorders entries only when the list grows large would show up here.
TEST(ProxiesReplyReader, HugeListsReadAsTheUsualPath)
{
    std::string entries = R"("G":{"name":"G","type":"Selector","all":[)";
    // G stands first, so every name added in the loop can start with a comma. The member list
    // inside G has no such first item and needs the test for i.
    std::string names = R"(["G")";
    for (int i = 0; i < 20000; ++i) {
        entries += (i ? ",\"p" : "\"p") + std::to_string(i) + '"';
        names += ",\"p" + std::to_string(i) + '"';
    }
    // Closes the member list and then G itself. The proxy entries that follow are siblings of G,
    // so each starts with a comma.
    entries += "]}";
    for (int i = 0; i < 20000; ++i)
        entries += ",\"p" + std::to_string(i) + R"(":{"name":"p)" + std::to_string(i) + R"(","type":"Vless"})";
    names += ']';
    expectSameAsUsualPath(R"({"method":"getProxies","data":{"proxies":{)" + entries + R"(},"all":)" + names +
                              R"(},"id":"getProxies#9"})",
                          Expect::taken);
}

} // namespace
} // namespace bw
