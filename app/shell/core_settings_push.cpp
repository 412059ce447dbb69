#include "shell/core_settings_push.h"

#include "core/core_client.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "shell/auto_launch_service.h"

#include <stdexcept>

namespace bw {

QCoro::Task<void> pushCoreSettings(ProviderContainer &container, CoreClient &client,
                                   std::function<QCoro::Task<bool>(bool tunEnable)> requestAdmin)
{
    UpdateParams params = container.read(updateParamsProvider);
    if (requestAdmin && !co_await requestAdmin(params.tun.enable))
        co_return;
    params.tun.enable = container.read(realTunEnableProvider);
    const QString reply = co_await client.updateConfig(std::move(params));
    if (!reply.isEmpty())
        throw std::runtime_error(reply.toStdString());
}

QCoro::Task<void> syncLaunchAtLogin(bool enabled)
{
    AutoLaunchService &service = autoLaunchService();
    const std::optional<bool> registered = co_await service.isEnabled();
    if (enabled) {
        if (registered != true)
            co_await service.enableLaunchAtLogin();
    } else if (registered != false) {
        co_await service.disableLaunchAtLogin();
    }
}

} // namespace bw
