#include "controller/controller_neighbours.h"

#include "config/profile_download.h"
#include "controller/config_apply.h"
#include "models/records/app_log.h"
#include "models/state/account_session.h"
#include "platform/placeholder.h"

namespace bw {

AuthState ControllerNeighbours::authState() const
{
    return accountSession().authState();
}

std::optional<BlockReason> ControllerNeighbours::accountUnavailableReason() const
{
    placeholderReached(QStringLiteral("account.unavailableReason"));
    return std::nullopt;
}

qint64 ControllerNeighbours::sessionGeneration() const
{
    placeholderReached(QStringLiteral("subscription.sessionGeneration"));
    return 0;
}

QCoro::Task<std::optional<QString>> ControllerNeighbours::refreshSubscriptionConfig()
{
    placeholderReached(QStringLiteral("subscription.refreshConfig"));
    co_return QStringLiteral("no subscription service attached");
}

QCoro::Task<std::optional<Profile>> ControllerNeighbours::downloadProfileIfMissing(Profile profile)
{
    co_return co_await bw::downloadProfileIfMissing(std::move(profile));
}

QCoro::Task<std::optional<StartResult>> ControllerNeighbours::restartCoreAction(bool)
{
    placeholderReached(QStringLiteral("recovery.restartCoreAction"));
    appLog(QStringLiteral("[restart-core] no recovery manager attached; core not restarted"), LogLevel::warning);
    co_return StartResult::notReady;
}

QCoro::Task<bool> ControllerNeighbours::requestAdminAtStartup(bool)
{
    placeholderReached(QStringLiteral("tun.requestAdminAtStartup"));
    co_return true;
}

QCoro::Task<void> ControllerNeighbours::refreshGroupsAndProviders(QString cid, bool awaitGroupsRefresh,
                                                                  std::function<bool()> stillCurrent)
{
    co_await groupsRefreshAfterApply(std::move(cid), awaitGroupsRefresh)(std::move(stillCurrent));
}

ControllerNeighbours &controllerNeighbours()
{
    static ControllerNeighbours none;
    return installedControllerNeighbours().currentOr(none);
}

} // namespace bw
