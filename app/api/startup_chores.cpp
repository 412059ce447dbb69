#include "api/startup_chores.h"

#include "core/core_executable.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "shell/app_shell_host.h"

#include <exception>

namespace bw {

std::optional<Json> loadStoredEndpointCatalog(Preferences &prefs)
{
    try {
        const std::optional<QString> text = prefs.getString(QString::fromLatin1(kEndpointCatalogKey));
        if (!text || text->isEmpty())
            return std::nullopt;
        Json object = Json::parse(text->toStdString(), nullptr, false);
        if (!object.is_object())
            return std::nullopt;
        return object;
    } catch (...) {
        return std::nullopt;
    }
}

void initEndpointService(EndpointService &service, Preferences &prefs)
{
    if (!service.takeFirstCacheLoad())
        return;
    try {
        const std::optional<Json> stored = loadStoredEndpointCatalog(prefs);
        if (!stored)
            return;
        EndpointCatalog catalog = parseEndpointCatalog(*stored);
        if (catalog.hasSiteLinks())
            service.updateFromServer(std::move(catalog));
    } catch (const std::exception &error) {
        appLog(QStringLiteral("[EndpointService] init: failed to load cached catalog: ") + exceptionText(error),
               LogLevel::warning);
    }
}

void waitForDlEndpointResolverLoad(DlEndpointResolver &resolver)
{
    // The load reads the preference store at once, so nobody is left to wait
    // for a load in progress.
    if (!resolver.loaded())
        initDlEndpointResolver(resolver);
}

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
