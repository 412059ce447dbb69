#pragma once

// Where copies of the application are installed and where disk images mount.
// Header-only: the host reads the same settings and links none of App's code.
// Each root is a deployment setting, so a run on the macOS tool stand-ins can
// point them at the simulated machine's folders.

#include <QDir>
#include <QString>

namespace bw {

inline constexpr const char *kApplicationsDirEnvironmentVariable = "BRINDLEWAVE_APPLICATIONS_DIR";
inline constexpr const char *kUserApplicationsDirEnvironmentVariable = "BRINDLEWAVE_USER_APPLICATIONS_DIR";
inline constexpr const char *kVolumesDirEnvironmentVariable = "BRINDLEWAVE_VOLUMES_DIR";
// The running copy's own bundle folder (a "<name>.app"), for a build that
// does not run from inside one.
inline constexpr const char *kOwnBundleEnvironmentVariable = "BRINDLEWAVE_BUNDLE_PATH";

struct InstallRoots
{
    QString applicationsDir;
    // Empty when there is no home folder to hold one.
    QString userApplicationsDir;
    QString volumesDir;
};

// The roots below a test root: every one of them lies under it.
inline InstallRoots installRootsUnder(const QString &root)
{
    const QDir dir(root);
    return InstallRoots{dir.filePath(QStringLiteral("Applications")),
                        dir.filePath(QStringLiteral("home/Applications")), dir.filePath(QStringLiteral("Volumes"))};
}

// The roots in force: each setting, else the platform's folder.
inline InstallRoots installRootsFromEnvironment()
{
    const auto setting = [](const char *name, const QString &fallback) {
        const QString value = qEnvironmentVariable(name);
        return value.isEmpty() ? fallback : value;
    };
    const QString home = qEnvironmentVariable("HOME");
    return InstallRoots{
        setting(kApplicationsDirEnvironmentVariable, QStringLiteral("/Applications")),
        setting(kUserApplicationsDirEnvironmentVariable,
                home.isEmpty() ? QString() : QDir(home).filePath(QStringLiteral("Applications"))),
        setting(kVolumesDirEnvironmentVariable, QStringLiteral("/Volumes")),
    };
}

} // namespace bw
