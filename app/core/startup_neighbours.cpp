#include "core/startup_neighbours.h"

#include "core/groups_refresh.h"

#include "models/records/app_log.h"
#include "models/values/enum_support.h"

namespace bw {

void StartupNeighbours::markStartupFailed(StartupFailureReason reason, std::optional<QString> advice, bool autoRetry)
{
    appLog(QStringLiteral("[recovery] startup failed (") + toQString(memberName(reason)) +
               QStringLiteral(") autoRetry=") + (autoRetry ? QStringLiteral("true") : QStringLiteral("false")) +
               (advice ? QStringLiteral(" advice=") + *advice : QString()) +
               QStringLiteral(" — no recovery manager to hand it to"),
           LogLevel::warning);
}

QCoro::Task<void> StartupNeighbours::updateGroups(std::function<bool()> isCurrent)
{
    if (GroupsRefresh *refresh = installedGroupsRefresh().current())
        co_await refresh->updateGroups(std::move(isCurrent));
}

StartupNeighbours &startupNeighbours()
{
    static StartupNeighbours none;
    return installedStartupNeighbours().currentOr(none);
}

} // namespace bw
