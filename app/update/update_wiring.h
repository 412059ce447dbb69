#pragma once

// Self-update's part of the running app's start-up, which the app's
// composition hands to the app controller's initialisation: the last
// upgrade's outcome and the reading of what the last install left.

#include "models/records/update_info.h"
#include "platform/state/provider_container.h"

#include <QtGlobal>

#include <functional>

namespace bw {

// Returns at once.
void loadUpgradeOutcomeAtLaunch(qint64 runningBuild);
// Starts the marker's consumption without waiting: a failure is a notice, a
// core without its set-uid bit starts the post-upgrade authorisation prompt,
// a stale marker says "上次升级未生效，可重新尝试".
void consumePendingMarkerAtLaunch(ProviderContainer &container);

// The running app's self-update: the dialog host, the badge, the checks'
// neighbours. showDialogFlow is the dialog road of the automatic checks (it
// frees the shown-version slot and rechecks on request).
void installSelfUpdate(ProviderContainer &container, std::function<void(const UpdateInfo &)> showDialogFlow);
// The start-up check and the stored hint's replay, neither awaited.
void startUpdateChecksAtLaunch();

} // namespace bw
