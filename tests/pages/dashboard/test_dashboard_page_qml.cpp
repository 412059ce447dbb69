// The dashboard in a real (offscreen) window over a hero double and a fake
// latency monitor: the column and its sizes, the title, the connect block in
// every state, the line row and what reaches the monitor.
//
// With BW_SCREENSHOT_DIR set, pictures of the page disconnected and
// connected, narrow and wide, are saved there.

#include "account/account_pages_qml.h"
#include "diagnostics/diagnostics_neighbours.h"
#include "diagnostics/env_blocker_scanner.h"
#include "controls/page_text.h"
#include "models/state/app_state_providers.h"
#include "update/update_qml.h"
#include "models/state/onboarding_anchors.h"
#include "models/state/settings_providers.h"
#include "pages/dashboard/dashboard_startup.h"
#include "pages/dashboard/dashboard_view_model.h"
#include "support/fake_page_neighbours.h"
#include "support/account_cards_qml.h"
#include "shop/payment_qml.h"
#include "shop/shop_qml.h"
#include "support/dashboard_qml_types.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

namespace bw {
namespace {

// Stands in for the hero that the view model drives. A tap is only counted and moves no state, so
// a click can be checked without a transition following it; states come from set() alone.
class FakeHero final : public ConnectHero
{
public:
    ConnectButtonStatus status() const override { return m_status; }
    bool pulsing() const override { return m_pulsing; }
    void tap() override { ++taps; }
    void set(ConnectButtonState state, bool pulsing = false)
    {
        // Status and pulsing are both stored before changed() goes out, because a slot that reads
        // them during the signal must find the new pair. The label comes from
        // connectButtonLabel(), the function the page's text is later compared with.
        m_status = {state, connectButtonLabel(state), false, std::nullopt};
        m_pulsing = pulsing;
        emit changed();
    }
    int taps = 0;

private:
    ConnectButtonStatus m_status{ConnectButtonState::disconnected, connectButtonLabel(ConnectButtonState::disconnected)};
    bool m_pulsing = false;
};

// Latency goes out through publish() and inputs come in through updateInputs(), with no link
// between the two, so a test decides what the row shows whatever the page has sent.
class FakeMonitor final : public CurrentProxyLatencyMonitor
{
public:
    CurrentProxyLatency current() const override { return latency; }
    void updateInputs(const QList<Group> &groups, Mode mode, const OrderedMap<QString, QString> &selections) override
    {
        // The inputs object judges whether an offer counts: one that brings nothing new, or one
        // made while running is false, is not taken. So recomputes grows only when the monitor
        // would have had work to do.
        if (inputs.offer(running, groups, mode, selections))
            ++recomputes;
    }
    void publish(CurrentProxyLatency next)
    {
        latency = std::move(next);
        emit changed();
    }
    bool running = true;
    LatencyMonitorInputs inputs;
    int recomputes = 0;
    CurrentProxyLatency latency;
};

// Lets a start-up run pass straight through: the gate opens without waiting and the wizard answers
// that it was suppressed. Only the scans leave a trace.
class ScanCounter final : public DashboardNeighbours
{
public:
    void scanProxyConflictsFromDashboard() override { ++scans; }
    QCoro::Task<> waitForOnboardingGate() override { co_return; }
    QCoro::Task<PermissionWizardResult> maybeShowPermissionWizard(bool) override
    {
        co_return PermissionWizardResult::suppressedByGuard;
    }
    int scans = 0;
};

// Object names of the column's children from top to bottom, gaps included. An entry added, moved
// or renamed in the QML column has to change here too.
const QStringList kColumn = {
    "gapTop",           "tunAuthorisationPrompt", "proxyConflictBanner",   "envBlockerBanners",
    "lanDeviceBanners", "orderBanners",           "staleBackupsNotice",    "installLocationNotice",
    "updateReadyBanner", "upgradeOutcomeNotice",  "systemNotificationBanner", "lanDeviceCountLine",
    "accountPlanCard",  "gapBeforeConnect",       "connectBlock",          "gapAfterConnect",
    "proxyModeCard",    "gapAfterMode",           "tunCard",               "gapAfterTun",
    "quickActions"};

class DashboardPageQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Type registration and the context property both come before open(), since the QML there
        // names DashboardPage and binds dashboardModel while it loads. One default profile is put
        // in because an empty list swaps the connect button for the service panel.
        test::registerDashboardPageQmlTypes();
        if (!qEnvironmentVariable("BW_SCREENSHOT_DIR").isEmpty())
            loadLocaleMessages(localeFromSetting(QStringLiteral("zh_CN")));
        c.set(profilesProvider, QList<Profile>{Profile{}});
        model = std::make_unique<DashboardViewModel>(c, &hero);
        qml.engine->rootContext()->setContextProperty(QStringLiteral("dashboardModel"), model.get());
    }

    // Loads a window of the given size around the page and draws one frame, so that sizes and
    // positions are laid out when a test reads them. Whatever a test sets before the call is there
    // when the page loads; later changes must reach a page that is already bound.
    void open(int width, int height = 800)
    {
        ASSERT_TRUE(qml.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: %1; height: %2; visible: true
                DashboardPage { anchors.fill: parent; dashboard: dashboardModel }
            }
        )")
                                 .arg(width)
                                 .arg(height)));
        qml.frame();
    }
    QQuickItem *item(const char *name) const { return qml.item(QString::fromLatin1(name)); }
    QString text(const char *name) const { return item(name)->property("text").toString(); }
    void setMode(Mode mode)
    {
        // The whole config is read, changed and written back, so its other fields keep their
        // values and the mode is the only new thing offered to the monitor.
        ClashConfig config = c.read(patchClashConfigProvider);
        config.mode = mode;
        c.set(patchClashConfigProvider, config);
    }
    // With no delay given, the row has no number to print and falls back to a text for the
    // freshness. onBackupLine keeps its default; a test that needs it sets it on the result.
    static CurrentProxyLatency line(const char *name, std::optional<qint64> ms,
                                    CurrentProxyLatencyStatus freshness = CurrentProxyLatencyStatus::fresh)
    {
        CurrentProxyLatency l;
        l.proxyName = QString::fromUtf8(name);
        l.delayMs = ms;
        l.freshness = freshness;
        return l;
    }

    // Members are destroyed from the bottom up: the window goes first, then the model it binds to,
    // then each override before the fake it points at, and the container last. A new member
    // belongs below everything it uses.
    ProviderContainer c;
    test::FakeAccountSession session;
    test::FakeEnvBlockers blockers;
    FakeHero hero;
    FakeMonitor monitor;
    const ScopedOverride<CurrentProxyLatencyMonitor *> useMonitor{installedLatencyMonitor(), &monitor};
    ScanCounter neighbours;
    const ScopedOverride<DashboardNeighbours *> useNeighbours{installedDashboardNeighbours(), &neighbours};
    std::unique_ptr<DashboardViewModel> model;
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

TEST_F(DashboardPageQmlTest, TheColumnInOrderWithEmptyEntriesTakingNoRoom)
{
    open(800);
    QStringList names;
    // childItems() also returns helper items without an object name; they are skipped so that only
    // the named entries are compared, in their stacking order.
    for (QQuickItem *child : item("dashboardColumn")->childItems())
        if (!child->objectName().isEmpty())
            names.append(child->objectName());
    EXPECT_EQ(names, kColumn);
    for (const char *placeholder :
         {"tunAuthorisationPrompt", "envBlockerBanners", "orderBanners", "accountPlanCard"}) {
        // Hidden alone would not be enough: an entry that kept its height could still push the
        // rest down, so both are checked.
        EXPECT_FALSE(item(placeholder)->isVisible()) << placeholder;
        EXPECT_EQ(item(placeholder)->height(), 0) << placeholder;
    }
    // The shop's shortcuts close the column.
    EXPECT_TRUE(item("quickActions")->isVisible());
    EXPECT_GT(item("quickActions")->height(), 0);
    for (const char *tile : {"dashboardAction_shop", "dashboardAction_help", "dashboardAction_invite"})
        EXPECT_TRUE(item(tile) && item(tile)->isVisible()) << tile;
    EXPECT_EQ(onboardingAnchor(QStringLiteral("onboarding_dashboard_connect_button")), item("connectButton"));
    EXPECT_EQ(onboardingAnchor(QStringLiteral("onboarding_dashboard_tun")), item("tunCard"));
    EXPECT_EQ(onboardingAnchor(QStringLiteral("onboarding_dashboard_actions")), item("quickActions"));
    // Only the gaps stand before the block.
    EXPECT_EQ(item("connectBlock")->y(), 14 + 32);
    EXPECT_EQ(item("gapAfterConnect")->height(), 24);
    EXPECT_EQ(item("gapAfterTun")->height(), 20);

    // Blockers come in as cards with their gaps, and 8 below them.
    DiagnosticFinding finding;
    finding.id = QStringLiteral("f1");
    finding.title = QStringLiteral("Port in use");
    // The same finding twice gives two cards of equal height, so measuring one of them is enough
    // for the sums below.
    blockers.publish({finding, finding});
    qml.frame();
    EXPECT_TRUE(item("envBlockerBanners")->isVisible());
    const double card = item("envBlockerCard")->height();
    // With a card 60 high, for example, the list is 2 * (60 + 6) + 8 = 140 and the block starts at
    // 14 + 140 + 32 = 186. The half pixel of tolerance allows for fractional text heights.
    EXPECT_NEAR(item("envBlockerBanners")->height(), 2 * (card + 6) + 8, 0.5);
    EXPECT_NEAR(item("connectBlock")->y(), 14 + 2 * (card + 6) + 8 + 32, 0.5);
}

TEST_F(DashboardPageQmlTest, FillsTheHeightAndCapsTheWidthCentred)
{
    // Wide enough for the 640 cap to apply and tall enough for the content to fit, so the box is
    // exactly as high as the page. In a scroll area 1200 wide the column would start at (1200 -
    // 640) / 2 = 280.
    open(1200, 1400);
    QQuickItem *scroll = item("dashboardScroll");
    EXPECT_EQ(item("dashboardBox")->height(), scroll->height());
    EXPECT_EQ(item("dashboardColumn")->width(), 640);
    EXPECT_EQ(item("dashboardColumn")->x(), (scroll->width() - 640) / 2);

    qml.window->setWidth(420);
    qml.window->setHeight(300);
    qml.frame();
    // Below the cap the column takes the page's width less 14 on each side: a scroll area 420 wide
    // leaves it 392.
    EXPECT_EQ(item("dashboardColumn")->width(), scroll->width() - 28);
    EXPECT_EQ(item("dashboardColumn")->x(), 14);
    // A column taller than the page scrolls.
    EXPECT_GT(item("dashboardBox")->height(), scroll->height());
}

TEST_F(DashboardPageQmlTest, TheTitleFollowsTheUser)
{
    open(800);
    QQuickItem *page = item("page_dashboard");
    EXPECT_EQ(page->property("title").toString(), QStringLiteral("Brindlewave仪表盘"));
    UserInfo user;
    user.planType = QStringLiteral("CO");
    session.signIn(user);
    // Read right after signIn() with no frame between, so the title has to follow the session
    // through its binding and not through a redraw.
    EXPECT_EQ(page->property("title").toString(), QStringLiteral("Brindlewave企业仪表盘"));
    // Going back to another plan shows that the company title is worked out anew for each user and
    // does not stick.
    user.planType = QStringLiteral("T");
    session.signIn(user);
    EXPECT_EQ(page->property("title").toString(), QStringLiteral("Brindlewave仪表盘"));
}

TEST_F(DashboardPageQmlTest, TheConnectBlockInEveryState)
{
    // 3,723,000 ms is 3600 + 120 + 3 seconds, which the page has to print as 01:02:03.
    c.set(runTimeProvider, std::optional<qint64>(3'723'000));
    open(800);
    using S = ConnectButtonState;
    // Walking the enum brings a newly added state under test by itself. The expected values come
    // from connectLook() and connectButtonLabel(), so the loop checks that the page agrees with
    // them, not that their values are right.
    for (S state : enumMembers<S>()) {
        hero.set(state);
        qml.frame();
        const std::string name(memberName(state));
        const ConnectLook look = connectLook(state);
        EXPECT_EQ(text("statusLabel"), connectButtonLabel(state)) << name;
        EXPECT_EQ(item("connectRing")->isVisible(), look.busy) << name;
        EXPECT_EQ(item("connectIcon")->isVisible(), !look.busy) << name;
        // The dot belongs to the one connected state, while the run time below goes by the look's
        // connected flag.
        EXPECT_EQ(item("statusDot")->isVisible(), state == S::connected) << name;
        EXPECT_EQ(item("runTimeText")->isVisible(), look.connected) << name;
        // Only a background written as a # colour can be turned into a QColor here; for any other
        // value the button's colour is left unchecked.
        if (look.background.startsWith(QLatin1Char('#')))
            EXPECT_EQ(item("connectButton")->property("color").value<QColor>(), QColor(look.background)) << name;
    }
    EXPECT_EQ(text("runTimeText"), QStringLiteral("01:02:03"));

    // Busy and pulsing: the button swells; at rest it is back to 1.
    hero.set(S::connecting, true);
    // The swelling is an animation and needs real time to get past 1.01, hence the wait. The
    // return to rest is checked after a single frame and for exactly 1.
    EXPECT_TRUE(test::waitUntil([&] { return item("connectButton")->scale() > 1.01; }));
    hero.set(S::connected, false);
    qml.frame();
    EXPECT_EQ(item("connectButton")->scale(), 1.0);

    EXPECT_TRUE(qml.click(QStringLiteral("connectButton")));
    EXPECT_EQ(hero.taps, 1);
    // The counter runs from the start of the test, so opening the page and clicking the button
    // together make one scan.
    EXPECT_EQ(neighbours.scans, 1);
}

TEST_F(DashboardPageQmlTest, WithoutAProfileOnlyThePanel)
{
    c.set(profilesProvider, QList<Profile>());
    open(800);
    EXPECT_TRUE(item("serviceStatusPanel")->isVisible());
    EXPECT_FALSE(item("connectButton")->isVisible());
    EXPECT_FALSE(item("statusPill")->isVisible());
    // The swap between panel and button is checked without a frame, so visibility must follow the
    // profile list directly.
    c.set(profilesProvider, QList<Profile>{Profile{}});
    EXPECT_TRUE(item("connectButton")->isVisible());
    EXPECT_FALSE(item("serviceStatusPanel")->isVisible());
}

TEST_F(DashboardPageQmlTest, TheLineRowAndTheMonitorsInputs)
{
    open(800);
    EXPECT_FALSE(item("lineStatusRow")->isVisible());
    monitor.publish(line("🇭🇰 HK 01", 128));
    qml.frame();
    EXPECT_TRUE(item("lineStatusRow")->isVisible());
    EXPECT_EQ(text("latencyText"), QStringLiteral("128ms"));
    EXPECT_FALSE(item("backupLineIcon")->isVisible());
    // A line without a delay on the backup route: the icon appears and the text says that there is
    // no answer for now, in place of a number.
    CurrentProxyLatency backup = line("HK 02", std::nullopt, CurrentProxyLatencyStatus::unstable);
    backup.onBackupLine = true;
    monitor.publish(backup);
    qml.frame();
    EXPECT_TRUE(item("backupLineIcon")->isVisible());
    EXPECT_EQ(text("latencyText"), QStringLiteral("暂时无响应"));

    // Frames with nothing new give the monitor nothing.
    const int taken = monitor.recomputes;
    // How many offers are taken while the page settles is not fixed, so the later checks count
    // from this value.
    EXPECT_GE(taken, 1);
    qml.frame();
    qml.frame();
    EXPECT_EQ(monitor.recomputes, taken);

    // Direct mode empties the row at once; the mode still reaches the monitor
    // after the frame.
    setMode(Mode::direct);
    // The monitor still holds the last line, so it is the page's own look at the mode that hides
    // the row.
    EXPECT_FALSE(item("lineStatusRow")->isVisible());
    qml.frame();
    EXPECT_EQ(monitor.inputs.mode(), Mode::direct);
    EXPECT_EQ(monitor.recomputes, taken + 1);

    // While the monitor is not running it takes nothing.
    monitor.running = false;
    setMode(Mode::rule);
    qml.frame();
    EXPECT_EQ(monitor.inputs.mode(), Mode::direct);
    // The row returns although the monitor still has direct mode in its inputs: visibility goes by
    // the config's mode and the published line, not by what the monitor took.
    EXPECT_TRUE(item("lineStatusRow")->isVisible());
    // An empty proxy name hides the row even with a delay of 128 present.
    monitor.publish(line("", 128));
    EXPECT_FALSE(item("lineStatusRow")->isVisible());
}

// The download and trouble-screen buttons only count.
class CountingDiagnostics final : public DiagnosticsNeighbours
{
public:
    void openRecoveryDownload() override { ++downloads; }
    void openCoreTroubleScreen() override { ++troubleScreens; }
    int downloads = 0;
    int troubleScreens = 0;
};

TEST_F(DashboardPageQmlTest, TheScannersBannersRunTheirActionAndDismiss)
{
    CountingDiagnostics diagnostics;
    const ScopedOverride<DiagnosticsNeighbours *> useDiagnostics{installedDiagnosticsNeighbours(), &diagnostics};
    EnvBlockerProbes probes;
    // The probes answer with fixed values, so the result does not depend on the machine: one VPN
    // process, no security products and a missing core make exactly two blockers.
    probes.processes = []() -> QCoro::Task<ProcessListing> { co_return ProcessListing{{QStringLiteral("forticlient")}, true}; };
    probes.securityProducts = []() -> QCoro::Task<QStringList> { co_return QStringList(); };
    probes.corePresence = [] { return CorePresence::allMissing; };
    EnvBlockerScanner scanner(probes);
    // Takes the place of the fixture's fake, which has to be put back before this local scanner is
    // destroyed, because the window outlives the test body.
    setEnvBlockers(&scanner);
    scanner.start(c);
    open(800, 900);
    ASSERT_TRUE(test::waitUntil([&] {
        // Frames are drawn inside the wait because the cards appear only after the scan has
        // finished and the page has caught up. Until then item() may find nothing, hence the null
        // checks before the visibility.
        qml.frame();
        return item("envBlockerCard") != nullptr && item("blockerAction") != nullptr &&
               item("blockerAction")->isVisible();
    }));
    // The missing core's critical banner comes first, with its download.
    EXPECT_EQ(item("blockerTitle")->property("text").toString(), scanner.blockers().first().title);
    EXPECT_EQ(scanner.blockers().first().id, QStringLiteral("env_core_integrity"));
    EXPECT_EQ(scanner.blockers().size(), 2);
    EXPECT_EQ(item("blockerAction")->property("text").toString(), QStringLiteral("前往下载"));
    EXPECT_TRUE(item("blockerDetail")->property("text").toString().contains(QStringLiteral("BrindlewaveCore")));
    qml.saveShot(QStringLiteral("dashboard-env-blockers.png"));
    ASSERT_TRUE(qml.click(QStringLiteral("blockerAction")));
    EXPECT_EQ(diagnostics.downloads, 1);

    ASSERT_TRUE(qml.click(QStringLiteral("blockerDismiss")));
    // Dismissing the first banner leaves the VPN one, and the same object name then finds that
    // card.
    ASSERT_TRUE(test::waitUntil([&] { return scanner.blockers().size() == 1; }));
    qml.frame();
    EXPECT_EQ(item("blockerTitle")->property("text").toString(), QStringLiteral("检测到企业 VPN 客户端"));
    scanner.stop();
    setEnvBlockers(&blockers);
}

TEST_F(DashboardPageQmlTest, Pictures)
{
    if (qEnvironmentVariable("BW_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "no BW_SCREENSHOT_DIR";
    // 5,025,000 ms is 1 h 23 min 45 s, so each digit of the run time differs in the picture.
    c.set(runTimeProvider, std::optional<qint64>(5'025'000));
    monitor.publish(line("🇯🇵 日本 东京 02", 86));
    for (int width : {420, 1100}) {
        open(width, 760);
        // Set anew for each width, since the round before leaves the hero connecting. Three states
        // at two widths give six files, kept apart by the width in their names.
        hero.set(ConnectButtonState::disconnected);
        qml.saveShot(QStringLiteral("dashboard_disconnected_%1.png").arg(width));
        hero.set(ConnectButtonState::connected);
        qml.saveShot(QStringLiteral("dashboard_connected_%1.png").arg(width));
        hero.set(ConnectButtonState::connecting, true);
        qml.saveShot(QStringLiteral("dashboard_connecting_%1.png").arg(width));
    }
}

} // namespace
} // namespace bw
