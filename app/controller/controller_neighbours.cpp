#include "controller/controller_neighbours.h"

#include "config/profile_download.h"
#include "core/startup_neighbours.h"
#include "models/records/app_log.h"
#include "models/state/account_session.h"

namespace bw {

AuthState ControllerNeighbours::authState() const
{
    return accountSession().authState();
}

QCoro::Task<std::optional<QString>> ControllerNeighbours::refreshSubscriptionConfig()
{
    co_return QStringLiteral("no subscription service attached");
}

QCoro::Task<std::optional<Profile>> ControllerNeighbours::downloadProfileIfMissing(Profile profile)
{
    co_return co_await bw::downloadProfileIfMissing(std::move(profile));
}

QCoro::Task<std::optional<StartResult>> ControllerNeighbours::restartCoreAction(bool)
{
    appLog(QStringLiteral("[restart-core] no recovery manager attached; core not restarted"), LogLevel::warning);
    co_return StartResult::notReady;
}

QCoro::Task<bool> ControllerNeighbours::requestAdminAtStartup(bool)
{
    co_return true;
}

QCoro::Task<void> ControllerNeighbours::refreshGroupsAndProviders(std::function<bool()> stillCurrent)
{
    co_await startupNeighbours().updateGroups(std::move(stillCurrent));
}

ControllerNeighbours &controllerNeighbours()
{
    static ControllerNeighbours none;
    return installedControllerNeighbours().currentOr(none);
}

} // namespace bw
