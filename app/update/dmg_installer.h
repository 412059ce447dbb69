#pragma once

// The disk-image installer: checks the downloaded image, mounts it, proves
// that it holds this app with an intact signature of our team, writes the
// root helper script and its parameters into a private directory, starts it
// once through the administrator prompt and, once the script runs, shuts the
// core and our system proxy down so the app can quit for the swap.

#include "models/records/enums_update.h"
#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

class InstallLeaseRegistry;

inline constexpr const char *kPendingMarkerPathKey = "client_macos_pending_update_marker_path";
inline constexpr const char *kPendingMarkerFileName = "macos_pending_update.json";
inline constexpr const char *kInstallLeaseOwner = "macos-updater";
inline constexpr const char *kBundledCoreExecutableName = "BrindlewaveCore";

// The limits of the installer's children. The Finder's tools can hang on a
// damaged image; only the administrator prompt waits as long as it is open.
struct DmgInstallerLimits
{
    qint64 hdiutilMs = 120'000;
    qint64 codesignMs = 300'000;
    qint64 idMs = 10'000;
    // Each of the two shutdown steps.
    qint64 shutdownStepMs = 1500;
    int startPolls = 50;
    qint64 startPollGapMs = 20;
};

struct DmgInstallerHooks
{
    // The process the script waits for; default this one.
    std::function<qint64()> parentPid;
    // Default: the core client's shutdown through the recovery controller,
    // waiting for the link to go.
    std::function<QCoro::Task<void>()> shutdownCore;
    // The exit's clear of our system proxy; none when the app has no system
    // proxy control, and then the step is skipped.
    std::function<QCoro::Task<void>()> clearProxy;
    // Where the helper directory is made; default the system's temporary
    // directory.
    std::function<QString()> tempDir;
    // The user's application-support directory; default Paths'.
    std::function<QString()> appSupportDir;
};

// The values of params.env, in its order.
struct HelperParams
{
    QString app;
    QString newAppInDmg;
    QString dmgMount;
    qint64 parentPid = 0;
    QString userAppSupport;
    QString pendingMarker;
    QString expectedVersion;
    qint64 expectedBuild = 0;
    QString realUser;
    QString realGroup;
    QString coreName = QString::fromLatin1(kBundledCoreExecutableName);
    // The running build's signing team (buildSigningTeam) and the identifier
    // the image's bundle was checked against: root lets its copy of the new
    // bundle on only when that copy is signed by this team and is this app at
    // expectedVersion and expectedBuild.
    QString expectedTeam;
    QString expectedBundleId;
};

QString buildParamsEnv(const HelperParams &params);

// What root says when the helper's files are not what this process wrote.
inline constexpr const char *kHelperChangedLine = "helper files changed after they were written; nothing ran";

// The shell command root runs. The helper's folder belongs to the user, so
// any program of theirs could replace a file there while the password prompt
// is open: root copies helper.sh and params.env into a fresh folder of its
// own (mode 0700), runs the copy only when both still have the digests of
// what this process wrote, and otherwise removes the copy, runs nothing and
// says kHelperChangedLine. The script gets the user's folder as its argument
// and shows its start flag there.
QString privilegedStartCommand(const QString &helperDir, const QString &scriptSha256, const QString &paramsSha256);

enum class PrivilegedStart { started, refused, failed };

// The script's constant text with the open tool's place written in.
QByteArray helperScriptText();

// What the installer reads of its tools' output. The mount point of
// "hdiutil attach -plist", kept only when it lies under volumesDir.
std::optional<QString> mountPointFromAttachPlist(const QString &plist, const QString &volumesDir);
// The trimmed output of "id -un" / "id -gn"; none when the call was unusable.
std::optional<QString> idOutputValue(int exitCode, const QString &standardOutput);
// The user's application-support directory: appSupport, else under HOME,
// else none (a shared temporary folder is never used).
std::optional<QString> userAppSupportDir(const QString &bundleId, const QString &appSupport, const QString &home);

class DmgInstaller final
{
public:
    explicit DmgInstaller(DmgInstallerHooks hooks = {});

    // Never throws. expectedSha256 is the digest the ready download was
    // verified against; the file must still have it.
    QCoro::Task<MacOSUpdateResult> installFromDmg(QString artifact, qint64 versionCode, QString versionText,
                                                  QString expectedSha256);
    const std::optional<QString> &lastError() const { return m_lastError; }

    DmgInstallerHooks &hooks() { return m_hooks; }
    DmgInstallerLimits &limits() { return m_limits; }

    QCoro::Task<std::optional<QString>> attachDmg(QString image);
    QCoro::Task<void> detachDmg(QString mountPoint);
    static std::optional<QString> findAppInMount(const QString &mountPoint);
    QCoro::Task<bool> codesignVerify(QString bundle);
    static QCoro::Task<std::optional<QString>> readBundleId(QString bundle);
    static std::optional<QString> currentBundleRoot();
    QCoro::Task<void> cleanupStaleMounts(QString appName, QString bundleId);
    QCoro::Task<PrivilegedStart> runPrivilegedHelper(QString helperDir, QString scriptSha256, QString paramsSha256);
    QCoro::Task<bool> waitForHelperStart(QString helperDir);
    // Raises the update-exit flag, then stops the core and clears our proxy
    // at once, each within its limit. Never throws.
    QCoro::Task<void> gracefulShutdown();
    static void setPendingMarkerPath(const std::optional<QString> &path);

private:
    QCoro::Task<MacOSUpdateResult> run(const QString &artifact, qint64 versionCode, const QString &versionText,
                                       const QString &expectedSha256);
    QCoro::Task<QString> realUser();
    QCoro::Task<QString> realGroup();
    void fail(const QString &error, bool atError = true);

    DmgInstallerHooks m_hooks;
    DmgInstallerLimits m_limits;
    std::optional<QString> m_lastError;
};

inline Replaceable<DmgInstaller *> &installedDmgInstaller() { return processWideSlot<DmgInstaller *>(); }
DmgInstaller &dmgInstaller();

} // namespace bw
