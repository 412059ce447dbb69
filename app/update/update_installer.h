#pragma once

// The one entry the update dialog calls to install a downloaded build: checks
// the file, runs the disk-image installer and turns every outcome into the
// text the dialog shows. A refused image also takes the ready download with
// it, so the dialog offers a fresh download.

#include "models/records/enums_update.h"
#include "models/records/update_info.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

class DmgInstaller;

// What the installer needs of the download engine.
struct InstallerDownloads
{
    std::function<std::optional<QString>()> readyArtifact;
    // The digest the ready file was verified against.
    std::function<QString()> expectedDigest;
    // May throw; a failure is logged.
    std::function<void(qint64 versionCode)> invalidateReadySnapshot;
    // Forgets the ready state of this build (its file is gone).
    std::function<void(qint64 versionCode)> dropReady;
    // The build's image is not ours: it is not fetched again.
    std::function<void(qint64 versionCode)> refuseBuild;
};

// The dialog's text for a result other than success.
QString installFailureText(MacOSUpdateResult result, const std::optional<QString> &lastError);

class UpdateInstaller final
{
public:
    // installer: null means the process-wide one.
    explicit UpdateInstaller(InstallerDownloads downloads, DmgInstaller *installer = nullptr);

    // True only when the helper runs and the app may quit. Never throws.
    QCoro::Task<bool> launchInstaller(UpdateInfo update);

    const std::optional<QString> &failureText() const { return m_failureText; }
    const std::optional<MacOSUpdateResult> &lastResult() const { return m_lastResult; }

private:
    QCoro::Task<bool> launch(const UpdateInfo &update);
    void invalidate(qint64 versionCode);
    DmgInstaller &installer();

    InstallerDownloads m_downloads;
    DmgInstaller *m_installer;
    std::optional<QString> m_failureText;
    std::optional<MacOSUpdateResult> m_lastResult;
};

} // namespace bw
