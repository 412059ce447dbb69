#pragma once

// The start gate's one-time chores, and the small layer that hands them to
// the gate's hooks: WithStartupChores<Hooks> takes the session's hooks class
// and answers the chore hooks with the work here (the legacy scrub, the two
// migrators, and the client API's cached catalogues of api/startup_chores.h),
// leaving every other hook to that class.

#include "shell/legacy_scrub.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace bw {

class ProviderContainer;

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
