#pragma once

// Ties the core's start-up to the application state: the runner of one
// start-up attempt (connect, initialise, observe the port, first push), the
// entry for services that need a ready core again, and the inputs the
// derived providers read from start-up.

#include "config/get_profile.h"
#include "controller/config_apply.h"
#include "controller/startup_push_legs.h"
#include "core/core_client_validator.h"
#include "core/core_init.h"
#include "core/core_startup_coordinator.h"
#include "models/state/loading_indicators.h"
#include "platform/one_shot.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class CoreLauncher;
class CoreClient;
class ProviderContainer;

// The named options of one applyProfile call.
struct ApplyProfileOptions
{
    // Apply even when nothing the document depends on changed.
    bool force = false;
    // No page loading indicator.
    bool silence = false;
    // The pipeline's failure reaches the caller instead of being shown.
    bool rethrow = false;
    // Start-up or recovery: no fetch of its own, transient I/O failures and
    // deferred restart failures reach the caller, restart waits unbounded.
    bool critical = false;
    ApplyPresenter presenter = ApplyPresenter::inner;
    // Started by a subscription fetch, which must not be joined from here.
    bool fromFetch = false;
    bool awaitGroupsRefresh = true;
    std::optional<QString> cid;
    std::optional<StartupAttemptLease> lease;
};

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

    // Pushes the current profile's configuration to the core, one apply at a
    // time in the order of the calls.
    QCoro::Task<ConfigApplyReceipt> applyProfile(ApplyProfileOptions options = {});
    SetupParams buildSetupParams() const;
    // The auth generation is the current one and its session still acts.
    static bool isAuthOwnerCurrent(qint64 authGen);
    // The flag of a pending background group refresh; never fails.
    void setLoadingFlag(bool flag);
    // Asks for a fresh public-IP check.
    void requestIpRecheck();

    // The applies a core restart deferred while the lock was held; a restart
    // that finds applyLockOwner() set adds its apply there.
    RestartHandoffRegistry &restartHandoffs() { return m_restartHandoffs; }
    const void *applyLockOwner() const { return m_applyLock.get(); }
    qint64 uiRefreshGeneration = 0;

private:
    struct ApplyRun;
    QCoro::Task<std::optional<ConfigApplyReceipt>> applyProfileSteps(ApplyRun &run);
    QCoro::Task<ConfigApplyReceipt> handleTransientConfigIo(ApplyRun &run, std::exception_ptr error,
                                                            const QString &leg);
    QCoro::Task<std::optional<CoreReadSource>> coreRead(ApplyRun &run, bool selfHeal,
                                                        std::optional<ConfigApplyReceipt> &early);
    QCoro::Task<void> runSetupConfig(ApplyRun &run);
    RefreshLane &uiRefreshLane();
    void notify(const ApplyRun &run, const QString &text);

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

    qint64 m_applySeq = 0;
    // The completion signal of the apply holding the lock.
    std::shared_ptr<SettleSignal> m_applyLock;
    bool m_selfHealInFlight = false;
    RestartHandoffRegistry m_restartHandoffs;
    std::unique_ptr<RefreshLane> m_uiRefreshLane;
    LoadingIndicators m_loading;
    std::unique_ptr<StartupPushLegs> m_pushLegs;
    StartupPushLegs *m_previousPushLegs = nullptr;
};

} // namespace bw
