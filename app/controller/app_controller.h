#pragma once

// Ties the core's start-up to the application state: the runner of one
// start-up attempt (connect, initialise, observe the port, first push), the
// entry for services that need a ready core again, and the inputs the
// derived providers read from start-up.

#include "config/get_profile.h"
#include "core/core_client_validator.h"
#include "core/core_init.h"
#include "core/core_startup_coordinator.h"
#include "platform/one_shot.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

class CoreLauncher;
class CoreClient;
class ProviderContainer;

class AppController final
{
public:
    // Installs a storage validator over client for as long as it lives, so
    // storage asks this core.
    AppController(ProviderContainer &container, CoreLauncher &launcher, CoreClient &client,
                  CoreStartupCoordinator &coordinator);
    ~AppController();
    AppController(const AppController &) = delete;
    AppController &operator=(const AppController &) = delete;

    // False until the first attach after launch has finished.
    bool isAttach = false;

    // Binds this controller's runner and waits for the coordinator's run.
    QCoro::Task<bool> bindStartupRunner();
    // bindStartupRunner, then marks the app initialised; what the
    // controller's initialisation calls.
    QCoro::Task<bool> bindStartupRunnerAndMarkInit();
    // True when afterwards start-up is ready and the core connected.
    QCoro::Task<bool> restartStartup(QString reason);
    QCoro::Task<StartupRunResult> runStartupAttempt();

    // Initialises the connected core; throws StartupStepTimeout when the core
    // did not confirm, so the coordinator retries.
    QCoro::Task<void> initCore(std::function<bool()> isCurrent);
    QCoro::Task<StartupConfigFact> initStatus(StartupAttemptLease lease);

    // The document the core is to run for the request's profile.
    QCoro::Task<Json> getProfile(GetProfileRequest request);

    CoreStartupCoordinator &coordinator() { return *m_coordinator; }

private:
    QCoro::Task<QString> homeDir();
    bool readyAndConnected();
    StartupConfigFact initStatusSuperseded(const QString &stage, const StartupAttemptLease &lease);
    void installGroupsLoadSources();

    ProviderContainer *m_container;
    CoreLauncher *m_launcher;
    CoreClient *m_client;
    CoreStartupCoordinator *m_coordinator;
    CoreClientValidator m_validator;
    CoreValidator *m_previousValidator = nullptr;
    std::optional<OneShot<bool>> m_restartStartupInFlight;
    qint64 m_restartStartupEpoch = 0;
};

} // namespace bw
