#include "shell/start_gate_chores.h"

#include "api/startup_chores.h"
#include "core/core_executable.h"
#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "shell/app_shell_host.h"
#include "shell/startup_migrators.h"

namespace bw {

void StartupChores::runLegacyScrub() const
{
    LegacyScrubContext context = scrub;
    if (context.coreExecutablePath.isEmpty())
        context.coreExecutablePath = coreExecutablePath();
    auto running = bw::runLegacyScrub(std::move(context));
}

void StartupChores::migrateTunDevice() const
{
    ProviderContainer *c = container ? container() : installedRootContainer().current();
    if (c == nullptr) {
        appLog(QStringLiteral("[tun-device-migrator] aborted: no provider container yet"), LogLevel::warning);
        return;
    }
    bw::migrateTunDevice(*c, preferences());
}

void StartupChores::migrateIpcTransport() const
{
    bw::migrateIpcTransport(preferences());
}

void StartupChores::initEndpointService() const
{
    bw::initEndpointService(endpointService(), preferences());
}

void StartupChores::waitForDlEndpointResolverLoad() const
{
    bw::waitForDlEndpointResolverLoad(dlEndpointResolver());
}

} // namespace bw
