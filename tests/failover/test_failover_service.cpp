// The policy and the line maps against the stand-in service, in process.

#include "failover/line_maps.h"

#include "service.h"
#include "service_client.h"

#include "platform/preferences.h"
#include "platform/yaml.h"
#include "support/memory_preferences.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

#include <memory>

using namespace bw;
using bw::test::HttpReply;
using bw::test::ServiceClient;

namespace {

const QString kApi = QStringLiteral("/client-api/v1");

class NullHost final : public LineMapsHost
{
public:
    FailoverPolicyDocument document;
    QList<QString> events;
    bool isManagerActive() override { return false; }
    const FailoverPolicyDocument &policyDocument() const override { return document; }
    void dropGroupStatesWithoutLine(const LineIdMap &) override {}
    int dropGroupStatesOutside(const MonitoredSelection &) override { return 0; }
    int noCandidateCooldownCount() const override { return 0; }
    void clearNoCandidateCooldowns() override {}
    void armTickTimer() override {}
    void requestTick(const QString &, const TickRestriction &) override {}
    void recordFailoverEvent(const QString &name, const Json &) override { events.append(name); }
    void publishGroupViews() override {}
    void publishManagerStatus() override {}
};

class FailoverServiceTest : public ::testing::Test
{
protected:
    std::optional<ScopedOverride<Preferences *>> m_usePreferences;
    void SetUp() override
    {
        m_usePreferences.emplace(installedPreferences(), &m_prefs);
        service::ServiceOptions options;
        options.stateDir = m_root.file(QStringLiteral("service"));
        m_service = std::make_unique<service::Service>(options);
        QString error;
        ASSERT_TRUE(m_service->start(&error)) << error.toStdString();
        m_client = std::make_unique<ServiceClient>(m_service->port(), m_service->caPath());
        const HttpReply login =
            m_client->post(kApi + "/auth/login", {{"email", service::kDefaultDemoEmail},
                                                  {"password", service::kDefaultDemoPassword}});
        ASSERT_EQ(login.code(), 0) << login.body.toStdString();
        m_client->accessToken = fromStd(login.data()["access_token"].get<std::string>());
        const HttpReply info = m_client->get(kApi + "/user/info");
        ASSERT_EQ(info.code(), 0);
        m_userId = info.data()["id"].get<qint64>();
    }
    void TearDown() override
    {
        m_client.reset();
        m_service.reset();
        m_usePreferences.reset();
    }

    Json policyData()
    {
        const HttpReply r = m_client->get(kApi + "/subscription/failover-policy");
        EXPECT_EQ(r.code(), 0) << r.body.toStdString();
        return r.json.value("data", Json());
    }

    Json heartbeatMeta()
    {
        const HttpReply r = m_client->get(kApi + "/system/heartbeat");
        EXPECT_EQ(r.code(), 0) << r.body.toStdString();
        return r.json.value("meta", Json());
    }

    void patchPolicy(const Json &patch)
    {
        const HttpReply r = ServiceClient::plain(m_service->controlPort(), QStringLiteral("POST"),
                                                 QStringLiteral("/failover-policy"),
                                                 QByteArray::fromStdString(patch.dump()));
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
    }

    // The subscription's groups as the running core would report them: a
    // selector's current choice is its first member.
    QList<Group> subscriptionGroups()
    {
        const HttpReply sub = m_client->get(kApi + "/subscription/clash-config");
        EXPECT_EQ(sub.code(), 0);
        const auto doc = yaml::parse(QByteArray::fromStdString(sub.data()["config"].get<std::string>()));
        EXPECT_TRUE(doc.hasValue());
        QList<Group> groups;
        for (const Json &g : (*doc)["proxy-groups"]) {
            Group group;
            group.name = fromStd(g["name"].get<std::string>());
            group.type = g["type"] == "url-test" ? GroupType::URLTest : GroupType::Selector;
            for (const Json &m : g["proxies"])
                group.all.append(Proxy{fromStd(m.get<std::string>()), QStringLiteral("Shadowsocks"), std::nullopt});
            if (!group.all.isEmpty())
                group.now = group.all.first().name;
            groups.append(group);
        }
        return groups;
    }

    test::TempAppRoot m_root;
    test::MemoryPreferences m_prefs;
    std::unique_ptr<service::Service> m_service;
    std::unique_ptr<ServiceClient> m_client;
    qint64 m_userId = 0;
};

TEST_F(FailoverServiceTest, EveryMappedProxyResolvesToItsLinePolicy)
{
    const auto doc = parseFailoverPolicyDocument(policyData(), 1, m_userId);
    ASSERT_TRUE(doc.hasValue()) << failoverPolicyParseErrorText(doc.error()).toStdString();
    EXPECT_EQ(doc->scope.userId, m_userId);

    const Json meta = heartbeatMeta();
    const LineIdMap lineIds = readLineIdMap(meta["proxy_to_line_id_map"]);
    const ProtocolMap protocols = readProtocolMap(meta["proxy_to_protocol_map"]);
    ASSERT_GE(lineIds.size(), 30);
    EXPECT_EQ(protocols.size(), lineIds.size());
    const Json served = policyData()["by_line_id"];
    int ssr = 0;
    for (const auto &[proxy, lineId] : lineIds) {
        SCOPED_TRACE(toStd(proxy));
        const std::optional<QString> protocol = protocols.value(proxy);
        const FailoverPolicy p = resolveLinePolicy(*doc, lineId, protocol, proxy);
        EXPECT_TRUE(p.enabled);
        EXPECT_TRUE(p.regionFailoverEnabled);
        const Json line = served[std::to_string(lineId)];
        EXPECT_EQ(p.lineClass, fromStd(line["line_class"].get<std::string>()));
        QList<qint64> candidates;
        for (const FallbackCandidate &c : p.fallbackCandidates)
            candidates.append(c.lineId);
        QList<qint64> expected;
        for (const Json &c : line["fallback_candidates"])
            expected.append(c["line_id"].get<qint64>());
        EXPECT_EQ(candidates, expected);
        EXPECT_EQ(p.probeTimeoutMs, protocol == QStringLiteral("ssr") ? 6000 : 5000);
        ssr += protocol == QStringLiteral("ssr");
    }
    EXPECT_GT(ssr, 0);
}

TEST_F(FailoverServiceTest, PatchedDocumentsAreRefusedOrRoundTripped)
{
    patchPolicy({{"schema_version", 2}});
    const auto newer = parseFailoverPolicyDocument(policyData(), 1, m_userId);
    ASSERT_FALSE(newer.hasValue());
    EXPECT_TRUE(std::holds_alternative<SchemaIncompatibleException>(newer.error()));

    patchPolicy({{"schema_version", 1}, {"scope", {{"user_id", m_userId + 1}}}});
    const auto other = parseFailoverPolicyDocument(policyData(), 1, m_userId);
    ASSERT_FALSE(other.hasValue());
    ASSERT_TRUE(std::holds_alternative<ScopeMismatchException>(other.error()));
    EXPECT_EQ(std::get<ScopeMismatchException>(other.error()).snapshotUserId, m_userId + 1);

    const std::string key(kFailoverEntryModeKey);
    const Json served = policyData();
    EXPECT_EQ(served["global"][key], true); // the stand-in serves the switch under this name
    patchPolicy({{"scope", {{"user_id", m_userId}}}, {"global", {{key, false}}}});
    const auto doc = parseFailoverPolicyDocument(policyData(), 1, m_userId);
    ASSERT_TRUE(doc.hasValue());
    EXPECT_FALSE(doc->global.entryMode);
    const QString snapshot = fromStd(failoverPolicyDocumentToJson(*doc).dump());
    const auto loaded = loadFailoverPolicySnapshot(snapshot, 1);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, *doc);
    EXPECT_FALSE(loaded->global.entryMode);
}

TEST_F(FailoverServiceTest, HeartbeatMapsGiveAFocusedSelection)
{
    NullHost host;
    const auto doc = parseFailoverPolicyDocument(policyData(), 1, m_userId);
    ASSERT_TRUE(doc.hasValue());
    host.document = *doc;
    LineMaps maps(host);
    const Json meta = heartbeatMeta();
    maps.applySidecarMap(readLineIdMap(meta["proxy_to_line_id_map"]));
    maps.applyProtocolMap(readProtocolMap(meta["proxy_to_protocol_map"]));

    const QList<Group> groups = subscriptionGroups();
    const QString main = QStringLiteral("🚀 节点选择");
    const QString region = QStringLiteral("🇯🇵 日本");
    const SelectedMap selected = {{main, region}};
    const MonitoredSelection selection = maps.buildMonitoredSelection(groups, selected);
    EXPECT_EQ(host.events.last(), QStringLiteral("selectedmap_focused"));
    EXPECT_TRUE(maps.selectionSignature()->startsWith(u"focused|"));
    const QString regionFirst = QStringLiteral("日本 东京 01");
    EXPECT_EQ(selection.value(main), regionFirst);
    EXPECT_EQ(selection.value(region), regionFirst);
    EXPECT_TRUE(maps.lineIdMap().contains(regionFirst));
    // Groups without any line are not watched.
    EXPECT_FALSE(selection.contains(QStringLiteral("🎯 全球直连")));
    EXPECT_FALSE(selection.contains(QStringLiteral("♻️ 自动选择")));
}

} // namespace
