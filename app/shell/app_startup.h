#pragma once

// The start-up: a short sequence of named steps, each recorded as the current
// start-up step before it runs, from the host's hidden window to a root view
// mounted over one provider container. A failure anywhere ends the sequence
// on the failure path with the step it happened in.

#include "models/records/platform_ui.h"
#include "models/records/window_props.h"
#include "models/state/app_state.h"
#include "models/state/global_state.h"
#include "platform/expected.h"
#include "platform/replaceable.h"
#include "platform/state/provider_container.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class WindowManager;

// "Brindlewave_startup_failure.json", the start-up failure report's name.
QString startupFailureFileName();

// Where the failure report goes: the application-support directory, or none
// when it cannot be found. The entry point installs it before the first step.
using StartupFailureDirResolver = std::function<std::optional<QString>()>;
inline Replaceable<StartupFailureDirResolver> &installedStartupFailureDirResolver()
{
    return processWideSlot<StartupFailureDirResolver>();
}
std::optional<QString> resolveStartupFailureDir();

// The device-information interface's description of the operating system
// ("14", "14.4.1", "macOS 14.4"). Off macOS it is the setting
// BRINDLEWAVE_MACOS_VERSION (environment), 14 by default, so both sides of the
// version-dependent branches can be tried.
using DeviceDescriptionSource = std::function<Expected<QString, QString>()>;
inline Replaceable<DeviceDescriptionSource> &installedDeviceDescription()
{
    return processWideSlot<DeviceDescriptionSource>();
}
// The major version: the first number of the description.
Expected<int, QString> readMacosMajorVersion();

// The package information the build carries.
inline constexpr const char *kPackageVersionEnvironmentVariable = "BRINDLEWAVE_PACKAGE_VERSION";
inline constexpr const char *kPackageBuildEnvironmentVariable = "BRINDLEWAVE_PACKAGE_BUILD";
// The build's own version, build number and identifier; the two settings
// above replace the version and the build when set.
PackageInfo buildPackageInfo();

// What the platform gives for the dynamic colour scheme; either may be absent.
struct DynamicColors
{
    std::optional<QList<quint32>> corePalette;
    std::optional<quint32> accentColor;
};
using DynamicColorSource = std::function<Expected<DynamicColors, QString>()>;

// Stores the platform's core palette as given and its accent colour, keeping
// the accent already set (0xFFD8C0C3 by default) when the platform gives none.
// A failure changes nothing. Never fails.
void loadDynamicColors(GlobalState &state, const DynamicColorSource &source);

// The first runtime state: the defaults, with the platform's brightness now
// and the OS major version.
AppState initialAppState(int osMajorVersion, Brightness brightness);

// What the start-up needs of the screens' side.
struct StartupPlatform
{
    WindowManager *window = nullptr;
    std::function<Brightness()> brightness;
    DynamicColorSource dynamicColors;
};

// The container, or none when the single-instance gate ended this copy
// (nothing is built then).
using PreparedContainer = std::unique_ptr<ProviderContainer>;

QCoro::Task<Expected<PreparedContainer, QString>> prepareAppContainer(GlobalState &state, int osMajorVersion,
                                                                      StartupPlatform platform);
QCoro::Task<Expected<PreparedContainer, QString>> initializeGlobalState(GlobalState &state, int osMajorVersion,
                                                                        StartupPlatform platform);

// Prints "[startup:<stage>] <error>" and "[startup:<stage>] <stack>" to the
// console only. Never fails.
void logStartupError(const QString &stage, const QString &error, const QString &stack);

// The steps of the entry point; tests put in their own.
struct StartupSteps
{
    std::function<Expected<bool, QString>()> bindingInit;
    std::function<Expected<int, QString>()> packageInfo;
    std::function<QCoro::Task<Expected<PreparedContainer, QString>>(int osMajorVersion)> configMigration;
    std::function<Expected<bool, QString>(ProviderContainer &)> installHttpOverrides;
    std::function<Expected<bool, QString>(ProviderContainer &)> mountRoot;
    // The failure path; gets the error text. The step stays where it failed.
    std::function<void(const QString &error)> onFailure;
};

enum class StartupOutcome { mounted, duplicateExit, failed };

struct StartupResult
{
    StartupOutcome outcome = StartupOutcome::failed;
    // The container the root is mounted over (mounted only). The caller keeps
    // it for the life of the root view.
    PreparedContainer container;
};

// Runs the steps in order: failure-file resolver, bindingInit, packageInfo,
// configMigration, the HTTP overrides, runApp. A failure value or an exception
// of any step ends the sequence on onFailure.
QCoro::Task<StartupResult> runStartup(StartupSteps steps);

} // namespace bw
