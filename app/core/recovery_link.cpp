#include "core/recovery_link.h"

#include "core/core_recovery_view.h"
#include "core/startup_neighbours.h"
#include "models/state/derived_providers.h"
#include "platform/placeholder.h"

#include <optional>

namespace bw {

CoreRecoveryUiSnapshot RecoveryLink::snapshot() const
{
    return coreRecoveryView().snapshot();
}

void RecoveryLink::onCoreConnected()
{
    placeholderReached(QStringLiteral("recovery.link"));
}

void RecoveryLink::resetRecoveryOnStop()
{
    placeholderReached(QStringLiteral("recovery.link"));
}

void RecoveryLink::markStartupFailed(StartupFailureReason reason)
{
    startupNeighbours().markStartupFailed(reason, std::nullopt, true);
}

bool RecoveryLink::recoverySurfaced() const
{
    return coreRecoveryView().longRecovery();
}

void RecoveryLink::setRecoverySurfaced(bool on)
{
    coreRecoveryView().setLongRecovery(on);
}

RecoveryLink &recoveryLink()
{
    static RecoveryLink *none = [] {
        auto *link = new RecoveryLink;
        // The pages' view relays whichever view is installed, so the
        // stand-in follows the manager once there is one.
        QObject::connect(&coreRecoveryView(), &CoreRecoveryView::changed, link, &RecoveryLink::snapshotChanged);
        return link;
    }();
    return installedRecoveryLink().currentOr(*none);
}

GroupsLoadSources withRecoveryInput(GroupsLoadSources sources)
{
    // The link is looked up at each read, so one installed later answers from then on.
    sources.recoveryState = [] { return recoveryLink().snapshot().state; };
    sources.subscribe = [base = std::move(sources.subscribe)](std::function<void()> changed) {
        // base may be empty, and so may the function it returns. It gets a copy of changed, which
        // is moved into the connection next.
        std::function<void()> endBase = base ? base(changed) : std::function<void()>();
        // No context object limits this connection, so the subscriber must call the returned
        // function to end it.
        const QMetaObject::Connection c =
            QObject::connect(&recoveryLink(), &RecoveryLink::snapshotChanged, std::move(changed));
        return std::function<void()>([endBase, c] {
            QObject::disconnect(c);
            if (endBase)
                endBase();
        });
    };
    return sources;
}

} // namespace bw
