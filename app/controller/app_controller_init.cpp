/*
 * Builds the objects around the app's controller, installs them in process-wide slots, runs the
 * ordered start-up and the staged exit, and takes the wiring apart again. The constructor does the
 * wiring; attach then runs the start-up steps and marks the runtime ready only if they do not
 * throw. Controller and core restarter need each other: the restarter reaches the controller
 * through ApplyLegs, and the controller reaches the restarter through Neighbours. Optional hooks
 * supply the parts that belong to the window, the tray and the dialogs. Destruction follows a
 * fixed order, because many of these objects hold plain references to one another.
 */
#include "controller/app_controller_init.h"

#include "core/app_state_ops.h"
#include "models/records/app_exception.h"
#include "core/app_directories.h"
#include "core/core_recovery_view.h"
#include "core/core_socket_path.h"
#include "core/core_event_bus.h"
#include "models/records/app_log.h"
#include "models/records/runtime_log_file.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "models/state/groups_load_sources_installed.h"
#include "models/state/settings_providers.h"
#include "platform/app_lifecycle.h"
#include "platform/paths.h"
#include "platform/placeholder.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "platform/with_timeout.h"
#include "system_proxy/proxy_owner.h"
#include "system_proxy/system_dns.h"
#include "system_proxy/tun_authorization.h"

#include <QCoreApplication>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <exception>

namespace bw {
namespace {

// Each step of the initialisation leaves one line, so a start-up that stalls
// shows where.
void step(int number, const QString &name, bool awaited)
{
    appLog(QStringLiteral("[init] step %1 %2%3").arg(number).arg(name, awaited ? QStringLiteral(" (awaited)")
                                                                              : QString()));
}

// A tray that fails to draw costs the tray, not the start-up.
QCoro::Task<void> startTrayUpdate(std::function<QCoro::Task<void>()> update)
{
    try {
        // The function was taken by value, so its captures stay alive in this frame while the
        // update is suspended.
        co_await update();
    } catch (...) {
        warn(QStringLiteral("[tray] updateTray failed: ") + exceptionText(std::current_exception()));
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Small start-up duties

QCoro::Task<bool> readTunAutoFallback()
{
    // A key that is absent reads as false, which is why clearing the flag can simply remove it.
    co_return preferences().getBool(QString::fromLatin1(kTunAutoFallbackKey)).value_or(false);
}

QCoro::Task<void> setTunAutoFallback()
{
    // A false return is only logged: the caller goes on, and the flag may then be missing at the
    // next start.
    if (!preferences().setBool(QString::fromLatin1(kTunAutoFallbackKey), true))
        warn(QStringLiteral("[tun] setTunAutoFallback: prefs flush returned false"));
    co_return;
}

QCoro::Task<void> clearTunAutoFallback()
{
    if (!preferences().remove(QString::fromLatin1(kTunAutoFallbackKey)))
        warn(QStringLiteral("[tun] clearTunAutoFallback: prefs flush returned false"));
    co_return;
}

// Returns an empty path if the private directory cannot be provided, so callers must test for that
// before they use it.
QString runAliveMarkerPath()
{
    const QString dir = QDir(Paths::appSupportDir()).filePath(QStringLiteral("runtime_logs"));
    if (!ensurePrivateDir(dir))
        return {};
    return QDir(dir).filePath(QStringLiteral("last_run.alive"));
}

// The marker exists while a session runs, and the staged exit has steps that clear it. Finding one
// at start-up therefore means that the previous session ended without clearing its marker.
void checkDirtyExit()
{
    const QString marker = runAliveMarkerPath();
    if (marker.isEmpty())
        return;
    // The test has to come before the marker is written below; the other way round, each start
    // would find its own marker and report a dirty exit.
    if (QFile::exists(marker)) {
        runtimeLogFile().logCheckpoint(QStringLiteral("PREVIOUS_SESSION_DIRTY_EXIT"),
                                       {{QStringLiteral("platform"), QStringLiteral("macos")},
                                        {QStringLiteral("os_version"), QSysInfo::productVersion()}});
    }
    if (!ensurePrivateFile(marker, true))
        warn(QStringLiteral("[startup] run-alive marker could not be written"));
}

void restrictProfilesDirMode(const QString &dataDir)
{
    if (dataDir.isEmpty())
        return;
    // Owner read, write and execute, mode 0700. setPermissions replaces the whole set, so group
    // and others lose their access. The execute bit is needed to enter a directory.
    constexpr QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // Errors are ignored: a directory that cannot be narrowed is left as it is.
    (void)QFile::setPermissions(dataDir, owner);
    // The subdirectory may not exist yet on a first start, so it is narrowed only when it is
    // there.
    const QString profiles = QDir(dataDir).filePath(QStringLiteral("profiles"));
    if (QFileInfo::exists(profiles))
        (void)QFile::setPermissions(profiles, owner);
}

// Moves the text left by the native side into the app's log and deletes the file, so that it is
// logged once. If the file cannot be opened it stays in place and is tried again at the next
// start.
void drainMoverBreadcrumb()
{
    const QString path = QDir(Paths::appSupportDir()).filePath(QStringLiteral("macos_app_mover.log"));
    if (!QFile::exists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        warn(QStringLiteral("[app-mover] drainMoverBreadcrumb failed (non-fatal): ") + file.errorString());
        return;
    }
    const QString text = QString::fromUtf8(file.readAll()).trimmed();
    file.close();
    // A file with nothing but white space leaves no line in the log but is still removed.
    if (!text.isEmpty())
        appLog(QStringLiteral("[app-mover] breadcrumb from native:\n") + text);
    if (!QFile::remove(path))
        warn(QStringLiteral("[app-mover] drainMoverBreadcrumb failed (non-fatal): ") + file.errorString());
}

// Names what is not yet in place before the core connects; an empty list means that nothing is
// missing. The handlers need both an object and at least one listener on the event bus, as events
// would otherwise reach nobody.
QStringList missingStartupNeighbours(const CoreEventHandlers *handlers)
{
    QStringList missing;
    if (handlers == nullptr || CoreEventBus::instance().listenerCount() < 1)
        missing.append(QStringLiteral("core event handlers"));
    if (!groupsLoadSourcesInstalled())
        missing.append(QStringLiteral("groups-load sources"));
    return missing;
}

// ---------------------------------------------------------------------------
// What a core restart asks of the controller's apply and start

class AppControllerRuntime::ApplyLegs final : public RestartApplyLegs
{
public:
    ApplyLegs(AppController &controller, ProviderContainer &container)
        : m_controller(controller), m_container(container)
    {
    }
    const void *applyLockHolder() const override { return m_controller.applyLockOwner(); }
    RestartHandoffRegistry *handoffRegistry() override { return &m_controller.restartHandoffs(); }
    bool isStart() const override { return m_container.read(isStartProvider); }
    // The apply a restarted core needs. Force skips the test whether a setup is needed, critical
    // and rethrow bring failures back as exceptions, and outerAll keeps the apply from showing
    // notices of its own. It takes the same lock as any other apply.
    QCoro::Task<std::optional<ConfigApplyReceipt>> applyProfile(std::optional<StartupAttemptLease> lease,
                                                               bool awaitGroupsRefresh) override
    {
        ApplyProfileOptions options;
        options.force = true;
        options.rethrow = true;
        options.critical = true;
        options.presenter = ApplyPresenter::outerAll;
        options.awaitGroupsRefresh = awaitGroupsRefresh;
        options.lease = std::move(lease);
        co_return co_await m_controller.applyProfile(std::move(options));
    }
    // Runs the controller's normal start with critical and rethrow set. Any result other than
    // accepted, whatever its reason, is reported as false.
    QCoro::Task<std::optional<bool>> startProxy(std::optional<StartupAttemptLease> lease) override
    {
        UpdateStatusOptions options;
        options.isInit = true;
        options.rethrow = true;
        options.critical = true;
        options.recordDesired = false;
        options.lease = std::move(lease);
        const StartResult result = co_await m_controller.updateStatus(true, std::move(options));
        co_return result == StartResult::accepted;
    }

private:
    AppController &m_controller;
    ProviderContainer &m_container;
};

// The controller's neighbours with the core restart answered by the recovery's
// restarter; everything else as before.
class AppControllerRuntime::Neighbours final : public ControllerNeighbours
{
public:
    // The rest is the set of neighbours installed so far. It is kept by reference and must outlive
    // this object.
    Neighbours(CoreRestarter &restarter, ControllerNeighbours &rest, ProviderContainer &container)
        : m_restarter(restarter), m_rest(rest), m_container(container)
    {
    }

    AuthState authState() const override { return m_rest.authState(); }
    std::optional<BlockReason> accountUnavailableReason() const override { return m_rest.accountUnavailableReason(); }
    qint64 sessionGeneration() const override { return m_rest.sessionGeneration(); }
    QCoro::Task<std::optional<QString>> refreshSubscriptionConfig() override
    {
        return m_rest.refreshSubscriptionConfig();
    }
    QCoro::Task<std::optional<Profile>> downloadProfileIfMissing(Profile profile) override
    {
        return m_rest.downloadProfileIfMissing(std::move(profile));
    }
    // Translates the restarter's three answers: nullopt stays nullopt, true becomes accepted and
    // false becomes notReady.
    QCoro::Task<std::optional<StartResult>> restartCoreAction(bool start) override
    {
        const std::optional<bool> started = co_await m_restarter.restartCoreAction(start);
        if (!started)
            co_return std::nullopt;
        co_return *started ? StartResult::accepted : StartResult::notReady;
    }
    // TUN needs the core authorised first; a successful authorisation or TUN
    // switched off under a running core restarts the core, which takes over
    // the apply in progress.
    QCoro::Task<bool> requestAdminAtStartup(bool tunEnable) override
    {
        AdminStartupNeighbours neighbours;
        neighbours.restartCore = [this](std::optional<StartupAttemptLease> lease) {
            // The restart is started and kept as a task but not awaited. This call runs inside an
            // apply that holds the lock, and the restart may need that lock for its own apply;
            // applyProfile waits for the handoff after it has released the lock.
            m_restarting.emplace(m_restarter.restartCore(m_container.read(isStartProvider), false, std::move(lease)));
        };
        const AdminDecision decision =
            co_await bw::requestAdminAtStartup(m_container, tunEnable, std::nullopt, std::move(neighbours));
        // Only the yes or no goes back to the setup; a restart started on the way is followed
        // through the handoff registry.
        co_return decision.ok;
    }
    QCoro::Task<void> refreshGroupsAndProviders(QString cid, bool awaitGroupsRefresh,
                                                std::function<bool()> stillCurrent) override
    {
        return m_rest.refreshGroupsAndProviders(std::move(cid), awaitGroupsRefresh, std::move(stillCurrent));
    }

private:
    CoreRestarter &m_restarter;
    ControllerNeighbours &m_rest;
    ProviderContainer &m_container;
    std::optional<QCoro::Task<std::optional<bool>>> m_restarting;
};

// ---------------------------------------------------------------------------
// The runtime

AppControllerRuntime::AppControllerRuntime(ProviderContainer &container, AppControllerInitHooks hooks)
    : m_container(container), m_hooks(std::move(hooks))
{
    // The objects are built in the order of their references: first the IPC channel, then client
    // and launcher on top of it, then the controller, which takes both.
    m_ipc = std::make_unique<CoreIpcClient>(coreSocketPath(), &CoreInvokeHealth::instance());
    m_client = std::make_unique<CoreClient>(*m_ipc);
    m_launcher = std::make_unique<CoreLauncher>(*m_ipc);
    // The client is created before the launcher, so it gets the pointer afterwards.
    m_client->setLauncher(m_launcher.get());
    m_controller = std::make_unique<AppController>(container, *m_launcher, *m_client, m_coordinator);
    // A queued apply carries only silence and force; the other options keep their defaults, so it
    // has no lease set.
    m_queuedApplies = std::make_unique<QueuedApplies>(
        m_debouncer, [controller = m_controller.get()](bool silence, bool force) {
            ApplyProfileOptions options;
            options.silence = silence;
            options.force = force;
            return controller->applyProfile(options);
        });

    m_restarter = std::make_unique<CoreRestarter>(
        container, *m_launcher, *m_client, m_coordinator,
        [this](std::function<bool()> isCurrent) { return m_controller->initCore(std::move(isCurrent)); });
    // The legs need the controller and the restarter needs the legs, so they are set once both
    // exist. This resolves the circle between the two.
    m_legs = std::make_unique<ApplyLegs>(*m_controller, container);
    m_restarter->setApplyLegs(m_legs.get());

    // The port answers recovery's questions with functions, so each is evaluated when asked and
    // shows the state of that moment, not that of the wiring.
    m_recoveryPort = std::make_unique<RestarterRecoveryController>(*m_restarter);
    m_recoveryPort->attached = [this] { return m_controller->isAttach; };
    m_recoveryPort->running = [this] { return m_container.read(isStartProvider); };
    m_recoveryPort->stop = [this]() -> QCoro::Task<void> { co_await m_controller->updateStatus(false); };
    m_recoveryPort->connecting = [this] { return m_coordinator.isConnecting(); };
    m_recoveryPort->restartingStartup = [this] { return m_controller->restartStartupInFlight(); };
    // Each installation is held in an optional member, which lets the destructor undo it at a
    // chosen point and not only when the members are destroyed.
    m_useRecoveryPort.emplace(installedRecoveryController(), m_recoveryPort.get());

    m_recovery = std::make_unique<CoreRecoveryManager>(container);
    m_useRecovery.emplace(installedCoreRecoveryManager(), m_recovery.get());
    setCoreRecoveryView(m_recovery.get());
    // The observers, the groups refresh and the connect button's watch reach
    // the manager through the link; installed before any of them subscribes.
    m_recoveryLink = std::make_unique<ManagerRecoveryLink>(*m_recovery);
    m_useRecoveryLink.emplace(installedRecoveryLink(), m_recoveryLink.get());

    // startupNeighbours() is read here, before the new object is installed, so the wrapper
    // forwards to the previous one. Installed first, it would get itself as its own fallback and
    // call itself without end. The controller's neighbours below follow the same order.
    m_startupNeighbours = std::make_unique<RecoveryStartupNeighbours>(*m_recovery, startupNeighbours());
    m_useStartupNeighbours.emplace(installedStartupNeighbours(), m_startupNeighbours.get());
    m_neighbours = std::make_unique<Neighbours>(*m_restarter, controllerNeighbours(), container);
    m_useNeighbours.emplace(installedControllerNeighbours(), m_neighbours.get());

    // Core start-up, every apply and the core's own change events refresh the
    // groups the screens show through this one refresher.
    m_groups = std::make_unique<GroupsRefresh>(container, *m_client, CoreInvokeHealth::instance(), m_debouncer);
    m_useGroups.emplace(installedGroupsRefresh(), m_groups.get());
    // The connections the pages show, fetched from the core while one holds them.
    m_connections = std::make_unique<CoreStatsSampler>(CoreStatsSampler::fetchFrom(*m_client));
    // The sampler stops while the app is in the background and catches up on
    // return; it starts from the state the app is in now.
    m_connections->onLifecycleChanged(appLifecycle().state());
    // The sampler is also the context object of the connection, so Qt drops the connection when
    // the sampler is destroyed and the captured pointer is not used after that.
    QObject::connect(&appLifecycle(), &AppLifecycle::stateChanged, m_connections.get(),
                     [sampler = m_connections.get()](AppLifecycleState state) { sampler->onLifecycleChanged(state); });
    // The gate's screens and the sign-out's boundary read the coordinator
    // that runs the core's start.
    m_useCoordinator.emplace(installedStartupCoordinator(), &m_coordinator);
    m_useConnections.emplace(installedCoreStatsSampler(), m_connections.get());
    m_providerOps = std::make_unique<CoreClientProviderOps>(*m_client);
    m_useProviderOps.emplace(installedProviderCoreOps(), m_providerOps.get());

    // Delays the core reports on its own yield to the manual tests the delay
    // manager runs, which it marks in the process-wide tracker.
    m_handlers = std::make_unique<CoreEventHandlers>(container, *m_client, m_debouncer, delayTestTracker());
    m_handlers->setGroupsRefreshHook([groups = m_groups.get()] { groups->updateGroupsDebounced(); });
    // The bus is given a plain pointer, so the destructor has to remove the listener before it
    // destroys the handlers.
    CoreEventBus::instance().addListener(m_handlers.get());
    routeCrashesToRecovery(*m_handlers, *m_recovery);

    AppActionPorts ports;
    // The ports capture the controller's address and not this runtime. The actions must therefore
    // go before the controller, as they do in the destructor.
    AppController *controller = m_controller.get();
    ports.updateStatus = [controller](bool start) { return controller->updateStatus(start); };
    ports.startsInFlight = [controller] { return controller->startsInFlight(); };
    ports.requestIpRecheck = [controller] { controller->requestIpRecheck(); };
    ports.clearTunAutoFallback = [] { return clearTunAutoFallback(); };
    ports.updateCurrentGroupName = m_hooks.updateCurrentGroupName;
    ports.persistProfileSelection = m_hooks.persistProfileSelection;
    ports.changeProxyByUser = m_hooks.changeProxyByUser;
    m_actions = std::make_unique<AppActions>(container, std::move(ports));
}

// Takes things apart from the outside in: first what can still start work, such as the watcher,
// the actions and the event listener, then the installed slots, and last the objects the others
// refer to. Where a slot and its object are both reset here, the slot goes first, so that nobody
// can fetch a pointer to something already destroyed.
AppControllerRuntime::~AppControllerRuntime()
{
    *m_alive = false;
    // A configuration change still waiting for its save is written now, while
    // the container it reads is still here.
    debouncer().flush(FunctionTag::savePreferences);
    m_allowLanWatch = {};
    m_actions.reset();
    m_exit.reset();
    // The sink holds a plain pointer to the container, so it is removed before the larger parts go
    // and possibly write log lines.
    setAppLogListSink({});
    // Recovery is switched off before the core's parts are taken down, so that their disappearance
    // is not answered with a restart.
    m_recovery->disableRecoveryForExit();
    CoreEventBus::instance().removeListener(m_handlers.get());
    m_handlers.reset();
    m_useConnections.reset();
    m_connections.reset();
    m_useCoordinator.reset();
    m_useProviderOps.reset();
    m_providerOps.reset();
    m_useGroups.reset();
    m_groups.reset();
    m_useNeighbours.reset();
    m_useStartupNeighbours.reset();
    m_useRecoveryLink.reset();
    m_recoveryLink.reset();
    setCoreRecoveryView(nullptr);
    m_useRecovery.reset();
    m_useRecoveryPort.reset();
    // The controller uses the launcher and the client by reference and so has to go before both;
    // the restarter follows for the same reason.
    m_controller.reset();
    m_restarter.reset();
    m_startupNeighbours.reset();
    m_recovery.reset();
    m_launcher.reset();
    m_client.reset();
    // The channel goes last, since client and launcher were both built on it.
    m_ipc.reset();
}

// Runs the start-up once. An exception from init is logged and passed on, and in that case the
// runtime is not marked ready and the controller not marked attached.
QCoro::Task<void> AppControllerRuntime::attach(QObject *context)
{
    if (m_attachCalled) {
        warn(QStringLiteral("[startup] attach called twice; ignored"));
        co_return;
    }
    // Set before the first await, so that a second call is turned away even while init is still
    // suspended. It also stays set after a failed start, so attach cannot be tried again on the
    // same object.
    m_attachCalled = true;
    m_context = context;
    m_recovery->setNoticeContext(context);
    m_recovery->setCoreFileProbe(&CoreRecoveryManager::probeBinaryMissing);
    const QStringList missing = missingStartupNeighbours(m_handlers.get());
    // Missing parts are reported but do not stop the start.
    if (!missing.isEmpty())
        warn(QStringLiteral("[startup] attach: not in place before the core connects: ") +
             missing.join(QStringLiteral(", ")));
    try {
        co_await init();
    } catch (...) {
        warn(QStringLiteral("[startup] attach _init threw: ") + exceptionText(std::current_exception()) +
             QLatin1Char('\n'));
        throw;
    }
    m_ready = true;
    // The recovery port reads this flag as its answer to whether the app is attached, so recovery
    // sees the change from here on.
    m_controller->isAttach = true;
    // From here on app lines reach the logs page too; before, only the file.
    ProviderContainer *container = &m_container;
    setAppLogListSink([container](const Log &record) { container->read(logsProvider).append(record); });
}

// Runs the optional start-up hook within a time limit. Failure and delay are both only logged, so
// this step cannot hold up or end the start.
QCoro::Task<void> AppControllerRuntime::runSeam()
{
    *m_seamCancelled = false;
    if (!m_hooks.chinaAppBypass)
        co_return;
    // The flag is shared and not a local variable, because the hook may still be running and
    // asking for it after this method has returned.
    std::shared_ptr<bool> cancelled = m_seamCancelled;
    // The lambda captures nothing: hook and flag are parameters, so they live in the coroutine
    // frame and not in the closure, which ends with this method.
    auto guarded = [](AppControllerInitHooks::Hook hook, ProviderContainer &container,
                      std::shared_ptr<bool> flag) -> QCoro::Task<void> {
        try {
            co_await hook(container, [flag] { return *flag; });
        } catch (...) {
            warn(QStringLiteral("[ChinaAppBypassInitializer] failed (fail-open, will retry next start): ") +
                 exceptionText(std::current_exception()) + QLatin1Char('\n'));
        }
    };
    // The result tells whether the hook ended within the bound. At 900 ms it gives true and the
    // flag stays false. If the hook is still running at 1500 ms, it gives false, the flag is set,
    // and the hook reads true the next time it asks.
    const bool inTime = co_await withTimeout(guarded(m_hooks.chinaAppBypass, m_container, cancelled), kSeamBoundMs);
    if (!inTime) {
        *cancelled = true;
        warn(QStringLiteral("[ChinaAppBypassInitializer] startup-seam timeout (1500ms) — continuing boot; late "
                            "evaluation is cancelled (zero side effects, retries next cold start)"));
    }
}

// The steps run strictly one after another, and the order matters: the settings are corrected
// before the runner is bound, and damaged preferences end the start before anything later relies
// on them. An absent hook skips its step or leaves a placeholder mark.
QCoro::Task<void> AppControllerRuntime::init()
{
    step(1, QStringLiteral("error hook"), false);
    if (m_hooks.installErrorHook)
        m_hooks.installErrorHook();

    const bool silentLaunch = m_container.read(appSettingProvider).silentLaunch;
    step(2, QStringLiteral("window visibility"), true);
    if (m_hooks.applyStartupVisibility) {
        try {
            // A failed decision about the window costs only that decision; the start goes on.
            co_await m_hooks.applyStartupVisibility(silentLaunch);
        } catch (...) {
            warn(QStringLiteral("[window] startup visibility decision failed (silentLaunch=%1): ")
                     .arg(silentLaunch ? QStringLiteral("true") : QStringLiteral("false")) +
                 exceptionText(std::current_exception()));
        }
    }

    step(3, QStringLiteral("rule mode"), false);
    // The mode is set to rule on each start, whatever the stored configuration says. The change is
    // made on a copy, which the update puts in place of the old value.
    m_container.update(patchClashConfigProvider, [](const ClashConfig &c) -> std::optional<ClashConfig> {
        ClashConfig next = c;
        next.mode = Mode::rule;
        return next;
    });

    step(4, QStringLiteral("tun auto-fallback"), true);
    // The flag works for one start only. If it is set, TUN is switched off and the flag removed;
    // the next start finds no flag and leaves the TUN setting as it is.
    if (co_await readTunAutoFallback()) {
        m_container.update(patchClashConfigProvider, [](const ClashConfig &c) -> std::optional<ClashConfig> {
            ClashConfig next = c;
            next.tun.enable = false;
            return next;
        });
        co_await clearTunAutoFallback();
    }

    step(5, QStringLiteral("dashboard widgets"), false);
    m_container.update(appSettingProvider, [](const AppSettingProps &s) -> std::optional<AppSettingProps> {
        AppSettingProps next = s;
        // Replaces the whole list, so a stored choice of other widgets does not survive a start.
        next.dashboardWidgets = {DashboardWidget::tunButton, DashboardWidget::vpnButton, DashboardWidget::outboundMode};
        return next;
    });

    step(6, QStringLiteral("tray"), false);
    if (m_hooks.updateTray)
        m_trayUpdate.emplace(startTrayUpdate(m_hooks.updateTray));

    step(8, QStringLiteral("self-update"), false);
    if (m_hooks.startSelfUpdate)
        m_hooks.startSelfUpdate();
    else
        placeholderReached(QStringLiteral("update.startup"));

    step(9, QStringLiteral("launch at login"), false);
    if (m_hooks.syncLaunchAtLogin)
        m_hooks.syncLaunchAtLogin(m_container.read(appSettingProvider).autoLaunch);

    step(10, QStringLiteral("preferences store"), true);
    if (m_hooks.preferencesLoaded && !m_hooks.preferencesLoaded()) {
        // Without a confirmation hook the answer counts as no. The app then exits on either
        // answer, and none of the later steps is run with damaged preferences.
        const bool clear = m_hooks.confirmClearPreferences ? co_await m_hooks.confirmClearPreferences() : false;
        // The store's own file: what the damaged one became depends on the answer.
        settleDamagedPreferences(clear);
        co_await exitApp();
        co_return;
    }

    step(11, QStringLiteral("startup seam"), true);
    // Awaited before the runner is bound, so the hook has had its time before the controller
    // begins its start-up.
    co_await runSeam();

    step(12, QStringLiteral("bind startup runner"), true);
    co_await m_controller->bindStartupRunnerAndMarkInit();

    step(14, QStringLiteral("profiles dir mode"), false);
    restrictProfilesDirMode(Paths::appSupportDir());
    step(15, QStringLiteral("mover breadcrumb"), false);
    drainMoverBreadcrumb();
    step(16, QStringLiteral("upgrade outcome"), false);
    if (m_hooks.loadUpgradeOutcome) {
        const std::optional<PackageInfo> package = globalState().packageInfo();
        bool ok = false;
        // A build number that is missing or is not a whole decimal number is passed on as 0: "412"
        // gives 412, while "412b" sets ok to false and gives 0.
        const qint64 build = package ? package->buildNumber.trimmed().toLongLong(&ok, 10) : 0;
        m_hooks.loadUpgradeOutcome(ok ? build : 0);
    } else {
        placeholderReached(QStringLiteral("update.upgradeOutcome"));
    }
    step(17, QStringLiteral("pending update marker"), false);
    if (m_hooks.consumePendingMarker)
        m_hooks.consumePendingMarker();
    else
        placeholderReached(QStringLiteral("update.pendingMarker"));
    step(18, QStringLiteral("dirty exit"), false);
    // Looks for the previous session's marker and then writes the one for this session, so a start
    // that ends before this step leaves no marker of its own.
    checkDirtyExit();
    step(20, QStringLiteral("pending purchase intent"), false);
    if (m_hooks.checkPendingPurchaseIntent)
        m_hooks.checkPendingPurchaseIntent();
    else
        placeholderReached(QStringLiteral("shop.pendingIntent"));
    step(21, QStringLiteral("allow-LAN watcher"), false);
    installAllowLanWatcher();
}

// Watches only the LAN switch within the configuration and may be called again without effect. The
// subscription is kept in a member and released first in the destructor.
void AppControllerRuntime::installAllowLanWatcher()
{
    if (m_allowLanWatchInstalled)
        return;
    m_allowLanWatchInstalled = true;
    m_allowLanWatch = m_container.listen(
        patchClashConfigProvider.select([](const ClashConfig &c) { return c.allowLan; }),
        [this](const bool &previous, const bool &next) {
            // Only the change from off to on needs a confirmation: false to true goes on, true to
            // false returns at once.
            if (previous || !next)
                return;
            // The confirmation runs later, perhaps when the runtime is gone. The weak pointer then
            // fails to lock, and while destruction is under way the shared value is already false;
            // either way the members are not touched.
            std::weak_ptr<bool> alive = m_alive;
            auto confirm = [this, alive] {
                const auto still = alive.lock();
                if (!still || !*still)
                    return;
                // A root already gone is the confirmation's to answer: it
                // switches LAN sharing back off.
                if (m_hooks.toggleAllowLan)
                    m_hooks.toggleAllowLan(m_context.data());
                else
                    appLog(QStringLiteral("[allow-lan] switched on; no confirmation dialog installed"));
            };
            // The question is put off so that it does not open from within the provider's change
            // notification. Without a frame hook, a timer of 0 ms runs it on the next pass of the
            // event loop.
            if (m_hooks.afterNextFrame)
                m_hooks.afterNextFrame(std::move(confirm));
            else
                QTimer::singleShot(0, std::move(confirm));
        });
}

// A close request ends in one of three ways: ignored while going back is blocked, a full exit if
// minimising is switched off, or saving and hiding to the tray.
QCoro::Task<void> AppControllerRuntime::handleWindowClose()
{
    if (m_container.read(backBlockProvider))
        co_return;
    if (!m_container.read(appSettingProvider).minimizeOnExit) {
        co_await exitApp();
        co_return;
    }
    if (m_hooks.saveConfigToPreferences) {
        // Saved before the window hides, because the app may stay hidden for long. A failed save
        // is logged and does not keep the window open.
        const bool saved = co_await m_hooks.saveConfigToPreferences(m_container.read(configProvider));
        if (!saved)
            warn(QStringLiteral("[window] close: the configuration could not be saved before hiding"));
    }
    if (m_hooks.hideToTray)
        co_await m_hooks.hideToTray();
}

// The staged exit is built on the first call and reused, so a repeated request, from the window or
// from init, reaches the same object with its progress.
QCoro::Task<void> AppControllerRuntime::exitApp()
{
    if (!m_exit) {
        ExitShellSteps &shell = exitShellSteps();
        // An empty shell step is skipped; it is marked so that an app which
        // forgot to fill one shows it in its log.
        const auto owned = [](const auto &step, const char *seam) {
            if (!step)
                placeholderReached(QLatin1String(seam));
            return step;
        };
        // The fields only describe the steps; the order of these assignments is not the order in
        // which they run, which is up to StagedExit.
        ExitSteps steps;
        steps.disableRecovery = [this] { m_recovery->disableRecoveryForExit(); };
        steps.showWindow = owned(shell.showWindow, "exit.showWindow");
        steps.pushExitOverlay = owned(shell.pushExitOverlay, "exit.pushExitOverlay");
        steps.clearSystemProxy = owned(shell.clearSystemProxy, "exit.clearSystemProxy");
        steps.restoreDns = []() -> QCoro::Task<void> { co_await systemDnsController().restoreSystemDns(true); };
        // Uses the client and the launcher through this runtime, so the destructor drops the
        // staged exit before either of them.
        steps.destroyCore = [this]() -> QCoro::Task<void> { co_await destroyCore(*m_client, *m_launcher); };
        steps.clearOwnerMarker = [] { clearProxyOwnerMarker(); };
        steps.destroyTray = owned(shell.destroyTray, "exit.destroyTray");
        steps.closeLogSink = [] { runtimeLogFile().closeLogSink(); };
        steps.clearRunAliveMarker = [] { return clearRunAliveMarker(); };
        steps.clearRunAliveMarkerNow = [] { clearRunAliveMarkerNow(); };
        // An installed quit hook takes the place of ending the process directly.
        steps.endProcess = m_hooks.quit ? m_hooks.quit : std::function<void()>([] { exitProcess(); });
        m_exit = std::make_unique<StagedExit>(std::move(steps));
    }
    // A configuration change still waiting for its save is written before
    // anything is torn down.
    debouncer().flush(FunctionTag::savePreferences);
    co_await m_exit->exitApp();
}

// Only queues the request; the apply itself runs later through the controller, so the returned
// outcome describes the queueing and not the result of the apply.
QueuedApplyOutcome AppControllerRuntime::applyProfileDebounced(bool force)
{
    return m_queuedApplies->queue(force);
}

} // namespace bw
