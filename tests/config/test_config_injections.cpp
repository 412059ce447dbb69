// The sniffer, TUN-bypass and internal-network additions to the core's
// document, each failing open and announcing its first success once.

#include "config/config_injections.h"
#include "rules/chain_injection.h"
#include "config/rule_sources.h"
#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

class FakeInternalNetwork final : public InternalNetworkSource
{
public:
    OneShot<bool> ensureLoaded() override
    {
        ++loads;
        OneShot<bool> done;
        done.complete(true);
        return done;
    }
    InternalNetworkSettings settings() override { return value; }
    InternalNetworkSettings value;
    int loads = 0;
};

class ConfigInjectionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetInjectionLogFlagsForTesting();
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
    }
    void TearDown() override { setAppLogListSink({}); }

    InternalNetworkInjection injectNetwork(Json &doc, QList<Rule> &rules)
    {
        return test::runTask(injectInternalNetwork(doc, rules));
    }

    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    FakeInternalNetwork network;
    const ScopedOverride<InternalNetworkSource *> useNetwork{installedInternalNetworkSource(), &network};
    QStringList logs;
};

TEST_F(ConfigInjectionsTest, SnifferIsAddedOnlyWhereTheProfileHasNoneAndTheServiceAllowsIt)
{
    // Both preferences missing: allowed, and the destination is overridden.
    Json doc = Json::parse(R"({"sniffer": {}})");
    injectSniffer(doc);
    const Json &sniffer = doc["sniffer"];
    EXPECT_EQ(sniffer["override-destination"], true);
    EXPECT_EQ(sniffer["sniff"]["TLS"]["override-destination"], true);
    EXPECT_EQ(sniffer["sniff"]["HTTP"]["override-destination"], true);

    Json own = Json::parse(R"({"sniffer": {"enable": false}})");
    injectSniffer(own);
    EXPECT_EQ(own["sniffer"], Json::parse(R"({"enable": false})"));

    ASSERT_TRUE(prefs.setBool(QLatin1String(kSnifferRemoteEnabledKey), false));
    Json refused = Json::object();
    injectSniffer(refused);
    EXPECT_FALSE(refused.contains("sniffer"));
}

TEST_F(ConfigInjectionsTest, TunBypassKeepsTheProfilesRangesFirstWithoutRepeats)
{
    Json doc = Json::parse(R"({"tun": {"enable": true, "route-exclude-address": ["10.0.0.0/8", "203.0.113.0/24"]}})");
    injectTunBypassRoutes(doc);
    EXPECT_EQ(doc["tun"]["enable"], true);
    EXPECT_EQ(doc["tun"]["route-exclude-address"],
              Json::array({"10.0.0.0/8", "203.0.113.0/24", "100.64.0.0/10", "169.254.0.0/16", "172.16.0.0/12",
                           "192.168.0.0/16", "224.0.0.0/4", "255.255.255.255/32"}));

    Json bare = Json::object();
    injectTunBypassRoutes(bare);
    EXPECT_EQ(bare["tun"].size(), 1u);
    EXPECT_EQ(bare["tun"]["route-exclude-address"].size(), 7u);
}

TEST_F(ConfigInjectionsTest, InternalNetworkGoesDirectAndRespectsTheDnsFilterMode)
{
    network.value.domainSuffixes = {QStringLiteral(" Corp.Example ")};
    network.value.cidrs = {QStringLiteral("10.1.0.0/16"), QStringLiteral("fd00::/8")};
    Json doc = Json::parse(R"({"dns": {"enable": true, "fake-ip-filter-mode": "Rule", "fake-ip-filter": ["*.lan"]}})");
    QList<Rule> rules;
    const InternalNetworkInjection injection = injectNetwork(doc, rules);

    QStringList lines;
    for (const Rule &r : rules)
        lines.append(r.value);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("DOMAIN-SUFFIX,corp.example,DIRECT"),
                                  QStringLiteral("IP-CIDR,10.1.0.0/16,DIRECT,no-resolve"),
                                  QStringLiteral("IP-CIDR6,fd00::/8,DIRECT,no-resolve")}));
    EXPECT_EQ(doc["dns"]["fake-ip-filter"], Json::array({"*.lan"}));
    // "Rule" mode adds no filter entries, but the names still go to the
    // system resolver.
    ASSERT_EQ(doc["dns"]["nameserver-policy"].size(), 1u);
    EXPECT_EQ(doc["dns"]["nameserver-policy"].begin().value(), Json::array({"system://"}));
    EXPECT_TRUE(injection.useSystemDns);
    EXPECT_EQ(injection.suffixes, network.value.domainSuffixes);

    // A section that is switched off is left alone; the rules still come.
    Json off = Json::parse(R"({"dns": {"enable": false}})");
    QList<Rule> more;
    injectNetwork(off, more);
    EXPECT_EQ(off["dns"], Json::parse(R"({"enable": false})"));
    EXPECT_EQ(more.size(), 3);
}

TEST_F(ConfigInjectionsTest, EachInjectionAnnouncesItsFirstSuccessOnce)
{
    network.value.cidrs = {QStringLiteral("10.1.0.0/16")};
    for (int i = 0; i < 3; ++i) {
        Json doc = Json::object();
        QList<Rule> rules;
        injectSniffer(doc);
        injectTunBypassRoutes(doc);
        injectNetwork(doc, rules);
    }
    EXPECT_EQ(logs.filter(QStringLiteral("[sniffer] injected (override=true)")).size(), 1);
    EXPECT_EQ(logs.filter(QStringLiteral("[tun-bypass] desktop: injected route-exclude-address (7 entries: "
                                         "10.0.0.0/8, 100.64.0.0/10, 169.254.0.0/16, 172.16.0.0/12...)"))
                  .size(),
              1);
    EXPECT_EQ(logs.filter(QStringLiteral("[internal-network] injected: 0 suffix(es), 1 cidr(s), system-dns=true"))
                  .size(),
              1);
}

TEST(IsMutableMap, ProbesWithoutLeavingItsKey)
{
    Json map = Json::parse(R"({"a": 1})");
    EXPECT_TRUE(isMutableMap(map));
    EXPECT_EQ(map, Json::parse(R"({"a": 1})"));
    Json list = Json::array();
    EXPECT_FALSE(isMutableMap(list));
}

} // namespace
