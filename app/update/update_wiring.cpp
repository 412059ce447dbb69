#include "update/update_wiring.h"

#include "models/state/global_state.h"
#include "system_proxy/post_upgrade_auth.h"
#include "update/pending_marker.h"
#include "update/pending_upgrade_service.h"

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

} // namespace bw
