/*
 * Tracks manual update checks and hands out the installed notifier or a static fallback. The slot
 * is a bare pointer that owns nothing, so an installed notifier must be replaced before it is
 * destroyed.
 */
#include "models/state/update_badge.h"

#include <algorithm>

namespace bw {
namespace {

class NothingPending final : public UpdateBadgeNotifier
{
public:
    UpdateBadgeState value() const override { return {}; }
};

UpdateBadgeNotifier *&installed()
{
    static UpdateBadgeNotifier *notifier = nullptr;
    return notifier;
}

} // namespace

void UpdateBadgeNotifier::markManualCheck(bool started, bool failed)
{
    // The old values are taken before the update: a second start moves the count from 1 to 2 and
    // announces nothing unless it clears a failure.
    const bool runningBefore = manualCheckRunning();
    const bool failedBefore = m_manualCheckFailed;
    m_manualChecks = started ? m_manualChecks + 1 : std::max(0, m_manualChecks - 1);
    m_manualCheckFailed = !started && failed;
    if (manualCheckRunning() != runningBefore || m_manualCheckFailed != failedBefore)
        emit changed();
}

UpdateBadgeNotifier &updateBadgeNotifier()
{
    static NothingPending fallback;
    UpdateBadgeNotifier *n = installed();
    return n != nullptr ? *n : fallback;
}

void setUpdateBadgeNotifier(UpdateBadgeNotifier *notifier)
{
    installed() = notifier;
}

} // namespace bw
