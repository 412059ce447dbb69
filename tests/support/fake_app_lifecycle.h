#pragma once

#include "platform/app_lifecycle.h"

namespace bw::test {

// A lifecycle the test moves by hand; resumed unless told otherwise.
class FakeAppLifecycle final : public AppLifecycle
{
public:
    explicit FakeAppLifecycle(AppLifecycleState initial = AppLifecycleState::resumed) { publish(initial); }
    void set(AppLifecycleState state) { publish(state); }
    // Connections to stateChanged still in place.
    int observerCount() const { return receivers(SIGNAL(stateChanged(bw::AppLifecycleState))); }
};

} // namespace bw::test
