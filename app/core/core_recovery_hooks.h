#pragma once

// Where the recovery manager plugs into the core's neighbours: the crash
// callback of the core events, and the recovery answers start-up asks for.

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

} // namespace bw
