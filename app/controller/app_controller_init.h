#pragma once

// The application's one app controller together with the core it drives and
// the recovery that brings that core back. The root view makes it, hands it
// its context at the first frame (attach), and the ordered initialisation
// that follows binds the start-up runner, so the core comes up.

#include "controller/app_actions.h"
#include "controller/app_controller.h"
#include "controller/controller_neighbours.h"
#include "controller/core_restart.h"
#include "controller/provider_core_ops.h"
#include "controller/queued_apply.h"
#include "controller/staged_exit.h"
#include "core/core_event_handlers.h"
#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_client.h"
#include "core/core_launch.h"
#include "core/core_recovery_hooks.h"
#include "core/core_recovery_manager.h"
#include "core/core_startup_coordinator.h"
#include "core/core_stats_sampler.h"
#include "core/delay_records.h"
#include "core/groups_refresh.h"
#include "models/records/config.h"
#include "models/state/debouncer.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class ProviderContainer;

// The preference that a TUN start fell back to the system proxy last time.
inline constexpr const char *kTunAutoFallbackKey = "client_tun_auto_fallback";
QCoro::Task<bool> readTunAutoFallback();
QCoro::Task<void> clearTunAutoFallback();
// Marks TUN as switched on for this run only; the next start-up turns it off.
QCoro::Task<void> setTunAutoFallback();

// "runtime_logs/last_run.alive" under the application-support directory; the
// directory is made when missing. Empty when it cannot be had.
QString runAliveMarkerPath();
// A marker left by a run that did not end through the staged exit becomes
// one checkpoint; the marker is then laid again for this run. Never fails.
void checkDirtyExit();
// Only this user may enter the data directory and its profiles.
void restrictProfilesDirMode(const QString &dataDir);
// Logs and deletes what the app mover left for this run. Never fails.
void drainMoverBreadcrumb();

// What the initialisation asks of the window and the rooms above the
// controller; the defaults do nothing.
struct AppControllerInitHooks
{
    using Hook = std::function<QCoro::Task<void>(ProviderContainer &, std::function<bool()> cancelled)>;
    // Shows (false) or hides (true) the main window for a silent launch.
    std::function<QCoro::Task<void>(bool silentLaunch)> applyStartupVisibility;
    // The China-app bypass initialiser; it stops once cancelled() is true.
    Hook chinaAppBypass;
    // False when the preferences file could not be loaded.
    std::function<bool()> preferencesLoaded;
    // Asks whether to clear the unreadable preferences; true on yes.
    std::function<QCoro::Task<bool>()> confirmClearPreferences;
    // Ends the process once the core is down.
    std::function<void()> quit;
    // Step 1: routes the UI toolkit's own error reports into the app log.
    std::function<void()> installErrorHook;
    // The window close with minimise-on-exit: the configuration is written
    // (true when the store took it), then the window goes to the tray.
    std::function<QCoro::Task<bool>(Config config)> saveConfigToPreferences;
    std::function<QCoro::Task<void>()> hideToTray;
    // Step 6: the tray's first menu; started, not waited for.
    std::function<QCoro::Task<void>()> updateTray;
    // Step 8: self-update's part of the start-up (a kept download comes
    // back); it returns at once and never throws.
    std::function<void()> startSelfUpdate;
    // Step 9: keeps launch at login off while the setting is off; not awaited.
    std::function<void(bool autoLaunch)> syncLaunchAtLogin;
    // Step 16: self-update loads the last upgrade's outcome for the running
    // build (0 when it does not parse); returns at once.
    std::function<void(qint64 runningBuild)> loadUpgradeOutcome;
    // Step 17: self-update reads what the last install left; started, not
    // waited for, never throws.
    std::function<void()> consumePendingMarker;
    // Step 20: the shop asks for the pending payment intent; started, not
    // waited for, its answer ignored here.
    std::function<void()> checkPendingPurchaseIntent;
    // Run once the next frame is drawn after LAN sharing was switched on,
    // with the root context (null when it is gone); without it the switch
    // only logs.
    std::function<void(QObject *context)> toggleAllowLan;
    // Delays "after the next frame"; without it the call runs on the next
    // turn of the event loop.
    std::function<void(std::function<void()>)> afterNextFrame;
    // The rooms above the controller the actions end in.
    std::function<void(QString name)> updateCurrentGroupName;
    std::function<QCoro::Task<void>(QString group, QString proxy)> persistProfileSelection;
    std::function<QCoro::Task<void>(QString group, QString proxy)> changeProxyByUser;
};

// What attach finds missing among the pieces that must be wired before any
// core connects (the core event handlers on the bus, the groups-load
// sources); empty when all are in place.
QStringList missingStartupNeighbours(const CoreEventHandlers *handlers);

class AppControllerRuntime final
{
public:
    static constexpr qint64 kSeamBoundMs = 1500;

    // Makes the core link, the controller over it and the recovery manager,
    // and installs the recovery's answers for start-up and the pages.
    explicit AppControllerRuntime(ProviderContainer &container, AppControllerInitHooks hooks = {});
    ~AppControllerRuntime();
    AppControllerRuntime(const AppControllerRuntime &) = delete;
    AppControllerRuntime &operator=(const AppControllerRuntime &) = delete;

    // Called once, at the first frame, with the window's root. Rethrows what
    // the initialisation throws; the controller then stays not ready.
    QCoro::Task<void> attach(QObject *context);
    bool isControllerReady() const { return m_ready; }

    // A close request (close button, Ctrl+W, the last back step): nothing
    // while a view blocks leaving; to the tray with minimise-on-exit, after
    // the configuration is written; otherwise exitApp.
    QCoro::Task<void> handleWindowClose();
    AppActions &actions() { return *m_actions; }

    // The staged exit, once: the network is handed back, the core shuts
    // down, then the process ends.
    QCoro::Task<void> exitApp();

    AppController &controller() { return *m_controller; }
    // The controller's silent apply, once a burst of calls has been quiet;
    // the last call's force wins. The receipt of the apply the call was
    // folded into.
    QueuedApplyOutcome applyProfileDebounced(bool force);
    CoreRecoveryManager &recovery() { return *m_recovery; }
    CoreLauncher &launcher() { return *m_launcher; }
    CoreClient &client() { return *m_client; }

private:
    class ApplyLegs;
    class Neighbours;
    QCoro::Task<void> init();
    QCoro::Task<void> runSeam();
    void installAllowLanWatcher();

    ProviderContainer &m_container;
    AppControllerInitHooks m_hooks;
    QPointer<QObject> m_context;
    bool m_attachCalled = false;
    bool m_ready = false;
    std::shared_ptr<bool> m_seamCancelled = std::make_shared<bool>(false);
    std::unique_ptr<StagedExit> m_exit;
    std::optional<QCoro::Task<void>> m_trayUpdate;
    bool m_allowLanWatchInstalled = false;
    Subscription m_allowLanWatch;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    CoreStartupCoordinator m_coordinator;
    std::unique_ptr<CoreIpcClient> m_ipc;
    std::unique_ptr<CoreClient> m_client;
    std::unique_ptr<CoreLauncher> m_launcher;
    std::unique_ptr<AppController> m_controller;
    std::unique_ptr<CoreRestarter> m_restarter;
    std::unique_ptr<ApplyLegs> m_legs;
    std::unique_ptr<RestarterRecoveryController> m_recoveryPort;
    std::unique_ptr<CoreRecoveryManager> m_recovery;
    std::unique_ptr<ManagerRecoveryLink> m_recoveryLink;
    std::unique_ptr<RecoveryStartupNeighbours> m_startupNeighbours;
    std::unique_ptr<Neighbours> m_neighbours;
    Debouncer m_debouncer;
    std::unique_ptr<QueuedApplies> m_queuedApplies;
    std::unique_ptr<CoreEventHandlers> m_handlers;
    std::unique_ptr<GroupsRefresh> m_groups;
    std::unique_ptr<CoreStatsSampler> m_connections;
    std::unique_ptr<AppActions> m_actions;
    std::unique_ptr<CoreClientProviderOps> m_providerOps;

    std::optional<ScopedOverride<CoreRecoveryManager *>> m_useRecovery;
    std::optional<ScopedOverride<RecoveryLink *>> m_useRecoveryLink;
    std::optional<ScopedOverride<RecoveryController *>> m_useRecoveryPort;
    std::optional<ScopedOverride<StartupNeighbours *>> m_useStartupNeighbours;
    std::optional<ScopedOverride<ControllerNeighbours *>> m_useNeighbours;
    std::optional<ScopedOverride<GroupsRefresh *>> m_useGroups;
    std::optional<ScopedOverride<CoreStatsSampler *>> m_useConnections;
    std::optional<ScopedOverride<CoreStartupCoordinator *>> m_useCoordinator;
    std::optional<ScopedOverride<ProviderCoreOps *>> m_useProviderOps;
};

} // namespace bw
