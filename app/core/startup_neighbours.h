#pragma once

// What start-up asks of the services that own sign-in, core recovery, the
// environment scan and the groups refresh. Each owner installs its answers
// in installedStartupNeighbours(); until then the defaults below answer the
// way a process without that service would: generation 0 and an active
// session, no recovery in flight (a failure is only logged), no missing
// executable, no findings, and the installed groups refresh (none: nothing
// to refresh).

#include "models/records/enums_core_process.h"
#include "platform/replaceable.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace bw {

class StartupNeighbours
{
public:
    virtual ~StartupNeighbours() = default;

    // --- sign-in ---
    virtual qint64 currentAuthGeneration() const { return 0; }
    // The current generation's session may no longer act.
    virtual bool sessionInvalidated() const { return false; }
    bool authGenerationCurrent(qint64 gen) const { return gen == currentAuthGeneration() && !sessionInvalidated(); }

    // --- core recovery ---
    // Start-up gave up; recovery owns what happens next.
    virtual void markStartupFailed(StartupFailureReason reason, std::optional<QString> advice, bool autoRetry);
    // Advice when the core executable is missing, else none.
    virtual std::optional<QString> missingBinaryAdvice() const { return std::nullopt; }
    // A recovery is scheduled or running.
    virtual bool recoveryPendingOrExecuting() const { return false; }

    // --- environment scan ---
    // The last findings as (id, detail) pairs; empty before the first scan.
    virtual QList<std::pair<QString, QString>> envBlockerFindings() const { return {}; }

    // --- groups ---
    virtual QCoro::Task<void> updateGroups(std::function<bool()> isCurrent);
};

StartupNeighbours &startupNeighbours();
inline Replaceable<StartupNeighbours *> &installedStartupNeighbours()
{
    return processWideSlot<StartupNeighbours *>();
}

} // namespace bw
