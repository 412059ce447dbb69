// The window's show and hide, its event table, the render pause that follows
// them, and the connectivity reactions' pure parts.

#include "core/restricted_network_monitor.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/debouncer.h"
#include "models/state/settings_providers.h"
#include "platform/network_connectivity.h"
#include "platform/preferences.h"
#include "shell/config_preferences.h"
#include "shell/connectivity_watch.h"
#include "shell/render_pause.h"
#include "shell/window_controller.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <QHostAddress>

#include <gtest/gtest.h>

namespace {

using namespace bw;

// Window calls and frame calls go into one list, so a test can check their order against each
// other, such as frames being requested before the window is shown. Maximising and the clipboard
// are kept as plain state instead and do not disturb the exact lists.
class FakeShellWindow final : public MainWindowOps, public FrameSurface
{
public:
    void show() override
    {
        ops << "show";
        visible = true;
    }
    void hide() override
    {
        ops << "hide";
        visible = false;
    }
    void focus() override { ops << "focus"; }
    void restore() override
    {
        ops << "restore";
        minimized = false;
    }
    void minimize() override
    {
        ops << "minimize";
        minimized = true;
    }
    bool isMinimized() const override { return minimized; }
    // The flag is recorded as one of two words, so a list shows whether the window left the
    // taskbar or came back to it.
    void setSkipTaskbar(bool skip) override { ops << (skip ? "skipTaskbar" : "taskbar"); }
    QRectF bounds() const override { return rect; }
    void maximize() override { maximized = true; }
    void unmaximize() override { maximized = false; }
    bool isMaximized() const override { return maximized; }
    void startDragging() override { ops << "drag"; }
    void setClipboardText(const QString &text) override { clipboard = text; }
    void stopFrames() override { ops << "stopFrames"; }
    void requestFrame() override { ops << "requestFrame"; }

    QStringList ops;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    // The position differs on purpose from the 5 and 6 stored in the resize test, so a position
    // written by mistake would be seen.
    QRectF rect{10, 20, 800, 600};
    QString clipboard;
};

class WindowShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLogListSink([this](const Log &l) { lines.append(l.payload); });
    }
    // The debouncer is reached through a function and outlives the fixture. A save still waiting
    // in it holds references to this fixture's members, so it is cancelled before they are
    // destroyed, and the log sink is removed for the same reason.
    void TearDown() override
    {
        debouncer().cancelAll();
        setAppLogListSink({});
    }
    // App lines carry the "[APP] " mark in the list.
    int count(const QString &line) const { return int(lines.count(QStringLiteral("[APP] ") + line)); }

    // The fake clock comes first and the doubles come before the overrides and controllers that
    // point to them; destruction in reverse order then never leaves one of those pointing to a
    // destroyed double.
    test::ScopedFakeClock clock;
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    FakeShellWindow window;
    RenderPauseController pause{window};
    const ScopedOverride<RenderPauseController *> usePause{installedRenderPauseController(), &pause};
    WindowController controller{window};
    const ScopedOverride<WindowController *> useController{installedWindowController(), &controller};
    ProviderContainer container;
    QStringList lines;
};

TEST_F(WindowShellTest, HideThenShowWithinFiveSecondsNeitherPausesNorResumes)
{
    test::runTaskWithFakeClock(*clock, controller.hideMainWindow());
    // The show comes one second before the pause would be due. The 10000 ms that follow reach far
    // past that moment, so a pause that was only postponed would be caught too.
    clock->advance(4000);
    test::runTaskWithFakeClock(*clock, controller.showMainWindow());
    clock->advance(10000);
    EXPECT_EQ(count("pause"), 0);
    EXPECT_EQ(count("resume"), 0);
    EXPECT_FALSE(pause.paused());
    // No stopFrames and no requestFrame in the list: the surface was never touched, which also
    // rules out a pause that went unlogged.
    EXPECT_EQ(window.ops, (QStringList{"hide", "skipTaskbar", "show", "focus", "taskbar"}));
}

TEST_F(WindowShellTest, TwoHidesPauseFiveSecondsAfterTheFirstAndAShowResumesAtOnce)
{
    test::runTaskWithFakeClock(*clock, controller.hideMainWindow());
    clock->advance(3000);
    test::runTaskWithFakeClock(*clock, controller.hideMainWindow());
    // The second hide came at 3000, so this reaches 4999 and the next step 5000, counted from the
    // first hide. Had the second hide restarted the wait, the pause would come only at 8000.
    clock->advance(1999);
    EXPECT_FALSE(pause.paused());
    clock->advance(1);
    EXPECT_TRUE(pause.paused());
    EXPECT_EQ(count("pause"), 1);
    EXPECT_TRUE(controller.skipTaskbar());

    // Set directly and not through minimize(), so it leaves no entry in ops. It makes the show
    // below take the path with a restore.
    window.minimized = true;
    window.ops.clear();
    test::runTaskWithFakeClock(*clock, controller.showMainWindow());
    // requestFrame heads the list below: rendering is awake again before the window is restored
    // and shown, so the window does not come up with frames stopped.
    EXPECT_FALSE(pause.paused());
    EXPECT_EQ(count("resume"), 1);
    // A minimised window is restored before it is shown.
    EXPECT_EQ(window.ops, (QStringList{"requestFrame", "restore", "show", "focus", "taskbar"}));
    EXPECT_FALSE(controller.skipTaskbar());
}

TEST_F(WindowShellTest, EventTableRoutesEachNameAndIgnoresTheRest)
{
    int closes = 0;
    // The two callbacks are the close action and the save. Passing them in lets the test count
    // closes without ending anything.
    WindowEventsListener events(container, controller, [&] { ++closes; }, [&] { savePreferences(container); });

    // These names must not even be logged. "resize" and "move" are among them, while the finished
    // forms "resized" and "moved" are handled by the test further down.
    for (const char *ignored : {"blur", "maximize", "unmaximize", "resize", "move", "enter-full-screen",
                                "leave-full-screen", "docked", "undocked", "anything"})
        events.onWindowEvent(QString::fromLatin1(ignored));
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(closes, 0);

    events.onWindowEvent(QStringLiteral("close"));
    EXPECT_EQ(closes, 1);

    events.onWindowEvent(QStringLiteral("minimize"));
    EXPECT_EQ(count("minimize"), 1);
    // The minimize event starts the same delayed pause as a hide, and the restore event below has
    // to end it without any further time passing.
    clock->advance(RenderPauseController::kPauseDelayMs);
    EXPECT_TRUE(pause.paused());
    events.onWindowEvent(QStringLiteral("restore"));
    EXPECT_EQ(count("restore"), 1);
    EXPECT_FALSE(pause.paused());
    events.onWindowEvent(QStringLiteral("focus"));
    EXPECT_EQ(count("focus"), 1);
}

TEST_F(WindowShellTest, SeveralMinimisesWriteTheConfigurationOnce)
{
    WindowEventsListener events(container, controller, [] {}, [&] { savePreferences(container); });
    // Drops what was written before this point, so the counts below cover only the writes that the
    // minimises cause.
    prefs.clearWriteLog();
    for (int i = 0; i < 3; ++i) {
        events.onWindowEvent(QStringLiteral("minimize"));
        clock->advance(200);
    }
    // The minimises came at 0, 200 and 400 ms and the clock now stands at 600, so the save is
    // still waiting. One full delay later, the three requests have to come out as a single write.
    EXPECT_EQ(prefs.writtenKeys().count(QStringLiteral("config")), 0);
    clock->advance(Debouncer::kDefaultDelayMs);
    EXPECT_EQ(prefs.writtenKeys().count(QStringLiteral("config")), 1);
}

TEST_F(WindowShellTest, ResizingStoresOnlyTheSizeAndMovingStoresNothing)
{
    WindowEventsListener events(container, controller, [] {}, [] {});
    // Stored values that differ from the window's rect in all four numbers, so each field shows
    // whether it was overwritten.
    container.set(windowSettingProvider, WindowProps{400, 300, 5.0, 6.0});
    events.onWindowEvent(QStringLiteral("moved"));
    EXPECT_EQ(container.read(windowSettingProvider), (WindowProps{400, 300, 5.0, 6.0}));
    events.onWindowEvent(QStringLiteral("resized"));
    // Width and height are taken from the window's bounds, while 5 and 6 stay although the window
    // is at 10 and 20.
    EXPECT_EQ(container.read(windowSettingProvider), (WindowProps{800, 600, 5.0, 6.0}));
}

TEST_F(WindowShellTest, MaximiseTogglesAndTheVersionIsCopied)
{
    // The return value is the state after the toggle: true once maximised, false once back.
    EXPECT_TRUE(controller.toggleWindowMaximize());
    EXPECT_FALSE(controller.toggleWindowMaximize());
    // An empty version is given before a real one, so the clipboard still has its initial content
    // when it is checked.
    controller.copyVersionNumber(QString());
    EXPECT_TRUE(window.clipboard.isEmpty());
    controller.copyVersionNumber(QStringLiteral("1.2.3"));
    EXPECT_EQ(window.clipboard, QStringLiteral("1.2.3"));
}

TEST(Connectivity, RecoveryCountsOnlyAComebackFromAKnownOffline)
{
    const struct
    {
        // Unset means that nothing has been reported yet, which is not the same as offline: wifi
        // after unset is no recovery, wifi after false is one. An empty list counts as offline
        // just like "none", and one real kind beside "none" is enough to be online.
        std::optional<bool> stored;
        QStringList kinds;
        bool recovered;
        bool storedAfter;
    } cases[] = {
        {false, {"wifi"}, true, true},
        {true, {"wifi"}, false, true},
        {std::nullopt, {"wifi"}, false, true},
        {false, {"none"}, false, false},
        {true, {"none"}, false, false},
        {false, {}, false, false},
        {false, {"none", "ethernet"}, true, true},
    };
    for (const auto &c : cases) {
        // A copy, because the call both reads the previous state from it and writes the new one
        // back, and the table row is const.
        std::optional<bool> state = c.stored;
        EXPECT_EQ(isConnectivityRecovered(state, c.kinds), c.recovered) << c.kinds.join(',').toStdString();
        EXPECT_EQ(state, std::optional<bool>(c.storedAfter));
    }
}

TEST(Connectivity, LocalIpPrefersNamedInterfacesThenIpv4)
{
    // Three distinct addresses, so the one that comes back tells which interface was picked and
    // which of its entries.
    const QHostAddress v4(QStringLiteral("192.168.1.20"));
    const QHostAddress v4b(QStringLiteral("10.8.0.2"));
    const QHostAddress v6(QStringLiteral("fd00::20"));
    const struct
    {
        const char *name;
        // Where two interfaces compete, the expected one is listed second, so taking the first
        // entry cannot pass. The interface name is weighed first: en0 wins with only IPv6 over
        // utun3 with IPv4. The address family decides between equals, and an interface without
        // addresses is skipped even if its name is preferred.
        QList<InterfaceFacts> interfaces;
        QString expected;
    } cases[] = {
        {"en0 with only IPv6 before utun3 with IPv4", {{"utun3", {v4b}}, {"en0", {v6}}}, v6.toString()},
        {"Wi-Fi and wlan names count as preferred", {{"tun0", {v4b}}, {"Wi-Fi", {v4}}}, v4.toString()},
        {"among equals the one with IPv4 first", {{"docker0", {v6}}, {"vbox1", {v4b}}}, v4b.toString()},
        {"IPv4 first within the interface", {{"eth0", {v6, v4}}}, v4.toString()},
        {"an interface without addresses is passed", {{"eth0", {}}, {"tun0", {v4b}}}, v4b.toString()},
        {"nothing anywhere", {{"eth0", {}}}, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pickLocalIp(c.interfaces), c.expected) << c.name;
}

TEST(Connectivity, TimeDriftWarnsOnceForAFreshLargeOffset)
{
    // The fetch times below are computed from this clock, which makes the one-millisecond step
    // past the fresh limit exact.
    test::ScopedFakeClock clock;
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    const struct
    {
        // Offsets are in milliseconds and count in both directions: three minutes warns whether
        // ahead or behind, two minutes does not. A fetch time 5000 ms in the future still counts
        // as fresh, one just past kFetchFreshMs does not, and either value missing means no
        // warning.
        std::optional<qint64> offset;
        std::optional<qint64> fetchedAgo;
        bool warns;
    } cases[] = {
        {180000, 1000, true},
        {-180000, 1000, true},
        {120000, 1000, false},
        {180000, TimeDriftMonitor::kFetchFreshMs + 1, false},
        {180000, -5000, true},
        {std::nullopt, 1000, false},
        {180000, std::nullopt, false},
    };
    // Both keys are removed for each row, so an unset value is really absent and not left over
    // from the row before.
    for (const auto &c : cases) {
        (void)prefs.remove(QStringLiteral("client_server_time_offset"));
        (void)prefs.remove(QStringLiteral("client_server_time_fetched_at"));
        if (c.offset)
            ASSERT_TRUE(prefs.setInt(QStringLiteral("client_server_time_offset"), *c.offset));
        if (c.fetchedAgo)
            ASSERT_TRUE(prefs.setInt(QStringLiteral("client_server_time_fetched_at"), clock->nowMs() - *c.fetchedAgo));
        EXPECT_EQ(computeTimeDriftWarning().has_value(), c.warns) << c.offset.value_or(0);
    }

    // Ten minutes of drift fetched at this moment, so the check has a reason to warn when the
    // monitor runs it.
    ASSERT_TRUE(prefs.setInt(QStringLiteral("client_server_time_offset"), 600000));
    ASSERT_TRUE(prefs.setInt(QStringLiteral("client_server_time_fetched_at"), clock->nowMs()));
    TimeDriftMonitor monitor;
    int published = 0;
    // Counts only calls that carry a text, so a call announcing that the warning is gone would not
    // be taken for a second one.
    monitor.setWarningListener([&](const std::optional<QString> &text) { published += text ? 1 : 0; });
    monitor.scheduleTimeDriftCheck();
    // Stops one millisecond short of the delay, so the warning is seen to come from the timed
    // check and not from scheduling it.
    clock->advance(TimeDriftMonitor::kCheckDelayMs - 1);
    EXPECT_EQ(published, 0);
    clock->advance(1);
    EXPECT_EQ(published, 1);
    monitor.dismissWarning();
    EXPECT_FALSE(monitor.warning());
    // The stored drift has not been touched since, yet a warning already given and dismissed must
    // not come up again.
    monitor.scheduleTimeDriftCheck();
    clock->advance(TimeDriftMonitor::kCheckDelayMs);
    EXPECT_EQ(published, 1) << "one warning per run";
}

TEST(Connectivity, ChangesRefreshTheLocalIpRecheckAndRetryOnlyOnAComeback)
{
    test::ScopedFakeClock clock;
    ProviderContainer container;
    int retries = 0;
    ConnectivityPorts ports;
    ports.attached = [] { return true; };
    ports.onNetworkRecovered = [&] { ++retries; };
    ConnectivityWatch watch(container, ports);
    // Seeds a value so that clearing it can be observed; from an empty provider the check below
    // would pass without any work done.
    container.set(localIpProvider, std::optional<QString>(QStringLiteral("stale")));

    watch.onConnectivityChanged({QStringLiteral("wifi")});
    EXPECT_FALSE(container.read(localIpProvider).has_value()) << "cleared until the lookup settles";
    // The lookup runs only after the settle time, so until then the old address must not be shown.
    clock->advance(ConnectivityWatch::kLocalIpSettleMs);
    EXPECT_TRUE(container.read(localIpProvider).has_value());
    EXPECT_EQ(container.read(checkIpNumProvider), 1) << "no VPN before or now: the IP display re-checks";
    EXPECT_EQ(retries, 0) << "the first report never counts as a comeback";

    // Trace of the counter: the first wifi made it 1, this loss of the network makes it 2, and the
    // wifi with a VPN leaves it at 2. The loss also stores the known offline state that turns the
    // next report into a comeback.
    watch.onConnectivityChanged({QStringLiteral("none")});
    watch.onConnectivityChanged({QStringLiteral("wifi"), QStringLiteral("vpn")});
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(container.read(checkIpNumProvider), 2) << "a VPN that appears does not bump the counter";
    // Lets a lookup that is still waiting for the settle time run while the container and the
    // watch exist.
    clock->advance(ConnectivityWatch::kLocalIpSettleMs);
}

// A connectivity source whose reports the test scripts.
class ScriptedConnectivity final : public ConnectivitySource
{
public:
    QStringList kinds() const override { return now; }
    void report(QStringList kinds)
    {
        // The new list is stored before the signal goes out, so a receiver that asks kinds()
        // during the signal gets the same answer. The parameter has been moved from by then, so
        // the member is what is emitted.
        now = std::move(kinds);
        emit kindsChanged(now);
    }
    QStringList now{QStringLiteral("wifi")};
};

TEST(Connectivity, TheWatchFollowsTheSourceAndAVpnThatComesOrGoesSkipsTheRecheck)
{
    test::ScopedFakeClock clock;
    ScriptedConnectivity source;
    const ScopedOverride<ConnectivitySource *> useSource(installedConnectivitySource(), &source);
    ProviderContainer container;
    // The ports are left empty: no report in this test goes from offline to online, so no retry is
    // expected.
    ConnectivityWatch watch(container, {});
    watch.followPlatform();
    const QStringList withVpn{QStringLiteral("wifi"), QStringLiteral("vpn")};

    // Counter through the reports: a VPN joins, 0; the same list, 0; ethernet replaces wifi with
    // the VPN still there, 1; the VPN leaves, 1. Only a change that keeps the VPN state as it was
    // counts.
    source.report(withVpn);
    EXPECT_EQ(container.read(checkIpNumProvider), 0) << "a VPN came: no re-check";
    source.report(withVpn);
    EXPECT_EQ(container.read(checkIpNumProvider), 0) << "the same list again is dropped";
    source.report({QStringLiteral("ethernet"), QStringLiteral("vpn")});
    EXPECT_EQ(container.read(checkIpNumProvider), 1) << "the VPN stayed: one re-check";
    source.report({QStringLiteral("ethernet")});
    EXPECT_EQ(container.read(checkIpNumProvider), 1) << "the VPN went: no re-check";
    clock->advance(ConnectivityWatch::kLocalIpSettleMs);

    EXPECT_EQ(currentConnectionKinds(), QStringList{QStringLiteral("ethernet")});
    RestrictedNetworkInputs inputs;
    EXPECT_TRUE(inputs.hasConnectivity());
    // Written straight into the source without a signal, so the answer below can only come from
    // asking the source at the time of the call.
    source.now = {QStringLiteral("none")};
    EXPECT_FALSE(inputs.hasConnectivity());
}

TEST(Connectivity, APlatformReportEqualToThePreviousOneIsDropped)
{
    test::ScopedFakeClock clock;
    ProviderContainer container;
    int retries = 0;
    ConnectivityPorts ports;
    ports.attached = [] { return true; };
    ports.onNetworkRecovered = [&] { ++retries; };
    ConnectivityWatch watch(container, ports);
    // Goes in through onPlatformReport, the entry that compares with the previous report. Of the
    // four reports the second is dropped, so the counter ends at 3: wifi, none, wifi.
    watch.onPlatformReport({QStringLiteral("wifi")});
    watch.onPlatformReport({QStringLiteral("wifi")});
    EXPECT_EQ(container.read(checkIpNumProvider), 1) << "the repeat re-checks nothing";
    watch.onPlatformReport({QStringLiteral("none")});
    watch.onPlatformReport({QStringLiteral("wifi")});
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(container.read(checkIpNumProvider), 3);
    clock->advance(ConnectivityWatch::kLocalIpSettleMs);
}

} // namespace
