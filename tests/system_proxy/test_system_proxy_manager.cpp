#include "core/port_probe.h"
#include "models/state/derived_providers.h"
#include "platform/preferences.h"
#include "standins/test_macos_fixture.h"
#include "support/memory_preferences.h"
#include "system_proxy/proxy_owner.h"
#include "system_proxy/settlement_flags.h"
#include "system_proxy/system_proxy_manager.h"
#include "system_proxy/system_proxy_plugin.h"
#include "system_proxy/update_handoff_store.h"

#include <QTcpServer>

#include <set>

using namespace bw;
using namespace bw::test;

namespace {

const StateProvider<ProxyState> testProxyState{"testProxyState", ProxyState(), Lifetime::lasting};

Json ours(int port = 7890)
{
    return {{"server", "127.0.0.1"}, {"port", port}, {"enabled", true}, {"auth", false}};
}

const Json kManagerPac = {{"url", "http://pac.corp.test/proxy.pac"}, {"enabled", true}};

class RecordingScanHook final : public ProxyConflictScanHook
{
public:
    void startScan(const QString &reason) override { reasons.append(reason); }
    QStringList reasons;
};

class SystemProxyManagerTest : public MacosToolsTest
{
protected:
    void SetUp() override
    {
        MacosToolsTest::SetUp();
        m_usePrefs.emplace(installedPreferences(), &m_prefs);
        m_plugin.emplace(installedSystemProxyPlugin(), &m_freshPlugin);
        m_storeSlot.emplace(installedMacosUpdateHandoffStore(), &m_store);
        m_probeSlot.emplace(installedPortProbe(), &m_probe);
        m_hookSlot.emplace(installedProxyConflictScanHook(), &m_hook);
    }
    void TearDown() override
    {
        m_manager.reset();
        m_hookSlot.reset();
        m_probeSlot.reset();
        m_storeSlot.reset();
        m_plugin.reset();
        m_usePrefs.reset();
        MacosToolsTest::TearDown();
    }

    static ProxyState started(qint64 port = 7890, bool systemProxy = true) { return {true, systemProxy, {}, port}; }
    static ProxyState stopped(qint64 port = 7890) { return {false, true, {}, port}; }

    void mount(const ProxyState &state)
    {
        m_container.set(testProxyState, state);
        m_manager.emplace(m_container);
        settle();
    }
    void change(const ProxyState &state)
    {
        m_container.set(testProxyState, state);
        settle();
    }
    void settle() { ASSERT_TRUE(waitUntil([&] { return !m_manager->settling(); }, 60000)); }

    bool flag(const StateProvider<bool> &p) { return m_container.read(p); }
    // unconfirmed, needs elevation, clear needs elevation, elevated unconfirmed, shadowed.
    std::string flags()
    {
        std::string out;
        for (const auto *p : {&systemProxyUnconfirmedProvider, &systemProxyNeedsElevationProvider,
                              &systemProxyClearNeedsElevationProvider, &systemProxyElevatedUnconfirmedProvider,
                              &systemProxyShadowedProvider})
            out += flag(*p) ? '1' : '0';
        return out;
    }

    // The settlements the journal stored, once its writer ran.
    QList<SystemProxySettlement> journal()
    {
        EXPECT_TRUE(waitUntil([&] { return !m_store.flushScheduled() && m_prefs.contains(QString::fromLatin1(kHandoffRecordKey)); }));
        const auto r = decodeHandoffRecord(m_prefs.getString(QString::fromLatin1(kHandoffRecordKey)).value_or(QString()));
        EXPECT_TRUE(r) << r.error().toStdString();
        return r ? r->unassociated : QList<SystemProxySettlement>();
    }

    std::vector<Json> calls(const char *tool) const
    {
        std::vector<Json> out;
        for (const Json &call : invocations())
            if (call["tool"] == tool)
                out.push_back(call);
        return out;
    }
    int writes() const
    {
        int n = 0;
        for (const Json &call : calls("networksetup"))
            if (call["argv"][0].get<std::string>().rfind("-set", 0) == 0)
                ++n;
        return n;
    }

    MemoryPreferences m_prefs;
    std::optional<ScopedOverride<Preferences *>> m_usePrefs;
    SystemProxyPlugin m_freshPlugin;
    std::optional<ScopedOverride<SystemProxyPlugin *>> m_plugin;
    MacosUpdateHandoffStore m_store;
    std::optional<ScopedOverride<MacosUpdateHandoffStore *>> m_storeSlot;
    PortSampler m_sampler;
    PortProbe m_probe{m_sampler};
    std::optional<ScopedOverride<PortProbe *>> m_probeSlot;
    RecordingScanHook m_hook;
    std::optional<ScopedOverride<ProxyConflictScanHook *>> m_hookSlot;
    ProviderContainer m_container{{proxyStateProvider.overrideWith([](Ref &ref) { return ref.watch(testProxyState); })}};
    std::optional<SystemProxyManager> m_manager;
};

} // namespace

TEST_F(SystemProxyManagerTest, AStartPutsOurProxyEverywhereAndJournalsTheConfirmation)
{
    m_store.initializeNoMarker(true);
    mount(started());
    for (const char *service : {"/network/services/0", "/network/services/1"}) {
        SCOPED_TRACE(service);
        EXPECT_EQ(state(service)["web"], ours());
        EXPECT_EQ(state(service)["secure"], ours());
        EXPECT_EQ(state(service)["socks"], ours());
    }
    EXPECT_EQ(flags(), "00000");
    EXPECT_TRUE(m_manager->wroteSystemProxy());

    const auto settlements = journal();
    ASSERT_EQ(settlements.size(), 1);
    const SystemProxySettlement &s = settlements[0];
    EXPECT_EQ(s.kind, MacosSettlementKind::macosConfirm);
    EXPECT_EQ(s.confirmed, true);
    EXPECT_EQ(s.needsPrivilege, false);
    EXPECT_EQ(s.finalConfirmReadback, MacosProxyReadback::applied);
    EXPECT_EQ(s.shadowDiagnosticReadback, MacosProxyReadback::notRun);
    EXPECT_EQ(s.port, 7890);
}

TEST_F(SystemProxyManagerTest, ABurstDuringASettlementSettlesOnlyTheLast)
{
    m_container.set(testProxyState, started(7890));
    m_manager.emplace(m_container);
    ASSERT_TRUE(m_manager->settling());
    for (const qint64 port : {7891, 7892, 7893})
        m_container.set(testProxyState, started(port));
    settle();

    std::set<std::string> ports;
    for (const Json &call : calls("networksetup"))
        if (call["argv"][0] == "-setwebproxy")
            ports.insert(call["argv"][3].get<std::string>());
    EXPECT_EQ(ports, (std::set<std::string>{"7890", "7893"}));
    EXPECT_EQ(state("/network/services/0/web"), ours(7893));
}

TEST_F(SystemProxyManagerTest, APortHeldBeforeBindIsNeverPointedAt)
{
    QTcpServer foreign;
    ASSERT_TRUE(foreign.listen(QHostAddress::LocalHost));
    const int port = foreign.serverPort();
    runTask(m_probe.observeBeforeBind(port, false));
    ASSERT_EQ(m_probe.verdict(), std::optional<bool>(true));
    m_store.initializeNoMarker(true);

    mount(started(port));
    EXPECT_TRUE(calls("networksetup").empty());
    EXPECT_EQ(flags(), "00000");
    EXPECT_FALSE(m_manager->wroteSystemProxy());
    EXPECT_EQ(m_hook.reasons, QStringList{QStringLiteral("dashboard")});
    const auto settlements = journal();
    ASSERT_EQ(settlements.size(), 1);
    EXPECT_EQ(settlements[0].kind, MacosSettlementKind::g1Skip);
    ASSERT_TRUE(settlements[0].observation);
    EXPECT_EQ((*settlements[0].observation)["observed_port"], port);
    EXPECT_EQ((*settlements[0].observation)["g1_write_skipped"], true);
    EXPECT_EQ((*settlements[0].observation)["was_current_at_settlement"], true);

    // An observation of another port does not stop the write.
    change(started(7890));
    EXPECT_EQ(state("/network/services/0/web"), ours());
    EXPECT_EQ(flags(), "00000");
}

TEST_F(SystemProxyManagerTest, AStaleFirstReadIsConfirmedByTheRetry)
{
    set("/scutil/staleReads", 1);
    m_store.initializeNoMarker(true);
    mount(started());
    EXPECT_EQ(calls("scutil").size(), 2u);
    EXPECT_EQ(flags(), "00000");
    const auto settlements = journal();
    ASSERT_EQ(settlements.size(), 1);
    EXPECT_EQ(settlements[0].finalConfirmReadback, MacosProxyReadback::applied);
    EXPECT_EQ(settlements[0].confirmed, true);
}

TEST_F(SystemProxyManagerTest, AnUnconfirmedStartSaysWhy)
{
    m_store.initializeNoMarker(true);
    // Refused for lack of rights: the elevation offer, and no diagnosis.
    addFault({{"tool", "networksetup"}, {"args", {"-setwebproxystate", "Wi-Fi", "on"}}, {"exit", 14}});
    mount(started());
    EXPECT_EQ(flags(), "11000");
    auto settlements = journal();
    ASSERT_EQ(settlements.size(), 1);
    EXPECT_EQ(settlements[0].needsPrivilege, true);
    EXPECT_EQ(settlements[0].confirmed, false);
    EXPECT_EQ(settlements[0].shadowDiagnosticReadback, MacosProxyReadback::notRun);
    EXPECT_FALSE(settlements[0].shadowDiagnosticObservedAt);

    // Written, but an automatic configuration wins.
    m_manager.reset();
    ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
    set("/network/services/0/autoProxy", kManagerPac);
    m_container.set(testProxyState, stopped());
    mount(started(7891));
    EXPECT_EQ(flags(), "10001");
    settlements = journal();
    ASSERT_EQ(settlements.size(), 2);
    EXPECT_EQ(settlements[1].finalConfirmReadback, MacosProxyReadback::shadowedByAutoConfig);
    EXPECT_EQ(settlements[1].shadowDiagnosticReadback, MacosProxyReadback::shadowedByAutoConfig);
    EXPECT_EQ(settlements[1].needsPrivilege, false);
}

TEST_F(SystemProxyManagerTest, StopsClearWhatWeWrote)
{
    mount(started());
    for (const char *command : {"-setwebproxystate", "-setsecurewebproxystate"})
        addFault({{"tool", "networksetup"}, {"args", {command, "Wi-Fi", "off"}}, {"exit", 14}});
    change(stopped());
    EXPECT_EQ(flags(), "10100");
    EXPECT_EQ(m_prefs.getBool(QString::fromLatin1(kMacosSystemProxyResidualKey)), std::optional<bool>(true));
    EXPECT_EQ(state("/network/services/0/web"), ours());
    EXPECT_FALSE(m_manager->wroteSystemProxy());

    // System-proxy mode off while running: cleared, judged by the clear alone.
    m_manager.reset();
    ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
    mount(started());
    const size_t readsBefore = calls("scutil").size();
    change(started(7890, false));
    EXPECT_EQ(calls("scutil").size(), readsBefore);
    EXPECT_EQ(state("/network/services/0/web")["enabled"], false);
    EXPECT_EQ(state("/network/services/1/socks")["enabled"], false);
    EXPECT_EQ(flags(), "00000");
}

TEST_F(SystemProxyManagerTest, AStopTouchesNothingThatIsNotOurs)
{
    // At mount, with the proxy stopped: another program's proxy on another
    // loopback port and an organisation's PAC.
    const Json foreign = {{"server", "127.0.0.1"}, {"port", 8118}, {"enabled", true}, {"auth", false}};
    set("/network/services/0/web", foreign);
    set("/network/services/0/autoProxy", kManagerPac);
    const Json before = state("/network/services");
    mount(stopped());
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(state("/network/services"), before);
    EXPECT_EQ(flags(), "00000");
    EXPECT_FALSE(m_prefs.contains(QString::fromLatin1(kMacosSystemProxyResidualKey)));

    // A marker from an earlier run means a leftover of ours may be there.
    m_manager.reset();
    set("/network/services/1/web", ours());
    writeProxyOwnerMarker(newProxyOwnerMarker(QStringLiteral("127.0.0.1"), 7890,
                                              QDateTime::currentDateTimeUtc().addSecs(-3600)));
    mount(stopped());
    EXPECT_EQ(state("/network/services/1/web")["enabled"], false);
    EXPECT_EQ(state("/network/services/0/autoProxy"), kManagerPac);
    clearProxyOwnerMarker();

    // Our own write is cleared on stop; the PAC stays.
    m_manager.reset();
    ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
    set("/network/services/0/autoProxy", kManagerPac);
    mount(started());
    change(stopped());
    for (const char *kind : {"web", "secure", "socks"})
        EXPECT_EQ(state("/network/services/0")[kind]["enabled"], false) << kind;
    EXPECT_EQ(state("/network/services/0/autoProxy"), kManagerPac);
    EXPECT_EQ(flag(systemProxyUnconfirmedProvider), false);
    for (const Json &call : invocations())
        EXPECT_NE(call["argv"][0], "-setautoproxystate");
}
