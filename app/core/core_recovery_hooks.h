#pragma once

// Where the recovery manager plugs into the core's neighbours: the crash
// callback of the core events, the recovery answers start-up asks for, and
// the recovery link the observers, the groups refresh and the connect
// button's watch reach it through.

#include "core/recovery_link.h"
#include "core/startup_neighbours.h"

namespace bw {

class CoreEventHandlers;
class CoreRecoveryManager;

// A crash of the core goes to the manager's crash handler.
void routeCrashesToRecovery(CoreEventHandlers &handlers, CoreRecoveryManager &manager);

// Start-up's recovery asks answered by the manager; everything else by the
// neighbours it is given (not owned; they outlive this object).
class RecoveryStartupNeighbours final : public StartupNeighbours
{
public:
    RecoveryStartupNeighbours(CoreRecoveryManager &manager, StartupNeighbours &rest)
        : m_manager(manager), m_rest(rest)
    {
    }

    qint64 currentAuthGeneration() const override { return m_rest.currentAuthGeneration(); }
    bool sessionInvalidated() const override { return m_rest.sessionInvalidated(); }
    // An advice text turns into the missing-core advice of the dialog.
    void markStartupFailed(StartupFailureReason reason, std::optional<QString> advice, bool autoRetry) override;
    std::optional<QString> missingBinaryAdvice() const override;
    bool recoveryPendingOrExecuting() const override;
    QList<std::pair<QString, QString>> envBlockerFindings() const override { return m_rest.envBlockerFindings(); }
    QCoro::Task<void> updateGroups(std::function<bool()> isCurrent) override;

private:
    CoreRecoveryManager &m_manager;
    StartupNeighbours &m_rest;
};

// The recovery link answered by the manager: its snapshot, surfaced flag and
// outcomes, and its reactions to a connected core and a stop; the user's wish
// is the recovery controller's. snapshotChanged() follows every change of the
// manager, its surfaced flag included.
class ManagerRecoveryLink final : public RecoveryLink
{
public:
    explicit ManagerRecoveryLink(CoreRecoveryManager &manager);

    bool userWantsRunning() const override;
    CoreRecoveryUiSnapshot snapshot() const override;
    void markStartupFailed(StartupFailureReason reason) override;
    void onCoreConnected() override;
    void resetRecoveryOnStop() override;
    bool recoverySurfaced() const override;
    void setRecoverySurfaced(bool on) override;

private:
    CoreRecoveryManager &m_manager;
};

} // namespace bw
