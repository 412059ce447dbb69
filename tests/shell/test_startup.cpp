// The start-up's named steps, its first state and the window's first size.

#include "l10n/message_lookup.h"
#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "models/state/single_instance_lock.h"
#include "models/state/startup_stage_record.h"
#include "platform/paths.h"
#include "shell/app_startup.h"
#include "shell/startup_failure.h"
#include "shell/window_setup.h"
#include "storage/db/app_database.h"
#include "storage/db/profile_store.h"
#include "storage/storage_test_support.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace bw;

// Injects a failure into one step per row and checks the recorded stage, the outcome, the single
// report and whether a container comes back.
TEST(StartupSteps, AFailureLeavesTheStepWhereItHappened)
{
    // The order matters: the check on migrations compares these values, so the steps that run
    // before the migration must stay above it and none must stay first.
    enum Failing { none, binding, package, migration, overrides, mount };
    // A failing migration or override leaves the stage at windowInit, because the migration moved
    // it there and the overrides record no stage of their own.
    const struct
    {
        Failing failing;
        StartupStage leftOn;
        StartupOutcome outcome;
    } cases[] = {
        {binding, StartupStage::bindingInit, StartupOutcome::failed},
        {package, StartupStage::packageInfo, StartupOutcome::failed},
        {migration, StartupStage::windowInit, StartupOutcome::failed},
        {overrides, StartupStage::windowInit, StartupOutcome::failed},
        {mount, StartupStage::runApp, StartupOutcome::failed},
        {none, StartupStage::runApp, StartupOutcome::mounted},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(int(tc.failing));
        // The stage is global to the process, so the last row's value would otherwise remain and
        // could hide a stage that was not recorded.
        setCurrentStartupStage(StartupStage::unknown);
        int migrations = 0;
        QStringList failures;
        auto outcome = [&](Failing step) -> Expected<bool, QString> {
            if (step == tc.failing)
                return unexpected(QStringLiteral("injected"));
            return true;
        };
        StartupSteps steps;
        steps.bindingInit = [&] { return outcome(binding); };
        steps.packageInfo = [&]() -> Expected<int, QString> {
            // Fails by exception where the other steps return an error, so both kinds must end in
            // the same report with the same text.
            if (tc.failing == package)
                throw std::runtime_error("injected");
            return 14;
        };
        steps.configMigration = [&](int major) -> QCoro::Task<Expected<PreparedContainer, QString>> {
            ++migrations;
            EXPECT_EQ(major, 14);
            // The window set-up records its own step inside the migration.
            setCurrentStartupStage(StartupStage::windowInit);
            // The failure comes after the stage was moved to windowInit, which is the stage the
            // row then expects.
            if (tc.failing == migration)
                co_return unexpected(QStringLiteral("injected"));
            co_return std::make_unique<ProviderContainer>();
        };
        steps.installHttpOverrides = [&](ProviderContainer &) { return outcome(overrides); };
        steps.mountRoot = [&](ProviderContainer &) { return outcome(mount); };
        steps.onFailure = [&](const QString &error) { failures.append(error); };

        const StartupResult result = test::runTask(runStartup(std::move(steps)));
        EXPECT_EQ(result.outcome, tc.outcome);
        EXPECT_EQ(currentStartupStep(), tc.leftOn);
        // A failure is reported exactly once with its own text, and a start that mounts reports
        // nothing.
        EXPECT_EQ(failures, tc.failing == none ? QStringList() : QStringList{QStringLiteral("injected")});
        // Binding and package failures stop the start before the migration, so the count is 0. For
        // none and for the later steps it is 1.
        EXPECT_EQ(migrations, tc.failing <= package && tc.failing != none ? 0 : 1);
        // The container is handed out with a mounted start alone. When a step fails after the
        // migration has built one, the result must not carry it.
        EXPECT_EQ(result.container != nullptr, tc.outcome == StartupOutcome::mounted);
    }
}

// Uses the real set-up of the global state as the migration step, so a lock file or a stored
// checksum would show that the start went on past the failed package step.
TEST(StartupSteps, APackageInfoFailureTakesNoLock)
{
    test::TempAppRoot root;
    StartupSteps steps;
    steps.bindingInit = [] { return Expected<bool, QString>(true); };
    steps.packageInfo = [] {
        // The override lasts for this one call: the return value is computed before the local is
        // destroyed, so the read still sees the broken source.
        const ScopedOverride<DeviceDescriptionSource> broken(installedDeviceDescription(), [] {
            return Expected<QString, QString>(unexpected(QStringLiteral("no device")));
        });
        return readMacosMajorVersion();
    };
    GlobalState state;
    steps.configMigration = [&state](int major) { return initializeGlobalState(state, major, StartupPlatform{}); };
    steps.onFailure = [](const QString &) {};
    const StartupResult result = test::runTask(runStartup(std::move(steps)));
    EXPECT_EQ(result.outcome, StartupOutcome::failed);
    EXPECT_EQ(currentStartupStep(), StartupStage::packageInfo);
    EXPECT_FALSE(QFile::exists(QDir(Paths::appSupportDir()).filePath(QStringLiteral("Brindlewave.lock"))));
    EXPECT_FALSE(state.expectedCoreChecksum().has_value());
}

// The first whole number in the description counts: "10.15.7" gives 10 and "macOS 13.6" gives 13.
// Text without a number is an error and not a version of 0.
TEST(StartupSteps, MajorVersionFromTheDeviceDescription)
{
    const struct
    {
        const char *description;
        std::optional<int> major;
    } cases[] = {{"14", 14}, {"10.15.7", 10}, {"macOS 13.6", 13}, {"unknown", std::nullopt}};
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.description);
        const ScopedOverride<DeviceDescriptionSource> use(installedDeviceDescription(), [&] {
            return Expected<QString, QString>(QString::fromUtf8(tc.description));
        });
        const auto major = readMacosMajorVersion();
        EXPECT_EQ(major.hasValue() ? std::optional<int>(*major) : std::nullopt, tc.major);
    }
}

TEST(StartupState, InitialAppStateHoldsTheFirstValues)
{
    AppState state = initialAppState(10, Brightness::light);
    EXPECT_FALSE(state.isInit);
    EXPECT_EQ(state.pageLabel, PageLabel::dashboard);
    EXPECT_EQ(state.coreStatus, CoreStatus::connecting);
    EXPECT_EQ(state.brightness, Brightness::light);
    EXPECT_EQ(state.version, 10);
    EXPECT_FALSE(state.runTime.has_value());
    EXPECT_FALSE(state.localIp.has_value());
    EXPECT_EQ(state.totalTraffic, Traffic());
    EXPECT_TRUE(state.groups.isEmpty() && state.packages.isEmpty() && state.providers.isEmpty());
    EXPECT_TRUE(state.delayMap.isEmpty());

    EXPECT_EQ(state.requests.maximum(), 1000);
    EXPECT_EQ(state.logs.maximum(), 1000);
    EXPECT_EQ(state.traffics.maximum(), 30);
    // Goes past both limits: of 1005 entries the logs keep 1000 and the traffic list keeps 30.
    for (int i = 0; i < 1005; ++i) {
        state.logs.append(Log());
        state.traffics.append(Traffic());
    }
    EXPECT_EQ(state.logs.size(), 1000);
    EXPECT_EQ(state.traffics.size(), 30);
}

// Both setters take the first value and answer false to a later one, which leaves the first in
// place.
TEST(StartupState, GlobalStateTakesChecksumAndPackageInfoOnce)
{
    GlobalState state;
    EXPECT_TRUE(state.setExpectedCoreChecksum(QString()));
    EXPECT_FALSE(state.setExpectedCoreChecksum(QStringLiteral("abc")));
    EXPECT_EQ(state.expectedCoreChecksum(), QString());

    const PackageInfo info = buildPackageInfo();
    EXPECT_FALSE(info.version.isEmpty());
    EXPECT_TRUE(state.setPackageInfo(info));
    EXPECT_FALSE(state.setPackageInfo(PackageInfo{QStringLiteral("9"), QStringLiteral("9"), QStringLiteral("x")}));
    EXPECT_EQ(state.packageInfo(), info);
}

TEST(StartupState, DynamicColorsKeepTheDefaultAccentWhenThePlatformGivesNone)
{
    GlobalState state;
    // The platform answers without an accent here, so the default has to remain. A missing value
    // is not an error.
    loadDynamicColors(state, [] { return Expected<DynamicColors, QString>(DynamicColors{}); });
    EXPECT_EQ(state.accentColor(), 0xFFD8C0C3u);
    loadDynamicColors(state, [] {
        return Expected<DynamicColors, QString>(DynamicColors{QList<quint32>{1u}, 0xFF112233u});
    });
    EXPECT_EQ(state.accentColor(), 0xFF112233u);
    // The return type is written out because a body that just throws would be deduced as void. The
    // exception must not leave the call, and the values loaded before it stay.
    loadDynamicColors(state, []() -> Expected<DynamicColors, QString> { throw std::runtime_error("plugin gone"); });
    EXPECT_EQ(state.accentColor(), 0xFF112233u);
    EXPECT_EQ(state.corePalette, (QList<quint32>{1u}));
}

TEST(WindowSize, SavedSizeFittedToTheDisplay)
{
    const struct
    {
        WindowSize saved;
        WindowSize display;
        WindowSize initial;
        WindowSize minimum;
    } cases[] = {
        {{0, 0}, {1440, 900}, {800, 720}, {560, 620}},
        {{680, 580}, {1440, 900}, {800, 720}, {560, 620}},
        {{3000, 2000}, {1440, 900}, {1400, 860}, {560, 620}},
        {{800, 720}, {1024, 400}, {800, 360}, {560, 420}},
        {{0, 0}, kFallbackDisplaySize, {800, 680}, {560, 620}},
        {{5000, 5000}, kFallbackDisplaySize, {1240, 680}, {560, 620}},
        {{100, -3}, {300, 300}, {320, 320}, {380, 420}},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.saved.width << "x" << tc.saved.height << " on " << tc.display.width
                                        << "x" << tc.display.height);
        // The default is chosen before the fit, so a size that was not saved is cut down as well:
        // 800x720 becomes 800x680 on the fallback display.
        const WindowSize initial =
            fitWindowSizeToDisplay(defaultWindowSize(WindowProps{tc.saved.width, tc.saved.height}), tc.display);
        EXPECT_EQ(initial, tc.initial);
        EXPECT_EQ(minimumWindowSizeForDisplay(tc.display), tc.minimum);
    }
}

// Records what start-up asked of the window; any operation can be made to fail.
class FakeWindow final : public WindowManager
{
public:
    WindowFailure ensureInitialized() override { return call("init"); }
    // Not recorded as an operation. When left empty, the code under test has to use the fallback
    // display size.
    std::optional<WindowSize> displaySize() override { return display; }
    WindowFailure setTitleBarHidden() override { return call("titleBar"); }
    WindowFailure setMaximizable(bool) override { return call("maximizable"); }
    // Keeps the callback without running it. The test calls it later to act as the moment when the
    // window is ready.
    WindowFailure waitUntilReadyToShow(const WindowOptions &o, std::function<void()> ready) override
    {
        options = o;
        onReady = std::move(ready);
        return call("wait");
    }
    WindowFailure setTitle(const QString &) override { return call("title"); }
    WindowFailure setPreventClose(bool) override { return call("preventClose"); }

    // Records the operation before it decides whether to refuse, so a failed call still appears in
    // the order.
    WindowFailure call(const char *op)
    {
        calls.append(QLatin1String(op));
        if (failing.contains(QLatin1String(op)))
            return QStringLiteral("refused");
        return std::nullopt;
    }

    std::optional<WindowSize> display;
    QStringList failing;
    QStringList calls;
    std::optional<WindowOptions> options;
    std::function<void()> onReady;
};

// Three starts with different failures: a refused initialisation is returned and nothing more is
// asked of the window, while the later refusals are logged and passed over.
TEST(WindowInit, OnlyTheSetUpCallEndsTheStartUp)
{
    test::TempAppRoot root;
    test::LogCapture logs;
    {
        FakeWindow window;
        window.failing = {QStringLiteral("init")};
        // Set to an earlier stage first, so that the windowInit seen afterwards must come from
        // initWindow, and from before the refused call.
        setCurrentStartupStage(StartupStage::configMigration);
        EXPECT_EQ(initWindow(window, 14, WindowProps()), QStringLiteral("refused"));
        EXPECT_EQ(currentStartupStep(), StartupStage::windowInit);
        EXPECT_EQ(window.calls, QStringList{QStringLiteral("init")});
    }
    {
        FakeWindow window;
        window.failing = {QStringLiteral("titleBar"), QStringLiteral("maximizable"), QStringLiteral("title")};
        EXPECT_FALSE(initWindow(window, 14, WindowProps{3000, 2000}).has_value());
        ASSERT_TRUE(window.options.has_value());
        // The fake reports no display, so the saved 3000x2000 is fitted to the fallback display
        // and becomes 1240x680.
        EXPECT_EQ(*window.options, (WindowOptions{{1240, 680}, {560, 620}, QStringLiteral("Brindlewave")}));
        // The title and the close interception belong to the ready callback, so they follow "wait"
        // in the list once it has run.
        window.onReady();
        EXPECT_EQ(window.calls, (QStringList{QStringLiteral("init"), QStringLiteral("titleBar"),
                                             QStringLiteral("maximizable"), QStringLiteral("wait"),
                                             QStringLiteral("title"), QStringLiteral("preventClose")}));
        // One log line for each of the three refusals scripted above: title bar, maximizable and
        // title.
        EXPECT_EQ(logs.count(QStringLiteral("(cosmetic; ignored)")), 3);
    }
    {
        // Before 11 the title bar stays as the host made it; a failed wait
        // still intercepts the close button.
        FakeWindow window;
        window.failing = {QStringLiteral("wait")};
        EXPECT_FALSE(initWindow(window, 10, WindowProps()).has_value());
        // Version 10 leaves out the title bar call. As the wait failed, preventClose is called
        // without the ready callback, and the title is not set.
        EXPECT_EQ(window.calls, (QStringList{QStringLiteral("init"), QStringLiteral("maximizable"),
                                             QStringLiteral("wait"), QStringLiteral("preventClose")}));
        EXPECT_EQ(logs.count(QStringLiteral("[window] waitUntilReadyToShow failed")), 1);
    }
}

// Runs the whole set-up with a stored configuration, one stored profile and a fake window, then
// reads the results from the container, the window and the database.
TEST(PrepareAppContainer, SeedsStateConfigAndTheStoredProfiles)
{
    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    const ScopedOverride usePrefs(installedPreferences(), static_cast<Preferences *>(&prefs));
    // The locale and window size differ from the defaults, so finding them later shows that the
    // stored configuration was used.
    ASSERT_TRUE(prefs.setString(
        QStringLiteral("config"),
        QStringLiteral(R"({"appSettingProps":{"locale":"ja"},"windowProps":{"width":3000,"height":500}})")));
    AppDatabase db;
    const ScopedOverride useDb(installedAppDatabase(), &db);
    Profile stored;
    stored.id = 42;
    stored.label = QStringLiteral("kept");
    // The row is written before the start, so the profile in the container can have come from the
    // database alone.
    ASSERT_TRUE(test::runTask(storeProfile(db, stored)).hasValue());

    GlobalState state;
    FakeWindow window;
    window.display = WindowSize{1440, 900};
    const StartupPlatform platform{&window, [] { return Brightness::light; }, {}};
    setCurrentStartupStage(StartupStage::configMigration);
    auto prepared = test::runTask(initializeGlobalState(state, 13, platform));
    ASSERT_TRUE(prepared.hasValue()) << prepared.error().toStdString();
    ASSERT_TRUE(*prepared);
    // The container is owned by prepared, which has to stay alive as long as this reference is
    // used.
    ProviderContainer &container = **prepared;

    EXPECT_EQ(currentStartupStep(), StartupStage::windowInit);
    EXPECT_EQ(state.expectedCoreChecksum(), QString());
    EXPECT_EQ(state.packageInfo(), buildPackageInfo());
    EXPECT_EQ(container.read(versionProvider), 13);
    EXPECT_EQ(container.read(systemBrightnessProvider), Brightness::light);
    EXPECT_EQ(container.read(coreStatusProvider), CoreStatus::connecting);
    EXPECT_EQ(container.read(appSettingProvider).locale, QStringLiteral("ja"));
    EXPECT_EQ(currentLocaleName(), QStringLiteral("ja"));
    const QList<Profile> profiles = container.read(profilesProvider);
    ASSERT_EQ(profiles.size(), 1);
    EXPECT_EQ(profiles.first().label, QStringLiteral("kept"));
    ASSERT_TRUE(window.options.has_value());
    // The sides are fitted separately: 3000 is cut to 1400 on the 1440 wide display, while 500
    // already fits and is kept.
    EXPECT_EQ(window.options->size, (WindowSize{1400, 500}));
    EXPECT_TRUE(singleInstanceLockHolder().handle.has_value());
    // Read from the database again: seeding the container must neither remove the stored row nor
    // add a second one.
    auto rows = test::runTask(db.profileAccessor().watchProfilesQuery().get());
    ASSERT_TRUE(rows.hasValue());
    EXPECT_EQ(rows->size(), 1);
}

// A profile read that fails must stop the start. Going on with an empty list would look like a
// user without profiles.
TEST(PrepareAppContainer, AFailedProfileReadFailsTheStartUpAndLeavesTheRows)
{
    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    const ScopedOverride usePrefs(installedPreferences(), static_cast<Preferences *>(&prefs));
    Profile stored;
    stored.id = 7;
    {
        // The inner block closes this database before the next one opens the same file.
        AppDatabase db;
        ASSERT_TRUE(test::runTask(storeProfile(db, stored)).hasValue());
    }
    {
        // A file that cannot be read this time: the open is refused.
        AppDatabase unreadable(databaseFilePath(), [](const QString &) {
            // The probe's answer is made up, so the open is refused while the real file stays
            // intact for the last part.
            return SqliteHeaderProbe{SqliteHeaderProbeStatus::ioError, std::nullopt, QStringLiteral("EACCES")};
        });
        const ScopedOverride useDb(installedAppDatabase(), &unreadable);
        GlobalState state;
        FakeWindow window;
        setCurrentStartupStage(StartupStage::configMigration);
        auto prepared = test::runTask(prepareAppContainer(state, 14, StartupPlatform{&window, {}, {}}));
        ASSERT_FALSE(prepared.hasValue());
        EXPECT_TRUE(prepared.error().contains(QStringLiteral("reading the stored profiles failed")))
            << prepared.error().toStdString();
        // The stage stays at the database step, and it is used with the error text to classify the
        // failure as a permission problem.
        EXPECT_EQ(currentStartupStep(), StartupStage::openDatabase);
        // The guard's message reaches the failure path, so the screen gives the permission advice.
        EXPECT_EQ(classifyStartupError(currentStartupStep(), {prepared.error()}),
                  StartupErrorCategory::permissionDenied);
        // The window set-up comes after the profile read, so no window operation may have been
        // asked for.
        EXPECT_TRUE(window.calls.isEmpty());
    }
    // Opened without the made-up probe, so it reads the real file and shows that the failed start
    // left the row in it.
    AppDatabase db;
    auto rows = test::runTask(db.profileAccessor().watchProfilesQuery().get());
    ASSERT_TRUE(rows.hasValue());
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->first().id, 7);
}

// The text is valid JSON, but holds a string where a map is expected. That has to end the start
// with an error instead of falling back to the defaults.
TEST(PrepareAppContainer, AStoredConfigOfTheWrongKindFailsTheStartUp)
{
    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    const ScopedOverride usePrefs(installedPreferences(), static_cast<Preferences *>(&prefs));
    ASSERT_TRUE(prefs.setString(QStringLiteral("config"), QStringLiteral(R"({"appSettingProps":"not a map"})")));
    GlobalState state;
    FakeWindow window;
    auto prepared = test::runTask(prepareAppContainer(state, 14, StartupPlatform{&window, {}, {}}));
    ASSERT_FALSE(prepared.hasValue());
    EXPECT_TRUE(prepared.error().contains(QStringLiteral("stored configuration"))) << prepared.error().toStdString();
    EXPECT_TRUE(window.calls.isEmpty());
}

} // namespace
