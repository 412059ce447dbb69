// The proxy-conflict detector against the networksetup, scutil, ps and
// osascript stand-ins, with real loopback listeners for live proxies and a
// port probe the test sets up.

#include "account/clean_network_settings_card.h"
#include "core/port_probe.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "pages/dashboard/elevated_clear_notice.h"
#include "pages/recovery/recovery_dialog_actions.h"
#include "platform/preferences.h"
#include "standins/test_macos_fixture.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/teardown_check.h"
#include "system_proxy/admin_shell.h"
#include "system_proxy/elevated_clear.h"
#include "system_proxy/proxy_conflict_detector.h"
#include "system_proxy/proxy_owner.h"
#include "system_proxy/settlement_flags.h"
#include "system_proxy/system_proxy_plugin.h"

#include <QJsonDocument>
#include <QJsonObject>
#include "support/free_port.h"
#include "support/run_task.h"
#include "platform/one_shot.h"

#include <QTcpServer>

#include <algorithm>
#include <functional>

using namespace bw;
using namespace bw::test;

namespace {

// The settable source behind proxyStateProvider: m_container overrides that provider to watch this
// one, so a test sets the run state and port directly instead of having them derived.
const StateProvider<ProxyState> testProxyState{"conflictTestProxyState", ProxyState(), Lifetime::lasting};
const QString kLoopback = QStringLiteral("127.0.0.1");
const Json kDetectorPac = {{"url", "http://pac.corp.test/proxy.pac"}, {"enabled", true}};
constexpr qint64 kDayMs = 86400000;

Json processes(std::initializer_list<const char *> comms)
{
    Json list = Json::array();
    int pid = 500;
    for (const char *comm : comms)
        list.push_back({{"pid", pid++}, {"comm", comm}});
    return list;
}

ProxyConflictVerdict verdict(ConflictState state, std::optional<ServiceProxySetting> proxy = std::nullopt,
                             std::optional<QString> key = std::nullopt, bool dismissed = false,
                             QStringList apps = {})
{
    return ProxyConflictVerdict{state, std::move(proxy), std::move(key), dismissed, std::move(apps)};
}

class ProxyConflictDetectorTest : public MacosToolsTest
{
public:
    void SetUp() override
    {
        MacosToolsTest::SetUp();
        m_usePrefs.emplace(installedPreferences(), &m_prefs);
        m_plugin.emplace(installedSystemProxyPlugin(), &m_freshPlugin);
        m_probeSlot.emplace(installedPortProbe(), &m_probe);
        m_port = int(unusedLoopbackPort());
        setMixedPort(m_port);
        setAppLogListSink([this](const Log &l) { m_lines.append(l.payload); });
    }
    void TearDown() override
    {
        // The detector goes first, while the sink, probe, plugin and preferences are still
        // installed; the rest is undone in the reverse order of SetUp, with the base fixture last.
        m_detector.reset();
        setAppLogListSink({});
        m_probeSlot.reset();
        m_plugin.reset();
        m_usePrefs.reset();
        MacosToolsTest::TearDown();
    }

    // keys() returns its own list, so removing entries during the loop does not disturb it. A
    // failed ASSERT leaves just this helper; the test that called it goes on with the failure
    // recorded.
    void clearPrefs()
    {
        for (const QString &key : m_prefs.keys())
            ASSERT_TRUE(m_prefs.remove(key));
    }
    // Writes the port to two places, the core config and the test's proxy state, and leaves the
    // rest of both as it was. m_port is separate: a test that changes it must call this as well,
    // as ResolveRefusesAPortThatIsNotOurs does.
    void setMixedPort(int port)
    {
        ClashConfig core = m_container.read(patchClashConfigProvider);
        core.mixedPort = port;
        m_container.set(patchClashConfigProvider, core);
        ProxyState s = m_container.read(testProxyState);
        s.port = port;
        m_container.set(testProxyState, s);
    }
    // Replaces the whole proxy state, with the port taken from m_port at the time of the call.
    void setRunning(bool isStart, bool systemProxy = true)
    {
        m_container.set(testProxyState, ProxyState{isStart, systemProxy, {}, m_port});
    }
    int proxyWrites() const
    {
        int n = 0;
        // A write is a networksetup call whose first argument begins with -set: rfind with
        // position 0 matches at the start alone, so -setwebproxy counts and -getwebproxy does not.
        for (const Json &call : invocations())
            if (call["tool"] == "networksetup" && call["argv"][0].get<std::string>().rfind("-set", 0) == 0)
                ++n;
        return n;
    }
    int prompts() const
    {
        int n = 0;
        for (const Json &call : invocations())
            n += call["tool"] == "osascript" ? 1 : 0;
        return n;
    }
    // The age is taken off the installed clock, so under a FakeClock the marker is old in fake
    // time.
    void writeMarker(int port, qint64 ageMs)
    {
        writeProxyOwnerMarker(newProxyOwnerMarker(
            kLoopback, port, QDateTime::fromMSecsSinceEpoch(bw::clock().nowMs() - ageMs, Qt::UTC)));
    }

    // Builds the detector on first use and again after m_detector.reset(), which is how a test
    // gets one without earlier state. A new detector is not started: scan() works on it, but the
    // core status is not followed until start().
    ProxyConflictDetector &detector()
    {
        if (!m_detector)
            m_detector.emplace();
        return *m_detector;
    }
    ProxyConflictVerdict scan(const char *reason = "dashboard")
    {
        return runTask(detector().scanProxyConflicts(QString::fromLatin1(reason)), 60000);
    }
    // start() and status changes begin scans that run on by themselves; a test waits here before
    // it reads their result or asks for a new one.
    void waitForScans() { ASSERT_TRUE(waitUntil([&] { return !detector().scanning(); }, 60000)); }
    bool logged(const QString &part) const
    {
        return std::any_of(m_lines.cbegin(), m_lines.cend(), [&](const QString &l) { return l.contains(part); });
    }
    QStringList scanLines() const
    {
        // Keeps the result lines of scans and cuts the six characters of the [APP] tag with its
        // space, so they compare with the bare message text.
        QStringList out;
        for (const QString &line : m_lines)
            if (line.startsWith(QStringLiteral("[APP] [proxy-conflict] scan (")))
                out.append(line.mid(6));
        return out;
    }
    std::optional<ProxyConflictVerdict> published() { return m_container.read(proxyConflictVerdictProvider); }

    MemoryPreferences m_prefs;
    std::optional<ScopedOverride<Preferences *>> m_usePrefs;
    SystemProxyPlugin m_freshPlugin;
    std::optional<ScopedOverride<SystemProxyPlugin *>> m_plugin;
    // Has to stay above m_probe, whose initialiser takes it.
    PortSampler m_sampler;
    PortProbe m_probe{m_sampler};
    std::optional<ScopedOverride<PortProbe *>> m_probeSlot;
    ProviderContainer m_container{{proxyStateProvider.overrideWith([](Ref &ref) { return ref.watch(testProxyState); })}};
    std::optional<ProxyConflictDetector> m_detector;
    int m_port = 0;
    QStringList m_lines;
};

TEST_F(ProxyConflictDetectorTest, ClassifiesWhoOwnsTheSystemProxy)
{
    // An empty expected marks the one row whose port is known just after its listener opens; the
    // loop builds that verdict itself. An empty check adds no further checks.
    struct Row
    {
        const char *name;
        std::function<void(ProxyConflictDetectorTest &, QTcpServer &, int other)> arrange;
        std::function<ProxyConflictVerdict(int ours, int other)> expected;
        std::function<void(ProxyConflictDetectorTest &, int ours)> check;
    };
    const auto at = [](int port) { return ServiceProxySetting{kLoopback, port}; };
    const auto key = [](int port) { return QStringLiteral("127.0.0.1:%1").arg(port); };
    const std::vector<Row> rows = {
        {"nothing set", [](auto &, auto &, int) {}, [](int, int) { return verdict(ConflictState::clean); }, {}},
        {"ours: started in system-proxy mode at our port",
         [](ProxyConflictDetectorTest &t, QTcpServer &, int) {
             t.setRunning(true);
             t.leaveProxy("127.0.0.1", t.m_port);
             // The marker is three days old before the scan, 259200000 ms, and must be under 60000
             // ms old after it, so scanning a proxy that is ours renews the marker.
             t.writeMarker(t.m_port, 3 * kDayMs);
         },
         [](int, int) { return verdict(ConflictState::clean); },
         [](ProxyConflictDetectorTest &t, int ours) {
             const auto marker = readProxyOwnerMarker();
             ASSERT_TRUE(marker);
             EXPECT_EQ(marker->host, kLoopback);
             EXPECT_EQ(marker->port, ours);
             EXPECT_LT(bw::clock().nowMs() - marker->setAt.toMSecsSinceEpoch(), 60000);
             EXPECT_TRUE(t.enabledAnywhere());
         }},
        {"dead at our port with the core stopped: cleared",
         [](ProxyConflictDetectorTest &t, QTcpServer &, int) { t.leaveProxy("127.0.0.1", t.m_port); },
         [](int, int) { return verdict(ConflictState::clean); },
         [](ProxyConflictDetectorTest &t, int ours) {
             // The system setting is gone although no marker existed: the match with our port and
             // a stopped core were enough. Both %1 places in the log line take the same port,
             // since arg replaces every occurrence of the lowest-numbered place.
             EXPECT_FALSE(t.enabledAnywhere());
             EXPECT_FALSE(readProxyOwnerMarker());
             EXPECT_TRUE(t.logged(QStringLiteral("[proxy-conflict] classify: cleaned dead-self-or-collision "
                                                 "127.0.0.1:%1 (marker=none, port=%1)")
                                      .arg(ours)));
         }},
        {"dead at our port while the core connects: kept",
         [](ProxyConflictDetectorTest &t, QTcpServer &, int) {
             // The same dead proxy as in the row before. The connecting status alone keeps it, as
             // the core may be about to listen on that port.
             t.m_container.set(coreStatusProvider, CoreStatus::connecting);
             t.leaveProxy("127.0.0.1", t.m_port);
         },
         [&](int ours, int) { return verdict(ConflictState::residualThirdParty, at(ours), key(ours)); },
         [](ProxyConflictDetectorTest &t, int) { EXPECT_TRUE(t.enabledAnywhere()); }},
        {"dead at another port: not cleared",
         [](ProxyConflictDetectorTest &t, QTcpServer &, int other) { t.leaveProxy("127.0.0.1", other); },
         [&](int, int other) { return verdict(ConflictState::residualThirdParty, at(other), key(other)); },
         [](ProxyConflictDetectorTest &t, int) { EXPECT_TRUE(t.enabledAnywhere()); }},
        {"our marker, 6 days old",
         [](ProxyConflictDetectorTest &t, QTcpServer &, int other) {
             t.leaveProxy("127.0.0.1", other);
             // Six and eight days lie on either side of the marker's age limit: the same kind of
             // dead port is residualSelf with the younger marker and residualThirdParty with the
             // older one.
             t.writeMarker(other, 6 * kDayMs);
         },
         [&](int, int other) { return verdict(ConflictState::residualSelf, at(other), key(other)); }, {}},
        {"our marker, 8 days old, is ignored",
         [](ProxyConflictDetectorTest &t, QTcpServer &, int other) {
             t.leaveProxy("127.0.0.1", other);
             t.writeMarker(other, 8 * kDayMs);
         },
         [&](int, int other) { return verdict(ConflictState::residualThirdParty, at(other), key(other)); }, {}},
        {"a PAC wins over a loopback proxy",
         [](ProxyConflictDetectorTest &t, QTcpServer &, int) {
             // Our own running proxy at our port is set as well, which without the PAC would read
             // clean, so the managed verdict can come from the PAC alone.
             t.setRunning(true);
             t.leaveProxy("127.0.0.1", t.m_port);
             t.set("/network/services/1/autoProxy", kDetectorPac);
         },
         [](int, int) { return verdict(ConflictState::managed); }, {}},
        {"a remote proxy",
         [](ProxyConflictDetectorTest &t, QTcpServer &, int) { t.leaveProxy("10.1.2.3", 3128); },
         [](int, int) { return verdict(ConflictState::managed); }, {}},
        {"a live other loopback proxy with a rival from ps",
         [](ProxyConflictDetectorTest &t, QTcpServer &server, int) {
             // Port 0 lets the system pick a free port, and the open listener is what makes the
             // proxy live. Of the two processes listed just ClashX is reported; vornellcore is not
             // taken for a rival.
             ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
             t.leaveProxy("127.0.0.1", server.serverPort());
             t.set("/processes", processes({"/Applications/ClashX.app/Contents/MacOS/ClashX", "vornellcore"}));
         },
         {}, {}},
        {"our port occupied before our core bound it",
         [](ProxyConflictDetectorTest &t, QTcpServer &server, int) {
             ASSERT_TRUE(server.listen(QHostAddress::LocalHost, quint16(t.m_port)));
             // The order matters: the probe has to see the port held by another listener before
             // the state says our core runs. No system proxy is set here, so the verdict rests on
             // that observation and carries its own form of key.
             runTask(t.m_probe.observeBeforeBind(t.m_port, false));
             t.setRunning(true);
             t.set("/processes", processes({"/x/Surge", "/Applications/ClashX.app/Contents/MacOS/ClashX"}));
         },
         [&](int ours, int) {
             return verdict(ConflictState::portOccupiedNotOurs, at(ours),
                            QStringLiteral("port-occupied-not-ours:%1").arg(ours), false,
                            {QStringLiteral("ClashX"), QStringLiteral("Surge")});
         },
         [](ProxyConflictDetectorTest &t, int ours) {
             EXPECT_TRUE(t.logged(QStringLiteral("[proxy-conflict] scan (dashboard) → portOccupiedNotOurs 127.0.0.1:%1 "
                                                 "known_rival_apps=[ClashX, Surge]")
                                      .arg(ours)));
         }},
    };
    // The rows share the fixture, so the tools, preferences, probe observation, run state, core
    // status and log go back to their start. The detector is dropped before arrange and started
    // after it, because start() scans at once and would otherwise classify the state before the
    // row's changes.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
        clearPrefs();
        m_probe.resetObservation();
        setRunning(false);
        m_container.set(coreStatusProvider, CoreStatus::disconnected);
        m_lines.clear();
        m_detector.reset();
        const int other = int(unusedLoopbackPort());
        QTcpServer server;
        row.arrange(*this, server, other);
        detector().start(m_container);
        waitForScans();
        // The scan begun by start() has ended, so this is a new classification and not a joined
        // one; in the row that clears a dead proxy it sees the settings after the clean-up.
        const ProxyConflictVerdict got = scan();
        if (row.expected) {
            EXPECT_EQ(got, row.expected(m_port, other));
        } else {
            const ServiceProxySetting live{kLoopback, server.serverPort()};
            EXPECT_EQ(got, verdict(ConflictState::coexisting, live, formatServiceProxy(live), false,
                                   {QStringLiteral("ClashX")}));
            EXPECT_TRUE(logged(QStringLiteral("→ coexisting 127.0.0.1:%1 known_rival_apps=[ClashX]")
                                   .arg(server.serverPort())));
        }
        EXPECT_EQ(detector().currentVerdict(), got);
        if (row.check)
            row.check(*this, m_port);
    }
}

TEST_F(ProxyConflictDetectorTest, ScansFollowTheCoreStatusAndTheForeground)
{
    // The periodic timer and the one-minute rule follow this clock, so the test moves them with
    // advance(); the scans still run the tools in real time, hence the waits.
    FakeClock fake;
    const ScopedOverride useClock(installedClock(), &fake);
    detector().start(m_container);
    waitForScans();
    EXPECT_EQ(scanLines(), QStringList({QStringLiteral("[proxy-conflict] scan (coreStatusChange) → clean")}));
    EXPECT_TRUE(published());
    EXPECT_FALSE(detector().periodicScansArmed());

    fake.advance(kConflictScanIntervalMs);
    EXPECT_FALSE(detector().scanning()) << "no periodic scan while disconnected";

    m_container.set(coreStatusProvider, CoreStatus::connected);
    waitForScans();
    // The second scan is logged although the verdict is still clean: the log gate holds back
    // periodic scans, not those from a status change.
    EXPECT_EQ(scanLines().size(), 2);
    EXPECT_TRUE(detector().periodicScansArmed());
    // Unchanged, so the log gate keeps the periodic scan out of the log.
    fake.advance(kConflictScanIntervalMs);
    EXPECT_TRUE(detector().scanning());
    waitForScans();
    EXPECT_EQ(scanLines().size(), 2);

    // Paused nothing ticks; resumed the timer returns and a resume scan runs
    // only when the last scan is a minute old.
    detector().pauseConflictDetector();
    EXPECT_TRUE(detector().paused());
    EXPECT_FALSE(detector().periodicScansArmed());
    detector().resumeConflictDetector();
    EXPECT_TRUE(detector().periodicScansArmed());
    // No fake time has passed since the periodic scan ended, so the resume scan is refused.
    // Further down an interval goes by while paused, and the same call then scans.
    detector().rescanConflictsOnResume();
    EXPECT_FALSE(detector().scanning()) << "the last scan ended less than 60 s ago";
    const qsizetype before = scanLines().size();
    // Two pauses are undone by one resume, after which the resume scan runs.
    detector().pauseConflictDetector();
    detector().pauseConflictDetector();
    fake.advance(kConflictScanIntervalMs);
    EXPECT_FALSE(detector().scanning());
    detector().resumeConflictDetector();
    detector().rescanConflictsOnResume();
    EXPECT_TRUE(detector().scanning());
    waitForScans();
    EXPECT_EQ(scanLines().size(), before + 1);
    EXPECT_TRUE(scanLines().last().startsWith(QStringLiteral("[proxy-conflict] scan (resume)")));

    m_container.set(coreStatusProvider, CoreStatus::disconnected);
    waitForScans();
    EXPECT_FALSE(detector().periodicScansArmed());
    // Connects again so that stop() has an armed timer to release; the status change after it then
    // shows that the subscription is gone too.
    m_container.set(coreStatusProvider, CoreStatus::connected);
    waitForScans();
    detector().stop();
    EXPECT_FALSE(detector().started());
    EXPECT_FALSE(detector().periodicScansArmed());
    m_container.set(coreStatusProvider, CoreStatus::disconnected);
    EXPECT_FALSE(detector().scanning());
}

TEST_F(ProxyConflictDetectorTest, StoppingReleasesItsSubscriptionAndTimerAndTwiceIsHarmless)
{
    FakeClock fake;
    const ScopedOverride useClock(installedClock(), &fake);
    // The probes cover the two things a started detector holds: a timer on the clock and a
    // listener on the core status. The lambda below hands back the teardown as a closure.
    const std::vector<test::TeardownProbe> probes{
        test::pendingTimersOf(fake), test::listenersOf(m_container, coreStatusProvider, QStringLiteral("core status"))};
    EXPECT_TRUE(test::leavesNothingBehind(probes, [&] {
        detector().start(m_container);
        waitForScans();
        // Connecting arms the periodic timer; without it the timer probe would have nothing to
        // show.
        m_container.set(coreStatusProvider, CoreStatus::connected);
        waitForScans();
        EXPECT_TRUE(detector().periodicScansArmed());
        return [&] { detector().stop(); };
    }));
    EXPECT_FALSE(detector().started());
    EXPECT_FALSE(detector().scanning());
}

TEST_F(ProxyConflictDetectorTest, UnchangedPeriodicVerdictsAreLoggedOnceInHalfAnHour)
{
    LogRepeatGate gate{logGateThreshold(kConflictLogQuietMs, kConflictScanIntervalMs), {}, 0};
    // Half an hour of quiet divided by the scan interval gives 6. Where the interval is longer
    // than the quiet time, as in 100 over 300 below, the result is held at 1 instead of 0.
    EXPECT_EQ(gate.threshold, 6);
    std::vector<PeriodicLogAction> got;
    // The first call differs from the empty signature and is logged. Calls two to six are repeats
    // one to five and are held back; the seventh is the sixth repeat and goes out as a heartbeat,
    // which starts the count again, so the eighth is quiet.
    for (int i = 0; i < 8; ++i)
        got.push_back(gateRepeatedLog(gate, QStringLiteral("clean|-|")));
    using A = PeriodicLogAction;
    EXPECT_EQ(got, (std::vector<A>{A::logChange, A::suppress, A::suppress, A::suppress, A::suppress, A::suppress,
                                   A::logHeartbeat, A::suppress}));
    EXPECT_EQ(gateRepeatedLog(gate, QStringLiteral("managed|-|")), A::logChange);
    EXPECT_EQ(logGateThreshold(100, 300), 1);

    FakeClock fake;
    const ScopedOverride useClock(installedClock(), &fake);
    m_container.set(coreStatusProvider, CoreStatus::connected);
    detector().start(m_container);
    waitForScans();
    m_lines.clear();
    const auto tick = [&] {
        fake.advance(kConflictScanIntervalMs);
        waitForScans();
    };
    // The connect scan set the gate, so the sixth unchanged periodic scan is
    // the first one logged; a dashboard scan starts the count again.
    for (int i = 0; i < 6; ++i)
        tick();
    EXPECT_EQ(scanLines(), QStringList({QStringLiteral("[proxy-conflict] scan (periodic) → clean (×6 unchanged in "
                                                       "last 30m)")}));
    m_lines.clear();
    // Five quiet ticks, the dashboard scan, then one more tick: without the restart that tick
    // would be the sixth repeat and log a heartbeat.
    for (int i = 0; i < 5; ++i)
        tick();
    (void)scan("dashboard");
    tick();
    EXPECT_EQ(scanLines(), QStringList({QStringLiteral("[proxy-conflict] scan (dashboard) → clean")}));

    // A change is logged at once, whatever the count.
    leaveProxy("10.1.2.3", 3128);
    tick();
    EXPECT_EQ(scanLines().last(), QStringLiteral("[proxy-conflict] scan (periodic) → managed"));
    // The signature is state, key and sorted app names, so the same rivals in another order do not
    // read as a change.
    EXPECT_EQ(conflictSignature(verdict(ConflictState::coexisting, ServiceProxySetting{kLoopback, 1087},
                                        QStringLiteral("127.0.0.1:1087"), false,
                                        {QStringLiteral("Surge"), QStringLiteral("ClashX")})),
              QStringLiteral("coexisting|127.0.0.1:1087|ClashX,Surge"));
}

TEST_F(ProxyConflictDetectorTest, DismissalsLastUntilTheNextConnectOrADay)
{
    FakeClock fake(QDateTime::currentDateTimeUtc());
    const ScopedOverride useClock(installedClock(), &fake);
    detector().start(m_container);
    waitForScans();

    // A live rival: dismissed until the core next connects.
    QTcpServer live;
    ASSERT_TRUE(live.listen(QHostAddress::LocalHost, 0));
    leaveProxy("127.0.0.1", live.serverPort());
    EXPECT_FALSE(scan().dismissed);
    // Marks the published verdict at once, with no new scan. For a live rival the key stays in the
    // detector and is not written to the preferences, and the next connected status drops it.
    detector().dismissCurrentConflict();
    EXPECT_TRUE(published()->dismissed);
    EXPECT_TRUE(detector().isDismissedForConnection(formatServiceProxy({kLoopback, live.serverPort()})));
    EXPECT_TRUE(scan().dismissed);
    m_container.set(coreStatusProvider, CoreStatus::connected);
    waitForScans();
    EXPECT_EQ(published()->state, ConflictState::coexisting);
    EXPECT_FALSE(published()->dismissed);
    EXPECT_FALSE(m_prefs.contains(QString::fromLatin1(kProxyConflictDismissedKey)));

    // A dead leftover of someone else: 24 h, across a new detector.
    live.close();
    m_container.set(coreStatusProvider, CoreStatus::disconnected);
    waitForScans();
    const int deadPort = int(unusedLoopbackPort());
    leaveProxy("127.0.0.1", deadPort);
    EXPECT_EQ(scan().state, ConflictState::residualThirdParty);
    detector().dismissCurrentConflict();
    // Drops the detector, so the dismissal found by the next scan can have come from the
    // preferences alone.
    m_detector.reset();
    EXPECT_TRUE(scan().dismissed);
    // A day less a minute after the dismissal it still holds; two minutes more make 24 h 1 min,
    // and it has expired.
    fake.setWallTime(fake.nowMs() + kDayMs - 60000);
    EXPECT_TRUE(scan().dismissed);
    fake.setWallTime(fake.nowMs() + 120000);
    EXPECT_FALSE(scan().dismissed);

    // Our own leftover is remembered, yet every scan shows it again.
    writeMarker(deadPort, kDayMs);
    // The marker turns the same dead port into our own leftover, and the detector made after the
    // reset is started here so that its verdict gets published.
    detector().start(m_container);
    waitForScans();
    EXPECT_EQ(published()->state, ConflictState::residualSelf);
    detector().dismissCurrentConflict();
    EXPECT_TRUE(published()->dismissed);
    EXPECT_FALSE(scan().dismissed);

    // A store that is not a map reads as empty and is replaced on the next dismissal.
    for (const char *garbage : {"[1,2]", "not json", "{\"127.0.0.1:1\": 5}"}) {
        SCOPED_TRACE(garbage);
        // The first two texts are no map at all. The third is one, but its value 5 does not count
        // as a current dismissal, and writing the second key drops that entry, so one key is left.
        ASSERT_TRUE(m_prefs.setString(QString::fromLatin1(kProxyConflictDismissedKey), QString::fromLatin1(garbage)));
        EXPECT_FALSE(isResidualConflictDismissed(QStringLiteral("127.0.0.1:1")));
        dismissConflictPersistently(QStringLiteral("127.0.0.1:2"));
        EXPECT_TRUE(isResidualConflictDismissed(QStringLiteral("127.0.0.1:2")));
        const QJsonObject stored =
            QJsonDocument::fromJson(m_prefs.getString(QString::fromLatin1(kProxyConflictDismissedKey))->toUtf8())
                .object();
        EXPECT_EQ(stored.keys(), QStringList({QStringLiteral("127.0.0.1:2")}));
    }
}

TEST_F(ProxyConflictDetectorTest, ResolveWritesOnlyOverACleanStateThatIsOurs)
{
    struct Row
    {
        const char *name;
        std::function<void(ProxyConflictDetectorTest &, QTcpServer &)> arrange;
        ResolveOutcome outcome;
        bool writes;
        QString logLine;
    };
    const std::vector<Row> rows = {
        {"our own leftover is never written over",
         [](ProxyConflictDetectorTest &t, QTcpServer &) {
             const int other = int(unusedLoopbackPort());
             t.leaveProxy("127.0.0.1", other);
             t.writeMarker(other, kDayMs);
             t.setRunning(true);
         },
         ResolveOutcome::notApplicable, false,
         QStringLiteral("[proxy-conflict] resolve: state=residualSelf not clean — not writing (default-deny).")},
        {"a live rival stays", [](ProxyConflictDetectorTest &t, QTcpServer &server) {
             ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
             t.leaveProxy("127.0.0.1", server.serverPort());
             t.setRunning(true);
         },
         ResolveOutcome::stillConflict, false, {}},
        {"clean but stopped", [](ProxyConflictDetectorTest &, QTcpServer &) {}, ResolveOutcome::notApplicable, false,
         {}},
        {"clean and started: written and verified",
         [](ProxyConflictDetectorTest &t, QTcpServer &) {
             t.setRunning(true);
             t.m_container.set(coreStatusProvider, CoreStatus::connected);
         },
         ResolveOutcome::success, true, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
        clearPrefs();
        setRunning(false);
        m_container.set(coreStatusProvider, CoreStatus::disconnected);
        m_detector.reset();
        QTcpServer server;
        row.arrange(*this, server);
        detector().start(m_container);
        waitForScans();
        // The tool log is emptied after the scan begun by start(), so proxyWrites() counts what
        // resolve did.
        ASSERT_EQ(ctl({QStringLiteral("clear-log")}).exitCode, 0);
        m_lines.clear();
        EXPECT_EQ(runTask(detector().resolveProxyConflict(), 60000), row.outcome);
        EXPECT_EQ(proxyWrites() > 0, row.writes);
        if (!row.logLine.isEmpty())
            EXPECT_TRUE(logged(row.logLine)) << m_lines.join(QLatin1Char('\n')).toStdString();
        waitForScans();
    }
    // This is the state left by the last row: after a successful resolve the first service points
    // at our port and the published verdict is clean.
    EXPECT_EQ(state("/network/services/0/web"), proxyAt("127.0.0.1", m_port));
    EXPECT_EQ(published()->state, ConflictState::clean);
}

TEST_F(ProxyConflictDetectorTest, ResolveRefusesAPortThatIsNotOurs)
{
    // The pre-scan joins a scan that began before our core started on a port
    // someone else held, so it still reads clean; the write is refused anyway.
    QTcpServer foreign;
    ASSERT_TRUE(foreign.listen(QHostAddress::LocalHost, 0));
    // Our port becomes the foreign listener's, and a second probe records that it was taken before
    // we bound it. The fixture's own probe has no such observation, so the first scan reads clean.
    m_port = foreign.serverPort();
    setMixedPort(m_port);
    PortProbe taken{m_sampler};
    runTask(taken.observeBeforeBind(foreign.serverPort(), false));
    detector().start(m_container);
    waitForScans();

    QCoro::Task<ProxyConflictVerdict> early = detector().scanProxyConflicts(QStringLiteral("dashboard"));
    setRunning(true);
    // The installed probe is swapped while the early scan is under way. The check before writing
    // then meets the foreign observation and reports notOurs, whatever the joined verdict says.
    m_probeSlot.reset();
    m_probeSlot.emplace(installedPortProbe(), &taken);
    ASSERT_EQ(ctl({QStringLiteral("clear-log")}).exitCode, 0);
    EXPECT_EQ(runTask(detector().resolveProxyConflict(), 60000), ResolveOutcome::notApplicable);
    EXPECT_EQ(proxyWrites(), 0);
    EXPECT_TRUE(logged(QStringLiteral("[proxy-conflict] resolve: refusing startProxy — port %1 is not ours (notOurs). "
                                      "Free the port + reconnect to recover.")
                           .arg(foreign.serverPort())));
    // The early scan has ended, so this call scans anew and sees the occupied port itself; with no
    // rival process to name, the outcome is stillOccupiedUnknown.
    EXPECT_EQ(runTask(detector().resolveProxyConflict(), 60000), ResolveOutcome::stillOccupiedUnknown);
}

TEST_F(ProxyConflictDetectorTest, CleanResidualClearsOnlyDeadLoopbackProxies)
{
    const ScopedOverride shortLimit(adminShellLimitOverride(), qint64(5000));
    detector().start(m_container);
    waitForScans();

    QTcpServer live;
    ASSERT_TRUE(live.listen(QHostAddress::LocalHost, 0));
    // A proxy that something answers on is in use, so the clean-up leaves it alone and reports
    // noActionNeeded.
    leaveProxy("127.0.0.1", live.serverPort());
    EXPECT_EQ(runTask(detector().cleanResidual(), 60000), ResidualCleanOutcome::noActionNeeded);
    EXPECT_TRUE(enabledAnywhere());
    live.close();

    struct Row
    {
        const char *name;
        bool needsAdmin;
        const char *prompt;
        ResidualCleanOutcome outcome;
        int prompts;
    };
    // The plain row scripts cancel and expects no prompt, so it shows that the clear went through
    // without extra rights.
    const Row rows[] = {
        {"a plain clear", false, "cancel", ResidualCleanOutcome::cleared, 0},
        {"exit 14, the user authorises", true, "authorize", ResidualCleanOutcome::cleared, 1},
        {"exit 14, the user cancels", true, "cancel", ResidualCleanOutcome::needsAdminUnresolved, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
        leaveProxy("127.0.0.1", int(unusedLoopbackPort()));
        set("/network/adminRequired/proxyState", row.needsAdmin);
        set("/osascript/mode", row.prompt);
        // The marker names our mixed port, not the leftover's port, and still goes when the clear
        // succeeds.
        writeMarker(m_port, kDayMs);
        setMacosSystemProxyResidual(true);
        m_lines.clear();
        ASSERT_EQ(ctl({QStringLiteral("clear-log")}).exitCode, 0);

        // Two clean-ups at once share one run and one prompt.
        QCoro::Task<ResidualCleanOutcome> first = detector().cleanResidual();
        // Asked for while the first is still waiting, so it gets that run's outcome; in the two
        // admin rows a second run would raise prompts() to 2.
        EXPECT_EQ(runTask(detector().cleanResidual(), 60000), row.outcome);
        EXPECT_EQ(runTask(std::move(first), 60000), row.outcome);
        EXPECT_EQ(prompts(), row.prompts);
        const bool cleared = row.outcome == ResidualCleanOutcome::cleared;
        // Setting, residual flag and marker move together: a clear that took removes all three,
        // and a cancelled one leaves all three for another attempt.
        EXPECT_EQ(enabledAnywhere(), !cleared);
        EXPECT_EQ(getMacosSystemProxyResidual(), !cleared);
        EXPECT_EQ(readProxyOwnerMarker().has_value(), !cleared);
        EXPECT_EQ(logged(QStringLiteral("[proxy-conflict] clear requires admin (exit 14) — attempting one-time "
                                        "elevated clear (port=%1)")
                             .arg(m_port)),
                  row.needsAdmin);
        if (cleared) {
            // The scan after a clean-up starts by itself, so the test waits for its log line. Left
            // running, it could read the tools while the next row resets them.
            ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("[proxy-conflict] scan (post-clean) → clean")); },
                                  30000));
        }
        waitForScans();
    }
}

TEST_F(ProxyConflictDetectorTest, TheRememberedLeftoverIsProbedAtTheLoginCard)
{
    struct Row
    {
        const char *name;
        std::function<void(ProxyConflictDetectorTest &, QTcpServer &)> arrange;
        // The two results are independent: offer says whether the card may show the clean-up,
        // flagAfter whether the leftover is still remembered. A failed read gives false and true:
        // nothing to offer now, but the question stays open for the next launch.
        bool offer;
        bool flagAfter;
        QString logLine;
    };
    const std::vector<Row> rows = {
        {"nothing remembered", [](ProxyConflictDetectorTest &, QTcpServer &) { setMacosSystemProxyResidual(false); },
         false, false, {}},
        {"a dead loopback leftover can be cleared",
         [](ProxyConflictDetectorTest &t, QTcpServer &) { t.leaveProxy("127.0.0.1", int(unusedLoopbackPort())); }, true, true, {}},
        {"a live proxy is not a leftover",
         [](ProxyConflictDetectorTest &t, QTcpServer &server) {
             ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
             t.leaveProxy("127.0.0.1", server.serverPort());
         },
         false, false,
         QStringLiteral("[macos-residual] persisted flag stale (confirmed not a clearable residual) — clearing")},
        {"a PAC is not ours", [](ProxyConflictDetectorTest &t, QTcpServer &) { t.set("/network/services/0/autoProxy", kDetectorPac); },
         false, false, QStringLiteral("[macos-residual] persisted flag stale")},
        {"an unreadable system keeps the flag",
         [](ProxyConflictDetectorTest &t, QTcpServer &) {
             // Makes the reads of the web proxy exit with 1. An unread state is no proof that the
             // leftover is gone, so the flag survives.
             t.addFault({{"tool", "networksetup"}, {"args", {"-getwebproxy", "**"}}, {"exit", 1}});
         },
         false, true,
         QStringLiteral("[macos-residual] residual probe unknown (OS read untrusted) — keeping flag for next launch")},
        {"the elevation notice already shows",
         [](ProxyConflictDetectorTest &t, QTcpServer &) {
             // The elevation notice already covers this leftover, so the card does not offer it a
             // second time, and the flag stays for as long as the proxy is not cleared.
             t.m_container.set(systemProxyClearNeedsElevationProvider, true);
             t.leaveProxy("127.0.0.1", int(unusedLoopbackPort()));
         },
         false, true, {}},
    };
    detector().start(m_container);
    waitForScans();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
        m_container.set(systemProxyClearNeedsElevationProvider, false);
        setMacosSystemProxyResidual(true);
        m_lines.clear();
        QTcpServer server;
        row.arrange(*this, server);
        EXPECT_EQ(runTask(detector().probeMacosResidual(), 60000), row.offer);
        EXPECT_EQ(getMacosSystemProxyResidual(), row.flagAfter);
        if (!row.logLine.isEmpty())
            EXPECT_TRUE(logged(row.logLine)) << m_lines.join(QLatin1Char('\n')).toStdString();
    }

    // A card closed during the probe changes nothing.
    ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
    setMacosSystemProxyResidual(true);
    EXPECT_FALSE(runTask(detector().probeMacosResidual([] { return false; }), 60000));
    EXPECT_TRUE(getMacosSystemProxyResidual());
}

TEST_F(ProxyConflictDetectorTest, TheGuidePageRescansRivalApps)
{
    EXPECT_FALSE(runTask(detector().rescanRivalApps(), 30000));
    set("/processes", processes({"/usr/local/bin/sing-box", "/usr/sbin/openvpn"}));
    // Names come from the last part of the path, get their display spelling and are sorted:
    // sing-box is listed first but comes out after OpenVPN. With no rival, or with unreadable ps
    // output, there is no value instead of an empty list.
    EXPECT_EQ(runTask(detector().rescanRivalApps(), 30000),
              QStringList({QStringLiteral("OpenVPN"), QStringLiteral("Sing-Box")}));
    addFault({{"tool", "ps"}, {"garbage", "\x01\x02 ; \n///\n"}});
    EXPECT_FALSE(runTask(detector().rescanRivalApps(), 30000));
}

} // namespace

namespace {

TEST_F(ProxyConflictDetectorTest, TheRecoveryDiagnosisNamesResidualsAndRivals)
{
    struct Row
    {
        const char *name;
        // Returns the port that fills %1 in the expected detail, or 0 where no proxy is set.
        std::function<int(ProxyConflictDetectorTest &, QTcpServer &)> arrange;
        std::optional<DiagnosisCause> cause;
        QString detail;
    };
    const std::vector<Row> rows = {
        {"nothing set", [](ProxyConflictDetectorTest &, QTcpServer &) { return 0; }, std::nullopt, {}},
        {"a dead leftover of someone else, a rival running",
         [](ProxyConflictDetectorTest &t, QTcpServer &) {
             const int other = int(unusedLoopbackPort());
             t.leaveProxy("127.0.0.1", other);
             t.set("/processes", processes({"/Applications/ClashX.app/Contents/MacOS/ClashX"}));
             return other;
         },
         DiagnosisCause::systemProxyResidual,
         QStringLiteral("[recovery-diagnosis] system_proxy_residual (state=residualThirdParty, apps=ClashX, "
                        "dominantPort=%1)")},
        {"a live rival proxy",
         [](ProxyConflictDetectorTest &t, QTcpServer &server) {
             // EXPECT and not ASSERT, because this lambda returns an int and a fatal assertion
             // needs a function that returns void.
             EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
             t.leaveProxy("127.0.0.1", server.serverPort());
             return int(server.serverPort());
         },
         DiagnosisCause::systemProxyCoexisting,
         QStringLiteral("[recovery-diagnosis] system_proxy_coexisting (state=coexisting, apps=unknown, "
                        "dominantPort=%1)")},
        {"our port taken, no rival named",
         [](ProxyConflictDetectorTest &t, QTcpServer &server) {
             EXPECT_TRUE(server.listen(QHostAddress::LocalHost, quint16(t.m_port)));
             // An occupied port without a rival's name gives no cause, unlike a live proxy, which
             // is reported with apps=unknown. The next row adds the processes, and the same
             // occupation becomes systemProxyCoexisting.
             runTask(t.m_probe.observeBeforeBind(t.m_port, false));
             t.setRunning(true);
             return t.m_port;
         },
         std::nullopt, {}},
        {"our port taken by a rival",
         [](ProxyConflictDetectorTest &t, QTcpServer &server) {
             EXPECT_TRUE(server.listen(QHostAddress::LocalHost, quint16(t.m_port)));
             runTask(t.m_probe.observeBeforeBind(t.m_port, false));
             t.setRunning(true);
             t.set("/processes", processes({"/usr/local/bin/sing-box", "/x/Surge"}));
             return t.m_port;
         },
         DiagnosisCause::systemProxyCoexisting,
         QStringLiteral("[recovery-diagnosis] system_proxy_coexisting (state=portOccupiedNotOurs, "
                        "apps=Sing-Box,Surge, dominantPort=%1)")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
        m_probe.resetObservation();
        setRunning(false);
        m_detector.reset();
        m_lines.clear();
        QTcpServer server;
        const int port = row.arrange(*this, server);
        detector().start(m_container);
        waitForScans();
        // The diagnosis runs a scan of its own through the detector, under its own reason, and
        // that scan is logged even when it finds nothing.
        const DiagnosisProblem problem = runTask(diagnoseProxyConflictsForRecovery(detector()), 60000);
        EXPECT_EQ(problem.cause, row.cause);
        EXPECT_EQ(problem.detail, row.detail.isEmpty() ? QString() : row.detail.arg(port));
        EXPECT_TRUE(logged(QStringLiteral("[proxy-conflict] scan (recovery-diagnosis) → ")));
    }
}

} // namespace

namespace {

TEST_F(ProxyConflictDetectorTest, TheRecoveryFixCleansThroughTheStartedDetector)
{
    const ScopedOverride shortLimit(adminShellLimitOverride(), qint64(5000));
    // The actions reach the detector through the installed slot. Before one is put there, the fix
    // reports notNeeded and leaves the dead proxy in place.
    RecoveryDialogActions defaults;
    leaveProxy("127.0.0.1", int(unusedLoopbackPort()));
    EXPECT_EQ(runTask(defaults.applyProxyConflictFix(), 60000), RecoveryFixOutcome::notNeeded)
        << "no detector started, nothing cleaned";
    EXPECT_TRUE(enabledAnywhere());

    // A local, so the slot is given back before TearDown destroys the detector it points to.
    const ScopedOverride<ProxyConflictDetector *> useDetector(installedProxyConflictDetector(), &detector());
    detector().start(m_container);
    waitForScans();
    struct Row
    {
        const char *name;
        bool dead;
        const char *prompt;
        RecoveryFixOutcome outcome;
    };
    const Row rows[] = {
        {"a dead leftover", true, "authorize", RecoveryFixOutcome::applied},
        {"a dead leftover that needs rights the user refuses", true, "cancel", RecoveryFixOutcome::failed},
        {"nothing to clean", false, "authorize", RecoveryFixOutcome::notNeeded},
    };
    // Whether rights are needed is derived from the expected outcome: the row that expects failed
    // is the one that demands them, and its prompt is scripted to cancel. The other rows need no
    // rights.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
        if (row.dead)
            leaveProxy("127.0.0.1", int(unusedLoopbackPort()));
        set("/network/adminRequired/proxyState", row.outcome == RecoveryFixOutcome::failed);
        set("/osascript/mode", row.prompt);
        EXPECT_EQ(runTask(defaults.applyProxyConflictFix(), 60000), row.outcome);
        waitForScans();
    }
}

} // namespace

namespace {

// The two views that clear a leftover with rights, over the real detector and
// the stand-ins: the notice under the connect button and the login card.
TEST_F(ProxyConflictDetectorTest, TheElevatedClearNoticeGoesOnlyWhenTheClearTook)
{
    const ScopedOverride shortLimit(adminShellLimitOverride(), qint64(5000));
    for (const auto &[prompt, cleared] : {std::pair{"authorize", true}, std::pair{"cancel", false}}) {
        SCOPED_TRACE(prompt);
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
        leaveProxy("127.0.0.1", m_port);
        set("/network/adminRequired/proxyState", true);
        set("/osascript/mode", prompt);
        // The flags are set by hand, so the notice shows without a scan having run; this test
        // never builds the fixture's detector.
        m_container.set(systemProxyClearNeedsElevationProvider, true);
        m_container.set(systemProxyUnconfirmedProvider, true);
        setMacosSystemProxyResidual(true);
        ASSERT_EQ(ctl({QStringLiteral("clear-log")}).exitCode, 0);

        ElevatedClearNotice notice(m_container);
        ASSERT_TRUE(notice.shown());
        runTask(notice.clearWithRights(), 60000);
        // The notice, the three flags and the system setting follow the clear: they drop when it
        // took and stay when the prompt was cancelled. busy() ends in both cases, so the notice
        // can be used again.
        EXPECT_EQ(notice.shown(), !cleared);
        EXPECT_EQ(m_container.read(systemProxyClearNeedsElevationProvider), !cleared);
        EXPECT_EQ(m_container.read(systemProxyUnconfirmedProvider), !cleared);
        EXPECT_EQ(getMacosSystemProxyResidual(), !cleared);
        EXPECT_EQ(enabledAnywhere(), !cleared);
        EXPECT_EQ(prompts(), 1);
        EXPECT_FALSE(notice.busy());
    }
}

TEST_F(ProxyConflictDetectorTest, TheLoginCardOffersAndCleansARememberedDeadLeftover)
{
    const ScopedOverride shortLimit(adminShellLimitOverride(), qint64(5000));
    detector().start(m_container);
    waitForScans();
    CleanNetworkSettingsHooks hooks;
    // Passes the card's own stillShown on to the probe, so a card closed in the meantime leaves
    // the flag untouched.
    hooks.probe = [this](std::function<bool()> stillShown) {
        return detector().probeMacosResidual(std::move(stillShown));
    };
    hooks.clean = [this] { return detector().cleanResidual(); };
    struct Row
    {
        const char *name;
        bool needsAdmin;
        const char *prompt;
        bool hidden;
        QString message;
    };
    const Row rows[] = {
        {"a plain clear", false, "cancel", true, {}},
        {"needs rights, given", true, "authorize", true, {}},
        {"needs rights, declined", true, "cancel", false,
         QStringLiteral("未完成授权。网页仍打不开时，可稍后再点一次“清理网络设置”。")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
        leaveProxy("127.0.0.1", int(unusedLoopbackPort()));
        set("/network/adminRequired/proxyState", row.needsAdmin);
        set("/osascript/mode", row.prompt);
        m_container.set(systemProxyClearNeedsElevationProvider, false);
        setMacosSystemProxyResidual(true);

        CleanNetworkSettingsCard card(m_container, hooks);
        EXPECT_FALSE(card.shown());
        runTask(card.probeOnce(), 60000);
        ASSERT_TRUE(card.shown()) << "a remembered dead loopback proxy is offered for clean-up";
        runTask(card.cleanUp(), 60000);
        // A declined prompt leaves the card, the setting and the flag in place and adds the
        // message; the successful rows expect an empty message.
        EXPECT_EQ(card.shown(), !row.hidden);
        EXPECT_EQ(card.message(), row.message);
        EXPECT_EQ(enabledAnywhere(), !row.hidden);
        EXPECT_EQ(getMacosSystemProxyResidual(), !row.hidden);
        waitForScans();
    }
}

// The scan gate around a classification the test holds: one classification
// for every caller during it, and its end (a failure included) clears the way
// for the next and counts for the one-minute rule of the resume scan.
struct HeldClassification
{
    int started = 0;
    std::optional<OneShot<ProxyConflictVerdict>> answer;
    bool throws = false;

    ProxyConflictDetector::Classifier classifier()
    {
        return [this]() -> QCoro::Task<ProxyConflictVerdict> {
            ++started;
            answer.emplace();
            // The local copy shares its completion with the member, and keeps this coroutine tied
            // to its own answer when a later classification puts a new one in the member.
            OneShot<ProxyConflictVerdict> waiting = *answer;
            ProxyConflictVerdict verdict = co_await waiting;
            // Read after the wait, so the test may still change it while the classification is
            // held.
            if (throws)
                throw std::runtime_error("inspector gone");
            co_return verdict;
        };
    }
};

TEST(ProxyConflictScanGate, CallersDuringAScanShareItAndItsEndCountsEvenWhenItFailed)
{
    FakeClock fake;
    const ScopedOverride useClock(installedClock(), &fake);
    QStringList lines;
    setAppLogListSink([&](const Log &l) { lines.append(l.payload); });
    HeldClassification held;
    // Declared after held, whose address the classifier captures, so the detector is destroyed
    // first.
    ProxyConflictDetector detector(held.classifier());

    // Two reasons during one scan: one classification, one verdict, and the
    // first reason is the one logged.
    QCoro::Task<ProxyConflictVerdict> first = detector.scanProxyConflictsFromDashboard();
    QCoro::Task<ProxyConflictVerdict> second = detector.scanProxyConflicts(QStringLiteral("coreStatusChange"));
    // Both calls have already run to their first wait, and the second found a scan under way.
    EXPECT_EQ(held.started, 1);
    const ProxyConflictVerdict managed = ProxyConflictVerdict::of(ConflictState::managed);
    held.answer->complete(managed);
    EXPECT_EQ(runTask(std::move(first)), managed);
    EXPECT_EQ(runTask(std::move(second)), managed);
    EXPECT_EQ(lines.filter(QStringLiteral("[proxy-conflict] scan (")),
              QStringList({QStringLiteral("[APP] [proxy-conflict] scan (dashboard) → managed")}));

    // A failing classification reaches its caller as the unknown verdict,
    // ends the scan and still counts as the last one.
    ProviderContainer container;
    // start() scans too, which makes the second classification; it is answered and finished first,
    // so that the failing scan does not join it.
    detector.start(container);
    held.answer->complete(managed);
    ASSERT_FALSE(detector.scanning());
    fake.advance(kResumeRescanQuietMs);
    held.throws = true;
    QCoro::Task<ProxyConflictVerdict> failing = detector.scanProxyConflicts(QStringLiteral("periodic"));
    // Five seconds pass during the held scan so that its start and its end can be told apart.
    fake.advance(5000);
    held.answer->complete(managed);
    EXPECT_EQ(runTask(std::move(failing)), ProxyConflictVerdict::of(ConflictState::unknown));
    EXPECT_FALSE(detector.scanning());
    EXPECT_TRUE(lines.contains(
        QStringLiteral("[APP] [proxy-conflict] classify(periodic) failed (fail-open → unknown): inspector gone")));
    EXPECT_EQ(held.started, 3);

    // A resume inside the minute after that failed scan scans nothing; a
    // minute after it, it does.
    fake.advance(kResumeRescanQuietMs - 1);
    detector.rescanConflictsOnResume();
    EXPECT_EQ(held.started, 3);
    fake.advance(1);
    detector.rescanConflictsOnResume();
    EXPECT_EQ(held.started, 4);
    held.throws = false;
    // Answers the last scan so that no coroutine stays waiting. The detector is then stopped
    // because the container, declared later, is destroyed before it, and the sink is emptied
    // because it refers to the local lines.
    held.answer->complete(managed);
    detector.stop();
    setAppLogListSink({});
}

} // namespace
