#include "models/state/update_badge.h"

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
