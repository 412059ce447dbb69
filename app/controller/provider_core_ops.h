#pragma once

// The providers view's core operations over the core client and the groups
// refresher the app controller installs.

#include "core/core_client.h"
#include "rules/overrides/providers_view.h"

namespace bw {

class CoreClientProviderOps final : public ProviderCoreOps
{
public:
    explicit CoreClientProviderOps(CoreClient &client) : m_client(client) {}

    QCoro::Task<std::optional<QString>> updateExternalProvider(QString name) override;
    QCoro::Task<Expected<std::optional<ExternalProvider>, QString>> getExternalProvider(QString name) override;
    QCoro::Task<std::optional<QString>> sideLoadExternalProvider(QString name, QString data) override;
    // The installed refresher's debounced read; nothing without one.
    void updateGroupsDebounced() override;

private:
    CoreClient &m_client;
};

} // namespace bw
