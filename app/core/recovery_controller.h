#pragma once

// What the core recovery asks of the app controller: whether it is attached,
// the user's wish that the proxy runs, the restart, the stop and the core
// shutdown. The controller installs its own; until then the default answers
// as a process without a controller: not attached (so nothing is restarted)
// and a shutdown straight through the core client.

#include "models/records/core_start_outcomes.h"
#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

class RecoveryController
{
public:
    virtual ~RecoveryController() = default;

    // The controller's attach has completed.
    virtual bool isAttached() const { return false; }
    // The user's wish that the proxy runs: the process-wide one the
    // controller's start and stop keep, so a crash after connect is
    // recovered and one after disconnect is not.
    virtual bool desiredRunning() const;
    virtual void setDesiredRunning(bool on, const QString &reason);
    // The proxy runs (isStartProvider).
    virtual bool isStart() const { return false; }

    // Tears the core down and brings it back; true when the start was
    // accepted, false when not, none when the restart gave no result (it bailed
    // out or only applied). May throw RestartCoreCriticalSetupFailure when
    // throwOnCriticalFailure is set.
    virtual QCoro::Task<std::optional<bool>> restartCoreAction(bool start, bool throwOnCriticalFailure);
    // Stops the proxy (updateStatus(false)).
    virtual QCoro::Task<void> stopProxy();
    // The core client's shutdown.
    virtual QCoro::Task<void> shutdownCore(bool wait);

    // Restart bodies running now.
    virtual int restartCoreInFlight() const { return 0; }
    // The start-up coordinator is connecting or a restartStartup runs.
    virtual bool startupOwnerInFlight() const { return false; }
    // For the network-recovery log line.
    virtual bool coordinatorConnecting() const { return false; }
    virtual bool restartStartupInFlight() const { return false; }
};

RecoveryController &recoveryController();
inline Replaceable<RecoveryController *> &installedRecoveryController()
{
    return processWideSlot<RecoveryController *>();
}

} // namespace bw
