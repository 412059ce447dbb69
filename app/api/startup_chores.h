#pragma once

// The start gate's one-time chores and cached catalogues, and the small layer
// that hands them to the gate's hooks: WithStartupChores<Hooks> takes the
// session's hooks class and answers the chore hooks with the work here,
// leaving every other hook to that class.

#include "api/dl_endpoint_resolver.h"
#include "api/endpoint_service.h"
#include "shell/legacy_scrub.h"
#include "shell/start_gate.h"
#include "shell/startup_migrators.h"
#include "platform/json.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

class Preferences;
class ProviderContainer;

// The cached catalogue of service links: none when missing, empty, not JSON
// or not an object.
std::optional<Json> loadStoredEndpointCatalog(Preferences &prefs);
// Only the first call for a service in a run reads the cache; a catalogue
// without site links is ignored. Never throws.
void initEndpointService(EndpointService &service, Preferences &prefs);
// Loads the stored download catalogue unless the resolver already is.
void waitForDlEndpointResolverLoad(DlEndpointResolver &resolver);

// What the chores need of the running app.
struct StartupChores
{
    // The provider container of the app controller; empty: the root's
    // (installedRootContainer()).
    std::function<ProviderContainer *()> container;
    // The running core's pid, so pgrep's listing of it is not the other
    // client. The core's executable path is filled in when left empty.
    LegacyScrubContext scrub;

    void runLegacyScrub() const;
    void migrateTunDevice() const;
    void migrateIpcTransport() const;
    void initEndpointService() const;
    void waitForDlEndpointResolverLoad() const;
};

template <class Hooks>
class WithStartupChores : public Hooks
{
public:
    using Hooks::Hooks;

    StartupChores chores;

    void runLegacyScrub() override { chores.runLegacyScrub(); }
    QCoro::Task<> migrateTunDevice() override
    {
        chores.migrateTunDevice();
        co_return;
    }
    QCoro::Task<> migrateIpcTransport() override
    {
        chores.migrateIpcTransport();
        co_return;
    }
    QCoro::Task<> initEndpointService() override
    {
        chores.initEndpointService();
        co_return;
    }
    QCoro::Task<> waitForDlEndpointResolverLoad() override
    {
        chores.waitForDlEndpointResolverLoad();
        co_return;
    }
};

} // namespace bw
