#pragma once

// The core recovery as the pages see it. The recovery manager installs itself;
// until then the recovery is idle and a manual retry only logs. What
// coreRecoveryView() returns is the same object before and after: it answers
// for the view installed now and relays its changes, so a listener may
// connect before the manager exists.

#include "models/records/core_start_outcomes.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

// What the connect block and the TUN card read of the recovery.
class CoreRecoveryView : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual CoreRecoveryUiSnapshot snapshot() const = 0;
    // Set by the connect block when a recovery still runs 10 s after it began.
    virtual bool longRecovery() const = 0;
    virtual void setLongRecovery(bool on) = 0;
    // A retry the user asked for; the text of a failure, nothing on success.
    virtual QCoro::Task<std::optional<QString>> userManualRetry(bool bypassCooldown) = 0;

signals:
    // After every change of snapshot() or longRecovery().
    void changed();
};

CoreRecoveryView &coreRecoveryView();
// nullptr restores the idle view; either way changed() follows once.
void setCoreRecoveryView(CoreRecoveryView *view);

} // namespace bw
