// The start gate's screens in a real (offscreen) window: each phase shows its
// own screen with its texts, the home phase follows the core start-up, the
// slow-start banner lies over the login page only while the start-up failed,
// and the screens' buttons reach the gate.

#include "account/account_pages_qml.h"
#include "core/core_startup_coordinator.h"
#include "diagnostics/diagnostics_qml.h"
#include "models/state/global_state.h"
#include "pages/home/home_view_model.h"
#include "shell/app_shell_host.h"
#include "shell/app_shell_qml.h"
#include "shell/message_host_qml.h"
#include "shop/shop_qml.h"
#include "platform/one_shot.h"
#include "shell/first_run_preparation.h"
#include "shell/gate_screens.h"
#include "l10n/message_lookup.h"
#include "shell/start_gate.h"
#include "support/fake_clock.h"
#include "support/fake_app_controller.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

#include <QQmlContext>

namespace bw {
namespace {

using priv::Screen;

// Loads the root QML into a window and drives it from behind: a test writes a phase into the start
// gate or a state into the start-up coordinator, then looks up items by name to see which screen
// appeared and what it says. Clicks go the other way, from the screen through the gate to
// recording hooks or into the gate's own state. Gate, hooks and coordinator are installed before
// the window is loaded, so the screens find them. Since screens change with a transition, tests
// wait for it to settle before they read or click.
const char *const kWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 900; height: 640; visible: true
        Main { anchors.fill: parent }
    }
)";

class RecordingGateHooks final : public StartGateHooks
{
public:
    void loginFirstManualRetry() override { calls << QStringLiteral("loginFirstRetry"); }
    void openNetworkDiagnosis() override { calls << QStringLiteral("diagnosis"); }
    void closeApp() override { calls << QStringLiteral("closeApp"); }
    // Only notes the call and returns, so the test goes on in the same process after a restart
    // button is clicked.
    QCoro::Task<> relaunchApp() override
    {
        calls << QStringLiteral("relaunch");
        co_return;
    }
    // The re-login attempt runs the start tasks again; none of them touches disk here.
    QCoro::Task<> cleanupPlaintextConfigAtStart() override { co_return; }
    QStringList calls;
};

class GateScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The types must be registered before the load, because the QML engine resolves them while
        // it reads the window's source.
        registerMessageHostQmlType();
        registerAppShellQmlType();
        registerAccountPagesQmlTypes();
        registerHomeQmlTypes();
        // The welcome page draws the shop's plan card and line note.
        registerShopQmlTypes();
        registerDiagnosticsQmlTypes();
        ASSERT_TRUE(w.load(QString::fromLatin1(kWindow)));
    }
    // The global state outlives the fixture, so a navigator left in it would belong to a window
    // that is about to be destroyed.
    void TearDown() override { globalState().setNavigator(nullptr); }

    // Writes all three fields on each call, so a message or retry mode from an earlier phase
    // cannot leak into the next one; leaving out the message clears it.
    void setPhase(Screen phase, std::optional<QString> message = std::nullopt,
                  priv::ErrorRetryMode retry = priv::ErrorRetryMode::initRedo)
    {
        gate.update([&](StartGateState &s) {
            s.phase = phase;
            s.errorMessage = message;
            s.retryKind = retry;
        });
    }
    void setCoordinator(StartupState state)
    {
        // Passes the epoch the coordinator holds at this moment, so the update matches its current
        // start-up.
        coordinator.tryUpdateState(coordinator.epoch(), std::move(state), QStringLiteral("test"));
    }
    QString textOf(const char *name) const
    {
        QQuickItem *item = w.item(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }
    // Inside the named screen only: the screen it replaces may still be fading out.
    QString textIn(const char *screen, const char *name) const
    {
        QQuickItem *item = test::findNamed(w.item(QString::fromLatin1(screen)), QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }
    // Shown, and the navigator's transition has ended, so a click lands on it.
    bool showsNow(const char *name)
    {
        // Being shown is not enough: the screen is already visible while the navigator still moves
        // it, and a click could miss its button.
        if (!test::waitUntil([&] { return w.shown(QString::fromLatin1(name)); }))
            return false;
        QQuickItem *navigator = w.item(QStringLiteral("navigator"));
        const bool settled = test::waitUntil([&] { return !navigator->property("busy").toBool(); });
        // Draws one more frame after the transition, so that positions are up to date before the
        // caller clicks.
        w.frame();
        return settled;
    }

    test::FakeAppController controller;
    RecordingGateHooks hooks;
    // Declared after the hooks it points to, so the override ends before they are destroyed; the
    // coordinator and the gate follow the same pattern.
    ScopedOverride<StartGateHooks *> useHooks{installedStartGateHooks(), &hooks};
    CoreStartupCoordinator coordinator;
    ScopedOverride<CoreStartupCoordinator *> useCoordinator{installedStartupCoordinator(), &coordinator};
    StartGate gate;
    ScopedOverride<StartGate *> useGate{installedStartGate(), &gate};
    QObject homeModel;
    // Declared last and so destroyed first, while the gate, the coordinator and the hooks its
    // screens use are still alive.
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(GateScreensTest, EachPhaseShowsItsScreenAndTexts)
{
    struct Case
    {
        Screen phase;
        const char *screen;
        const char *title;
        const char *line;
    };
    // Preparing and hard-cap waiting carry the same title and line, so only the screen's name
    // tells them apart. They also follow each other here, which is why the texts are read inside
    // the named screen and not from the whole window.
    const Case cases[] = {
        {Screen::configLoading, "configLoadingScreen", "Brindlewave", "正在准备您的安全连接…"},
        {Screen::preparing, "linePreparingScreen", "正在为您准备线路",
         "正在分配获取线路中,软件第一次进入通常需要 30 秒到 3 分钟"},
        {Screen::hardCapWaiting, "hardCapWaitingScreen", "正在为您准备线路",
         "正在分配获取线路中,软件第一次进入通常需要 30 秒到 3 分钟"},
        {Screen::disabled, "accountDisabledScreen", "账户已停用",
         "当前账户暂时无法使用客户端服务。\n如需处理，请前往官网查看账户状态或联系客服。"},
        {Screen::splash, "splashScreen", "Brindlewave", "正在为您准备…"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        setPhase(c.phase);
        ASSERT_TRUE(showsNow(c.screen));
        EXPECT_EQ(textIn(c.screen, "gateTitle"), QString::fromUtf8(c.title));
        EXPECT_EQ(textIn(c.screen, "gateLine"), QString::fromUtf8(c.line));
        w.saveShot(QStringLiteral("gate-%1.png").arg(QString::fromLatin1(c.screen)));
    }
    // Goes back to preparing after the splash, to check the line that the table has no column for.
    setPhase(Screen::preparing);
    ASSERT_TRUE(showsNow("linePreparingScreen"));
    EXPECT_EQ(textIn("linePreparingScreen", "gateSecondaryLine"), QStringLiteral("已在后台继续尝试"));
}

TEST_F(GateScreensTest, TheFirstRunAndWelcomeScreensShowTheirSteps)
{
    setPhase(Screen::fakeSignIn);
    ASSERT_TRUE(showsNow("firstRunPreparingScreen"));
    EXPECT_EQ(textIn("firstRunPreparingScreen", "firstRunHeading"), QStringLiteral("欢迎加入Brindlewave"));
    // Rows are numbered from 0, so the presence of row 4 means there is a fifth.
    EXPECT_NE(w.item(QStringLiteral("firstRunStep4")), nullptr) << "five step rows";
    w.saveShot(QStringLiteral("gate-first-run.png"));

    setPhase(Screen::welcome);
    ASSERT_TRUE(showsNow("welcomePage"));
    EXPECT_EQ(textIn("welcomePage", "welcomeAccountLine"), QStringLiteral("账户已就绪，即将进入主界面"));
    // Only the beginning is compared: this fixture installs no fake clock, so the seconds left
    // depend on how long the screen took to appear.
    EXPECT_TRUE(textIn("welcomePage", "welcomeStart").startsWith(QStringLiteral("立即开始使用（")));
    w.saveShot(QStringLiteral("gate-welcome.png"));
    ASSERT_TRUE(w.click(QStringLiteral("welcomeStart")));
    EXPECT_TRUE(test::waitUntil([&] { return gate.state().phase == Screen::home; }));
}

// The first-run screen's steps at 60 % of the progress: the first three
// done, the fourth active, the last pending, each through its own row.
TEST(FirstRunPreparingScreen, ShowsItsStepsDoneActiveAndPending)
{
    registerAppShellQmlType();
    registerDiagnosticsQmlTypes();
    test::FakeClock clock;
    // Installed before the model and the window exist, so the progress runs on this clock from its
    // first moment.
    const ScopedOverride<Clock *> useClock(installedClock(), &clock);
    FirstRunPreparation model;
    // Left incomplete until the end of the test, so the progress alone decides what the steps
    // show.
    OneShot<std::optional<QString>> never;
    model.setLoader([never]() -> QCoro::Task<std::optional<QString>> {
        OneShot<std::optional<QString>> waiting = never;
        co_return co_await waiting;
    });
    model.setOutcome([] {}, [](const QString &) {});
    test::QmlWindow w{bw::test::qmlModuleDir()};
    // Must be set before the load, since the window's source binds the screen's model to this
    // name.
    w.engine->rootContext()->setContextProperty(QStringLiteral("testModel"), &model);
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 900; height: 760; visible: true
            FirstRunPreparingScreen { anchors.fill: parent; model: testModel }
        }
    )")));
    // Multiplying first keeps the integer arithmetic right: 45000 * 6 / 10 is 27000 ms, while 6 /
    // 10 on its own would be 0.
    clock.advance(kFirstRunProgressMs * 6 / 10);
    w.frame();
    const char *const marks[] = {"Check", "Spinner", "Icon"};
    const auto markOf = [&](int step) -> QString {
        for (const char *mark : marks)
            if (w.shown(QStringLiteral("firstRunStep%1").arg(step) + QLatin1String(mark)))
                return QString::fromLatin1(mark);
        return QStringLiteral("<none>");
    };
    EXPECT_EQ((QStringList{markOf(0), markOf(1), markOf(2), markOf(3), markOf(4)}),
              (QStringList{"Check", "Check", "Check", "Spinner", "Icon"}));
    // Step 3 counts from 0, so this is the fourth row, the one with the spinner.
    QQuickItem *active = w.item(QStringLiteral("firstRunStep3Label"));
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->property("text").toString(), QStringLiteral("正在配置试用线路"));
    EXPECT_EQ(w.item(QStringLiteral("firstRunPercent"))->property("text").toString(), QStringLiteral("60%"));
    w.saveShot(QStringLiteral("first-run-steps.png"));
    // Closed before the load is released, so the answer that ends the waiting task is not reported
    // as an outcome.
    model.close();
    never.complete(std::nullopt);
}

TEST_F(GateScreensTest, TheWaitingAndDisabledScreensButtonsReachTheGate)
{
    // The old message is there only so that the retry has something to clear.
    setPhase(Screen::hardCapWaiting, QStringLiteral("old"));
    ASSERT_TRUE(showsNow("hardCapWaitingScreen"));
    EXPECT_EQ(textOf("hardCapHint"),
              QStringLiteral("如果长时间没有反应,可尝试彻底退出应用(不是仅关闭窗口或退到后台)后再打开"));
    w.frame();
    ASSERT_TRUE(w.click(QStringLiteral("hardCapRetry")));
    // The click reaches the hook through the event loop, so the call is waited for. By then the
    // error must be gone.
    ASSERT_TRUE(test::waitUntil([&] { return hooks.calls.contains(QStringLiteral("loginFirstRetry")); }));
    EXPECT_FALSE(gate.state().errorMessage.has_value()) << "the retry clears the error";
    ASSERT_TRUE(w.click(QStringLiteral("hardCapDiagnosis")));
    EXPECT_TRUE(test::waitUntil([&] { return hooks.calls.contains(QStringLiteral("diagnosis")); }));

    setPhase(Screen::disabled, QStringLiteral("old"));
    ASSERT_TRUE(showsNow("accountDisabledScreen"));
    w.frame();
    ASSERT_TRUE(w.click(QStringLiteral("disabledRetryLogin")));
    // Only leaving the disabled phase is checked, because the new login attempt runs the start
    // tasks and the phase it lands on is not the point here.
    EXPECT_TRUE(test::waitUntil([&] { return gate.state().phase != Screen::disabled; }));
    EXPECT_FALSE(gate.state().errorMessage.has_value());
}

TEST_F(GateScreensTest, TheHomePhaseFollowsTheCoreStartUp)
{
    // A plain QObject is enough as the home model, because this test stays on the preparing and
    // failure screens.
    w.item(QStringLiteral("rootPage"))->setProperty("homeModel", QVariant::fromValue<QObject *>(&homeModel));
    setCoordinator(StartupState::connecting(1));
    setPhase(Screen::home);
    ASSERT_TRUE(showsNow("homePreparingScreen"));
    EXPECT_EQ(textOf("homePreparingText"), QStringLiteral("正在准备线路..."));
    // The second connecting state changes the text on the screen already shown, so the text is
    // waited for and not a new screen.
    setCoordinator(StartupState::connecting(2));
    EXPECT_TRUE(test::waitUntil([&] { return textOf("homePreparingText") == QStringLiteral("首次升级后准备时间可能稍长,请稍候"); }));

    setCoordinator(StartupState::failed(StartupFailureReason::startupIpcTimeout));
    ASSERT_TRUE(showsNow("coreStartFailureView"));
    EXPECT_TRUE(textIn("coreStartFailureView", "errorMessage").endsWith(QStringLiteral("如反复出现请联系客服。")));
    // The same failure raises the banner over the login page; in the home phase it has a whole
    // screen, and showing both would tell it twice.
    EXPECT_FALSE(w.shown(QStringLiteral("slowStartBanner"))) << "the failure screen, not the banner";
    w.saveShot(QStringLiteral("gate-core-start-failed.png"));
}

TEST_F(GateScreensTest, ARelaunchErrorWithoutTextShowsTheCoreTextWithoutTheContactSentence)
{
    // With no message set, the view has to fall back to a text of its own, chosen by the relaunch
    // retry mode. Unlike the failure view of the home phase, that text must leave out the sentence
    // about contacting support.
    setPhase(Screen::error, std::nullopt, priv::ErrorRetryMode::startupRelaunch);
    ASSERT_TRUE(showsNow("startGateErrorView"));
    const QString message = textIn("startGateErrorView", "errorMessage");
    EXPECT_TRUE(message.startsWith(QStringLiteral("核心服务没能启动。")));
    EXPECT_FALSE(message.contains(QStringLiteral("如反复出现请联系客服。")));
}

TEST_F(GateScreensTest, TheSlowStartBannerLiesOverTheLoginPageOnlyWhileTheStartUpFailed)
{
    setPhase(Screen::login);
    ASSERT_TRUE(showsNow("loginPage"));
    // Checked before any failure is set, so the banner seen later is known to come from the failed
    // state.
    EXPECT_FALSE(w.shown(QStringLiteral("slowStartBanner")));
    setCoordinator(StartupState::failed(StartupFailureReason::startupIpcTimeout));
    ASSERT_TRUE(showsNow("slowStartBanner"));
    // The banner is laid over the login page and does not replace it, so both must be visible
    // together.
    EXPECT_TRUE(w.shown(QStringLiteral("loginPage")));
    w.frame();
    ASSERT_TRUE(w.click(QStringLiteral("slowStartRestart")));
    EXPECT_TRUE(test::waitUntil([&] { return hooks.calls.contains(QStringLiteral("relaunch")); }));
    w.saveShot(QStringLiteral("gate-login-slow-start.png"));
    // A start-up that is connecting again takes the banner away, without a change of phase.
    setCoordinator(StartupState::connecting(1));
    EXPECT_TRUE(test::waitUntil([&] { return !w.shown(QStringLiteral("slowStartBanner")); }));
}

TEST_F(GateScreensTest, AStartUpWhoseCoreWentIsToldOnTheBannerAsTheCoreFailing)
{
    setPhase(Screen::login);
    ASSERT_TRUE(showsNow("loginPage"));
    // Starts with the timeout reason, so that the next update changes only the reason while the
    // banner is already up; the text has to follow it.
    setCoordinator(StartupState::failed(StartupFailureReason::startupIpcTimeout));
    ASSERT_TRUE(showsNow("slowStartBanner"));
    EXPECT_EQ(textOf("slowStartText"), QStringLiteral("应用启动较慢,建议重启应用"));
    setCoordinator(StartupState::failed(StartupFailureReason::coreDisconnected));
    EXPECT_TRUE(test::waitUntil(
        [&] { return textOf("slowStartText") == currentLocalizedTexts().text(QStringLiteral("coreFailedRestartApp")); }))
        << textOf("slowStartText").toStdString();
    // The comparison above would also pass if the looked-up text were the slow-start one, so the
    // two are required to differ.
    EXPECT_NE(textOf("slowStartText"), QStringLiteral("应用启动较慢,建议重启应用"));
}

// The app controller installs its coordinator once the screens are made: its
// failure reaches them from the moment they are told to follow it.
TEST_F(GateScreensTest, TheScreensFollowACoordinatorInstalledAfterThemOnceTold)
{
    setPhase(Screen::login);
    ASSERT_TRUE(showsNow("loginPage"));
    CoreStartupCoordinator later;
    const ScopedOverride useLater(installedStartupCoordinator(), &later);
    // The root is expected to hold exactly one such object, so telling the first one reaches the
    // screens on display.
    QList<GateScreens *> screens = w.window->findChildren<GateScreens *>();
    ASSERT_EQ(screens.size(), 1);
    // Has to come after the override above, since it picks up whichever coordinator is installed
    // at the time of the call. The fixture's own coordinator never fails in this test, so the
    // banner can only come from the later one.
    screens.first()->followInstalledCoordinator();
    later.tryUpdateState(later.epoch(), StartupState::failed(StartupFailureReason::startupIpcTimeout),
                         QStringLiteral("test"));
    EXPECT_TRUE(showsNow("slowStartBanner"));
}

} // namespace
} // namespace bw
