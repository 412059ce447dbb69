#pragma once

// What the groups refresh and the observers ask of the core's recovery and of
// the user's wish to run the proxy. The recovery manager installs its answers
// in installedRecoveryLink(); until then the user wants nothing running, the
// recovery reads as the pages see it (coreRecoveryView()), a failed start-up
// goes to the start-up neighbours, and a connect or a stop changes nothing.

#include "models/records/core_start_outcomes.h"
#include "models/records/enums_core_process.h"
#include "platform/replaceable.h"

#include <QObject>

namespace bw {

// Declared only: the derived providers' header costs every includer seconds
// of template instantiation.
struct GroupsLoadSources;

class RecoveryLink : public QObject
{
    Q_OBJECT

public:
    RecoveryLink() = default;
    ~RecoveryLink() override = default;

    // The user last asked for the proxy to run.
    virtual bool userWantsRunning() const { return false; }
    virtual CoreRecoveryUiSnapshot snapshot() const;
    // Hands a failed core to recovery, which decides on its own retry.
    virtual void markStartupFailed(StartupFailureReason reason);
    // The core became connected.
    virtual void onCoreConnected();
    // The proxy stopped while the user does not want it running.
    virtual void resetRecoveryOnStop();
    // A recovery has run long enough to be shown to the user.
    virtual bool recoverySurfaced() const;
    virtual void setRecoverySurfaced(bool on);

signals:
    // After every change of snapshot().
    void snapshotChanged();
    // Each outcome of a recovery episode.
    void outcome(bw::RecoveryOutcome outcome);
};

inline Replaceable<RecoveryLink *> &installedRecoveryLink() { return processWideSlot<RecoveryLink *>(); }
RecoveryLink &recoveryLink();

// sources with the recovery's state read from recoveryLink() and its changes
// added to what sources already subscribes to.
GroupsLoadSources withRecoveryInput(GroupsLoadSources sources);

} // namespace bw
