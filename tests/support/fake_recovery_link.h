#pragma once

#include "core/recovery_link.h"

#include <QList>

namespace bw::test {

// A recovery manager the test sets by hand; it records what it is asked.
class FakeRecoveryLink final : public RecoveryLink
{
public:
    bool wantsRunning = false;
    CoreRecoveryUiSnapshot snap;
    QList<StartupFailureReason> startupFailures;
    int coreConnectedCalls = 0;
    int resetOnStopCalls = 0;
    bool surfaced = false;

    bool userWantsRunning() const override { return wantsRunning; }
    CoreRecoveryUiSnapshot snapshot() const override { return snap; }
    void markStartupFailed(StartupFailureReason reason) override { startupFailures.append(reason); }
    void onCoreConnected() override { ++coreConnectedCalls; }
    void resetRecoveryOnStop() override { ++resetOnStopCalls; }
    bool recoverySurfaced() const override { return surfaced; }
    void setRecoverySurfaced(bool on) override { surfaced = on; }

    // Connections to its two signals still in place.
    int observerCount() const
    {
        return receivers(SIGNAL(snapshotChanged())) + receivers(SIGNAL(outcome(bw::RecoveryOutcome)));
    }

    void publish(CoreRecoveryUiState state, std::optional<StartupFailureReason> reason = std::nullopt)
    {
        snap = CoreRecoveryUiSnapshot{state, reason};
        emit snapshotChanged();
    }
};

} // namespace bw::test
