/*
 * Takes the program from launch to a root view mounted over one ProviderContainer, or to a
 * reported failure. runStartup drives the order: its steps come in as functions, and the first
 * error or exception goes to the failure path and ends the run. initializeGlobalState and
 * prepareAppContainer do the preparation: checksum, colours, instance gate, package information,
 * migrated configuration, container, profiles, messages and window, in that order. A null
 * container inside a successful result is no error; it means that this copy has to exit.
 */
#include "shell/app_startup.h"

#include "controller/rule_source_install.h"
#include "l10n/locale_name.h"
#include "l10n/message_lookup.h"
#include "models/state/settings_providers.h"
#include "models/state/startup_stage_record.h"
#include "models/values/enum_support.h"
#include "platform/paths.h"
#include "shell/config_preferences.h"
#include "shell/single_instance_gate.h"
#include "shell/startup_migration.h"
#include "shell/stored_profiles.h"
#include "shell/window_setup.h"
#include "storage/db/app_database.h"

#include <QRegularExpression>

#include <cstdio>
#include <exception>

#ifndef BW_APP_VERSION
#define BW_APP_VERSION "0.0.0"
#endif
#ifndef BW_BUILD_NUMBER
#define BW_BUILD_NUMBER "0"
#endif
#ifndef BW_BUNDLE_ID
#define BW_BUNDLE_ID "brindlewave"
#endif

namespace bw {

namespace {

constexpr int kDefaultMacosMajorVersion = 14;

Expected<QString, QString> environmentDeviceDescription()
{
    const QString setting = qEnvironmentVariable("BRINDLEWAVE_MACOS_VERSION");
    return setting.isEmpty() ? QString::number(kDefaultMacosMajorVersion) : setting;
}

QString stepName()
{
    return QString::fromUtf8(memberName(currentStartupStep()).data(),
                             qsizetype(memberName(currentStartupStep()).size()));
}

// Runs a step body that may also throw; a throw is a failure like any other.
template <class T, class F>
Expected<T, QString> guarded(F &&body)
{
    try {
        return std::forward<F>(body)();
    } catch (const std::exception &e) {
        return unexpected(QString::fromUtf8(e.what()));
    } catch (...) {
        return unexpected(QStringLiteral("unknown error"));
    }
}

} // namespace

QString startupFailureFileName()
{
    return QStringLiteral("Brindlewave_startup_failure.json");
}

std::optional<QString> resolveStartupFailureDir()
{
    const StartupFailureDirResolver resolver = installedStartupFailureDirResolver().current();
    if (!resolver)
        return std::nullopt;
    return resolver();
}

Expected<int, QString> readMacosMajorVersion()
{
    const DeviceDescriptionSource source = installedDeviceDescription().current();
    const Expected<QString, QString> description = source ? source() : environmentDeviceDescription();
    if (!description)
        return unexpected(description.error());
    static const QRegularExpression firstNumber(QStringLiteral("(\\d+)"));
    const QRegularExpressionMatch match = firstNumber.match(*description);
    // "macOS 14.4.1" gives 14, as only the first run of digits is taken. A description without
    // digits and a number too large for an int both leave ok false and end in the error below.
    bool ok = false;
    const int major = match.hasMatch() ? match.captured(1).toInt(&ok) : 0;
    if (!ok)
        return unexpected(QStringLiteral("no version number in the device description \"") + *description +
                          QLatin1Char('"'));
    return major;
}

PackageInfo buildPackageInfo()
{
    PackageInfo info{QStringLiteral(BW_APP_VERSION), QStringLiteral(BW_BUILD_NUMBER), QStringLiteral(BW_BUNDLE_ID)};
    // A deployment setting: the launcher of an update image in the simulated
    // machine starts this program as the image's version and build.
    if (const QString version = qEnvironmentVariable(kPackageVersionEnvironmentVariable); !version.isEmpty())
        info.version = version;
    // The two settings work independently, and one that is set but empty counts as not set, so the
    // built-in value stays.
    if (const QString build = qEnvironmentVariable(kPackageBuildEnvironmentVariable); !build.isEmpty())
        info.buildNumber = build;
    return info;
}

void loadDynamicColors(GlobalState &state, const DynamicColorSource &source)
{
    if (!source)
        return;
    // guarded turns an exception from the source into an error value, so both kinds of failure
    // leave here before anything in the state is written.
    const Expected<DynamicColors, QString> colors = guarded<DynamicColors>(source);
    if (!colors)
        return;
    // The palette is assigned as it came, even when there is none, while a missing accent colour
    // leaves the present one alone.
    state.corePalette = colors->corePalette;
    if (colors->accentColor)
        state.setAccentColor(*colors->accentColor);
}

AppState initialAppState(int osMajorVersion, Brightness brightness)
{
    AppState state;
    state.brightness = brightness;
    state.version = osMajorVersion;
    return state;
}

QCoro::Task<Expected<PreparedContainer, QString>> prepareAppContainer(GlobalState &state, int osMajorVersion,
                                                                      StartupPlatform platform)
{
    // Asked before the configuration is migrated or the profiles are rewritten, so a duplicate
    // copy leaves the stored data to the running one. runStartup turns the empty pointer into
    // duplicateExit.
    if (co_await singleInstanceGate() == SingleInstanceGateDecision::exitDuplicate)
        co_return PreparedContainer();

    const AppState initial =
        initialAppState(osMajorVersion, platform.brightness ? platform.brightness() : Brightness::dark);
    std::vector<Override> overrides = buildAppStateOverrides(initial);

    if (!state.setPackageInfo(buildPackageInfo()))
        co_return unexpected(QStringLiteral("the package information is already set"));

    // A value of the wrong kind fails the start-up rather than being dropped.
    const Expected<Config, QString> config =
        co_await runStartupMigration(defaultMigrationStoreOps(), loadStoredConfigMap(), &saveMigrationForRoute);
    if (!config)
        co_return unexpected(QStringLiteral("the stored configuration: ") + config.error());

    for (Override &o : buildConfigOverrides(*config))
        overrides.push_back(std::move(o));
    // Both sets of overrides have to be in the list by now, since it is moved into the container
    // here.
    auto container = std::make_unique<ProviderContainer>(std::move(overrides));

    AppDatabase &database = appDatabase();
    auto profiles = co_await database.profileAccessor().watchProfilesQuery().get();
    // A failed read must never reach the table rewrite: its empty list would
    // delete every stored profile.
    if (!profiles)
        co_return unexpected(QStringLiteral("reading the stored profiles failed: ") + profiles.error().message);
    // The rows are moved out of profiles, which must not be read after this line.
    const auto replaced = co_await replaceStoredProfiles(*container, database, std::move(*profiles));
    if (!replaced)
        co_return unexpected(QStringLiteral("storing the profiles failed: ") + replaced.error());

    // A stored locale that cannot be parsed takes the same path as no choice at all; it does not
    // fail the start-up.
    if (const std::optional<LocaleId> locale = parseLocale(config->appSettingProps.locale))
        loadLocaleMessages(*locale);
    else
        loadLocaleForSetting(std::nullopt);

    if (!platform.window)
        co_return unexpected(QStringLiteral("no window to set up"));
    // The test has the opposite sense to the Expected checks above: a WindowFailure that holds a
    // text is the failure, an empty one means success. A failure this late does not undo the
    // migration or the profile rewrite.
    if (const WindowFailure failure = initWindow(*platform.window, osMajorVersion, config->windowProps))
        co_return unexpected(QStringLiteral("window set-up failed: ") + *failure);

    co_return std::move(container);
}

QCoro::Task<Expected<PreparedContainer, QString>> initializeGlobalState(GlobalState &state, int osMajorVersion,
                                                                        StartupPlatform platform)
{
    if (!state.setExpectedCoreChecksum(QString()))
        co_return unexpected(QStringLiteral("the expected core checksum is already set"));
    loadDynamicColors(state, platform.dynamicColors);
    co_return co_await prepareAppContainer(state, osMajorVersion, platform);
}

void logStartupError(const QString &stage, const QString &error, const QString &stack)
{
    const QString tag = QStringLiteral("[startup:") + stage + QStringLiteral("] ");
    // qPrintable points into a temporary that lives only until the end of this statement, so its
    // result must not be kept in a variable first.
    std::fprintf(stderr, "%s\n%s\n", qPrintable(tag + error), qPrintable(tag + stack));
    std::fflush(stderr);
}

QCoro::Task<StartupResult> runStartup(StartupSteps steps)
{
    // The outcome starts as failed, so the early returns below only need to call fail and hand the
    // result back.
    StartupResult result;
    auto fail = [&](const QString &error) {
        // The fallback reads the current step at the time of the call, so fail has to run before
        // another step is recorded.
        if (steps.onFailure)
            steps.onFailure(error);
        else
            logStartupError(QStringLiteral("top-level"), error, QStringLiteral("at step ") + stepName());
    };

    // Fills the slot only when it is empty, so a resolver that is already installed stays. This
    // comes before the first step so that even a failure there can find its directory.
    if (!installedStartupFailureDirResolver().current())
        installedStartupFailureDirResolver().exchange([]() -> std::optional<QString> {
            const QString dir = Paths::appSupportDir();
            return dir.isEmpty() ? std::nullopt : std::optional<QString>(dir);
        });

    installRuleSources();

    const auto bound = runStartupStep(StartupStage::bindingInit,
                                      [&] { return guarded<bool>([&] { return steps.bindingInit(); }); });
    if (!bound) {
        fail(bound.error());
        co_return result;
    }
    const auto major = runStartupStep(StartupStage::packageInfo,
                                      [&] { return guarded<int>([&] { return steps.packageInfo(); }); });
    if (!major) {
        fail(major.error());
        co_return result;
    }
    // This step is a coroutine, so the stage is set by hand and the try block takes the place of
    // guarded, which covers only a plain call and not an exception that surfaces at the co_await.
    setCurrentStartupStage(StartupStage::configMigration);
    // The preset error is what the empty catch (...) below relies on: after an exception of an
    // unknown type, prepared still holds this text.
    Expected<PreparedContainer, QString> prepared = unexpected(QStringLiteral("unknown error"));
    try {
        prepared = co_await steps.configMigration(*major);
    } catch (const std::exception &e) {
        prepared = unexpected(QString::fromUtf8(e.what()));
    } catch (...) {
    }
    if (!prepared) {
        fail(prepared.error());
        co_return result;
    }
    // Two layers are unwrapped in turn: the Expected tells whether the step worked, the pointer
    // inside it whether there is a container. Only after both checks may the pointer be
    // dereferenced.
    if (!*prepared) {
        result.outcome = StartupOutcome::duplicateExit;
        co_return result;
    }
    ProviderContainer &container = **prepared;
    if (const auto installed = guarded<bool>([&] { return steps.installHttpOverrides(container); }); !installed) {
        fail(installed.error());
        co_return result;
    }
    const auto mounted = runAppStep([&] { return guarded<bool>([&] { return steps.mountRoot(container); }); });
    if (!mounted) {
        fail(mounted.error());
        co_return result;
    }
    result.outcome = StartupOutcome::mounted;
    // Moving the unique_ptr passes on ownership but leaves the container at its address, so the
    // reference given to mountRoot stays valid as long as the caller keeps the result.
    result.container = std::move(*prepared);
    co_return result;
}

} // namespace bw
