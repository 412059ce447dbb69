/*
 * Drives a SystemProxyManager through proxy state changes on a simulated Mac and checks what the
 * network services, the flags and the stored journal hold afterwards. A test sets testProxyState
 * in the container; the overridden proxyStateProvider passes it on, the manager settles it with
 * the simulated tools, and settle() waits until that is over. The fixture swaps the installed
 * preferences, plugin, handoff store, port probe and scan hook for its own objects, so these must
 * be in place before a manager is mounted and outlive it. Tests that read the journal initialise
 * the store before mounting.
 */
#include "core/port_probe.h"
#include "models/records/app_log.h"
#include "models/state/derived_providers.h"
#include "platform/preferences.h"
#include "standins/test_macos_fixture.h"
#include "support/memory_preferences.h"
#include "system_proxy/proxy_owner.h"
#include "system_proxy/settlement_flags.h"
#include "system_proxy/system_proxy_manager.h"
#include "system_proxy/kept_service_settings.h"
#include "system_proxy/system_proxy_plugin.h"
#include "system_proxy/unfinished_write.h"
#include "system_proxy/update_handoff_store.h"

#include <QTcpServer>

#include <csignal>
#include <set>

using namespace bw;
using namespace bw::test;

namespace {

// The input of the whole fixture: proxyStateProvider is overridden to watch it, so setting it in
// the container is what the manager sees as a change of the core.
const StateProvider<ProxyState> testProxyState{"testProxyState", ProxyState(), Lifetime::lasting};

// A proxy of ours as the simulated machine records it for one kind on one service. Tests compare
// the whole object, so a wrong port, a cleared enabled flag or a changed auth value fails alike.
Json ours(int port = 7890)
{
    return {{"server", "127.0.0.1"}, {"port", port}, {"enabled", true}, {"auth", false}};
}

// An organisation's automatic configuration, switched on. It shadows a manual proxy in one test,
// and in another it has to survive our clears unchanged.
const Json kManagerPac = {{"url", "http://pac.corp.test/proxy.pac"}, {"enabled", true}};

// Notes the reason of a requested conflict scan and scans nothing. The test compares the full
// list, so a second request would fail it as well as a missing one.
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
        // The manager goes first, while the objects it works with are still installed. The
        // overrides then go in the reverse order of SetUp, and the base fixture last.
        m_manager.reset();
        m_hookSlot.reset();
        m_probeSlot.reset();
        m_storeSlot.reset();
        m_plugin.reset();
        m_usePrefs.reset();
        MacosToolsTest::TearDown();
    }

    // The second argument switches system-proxy mode off while the core goes on running, a case
    // apart from stopped(), which leaves that mode on and changes the running state.
    static ProxyState started(qint64 port = 7890, bool systemProxy = true) { return {true, systemProxy, {}, port}; }
    static ProxyState stopped(qint64 port = 7890) { return {false, true, {}, port}; }

    void mount(const ProxyState &state)
    {
        // The state is set before the manager exists, so the manager meets it as its starting
        // state; change() sets it under a live manager instead. Both return after the settlement
        // has ended.
        m_container.set(testProxyState, state);
        m_manager.emplace(m_container);
        settle();
    }
    void change(const ProxyState &state)
    {
        m_container.set(testProxyState, state);
        settle();
    }
    // A timeout fails the test but returns from this helper alone, so the checks after the call
    // still run and may report further failures.
    void settle() { ASSERT_TRUE(waitUntil([&] { return !m_manager->settling(); }, 60000)); }

    bool flag(const StateProvider<bool> &p) { return m_container.read(p); }
    // unconfirmed, needs elevation, clear needs elevation, elevated unconfirmed, shadowed.
    std::string flags()
    {
        // One digit per provider in the order of the list below, so "10001" reads as unconfirmed
        // and shadowed, and "00000" as nothing to report.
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
        // Both conditions are needed: the key may already hold a record of an earlier settlement
        // while a newer one waits to be flushed, and an idle writer alone does not show that
        // anything was stored.
        EXPECT_TRUE(waitUntil([&] { return !m_store.flushScheduled() && m_prefs.contains(QString::fromLatin1(kHandoffRecordKey)); }));
        const auto r = decodeHandoffRecord(m_prefs.getString(QString::fromLatin1(kHandoffRecordKey)).value_or(QString()));
        EXPECT_TRUE(r) << r.error().toStdString();
        // A record that cannot be decoded fails the test above and gives an empty list here, so
        // the caller's size assertion stops it before it indexes anything. The list grows over a
        // test: a second settlement is found at index 1.
        return r ? r->unassociated : QList<SystemProxySettlement>();
    }

    std::vector<Json> calls(const char *tool) const
    {
        // The order of the log is kept, and argv starts with the command, not with the tool's
        // name.
        std::vector<Json> out;
        for (const Json &call : invocations())
            if (call["tool"] == tool)
                out.push_back(call);
        return out;
    }
    // The stand-in tools this simulated machine is running, as ps lists them.
    static std::string runningTools()
    {
        const ProcessResult r = run(QStringLiteral("ps"), {QStringLiteral("-axww"), QStringLiteral("-o"), QStringLiteral("pid="),
                                                           QStringLiteral("-o"), QStringLiteral("command=")});
        return r.standardOutput.toStdString();
    }
    static bool toolRunning(qint64 pid)
    {
        // Looks for the pid together with the tool's path, so a pid that has since passed to some
        // other program does not count as our tool.
        return runningTools().find(std::to_string(pid) + " /usr/sbin/networksetup ") != std::string::npos;
    }
    int writes() const
    {
        int n = 0;
        // rfind with position 0 is a prefix test: "-setwebproxy" counts as a write, "-getwebproxy"
        // does not.
        for (const Json &call : calls("networksetup"))
            if (call["argv"][0].get<std::string>().rfind("-set", 0) == 0)
                ++n;
        return n;
    }

    // Each object is declared before the override that points at it, the sampler before the probe
    // built on it, and the container before the manager that refers to it. Members are destroyed
    // in reverse, so reordering them could leave a reference to a dead object.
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
    // The diagnosis of what shadows our proxy is for unconfirmed writes; a confirmed one records
    // that it was not run.
    EXPECT_EQ(s.shadowDiagnosticReadback, MacosProxyReadback::notRun);
    EXPECT_EQ(s.port, 7890);
}

TEST_F(SystemProxyManagerTest, ABurstDuringASettlementSettlesOnlyTheLast)
{
    m_container.set(testProxyState, started(7890));
    // The manager is built by hand because mount() would wait for the first settlement, and the
    // burst has to arrive while that one is under way.
    m_manager.emplace(m_container);
    ASSERT_TRUE(m_manager->settling());
    for (const qint64 port : {7891, 7892, 7893})
        m_container.set(testProxyState, started(port));
    settle();

    std::set<std::string> ports;
    for (const Json &call : calls("networksetup"))
        if (call["argv"][0] == "-setwebproxy")
            ports.insert(call["argv"][3].get<std::string>());
    // The settlement for 7890 had begun and runs to its end; of the three later ports, 7891 and
    // 7892 are overtaken by 7893 before anything is written for them. The set folds the same port
    // written to two services into one entry.
    EXPECT_EQ(ports, (std::set<std::string>{"7890", "7893"}));
    EXPECT_EQ(state("/network/services/0/web"), ours(7893));
}

TEST_F(SystemProxyManagerTest, APortHeldBeforeBindIsNeverPointedAt)
{
    // The system picks a free port for this listener, and the probe then observes it as held
    // before the core would bind it.
    QTcpServer foreign;
    ASSERT_TRUE(foreign.listen(QHostAddress::LocalHost));
    const int port = foreign.serverPort();
    runTask(m_probe.observeBeforeBind(port, false));
    ASSERT_EQ(m_probe.verdict(), std::optional<bool>(true));
    m_store.initializeNoMarker(true);

    mount(started(port));
    // The log has no networksetup call at all, so the skip comes before the services are even
    // listed. A skip is not an unconfirmed write either: the flags stay clear and the journal gets
    // its own kind of entry.
    EXPECT_TRUE(calls("networksetup").empty());
    EXPECT_EQ(flags(), "00000");
    EXPECT_FALSE(m_manager->wroteSystemProxy());
    EXPECT_EQ(m_hook.reasons, QStringList{QStringLiteral("dashboard")});
    const auto settlements = journal();
    ASSERT_EQ(settlements.size(), 1);
    EXPECT_EQ(settlements[0].kind, MacosSettlementKind::g1Skip);
    // Has to stop the test when there is no observation, as the next lines dereference it.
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
    // One stale read that still shows the state before the write, then the read that confirms. The
    // journal keeps the result of the last read, so the stale one leaves no trace in it.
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
    // Unconfirmed and in need of elevation. The refusal already explains the failure, so no shadow
    // diagnosis is made and no time is recorded for one.
    EXPECT_EQ(flags(), "11000");
    auto settlements = journal();
    ASSERT_EQ(settlements.size(), 1);
    EXPECT_EQ(settlements[0].needsPrivilege, true);
    EXPECT_EQ(settlements[0].confirmed, false);
    EXPECT_EQ(settlements[0].shadowDiagnosticReadback, MacosProxyReadback::notRun);
    EXPECT_FALSE(settlements[0].shadowDiagnosticObservedAt);

    // Written, but an automatic configuration wins.
    m_manager.reset();
    // The reset restores the simulated machine but not m_prefs or m_store, so the first settlement
    // is still in the journal and the new one is the second entry.
    ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
    set("/network/services/0/autoProxy", kManagerPac);
    m_container.set(testProxyState, stopped());
    mount(started(7891));
    // Unconfirmed and shadowed. The elevation flag of the first case is down again, as the writes
    // were accepted this time and more rights would not help.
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
    // Unconfirmed, with a clear that needs elevation. The leftover is remembered under the
    // residual key in the preferences, while wroteSystemProxy() goes back to false although our
    // web proxy is still on.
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
    // An equal count shows that no scutil read took place between the two states: the result of
    // the clear itself decides.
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
    // Dated an hour back, with our port 7890, as a run that ended without clearing would leave it.
    // The proxy set on the second service matches it and is switched off.
    writeProxyOwnerMarker(newProxyOwnerMarker(QStringLiteral("127.0.0.1"), 7890,
                                              QDateTime::currentDateTimeUtc().addSecs(-3600)));
    mount(stopped());
    EXPECT_EQ(state("/network/services/1/web")["enabled"], false);
    EXPECT_EQ(state("/network/services/0/autoProxy"), kManagerPac);
    // Removed so that the last case rests on the manager's own write and not on this marker.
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

// A run was killed while its write of the second service's secure proxy was
// held up: the first service holds our proxies, the second our web and SOCKS
// proxies beside another program's secure one, what both held before is
// kept, the run's note is there, and its tool still runs on its own. The
// next start hands that write back before it judges anything: it ends the
// tool, so nothing of ours lands after the start's clear; where the process
// list cannot be read it waits the tool's own limit, and a tool that lands
// even later is undone by the next connect's disconnect, as the kept record
// stayed. Another program's networksetup is not taken for ours.
TEST_F(SystemProxyManagerTest, AStartHandsBackTheWriteAKilledRunLeftUnderWay)
{
    const char *wifi = "/network/services/0";
    const char *bridge = "/network/services/1";
    const Json theirs = proxyAt("10.0.0.5", 3128);
    struct Row
    {
        const char *name;
        bool listUnreadable;
        // The killed run's held-up tool, or another program's when not ours.
        int delayMs;
        bool ours;
        // Only a connect and a disconnect bring the second service back.
        bool landsAfterTheClear;
    };
    const Row rows[] = {
        {"the list names the tool", false, 20000, true, false},
        {"the list cannot be read, the tool ends within its limit", true, 2500, true, false},
        {"the list cannot be read, the tool outlives its limit", true, 10000, true, true},
        {"another program's write at the same time", false, 2500, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The old manager must be gone before the machine and the noted write are reset, or it
        // could still act on the next row's state.
        m_manager.reset();
        resetUnfinishedWriteForTests();
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
        (void)m_prefs.remove(QString::fromLatin1(kProxyOwnerBypassKey));
        for (const char *kind : {"/web", "/secure", "/socks"})
            set((std::string(bridge) + kind).c_str(), theirs);
        set((std::string(bridge) + "/bypass").c_str(), Json::array({"*.corp.example"}));
        // Taken before the killed run's writes are imitated; the row ends by comparing the whole
        // service with it, the bypass list included.
        const Json before = state(bridge);

        const QStringList written = bypassForSystem(withDefaultBypassDomains({}));
        // Has to run while the services still hold their own settings. After the loop below it
        // would find our proxies there instead of the other program's.
        for (const char *service : {"Wi-Fi", "Thunderbolt Bridge"})
            runTask(keepServiceSettingsBeforeWrite(QString::fromLatin1(service), 7890, written));
        for (const char *kind : {"/web", "/secure", "/socks"})
            set((std::string(wifi) + kind).c_str(), ours());
        set((std::string(bridge) + "/web").c_str(), ours());
        set((std::string(bridge) + "/socks").c_str(), ours());
        UnfinishedWriteNote note;
        // A run name other than this run's own makes the note one that an earlier run left behind.
        note.run = QStringLiteral("an-earlier-run");
        note.pid = 4242;
        note.port = 7890;
        note.services = {QStringLiteral("Wi-Fi"), QStringLiteral("Thunderbolt Bridge")};
        ASSERT_TRUE(m_prefs.setString(QString::fromLatin1(kUnfinishedWriteKey),
                                      QString::fromStdString(unfinishedWriteNoteJson(note).dump())));

        // Both tools use the same command on the same service and differ in server and port alone,
        // so the start has to look at those to tell ours from another program's.
        const QStringList tool = row.ours ? QStringList{QStringLiteral("-setsecurewebproxy"), QStringLiteral("Thunderbolt Bridge"),
                                                        QStringLiteral("127.0.0.1"), QStringLiteral("7890")}
                                          : QStringList{QStringLiteral("-setsecurewebproxy"), QStringLiteral("Thunderbolt Bridge"),
                                                        QStringLiteral("10.0.0.9"), QStringLiteral("8080")};
        // Limited to one use, so the held-up tool takes the delay and later writes of the same
        // kind run at normal speed.
        addFault({{"tool", "networksetup"}, {"args", {"-setsecurewebproxy", "**"}}, {"delay_ms", row.delayMs}, {"times", 1}});
        if (row.listUnreadable)
            addFault({{"tool", "ps"}, {"exit", 1}});
        const std::optional<qint64> pid = processRunner().startDetached(QStringLiteral("/usr/sbin/networksetup"), tool);
        ASSERT_TRUE(pid.has_value());
        // The delay rule leaves the list once the tool has taken it. Waiting for that makes sure
        // the tool is under way and that no call of the manager picks up the delay in its place.
        ASSERT_TRUE(waitUntil([&] { return state("/faults").size() == (row.listUnreadable ? 1u : 0u); }));
        QStringList lines;
        setAppLogListSink([&lines](const Log &l) { lines.append(l.payload); });

        mount(stopped());
        set("/faults", Json::array());
        // The first tool is held up for 20000 ms, so being gone within 5000 ms means it was ended.
        // The others may finish on their own: 2500 ms gives a limit of 12500, and 10000 ms gives
        // 20000.
        const bool ended =
            waitUntil([&] { return !toolRunning(*pid); }, row.listUnreadable || !row.ours ? row.delayMs + 10000 : 5000);
        // A tool left running would write into the next row's machine.
        if (!ended)
            ::kill(pid_t(*pid), SIGKILL);
        EXPECT_TRUE(ended) << "the tool still runs after the start: " << runningTools();
        EXPECT_FALSE(m_prefs.contains(QString::fromLatin1(kUnfinishedWriteKey)));
        if (!row.ours) {
            EXPECT_EQ(state(bridge)["secure"], proxyAt("10.0.0.9", 8080)) << "another program's write lands";
            EXPECT_EQ(lines.filter(QStringLiteral("none of its tools still runs")).size(), 1) << lines.join(u'\n').toStdString();
            // The sink holds a reference to this row's lines, so it is removed before they go out
            // of scope, here and on the other path below.
            setAppLogListSink({});
            continue;
        }
        if (!row.listUnreadable)
            EXPECT_EQ(lines.filter(QStringLiteral("ending 1 of its tools still running")).size(), 1)
                << lines.join(u'\n').toStdString();
        setAppLogListSink({});
        for (const char *kind : {"web", "secure", "socks"})
            EXPECT_EQ(state(wifi)[kind]["enabled"], false) << kind;
        if (row.landsAfterTheClear) {
            EXPECT_EQ(state(bridge)["secure"], ours()) << "landed after the start's clear";
            // The start had already cleared when the tool wrote ours. The record kept before the
            // killed run's write is still there, so this connect does not take our proxy for the
            // service's own, and the disconnect restores the other program's.
            change(started());
            change(stopped());
        }
        EXPECT_EQ(state(bridge), before);
    }
}
