// The app controller's attach against the stand-in core: the ordered
// initialisation, the recovery it wires, and the logs list that only a good
// initialisation opens.

#include "controller/app_controller_init.h"
#include "platform/json_file_preferences.h"
#include "core/app_directories.h"
#include "core/core_executable.h"
#include "core/core_recovery_hooks.h"
#include "core/core_recovery_manager.h"
#include "core/core_stats_sampler.h"
#include "core/recovery_controller.h"
#include "core/startup_neighbours.h"
#include "models/records/app_log.h"
#include "models/records/runtime_log_file.h"
#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "platform/update_shutdown.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_clock.h"
#include "support/fake_page_neighbours.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/scoped_package_info.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;
using bw::test::waitUntil;

// Puts the runtime on in-memory preferences, a fake lifecycle and its own shutdown flag, while the
// core is a real process. Two views of the log are kept apart: lines holds what the fixture's sink
// caught, and logsList() reads what reached the app's own list.
class AppControllerInitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv(kCorePathEnvironmentVariable, bw::test::coreProgram().toUtf8());
        AppDirectories::resetForTesting();
        setAppLogListSink({});
        lines.clear();
    }
    void TearDown() override
    {
        // The runtime goes first, while the overrides, the container and the context it works with
        // still exist. The sink is cleared after it, since a successful attach leaves the
        // runtime's own sink installed.
        runtime.reset();
        setAppLogListSink({});
        AppDirectories::resetForTesting();
        qunsetenv(kCorePathEnvironmentVariable);
    }
    // The quit hook is replaced whatever the caller passed, so an exit only raises a counter and
    // the test process keeps running. A second call builds the new runtime before the assignment
    // destroys the old one, so a test that needs two in turn resets the pointer in between.
    void make(AppControllerInitHooks hooks = {})
    {
        hooks.quit = [this] { ++quits; };
        runtime = std::make_unique<AppControllerRuntime>(container, std::move(hooks));
        // The list sink is the runtime's to set; this fixture reads the file
        // side through a sink of its own only until attach installs one.
    }
    // Attach, with the app's lines of the attach collected on the way.
    bool attach()
    {
        // Collects lines until attach installs the runtime's sink, which happens only when
        // initialisation succeeds. Lines logged after a good attach therefore have to be looked
        // for in logsList().
        setAppLogListSink([this](const Log &l) { lines.append(l.payload); });
        // The lambda captures nothing and takes its references as parameters, because parameters
        // are kept in the coroutine frame while captures would stay in the lambda object. An
        // exception from attach becomes false, so a failed start can be checked as an ordinary
        // result.
        auto attached = [](AppControllerRuntime &r, QObject &c) -> QCoro::Task<bool> {
            try {
                co_await r.attach(&c);
            } catch (...) {
                co_return false;
            }
            co_return true;
        };
        return runTask(attached(*runtime, context), 30000);
    }
    QStringList logsList()
    {
        QStringList out;
        for (const Log &l : container.read(logsProvider))
            out.append(l.payload);
        return out;
    }

    bw::test::TempAppRoot root;
    bw::test::MemoryPreferences prefs;
    // Each override here follows the object it points to, so it is undone before that object is
    // destroyed.
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    bw::test::FakeAppLifecycle lifecycle;
    const ScopedOverride<AppLifecycle *> useLifecycle{installedAppLifecycle(), &lifecycle};
    UpdateShutdownFlag updateFlag;
    const ScopedOverride<UpdateShutdownFlag *> useFlag{installedUpdateShutdownFlag(), &updateFlag};
    bw::test::FakePageFeedback feedback;
    ProviderContainer container;
    QObject context;
    std::unique_ptr<AppControllerRuntime> runtime;
    QStringList lines;
    int quits = 0;
};

TEST_F(AppControllerInitTest, AttachRunsTheStepsInOrderAndBringsTheCoreUp)
{
    // The settings start out different from what the steps should leave: the fallback flag is set,
    // the mode is global, tun is on and the only widget is memoryInfo. A step that did nothing
    // would then show in the checks after attach.
    ASSERT_TRUE(prefs.setBool(QString::fromLatin1(kTunAutoFallbackKey), true));
    ClashConfig core = container.read(patchClashConfigProvider);
    core.mode = Mode::global;
    core.tun.enable = true;
    container.set(patchClashConfigProvider, core);
    AppSettingProps settings = container.read(appSettingProvider);
    settings.dashboardWidgets = {DashboardWidget::memoryInfo};
    container.set(appSettingProvider, settings);
    const QString runtimeLogs = QDir(Paths::appSupportDir()).filePath(QStringLiteral("runtime_logs"));
    ASSERT_TRUE(QDir().mkpath(runtimeLogs));
    const QString marker = QDir(runtimeLogs).filePath(QStringLiteral("last_run.alive"));
    // Opening is enough to create an empty file, and the temporary closes it at the end of the
    // statement. Its presence is what makes attach report a previous session that did not end
    // properly.
    QFile(marker).open(QIODevice::WriteOnly);
    const QString breadcrumb = QDir(Paths::appSupportDir()).filePath(QStringLiteral("macos_app_mover.log"));
    {
        // The braces close the file, so its text is written out before attach reads it.
        QFile f(breadcrumb);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("moved\n");
    }

    // Self-update's start-up part is started in its step and must not hold
    // the steps after it.
    AppControllerInitHooks hooks;
    QStringList stepsBeforeSelfUpdate;
    // Takes a snapshot of the step lines at the moment the hook is called. The prefix "[APP]
    // [init] " is 13 characters long, so mid(13) turns "[APP] [init] step 6 tray" into "step 6
    // tray".
    hooks.startSelfUpdate = [&] {
        for (const QString &l : lines)
            if (l.startsWith(QStringLiteral("[APP] [init] ")))
                stepsBeforeSelfUpdate.append(l.mid(13));
    };
    // Steps 16 and 17 get the running build and are only started.
    std::optional<qint64> outcomeBuild;
    bool markerConsumed = false;
    const bw::test::ScopedPackageInfo package{PackageInfo{"2.0.0", "120", {}}};
    // Read back from the global state as a number, which is 120 here, so the later comparison
    // checks that the hook was given the running build.
    const qint64 packageBuild = globalState().packageInfo()->buildNumber.toLongLong();
    hooks.loadUpgradeOutcome = [&](qint64 build) { outcomeBuild = build; };
    hooks.consumePendingMarker = [&] { markerConsumed = true; };
    int intentChecks = 0;
    hooks.checkPendingPurchaseIntent = [&] { ++intentChecks; };
    make(std::move(hooks));
    // Recovery answers start-up and the pages from construction on.
    EXPECT_EQ(installedCoreRecoveryManager().current(), &runtime->recovery());
    EXPECT_NE(dynamic_cast<RecoveryStartupNeighbours *>(&startupNeighbours()), nullptr);
    // Constructing the runtime makes the recovery available but does not attach it; that changes
    // only through attach, as the same check shows afterwards.
    EXPECT_FALSE(recoveryController().isAttached());
    // No list sink is installed at this point. The line is looked for again at the end, to show
    // that attach does not bring earlier lines into the logs list.
    appLog(QStringLiteral("[test] before attach"));

    ASSERT_TRUE(attach());
    EXPECT_TRUE(runtime->isControllerReady());
    EXPECT_TRUE(recoveryController().isAttached());
    EXPECT_TRUE(runtime->recovery().hasCoreFileProbe());
    EXPECT_TRUE(container.read(initProvider));
    EXPECT_EQ(container.read(coreStatusProvider), CoreStatus::connected);

    // The numbers 7, 13 and 19 write no line of their own. The whole list is compared, so a
    // missing, additional or reordered step fails the test, and a new step has to be entered here
    // at its place.
    const QStringList expected = {
        "step 1 error hook",
        "step 2 window visibility (awaited)", "step 3 rule mode",          "step 4 tun auto-fallback (awaited)",
        "step 5 dashboard widgets",           "step 6 tray",
        "step 8 self-update",
        "step 9 launch at login",
        "step 10 preferences store (awaited)",
        "step 11 startup seam (awaited)",     "step 12 bind startup runner (awaited)",
        "step 14 profiles dir mode",          "step 15 mover breadcrumb",
        "step 16 upgrade outcome",            "step 17 pending update marker", "step 18 dirty exit",
        "step 20 pending purchase intent",
        "step 21 allow-LAN watcher"};
    QStringList trace;
    for (const QString &l : lines)
        if (l.startsWith(QStringLiteral("[APP] [init] ")))
            trace.append(l.mid(13));
    EXPECT_EQ(trace, expected);
    // The first seven entries are steps 1 to 6 and step 8, so a step's line is written before its
    // hook runs and none of the later steps had begun.
    EXPECT_EQ(stepsBeforeSelfUpdate, expected.mid(0, 7));
    EXPECT_EQ(outcomeBuild, packageBuild);
    EXPECT_TRUE(markerConsumed);
    EXPECT_EQ(intentChecks, 1);

    const ClashConfig after = container.read(patchClashConfigProvider);
    EXPECT_EQ(after.mode, Mode::rule);
    EXPECT_FALSE(after.tun.enable);
    // The flag is used up by the fallback: tun has been switched off, and the key is removed from
    // the store.
    EXPECT_FALSE(prefs.contains(QString::fromLatin1(kTunAutoFallbackKey)));
    EXPECT_EQ(container.read(appSettingProvider).dashboardWidgets,
              (QList{DashboardWidget::tunButton, DashboardWidget::vpnButton, DashboardWidget::outboundMode}));

    // The file's closing newline is dropped in the log line, and the file is gone afterwards, so
    // the same breadcrumb is not reported at the next start.
    EXPECT_TRUE(lines.contains(QStringLiteral("[APP] [app-mover] breadcrumb from native:\nmoved")));
    EXPECT_FALSE(QFile::exists(breadcrumb));
    // Unlike the breadcrumb, the marker has to be there after the attach, since this session is
    // now the one that is running.
    EXPECT_TRUE(QFile::exists(marker));
    // Written out first, so that the bytes read next include what attach has logged.
    runtimeLogFile().flushRuntimeLogNow();
    EXPECT_EQ(runtimeLogFile().readRuntimeLogBytes().count("CHECKPOINT/PREVIOUS_SESSION_DIRTY_EXIT"), 1);
    EXPECT_EQ(QFileInfo(Paths::appSupportDir()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // Only now do app lines reach the logs list, next to the core's own.
    EXPECT_FALSE(logsList().contains(QStringLiteral("[APP] [test] before attach")));
    appLog(QStringLiteral("[test] after attach"));
    EXPECT_TRUE(logsList().contains(QStringLiteral("[APP] [test] after attach")));
}

// What the recovery reads of the start-up's owner: a restartStartup of the
// controller counts while it runs.
TEST_F(AppControllerInitTest, TheRecoverySeesARestartOfTheStartUpWhileItRuns)
{
    make();
    ASSERT_TRUE(attach());
    RecoveryController &recovery = recoveryController();
    EXPECT_FALSE(recovery.startupOwnerInFlight());
    // After the attach the start-up is ready, and a restart would find nothing to do. Marking the
    // connection as lost gives it a run to make.
    runtime->controller().coordinator().invalidateForTransportLost(QStringLiteral("test"));
    // The call starts the run at once, and the task is kept without being awaited, so the
    // recovery's flags can be read while the run is still going.
    QCoro::Task<bool> restarting = runtime->controller().restartStartup(QStringLiteral("test"));
    EXPECT_TRUE(recovery.restartStartupInFlight());
    EXPECT_TRUE(recovery.startupOwnerInFlight());
    EXPECT_TRUE(runTask(std::move(restarting), 30000));
    // The flags have to fall again with the run; one that stayed up would keep the recovery
    // believing that a start-up owner is at work.
    EXPECT_FALSE(recovery.restartStartupInFlight());
    EXPECT_FALSE(recovery.coordinatorConnecting());
    EXPECT_FALSE(recovery.startupOwnerInFlight());
}

TEST_F(AppControllerInitTest, AFailedInitLeavesTheControllerNotReadyAndTheLogsListClosed)
{
    AppControllerInitHooks hooks;
    hooks.preferencesLoaded = [] { return false; };
    // The co_return after the throw cannot be reached, but it is what makes the lambda a
    // coroutine. Without it the exception would leave the call itself instead of arriving when the
    // returned task is awaited.
    hooks.confirmClearPreferences = []() -> QCoro::Task<bool> {
        throw std::runtime_error("dialog gone");
        co_return false;
    };
    make(std::move(hooks));
    EXPECT_FALSE(attach());
    EXPECT_FALSE(runtime->isControllerReady());
    EXPECT_FALSE(recoveryController().isAttached());
    EXPECT_FALSE(container.read(initProvider));
    // The closing newline belongs to the logged message, and contains() compares whole entries, so
    // it has to be part of the expected text.
    EXPECT_TRUE(lines.contains(QStringLiteral("[APP] [startup] attach _init threw: dialog gone\n")));
    setAppLogListSink({});
    appLog(QStringLiteral("[test] after a failed attach"));
    EXPECT_FALSE(logsList().contains(QStringLiteral("[APP] [test] after a failed attach")));
}

TEST_F(AppControllerInitTest, UnreadablePreferencesAreClearedOnlyOnYesAndTheAppExitsEitherWay)
{
    // The refusal comes first and leaves the broken file behind; the second pass writes it anew,
    // since opening for writing truncates it.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        // The store's own file (an installed store has no damaged copy).
        const QString file = JsonFilePreferences::defaultPath();
        ASSERT_TRUE(QDir().mkpath(Paths::appSupportDir()));
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("{broken");
        }
        // The counter belongs to the fixture and would otherwise carry the exit of the first pass
        // into the second.
        quits = 0;
        AppControllerInitHooks hooks;
        hooks.preferencesLoaded = [] { return false; };
        hooks.confirmClearPreferences = [yes]() -> QCoro::Task<bool> { co_return yes; };
        make(std::move(hooks));
        ASSERT_TRUE(attach());
        EXPECT_EQ(quits, 1);
        // With no as the answer the file is still there, with yes it has been deleted. In both
        // cases attach returns normally, the app asks to quit once and initProvider stays false.
        EXPECT_EQ(QFile::exists(file), !yes);
        EXPECT_FALSE(container.read(initProvider));
        // A second exit request joins the first.
        runTask(runtime->exitApp());
        EXPECT_EQ(quits, 1);
        // Ends this runtime before the next pass makes another, so that two of them do not exist
        // at the same time.
        runtime.reset();
    }
}

TEST_F(AppControllerInitTest, ASlowInitialiserIsCutAtTheSeamAndSeesItsCancellation)
{
    // Empty until the initialiser is called, so it also serves as the sign that the seam has been
    // reached. Afterwards it reads the cancellation flag as the initialiser would see it.
    std::function<bool()> cancelled;
    // Stays incomplete while the start-up runs, so the initialiser cannot finish by itself and
    // only the time limit can end the wait.
    OneShot<bool> never;
    AppControllerInitHooks hooks;
    hooks.chinaAppBypass = [&](ProviderContainer &, std::function<bool()> isCancelled) -> QCoro::Task<void> {
        cancelled = isCancelled;
        co_await never;
    };
    make(std::move(hooks));
    // Only the seam runs on the fake clock; the core link made above keeps
    // the real one.
    bw::test::FakeClock clock;
    std::optional<ScopedOverride<Clock *>> useClock;
    useClock.emplace(installedClock(), &clock);
    setAppLogListSink([this](const Log &l) { lines.append(l.payload); });
    auto attaching = [](AppControllerRuntime &r, QObject &c, bool &done) -> QCoro::Task<void> {
        co_await r.attach(&c);
        done = true;
    };
    bool done = false;
    auto task = attaching(*runtime, context, done);
    ASSERT_TRUE(waitUntil([&] { return bool(cancelled); }));
    EXPECT_FALSE(cancelled());
    // With the limit of 1500 ms, as the log line below gives it, the clock stands at 1499 after
    // this step and the initialiser is still wanted. The single millisecond that follows reaches
    // the limit and cancels it.
    clock.advance(AppControllerRuntime::kSeamBoundMs - 1);
    EXPECT_FALSE(cancelled());
    clock.advance(1);
    EXPECT_TRUE(cancelled());
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "[APP] [ChinaAppBypassInitializer] startup-seam timeout (1500ms) — continuing boot; late evaluation is "
        "cancelled (zero side effects, retries next cold start)")));
    // The start-up after the seam made its timers on the fake clock too:
    // it moves on about as fast as real time while the core connects.
    ASSERT_TRUE(waitUntil(
        [&] {
            clock.advance(5);
            return done;
        },
        30000));
    // Giving up on the initialiser does not fail the start-up: the remaining steps run and the
    // controller becomes ready.
    EXPECT_TRUE(runtime->isControllerReady());
    // Releases the initialiser, which is still parked on this local object, before the test
    // returns and the object is destroyed.
    never.complete(true);
}

} // namespace

namespace {

TEST_F(AppControllerInitTest, CloseHidesAfterSavingOrExitsAsTheSettingsSay)
{
    QStringList order;
    AppControllerInitHooks hooks;
    // Both hooks append to one list, so the order of saving and hiding can be compared directly
    // and not just whether they were called.
    hooks.saveConfigToPreferences = [&order](Config) -> QCoro::Task<bool> {
        order.append(QStringLiteral("save"));
        co_return true;
    };
    hooks.hideToTray = [&order]() -> QCoro::Task<void> {
        order.append(QStringLiteral("hide"));
        co_return;
    };
    make(std::move(hooks));

    // While this provider is true a close request is dropped: nothing is saved, hidden or quit.
    container.set(backBlockProvider, true);
    runTask(runtime->handleWindowClose());
    EXPECT_TRUE(order.isEmpty());
    EXPECT_EQ(quits, 0);

    container.set(backBlockProvider, false);
    AppSettingProps settings = container.read(appSettingProvider);
    settings.minimizeOnExit = true;
    container.set(appSettingProvider, settings);
    runTask(runtime->handleWindowClose());
    EXPECT_EQ(order, (QStringList{"save", "hide"})) << "the configuration is written before the window hides";
    EXPECT_EQ(quits, 0);

    settings.minimizeOnExit = false;
    container.set(appSettingProvider, settings);
    runTask(runtime->handleWindowClose(), 30000);
    EXPECT_EQ(quits, 1);
    // Still the two entries from the close before, so the exit path went through neither of these
    // two hooks again.
    EXPECT_EQ(order.size(), 2);
}

TEST_F(AppControllerInitTest, SwitchingLanSharingOnAsksEveryTimeAndOffNever)
{
    int asked = 0;
    AppControllerInitHooks hooks;
    hooks.toggleAllowLan = [this, &asked](QObject *ctx) {
        EXPECT_EQ(ctx, &context);
        ++asked;
        // The user declines: the dialog's owner switches sharing back off.
        ClashConfig c = container.read(patchClashConfigProvider);
        // Switching back to off inside the hook is what makes the next setLan(true) a real change
        // from off to on. If the value stayed on, the second and third calls would set what is
        // already there.
        c.allowLan = false;
        container.set(patchClashConfigProvider, c);
    };
    make(std::move(hooks));
    ASSERT_TRUE(attach());

    auto setLan = [this](bool on) {
        ClashConfig c = container.read(patchClashConfigProvider);
        c.allowLan = on;
        container.set(patchClashConfigProvider, c);
    };
    setLan(true);
    // The question comes from a later turn of the loop and not from within set(), so each count is
    // waited for before sharing is switched on again.
    ASSERT_TRUE(waitUntil([&] { return asked == 1; }));
    setLan(true);
    ASSERT_TRUE(waitUntil([&] { return asked == 2; })) << "declining once does not silence the next switch";
    setLan(true);
    ASSERT_TRUE(waitUntil([&] { return asked == 3; }));
    setLan(false);
    // The confirmation would come on the next turn of the loop.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Compared only after the loop has been turned, because a question that was still queued would
    // not have been counted yet.
    EXPECT_EQ(asked, 3);
}

TEST_F(AppControllerInitTest, AttachNamesWhatIsNotInPlaceBeforeTheCoreConnects)
{
    make();
    // The runtime registers its own core event handlers.
    const QStringList missing = missingStartupNeighbours(nullptr);
    EXPECT_TRUE(missing.contains(QStringLiteral("core event handlers")));
    ASSERT_TRUE(attach());
    for (const QString &l : lines)
        EXPECT_FALSE(l.contains(QStringLiteral("core event handlers"))) << l.toStdString();
}

TEST_F(AppControllerInitTest, TheConnectionsSamplerPausesInTheBackgroundAndCatchesUpOnReturn)
{
    make();
    ASSERT_TRUE(attach());
    CoreStatsSampler &sampler = coreStatsSampler();
    // Searches the logs list and not lines, because after a successful attach the app's messages
    // go to the runtime's sink.
    const auto has = [this](const char *text) {
        return logsList().filter(QString::fromUtf8(text)).size();
    };
    // The hold starts sampling, and the first fetch begins within this call. It must be given back
    // at the end of the test.
    sampler.acquireSamplerHold();
    // The first tick's fetch runs over the core's socket: it is in flight now.
    ASSERT_EQ(sampler.fetchStarts(), 1);
    lifecycle.set(AppLifecycleState::hidden);
    EXPECT_TRUE(sampler.isPaused());
    EXPECT_EQ(has("[conn-sampler] sampling paused (app lifecycle)"), 1);
    // These changes follow one another without a turn of the loop, so the reply to the first fetch
    // cannot be handled in between and both resumes find it outstanding.
    lifecycle.set(AppLifecycleState::resumed);
    lifecycle.set(AppLifecycleState::paused);
    lifecycle.set(AppLifecycleState::resumed);
    EXPECT_FALSE(sampler.isPaused());
    // Both resumes met the same fetch: it is waited for, not fetched again.
    EXPECT_EQ(sampler.fetchStarts(), 1);
    // The second fetch shows that sampling picks up again once the outstanding one has been
    // answered, the third that the regular ticks carry on from there.
    ASSERT_TRUE(waitUntil([&] { return sampler.fetchStarts() >= 2; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return sampler.fetchStarts() >= 3; }, 10000));
    // Had each resume begun a tick chain of its own, their ticks could meet an unfinished fetch
    // and write this line.
    EXPECT_EQ(has("previous fetch still in flight"), 0) << "one tick chain after the resumes";
    sampler.releaseSamplerHold();
}

} // namespace
