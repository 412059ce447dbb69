#include "update/update_wiring.h"

#include "models/state/global_state.h"
#include "system_proxy/post_upgrade_auth.h"
#include "update/pending_marker.h"
#include "update/pending_upgrade_service.h"
#include "models/state/settings_providers.h"
#include "models/state/update_dialog_host.h"
#include "platform/replaceable.h"
#include "shell/window_controller.h"
#include "update/update_checks.h"
#include "update/update_dialog_model.h"
#include "update/update_ready_banner.h"
#include "update/update_refresh_coordinator.h"

namespace bw {

void loadUpgradeOutcomeAtLaunch(qint64 runningBuild)
{
    pendingUpgradeService().loadUpgradeOutcome(runningBuild);
}

void consumePendingMarkerAtLaunch(ProviderContainer &container)
{
    MarkerConsumerCallbacks callbacks;
    callbacks.onFailed = [](const QString &text) { globalState().showNotifier(text); };
    callbacks.onSuidMissing = [&container] {
        QCoro::Task<void> prompt = maybeShowPostUpgradeAuth(PostUpgradeAuthSteps::real(container));
    };
    callbacks.onStale = [] { globalState().showNotifier(QString::fromUtf8(kStaleMarkerNotice)); };
    QCoro::Task<MarkerEnding> consuming = consumePendingMarker(std::move(callbacks));
}

namespace {

// The last-upgrade card's service over the refresh coordinator's forced
// check and cached offer, and the account room's check action.
class AppPendingUpgradeService final : public PendingUpgradeService
{
public:
    QCoro::Task<std::optional<UpdateInfo>> forceCheck() override
    {
        co_return co_await updateRefreshCoordinator().forceCheck();
    }
    std::optional<UpdateInfo> cachedOffer() const override { return updateRefreshCoordinator().cachedUpdateInfo(); }
    QCoro::Task<> checkForUpdatesAction() override
    {
        runCheckForUpdatesAction();
        co_return;
    }
};

} // namespace

void installSelfUpdate(ProviderContainer &container, std::function<void(const UpdateInfo &)> showDialogFlow)
{
    static AppPendingUpgradeService *upgrades = new AppPendingUpgradeService;
    static const ScopedOverride<PendingUpgradeService *> upgradesSlot(installedPendingUpgradeService(), upgrades);
    static AppUpdateDialogHost host;
    static const ScopedOverride<UpdateDialogHost *> hostSlot(installedUpdateDialogHost(), &host);
    static UpdateBadge *badge = new UpdateBadge;
    setUpdateBadgeNotifier(badge);
    static UpdateCheckNeighbours neighbours;
    neighbours.windowVisible = []() -> std::optional<bool> {
        if (WindowController *window = windowController())
            return window->isMainWindowVisible();
        return std::nullopt;
    };
    neighbours.backgroundDownloadEnabled = [&container] {
        return container.read(appSettingProvider).backgroundUpdateDownload;
    };
    neighbours.showMessage = [](const QString &title, const QString &text) {
        globalState().showMessage(text, [](std::optional<bool>) {}, title, false);
    };
    neighbours.showUpdateDialog = std::move(showDialogFlow);
    static const ScopedOverride<UpdateCheckNeighbours *> neighboursSlot(installedUpdateCheckNeighbours(), &neighbours);
}

void startUpdateChecksAtLaunch()
{
    QCoro::Task<> checking = updateChecks().autoCheckUpdate();
    QCoro::Task<> replaying = updateChecks().consumePendingUpdateHintIfAny();
}

} // namespace bw
