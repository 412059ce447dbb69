#pragma once

// Ties the core's start-up to the application state: the runner of one
// start-up attempt (connect, initialise, observe the port, first push), the
// entry for services that need a ready core again, and the inputs the
// derived providers read from start-up.

#include "config/get_profile.h"
#include "controller/config_apply.h"
#include "controller/controller_neighbours.h"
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
class ProfileConfigSource;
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

// The named options of one updateStatus call.
struct UpdateStatusOptions
{
    // Start-up and recovery: the start that comes with a core's first push.
    bool isInit = false;
    bool rethrow = false;
    bool critical = false;
    // False leaves the user's wish as it is (recovery restarts).
    bool recordDesired = true;
    // Gets the apply's receipt on the init path.
    std::function<void(const ConfigApplyReceipt &)> onReceipt;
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
    // A restartStartup runs now.
    bool restartStartupInFlight() const { return m_restartStartupInFlight.has_value(); }
    QCoro::Task<StartupRunResult> runStartupAttempt();

    // Initialises the connected core; throws StartupStepTimeout when the core
    // did not confirm, so the coordinator retries.
    QCoro::Task<void> initCore(std::function<bool()> isCurrent);
    QCoro::Task<StartupConfigFact> initStatus(StartupAttemptLease lease);

    // The document the core is to run for the request's profile.
    QCoro::Task<Json> getProfile(GetProfileRequest request);
    // The profile's configuration for a preview; never fails: an error is
    // shown as a notice and gives an empty map.
    QCoro::Task<Json> buildProfileConfig(qint64 profileId);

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
    // The proxy lists' sort counter: returns it and stores it plus 1.
    qint64 getSortNum();

    // Starts or stops the proxy. A start applies the current profile, passes
    // the receipt through the tunnel gate, then starts the listener and the
    // run ticker; a stop always ends with the run state cleared.
    QCoro::Task<StartResult> updateStatus(bool start, UpdateStatusOptions options = {});
    std::optional<StartResult> checkStartPreconditions() const;
    // None lets the start go on.
    std::optional<StartResult> tunnelStartGate(const ConfigApplyReceipt &receipt, const QString &tag) const;
    // Starts the listener and, once it listens, the run ticker; false (with
    // the run start as it was) when the listener did not start.
    QCoro::Task<bool> handleStart();
    // Stops the listener (waiting at most 800 ms) and the ticker; no tick
    // follows, not even from a pass still running.
    QCoro::Task<bool> handleStop();
    // Applies of starts not settled yet.
    qint64 startsInFlight() const { return m_startsInFlight; }

    // The applies a core restart deferred while the lock was held; a restart
    // that finds applyLockOwner() set adds its apply there.
    RestartHandoffRegistry &restartHandoffs() { return m_restartHandoffs; }
    const void *applyLockOwner() const { return m_applyLock.get(); }
    qint64 uiRefreshGeneration = 0;

private:
    using TickTask = std::function<QCoro::Task<void>(qint64 runGeneration)>;
    bool superseded(const std::optional<StartupAttemptLease> &lease, const char *checkpoint) const;
    QCoro::Task<std::optional<StartResult>> tryStartCore();
    QCoro::Task<StartResult> startProxy(UpdateStatusOptions options);
    QCoro::Task<StartResult> stopProxy(bool recordDesired);
    void armRunTicker(std::optional<QList<TickTask>> tasks);
    QCoro::Task<void> runTickerPass(qint64 generation);
    void updateRunTime();
    QCoro::Task<void> sampleTraffic(qint64 generation);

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
    std::unique_ptr<ProfileConfigSource> m_configSource;
    ProfileConfigSource *m_previousConfigSource = nullptr;
    std::optional<OneShot<bool>> m_restartStartupInFlight;
    qint64 m_restartStartupEpoch = 0;

    qint64 m_applySeq = 0;
    // The completion signal of the apply holding the lock.
    std::shared_ptr<SettleSignal> m_applyLock;
    bool m_selfHealInFlight = false;
    RestartHandoffRegistry m_restartHandoffs;
    std::unique_ptr<RefreshLane> m_uiRefreshLane;
    LoadingIndicators m_loading;
    qint64 m_startsInFlight = 0;
    // Raised by every stop; a ticker pass of an older run arms nothing.
    qint64 m_runGeneration = 0;
    std::optional<qint64> m_passRunning;
    QList<TickTask> m_tickerTasks;
    std::unique_ptr<Timer> m_runTicker;
    // False once the controller is gone, for a ticker pass that outlives it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<StartupPushLegs> m_pushLegs;
    StartupPushLegs *m_previousPushLegs = nullptr;
};

} // namespace bw
