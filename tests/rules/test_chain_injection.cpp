#include "rules/chain_injection.h"

#include "platform/preferences.h"
#include "platform/yaml.h"
#include "storage/storage_test_support.h"
#include "support/memory_preferences.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

TEST(ChainInjection, AFailedInjectionKeepsThePreviousConfigOnlyWhileTheChainIsOnAndOneIsStored)
{
    struct Row
    {
        bool enabled;
        bool fallback;
        bool message;
    };
    const QList<Row> rows = {{false, true, false}, {true, true, true}, {true, false, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.enabled << row.fallback);
        int asked = 0;
        const std::optional<QString> message = chainInjectionFailureMessage(row.enabled, [&] {
            ++asked;
            return row.fallback;
        });
        EXPECT_EQ(message.has_value(), row.message);
        if (message)
            EXPECT_TRUE(message->contains(QStringLiteral("已保留上一份配置")));
        // With the chain off the stored configuration is not even looked at.
        EXPECT_EQ(asked, row.enabled ? 1 : 0);
    }
}

TEST(ChainInjection, TheSnifferFlagsAreStored)
{
    test::MemoryPreferences prefs;
    const ScopedOverride use(installedPreferences(), static_cast<Preferences *>(&prefs));
    saveSnifferRemoteEnabled(true);
    saveSnifferOverrideDestination(false);
    EXPECT_EQ(prefs.getBool(QString::fromLatin1(kSnifferRemoteEnabledKey)), true);
    EXPECT_EQ(prefs.getBool(QString::fromLatin1(kSnifferOverrideDestinationKey)), false);
}

const QString kMainName = QStringLiteral("Proxy");

ChainExitNode exitNode()
{
    ChainExitNode node;
    node.enabled = true;
    node.type = QStringLiteral("socks5");
    node.server = QStringLiteral("exit.example");
    node.port = 1080;
    node.rawProxyFields = Json{{"name", "mine"}, {"type", "http"}, {"server", "old.example"},
                               {"dialer-proxy", "elsewhere"}, {"password", "pw"}, {"udp", true}};
    return node;
}

Json read(const QString &text)
{
    auto parsed = yaml::parse(text.toUtf8());
    return parsed.hasValue() ? parsed.value() : Json("unreadable");
}

QStringList namesOf(const Json &list)
{
    QStringList names;
    for (const Json &e : list)
        names.append(QString::fromStdString(e.is_string() ? e.get<std::string>() : e.value("name", std::string())));
    return names;
}

const QString kBase = QStringLiteral(R"(mixed-port: 7890
proxies:
  - {name: a, type: ss, server: 127.0.0.1, port: 1}
  - {name: b, type: ss, server: 127.0.0.1, port: 2}
proxy-groups:
  - {name: Proxy, type: select, proxies: [a, b, DIRECT]}
  - {name: Auto, type: url-test, proxies: [a, b]}
rules:
  - MATCH,Proxy
)");

TEST(ChainInjection, TheTransformationOverSmallDocuments)
{
    test::TempAppRoot root;
    test::LogCapture log;
    const ChainInjectionResult once = injectChainExitIntoYaml(kBase, exitNode(), kMainName);
    Json injectedDoc = read(once.yaml);

    struct Case
    {
        const char *name;
        QString yaml;
        std::optional<QString> main;
        bool injected;
        QStringList members;
    };
    const QString entry = QString::fromUtf8(kChainEntryGroupName);
    const QString exit = QString::fromUtf8(kChainExitGroupName);
    QString capitalSelect = kBase;
    capitalSelect.replace(QStringLiteral("type: select"), QStringLiteral("type: Select"));
    const QString urlTestFirst = QStringLiteral(
        "proxies:\n  - {name: a, type: ss, server: h, port: 1}\nproxy-groups:\n  - {name: Proxy, type: url-test, proxies: "
        "[a]}\n  - {name: Proxy, type: select, proxies: [a]}\n");
    const QString onlyInjected = QStringLiteral("proxies: []\nproxy-groups:\n  - name: Proxy\n    type: select\n    "
                                                "proxies: [\"") + exit + QStringLiteral("\", \"") + entry +
                                 QStringLiteral("\"]\n");
    const QList<Case> cases = {
        {"plain document", kBase, kMainName, true, {"a", "b", "DIRECT"}},
        {"an earlier injection is replaced", once.yaml, kMainName, true, {"a", "b", "DIRECT"}},
        {"select written with capitals", capitalSelect, kMainName, true, {"a", "b", "DIRECT"}},
        {"no main group named (degraded)", kBase, std::nullopt, false, {}},
        {"main group of another name", kBase, QStringLiteral("Missing"), false, {}},
        {"first group of the name is url-test", urlTestFirst, kMainName, false, {}},
        {"main group holds only injected names", onlyInjected, kMainName, false, {}},
        {"root is a list", QStringLiteral("- a\n- b\n"), kMainName, false, {}},
        {"no proxy-groups", QStringLiteral("proxies: []\n"), kMainName, false, {}},
        {"empty proxy-groups", QStringLiteral("proxies: []\nproxy-groups: []\n"), kMainName, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ChainInjectionResult r = injectChainExitIntoYaml(c.yaml, exitNode(), c.main);
        EXPECT_EQ(r.injected, c.injected);
        EXPECT_EQ(r.chainMembers, c.members);
        if (!c.injected) {
            EXPECT_EQ(r.yaml, c.yaml);
            EXPECT_FALSE(r.mainGroupName);
            continue;
        }
        EXPECT_EQ(r.mainGroupName, kMainName);
        EXPECT_TRUE(r.yaml.endsWith(QLatin1Char('\n')));
        Json doc = read(r.yaml);
        // Injecting into an injected document gives the same document.
        EXPECT_EQ(doc["proxies"], injectedDoc["proxies"]);
        EXPECT_EQ(namesOf(doc["proxies"]), QStringList({"a", "b", kChainExitProxyName}));
        EXPECT_EQ(namesOf(doc["proxy-groups"]), QStringList({"Proxy", "Auto", entry, exit}));
        EXPECT_EQ(namesOf(doc["proxy-groups"][0]["proxies"]), QStringList({"a", "b", "DIRECT", exit}));
        EXPECT_EQ(doc["proxy-groups"][1]["proxies"], Json::array({"a", "b"}));
        EXPECT_EQ(doc["proxy-groups"][2]["hidden"], Json(true));
        EXPECT_EQ(namesOf(doc["proxy-groups"][2]["proxies"]), c.members);
        EXPECT_FALSE(doc["proxy-groups"][3].contains("hidden"));
        EXPECT_EQ(namesOf(doc["proxy-groups"][3]["proxies"]), QStringList({kChainExitProxyName}));
        EXPECT_EQ(doc["mixed-port"], Json(7890));
        EXPECT_EQ(doc["rules"], Json::array({"MATCH,Proxy"}));
    }
    // The exit entry: every raw field, the node's type, server and port, and
    // only the one dialer, last.
    Json exitEntry = injectedDoc["proxies"][2];
    QStringList keys;
    for (auto it = exitEntry.begin(); it != exitEntry.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    EXPECT_EQ(keys, QStringList({"name", "type", "server", "password", "udp", "port", "dialer-proxy"}));
    EXPECT_EQ(exitEntry["type"], "socks5");
    EXPECT_EQ(exitEntry["server"], "exit.example");
    EXPECT_EQ(exitEntry["port"], 1080);
    EXPECT_EQ(exitEntry["password"], "pw");
    EXPECT_EQ(exitEntry["dialer-proxy"], entry.toStdString());
    EXPECT_EQ(exitEntry["name"], kChainExitProxyName.toStdString());
    EXPECT_GE(log.count(QStringLiteral("[ProxyChainInjector] 拿不到权威主组(name=<null>)")), 1);
}

TEST(ChainInjection, TheDecisionLogsAndFallsBackWithoutQuotingTheDocument)
{
    test::TempAppRoot root;
    test::LogCapture log;
    ChainExitNode off = exitNode();
    off.enabled = false;
    ChainExitNode tcpOnly = exitNode();
    tcpOnly.rawProxyFields.erase("udp");
    const QString badProxy = QStringLiteral("proxies: [secret-text]\nproxy-groups: [{name: Proxy, type: select, proxies: [a]}]\n");
    const QString badMember = QStringLiteral("proxies: []\nproxy-groups: [{name: Proxy, type: select, proxies: [{x: secret-text}]}]\n");
    const QString unparsable = QStringLiteral("proxies: [secret-text\n");

    EXPECT_FALSE(decideChainInjection(kBase, off, kMainName).injected);
    EXPECT_FALSE(decideChainInjection(kBase, tcpOnly, kMainName).injected);
    EXPECT_EQ(log.count(QStringLiteral("[ProxyChainInjector] 出口(socks5)不承载 UDP")), 1);
    EXPECT_TRUE(decideChainInjection(kBase, exitNode(), kMainName).injected);
    for (const QString &doc : {badProxy, badMember, unparsable}) {
        const ChainInjectionResult r = decideChainInjection(doc, exitNode(), kMainName);
        EXPECT_FALSE(r.injected);
        EXPECT_EQ(r.yaml, doc);
    }
    EXPECT_EQ(log.count(QStringLiteral("inject failed, falling back to original yaml: FormatError at unknown position")), 2);
    EXPECT_EQ(log.count(QStringLiteral("inject failed, falling back to original yaml: YamlParseError at line ")), 1);
    for (const QString &line : log.lines)
        EXPECT_FALSE(line.contains(QStringLiteral("secret-text"))) << line.toStdString();
}

} // namespace
