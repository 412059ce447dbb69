#pragma once

// Sign-out steps that touch no service: the last one waits until the test
// releases it, so a test can look at the screen while the sign-out runs.

#include "account/logout_teardown.h"
#include "platform/one_shot.h"

namespace {

class HeldSteps final : public bw::LogoutTeardownSteps
{
public:
    void invalidateStartupCoordinator(const QString &) override {}
    QCoro::Task<> clearSubscriptionState() override { co_return; }
    QCoro::Task<> cleanupPlaintextResidue() override { co_return; }
    QCoro::Task<> clearAll() override { co_return; }
    QCoro::Task<> stopTrafficRecorder() override
    {
        reached = true;
        co_await release;
    }
    bool reached = false;
    bw::OneShot<bool> release;
};

} // namespace
