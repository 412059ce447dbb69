/*
 * Restores cached catalogues at start-up, treating a missing or damaged cache as nothing to load.
 * The endpoint service gets its links from the preference store through a check of the JSON's
 * shape, a parse and a test for site links, while the download resolver is loaded by its own
 * initialiser.
 */
#include "api/startup_chores.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/preferences.h"

#include <exception>

namespace bw {

std::optional<Json> loadStoredEndpointCatalog(Preferences &prefs)
{
    try {
        const std::optional<QString> text = prefs.getString(QString::fromLatin1(kEndpointCatalogKey));
        if (!text || text->isEmpty())
            return std::nullopt;
        // With exceptions off, malformed text gives a discarded value, which fails the object test
        // just as an array or a number does.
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
    // The first load is claimed before anything is read, so a failed attempt is not repeated by a
    // later call.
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

} // namespace bw
