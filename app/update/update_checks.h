#pragma once

// The four roads from an update check to the dialog: the start-up check, the
// replay of a stored hint at start-up, the user's "检查更新" and the
// dispatcher of a pushed hint. The automatic roads never open a dialog for a
// silent or skipped version, and all share the dialog host's shown-version
// slot so that one version's dialog never opens twice at once.

#include "models/records/enums_update.h"
#include "models/records/update_info.h"
#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

class UpdateService;
class UpdateRefreshCoordinator;

// What the checks need of the rest of the app; the app's composition fills
// them. Defaults: the window counts as visible, no pre-download, messages go
// to the log only, and a dialog is not shown.
struct UpdateCheckNeighbours
{
    // None where the window manager cannot tell.
    std::function<std::optional<bool>()> windowVisible;
    std::function<bool()> backgroundDownloadEnabled;
    std::function<void(const QString &title, const QString &text)> showMessage;
    // The update dialog for an automatic road's offer, not awaited; it frees
    // the slot when it closes and runs the manual check on "recheck".
    std::function<void(const UpdateInfo &info)> showUpdateDialog;
    // The running build; 0 when unknown.
    std::function<qint64()> runningBuild;
    // Both loaded before the start-up check; false stops it silently.
    std::function<QCoro::Task<bool>()> waitUntilReady;
    // A whole number from 0 to bound inclusive.
    std::function<qint64(qint64 bound)> random;
};
inline Replaceable<UpdateCheckNeighbours *> &installedUpdateCheckNeighbours()
{
    return processWideSlot<UpdateCheckNeighbours *>();
}

class UpdateChecks
{
public:
    // Nulls mean the process-wide service, coordinator and neighbours.
    explicit UpdateChecks(UpdateService *service = nullptr, UpdateRefreshCoordinator *coordinator = nullptr,
                          UpdateCheckNeighbours *neighbours = nullptr);

    // Takes the dialog slot for n; false when n's dialog already shows.
    bool claimDialogSlot(qint64 versionCode);
    bool isWindowVisibleSafe();
    // The pushed hint's dispatcher.
    QCoro::Task<DispatchOutcome> onHintPush(UpdateInfo info);
    // The offer for the manual check's dialog; tells the user otherwise.
    // Throws UpdateCheckError for a failed check.
    QCoro::Task<std::optional<UpdateInfo>> manualCheckForUpdate();
    QCoro::Task<> autoCheckUpdate();
    QCoro::Task<> consumePendingUpdateHintIfAny();
    // Starts the coordinator with the running build and onHintPush.
    void startUpdateRefreshCoordinator();

private:
    UpdateService &service();
    UpdateRefreshCoordinator &coordinator();
    UpdateCheckNeighbours &neighbours();
    bool backgroundOn();
    void showDialog(const UpdateInfo &info);

    UpdateService *m_service;
    UpdateRefreshCoordinator *m_coordinator;
    UpdateCheckNeighbours *m_neighbours;
};

// Over the process-wide parts.
UpdateChecks &updateChecks();

class AutoLaunchService;
// Removes the launch-at-login registration when the setting is off; never
// switches it on. A host that does not answer changes nothing.
QCoro::Task<> syncLaunchAtLoginOff(bool autoLaunch, AutoLaunchService &service);

inline constexpr const char *kUpToDateText = "当前已是最新版本";
inline constexpr const char *kNoNewerText = "未发现更新的版本";

} // namespace bw
