#pragma once

#include "models/state/update_badge.h"

namespace bw::test {

// An update badge whose state the test sets. Installed for its lifetime. A
// manual check that ended in failure shows as checkFailed, as in the app's.
class FakeUpdateBadge final : public UpdateBadgeNotifier
{
public:
    FakeUpdateBadge() { setUpdateBadgeNotifier(this); }
    ~FakeUpdateBadge() override { setUpdateBadgeNotifier(nullptr); }

    UpdateBadgeState value() const override
    {
        UpdateBadgeState state = m_state;
        state.checkFailed = state.checkFailed || manualCheckFailed();
        return state;
    }
    void set(UpdateBadgeState state)
    {
        if (state == m_state)
            return;
        m_state = state;
        emit changed();
    }

private:
    UpdateBadgeState m_state;
};

} // namespace bw::test
