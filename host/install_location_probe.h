#pragma once

#include "platform/install_roots.h"
#include "running_copies.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace bw::host {

// Everything the install-location answers read from outside, as one record:
// the product fills it from the process, tests from temporary folders.
struct InstallLocationContext
{
    InstallRoots roots;
    // The bundle this copy runs from (see ownBundlePath()).
    QString ownBundlePath;
    // The running-copy registry's folder; empty: no other copy is ever seen.
    QString runtimeFolder;
    // Whether the file system holding a path is mounted read-only; empty: statvfs.
    std::function<bool(const QString &path)> isReadOnlyVolume;
    // Where "[install-location]" lines go; empty: the host's log.
    std::function<void(const QString &line)> log;
    // Shows a folder in the file manager; empty: QDesktopServices.
    std::function<void(const QUrl &folder)> openFolder;
    // Runs between the replace's checks and its move; tests use it to race it.
    std::function<void()> beforeMove;
    // The app link this start was given; a reopen request hands it to the
    // copy that is already running.
    QString handOverLink;

    // The context of this process, with the registry in
    // <runtimeDir>/brindlewave (runtimeDir empty: $XDG_RUNTIME_DIR).
    static InstallLocationContext fromProcess(const QString &runtimeDir);

    void writeLog(const QString &line) const;
};

// The own bundle, in this order: the setting, the ".app" folder holding the
// executable (<X>.app/Contents/MacOS/<exe>), the executable's folder.
QString ownBundlePath(const QString &setting, const QString &executablePath);

enum class CandidateIdentity
{
    sameBundle,
    differentBundle,
    absent,
    unreadable,
};

QString candidateIdentityText(CandidateIdentity identity);

// The facts about bundles and copies. Stateless: every answer is read anew from
// the file system and the registry; no call throws or fails, each failure has
// a fixed value.
class InstallLocationProbe final
{
public:
    InstallLocationProbe() = delete;

    static QVariantMap probeMap(const InstallLocationContext &context);
    static bool isDevBuild(const InstallLocationContext &context);
    static bool bundleResolves(const QString &bundlePath);
    static bool isNested(const QString &bundlePath);

    static std::optional<QString> ownIdentifier(const InstallLocationContext &context);
    static std::optional<QString> rawBundleId(const QString &appPath);
    static qint64 build(const QString &appPath);
    static CandidateIdentity identity(const QString &appPath, const QString &identifier);
    static QVariantMap probeCandidate(const InstallLocationContext &context, const std::optional<QString> &path,
                                      bool running);

    // Other copies of this program (same identifier, absent equal to absent),
    // oldest first; their standardised bundle paths feed the scan.
    static QStringList runningSiblingPaths(const InstallLocationContext &context);
    static std::optional<RunningCopy> runningAppAtPath(const InstallLocationContext &context, const QString &path);
    // Sends every other copy of this identifier the reopen message; whether
    // there was any.
    static bool activateOtherInstance(const InstallLocationContext &context);
    // Unhide, activate and reopen travel as one message to the copy's reopen
    // socket; nothing waits for it, and its outcome only reaches the log.
    static void requestReopen(const InstallLocationContext &context, const RunningCopy &copy);

    static QString canonicalBundleDirName(const InstallLocationContext &context);
    static QVariantMap scanInstalledCopies(const InstallLocationContext &context,
                                           const QStringList &runningSiblingPaths);

    static QVariantMap atomicReplace(const InstallLocationContext &context, const QString &temp,
                                     const QString &dest);
};

} // namespace bw::host
