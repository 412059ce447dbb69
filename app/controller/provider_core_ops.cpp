/*
 * Forwards the providers view's operations to the core client, whose tasks are returned as they
 * are, and its refresh requests to the installed groups refresher.
 */
#include "controller/provider_core_ops.h"

#include "core/groups_refresh.h"

namespace bw {

QCoro::Task<std::optional<QString>> CoreClientProviderOps::updateExternalProvider(QString name)
{
    return m_client.updateExternalProvider(std::move(name));
}

QCoro::Task<Expected<std::optional<ExternalProvider>, QString>> CoreClientProviderOps::getExternalProvider(QString name)
{
    return m_client.getExternalProvider(std::move(name));
}

QCoro::Task<std::optional<QString>> CoreClientProviderOps::sideLoadExternalProvider(QString name, QString data)
{
    return m_client.sideLoadExternalProvider(std::move(name), std::move(data));
}

void CoreClientProviderOps::updateGroupsDebounced()
{
    // Looked up on each call, so a refresher installed or replaced later is the one used.
    if (GroupsRefresh *refresh = installedGroupsRefresh().current())
        refresh->updateGroupsDebounced();
}

} // namespace bw
