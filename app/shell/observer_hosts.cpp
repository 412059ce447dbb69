/*
 * Turns provider state into side effects through two hosts that share one pattern: start() runs
 * once, subscribes to providers and keeps the subscriptions, and the destructor drops them before
 * it cancels debounced calls and detaches. Calls to replaceable services go out through
 * observerActions(), whose base-class methods stand in until an implementation is installed.
 * guarded() wraps the service calls, so a throw ends as a warning in the log instead of reaching
 * the provider container. The public IP check, the launch-at-login sync and the settings push wait
 * in the shared debouncer under a FunctionTag, which is what the destructors cancel.
 */
#include "shell/observer_hosts.h"

#include "core/core_client.h"
#include "core/core_event_bus.h"
#include "core/core_event_handlers.h"
#include "core/groups_refresh.h"
#include "core/recovery_link.h"
#include "controller/controller_action.h"
#include "controller/controller_neighbours.h"
#include "core/restricted_network_monitor.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/debouncer.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "models/values/enum_support.h"
#include "platform/placeholder.h"
#include "shell/config_save_watch.h"
#include "shell/core_settings_push.h"
#include "system_proxy/proxy_owner.h"
#include "system_proxy/system_dns.h"

#include <exception>

namespace bw {

namespace {

// A call no owner took: marked as its seam's placeholder, and logged with
// what it asked.
void unclaimed(const QString &seam, const QString &what)
{
    placeholderReached(seam);
    appLog(QStringLiteral("[observer] ") + what + QStringLiteral(" — nobody attached to take it"),
           LogLevel::warning);
}

// Runs one reaction; whatever it throws stays here.
template <class F>
void guarded(const char *what, F &&f)
{
    // Only what f throws directly lands in these handlers. A coroutine started inside f keeps its
    // exception in its own task, so work of that kind has to deal with its failures itself.
    try {
        f();
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[observer] ") + QString::fromUtf8(what) + QStringLiteral(" failed: ") +
                   QString::fromUtf8(e.what()),
               LogLevel::warning);
    } catch (...) {
        appLog(QStringLiteral("[observer] ") + QString::fromUtf8(what) + QStringLiteral(" failed"), LogLevel::warning);
    }
}

// Used both by the needUpdateGroupsProvider reaction and by the hook given to the core event
// handlers. With no GroupsRefresh installed the request is dropped without a log line.
void updateGroupsDebounced()
{
    if (GroupsRefresh *refresh = installedGroupsRefresh().current())
        refresh->updateGroupsDebounced();
}

} // namespace

void ObserverActions::observeLifecycle()
{
    placeholderReached(QStringLiteral("shell.observeLifecycle"));
}

void ObserverActions::attachProxyConflictDetector()
{
    placeholderReached(QStringLiteral("systemProxy.conflictDetector"));
}

void ObserverActions::startEnvBlockerScanner()
{
    placeholderReached(QStringLiteral("diagnostics.envBlockerScanner"));
}

void ObserverActions::refreshIsAdmin(bool)
{
    placeholderReached(QStringLiteral("tun.refreshIsAdmin"));
}

void ObserverActions::checkPublicIp()
{
    if (PublicIpCheckTrigger *check = installedPublicIpCheckTrigger().current()) {
        check->startPublicIpCheck();
        return;
    }
    unclaimed(QStringLiteral("publicIp.check"), QStringLiteral("checkPublicIp"));
}

void ObserverActions::restoreSystemDns(bool restore)
{
    // Off adds the rescue resolver to the primary service; on takes it away
    // by writing the saved list back. Runs on its own; failures are logged.
    auto running = systemDnsController().restoreSystemDns(restore);
}

void ObserverActions::applyProfile(bool force)
{
    // With force set, the warning reads "[observer] applyProfile(force=true) — nobody attached to
    // take it".
    unclaimed(QStringLiteral("controller.applyProfile"),
              QStringLiteral("applyProfile(force=") + (force ? QStringLiteral("true") : QStringLiteral("false")) +
                  QLatin1Char(')'));
}

void ObserverActions::updateConfigDebounced(ProviderContainer &container, CoreClient &client)
{
    // The closure holds both references until the delay has run out, so the container and the
    // client must outlive a pending call. The cancel in ~AppStateObserverHost keeps it from firing
    // once that host is gone.
    debouncer().call(
        FunctionTag::updateConfig,
        [&container, &client] {
            // Runs on its own; safeRun keeps every failure inside.
            auto pushing = safeRun([&container, &client]() -> QCoro::Task<void> {
                co_await pushCoreSettings(container, client, [](bool tunEnable) {
                    return controllerNeighbours().requestAdminAtStartup(tunEnable);
                });
            });
        },
        kCoreSettingsPushDelayMs);
}

ObserverActions &observerActions()
{
    // Looked up again on each call, so an implementation installed later takes over from the next
    // reaction on. The static fallback lives as long as the process, which keeps the returned
    // reference valid.
    static ObserverActions none;
    return installedObserverActions().currentOr(none);
}

// ---------------------------------------------------------------------------

CoreObserverHost::CoreObserverHost(ProviderContainer &container, QObject *parent)
    : QObject(parent), m_container(container)
{
}

CoreObserverHost::~CoreObserverHost()
{
    // Subscriptions go first: a state change arriving after the cancels below could otherwise
    // queue a new debounced call.
    m_subscriptions.clear();
    // A host that was never started has no services to stop, and the debouncer is shared, so it
    // must leave the tags alone.
    if (!m_started)
        return;
    debouncer().cancel(FunctionTag::checkIp);
    debouncer().cancel(FunctionTag::autoLaunch);
    guarded("stopping the observed services", [] {
        restrictedNetworkMonitor().stop();
        proxyOwnerTracker().detach();
        observerActions().stopServices();
    });
}

void CoreObserverHost::start()
{
    if (m_started)
        return;
    // Set before any work, so a nested call or a retry after a partly failed start cannot
    // subscribe twice.
    m_started = true;
    ProviderContainer &c = m_container;
    // One guard covers the whole sequence: a throw from one call skips the calls after it, but the
    // subscriptions below are still made.
    guarded("starting the observed services", [&c] {
        ObserverActions &actions = observerActions();
        actions.observeLifecycle();
        proxyOwnerTracker().attach(c);
        actions.attachProxyConflictDetector();
        actions.startEnvBlockerScanner();
        restrictedNetworkMonitor().start(c);
        actions.refreshIsAdmin(true);
    });

    m_subscriptions.push_back(c.listen(checkIpProvider, [](const auto &, const VM3<bool, qint64, bool> &next) {
        // Both tested flags must be true before a check is queued; any other change is ignored.
        if (!next.a || !next.c)
            return;
        // The guard sits inside the debounced closure because the check runs later, when this
        // listener has long returned.
        debouncer().call(
            FunctionTag::checkIp, [] { guarded("checkPublicIp", [] { observerActions().checkPublicIp(); }); },
            kCheckIpDebounceMs);
    }));
    // Subscribing itself is guarded here, so if the save watch cannot be set up the remaining
    // reactions are still registered.
    guarded("the configuration save watch", [this, &c] { m_subscriptions.push_back(saveConfigOnChange(c)); });
    m_subscriptions.push_back(c.listen(needUpdateGroupsProvider, [](const auto &, const auto &) {
        guarded("updateGroupsDebounced", [] { updateGroupsDebounced(); });
    }));
    m_subscriptions.push_back(c.listen(autoSetSystemDnsStateProvider, [](const auto &, const VM2<bool, bool> &next) {
        // The sense flips between the provider and the call. Both flags true gives add = true and
        // restoreSystemDns(false), which adds the server; either one false gives
        // restoreSystemDns(true), which puts the saved list back.
        const bool add = next.a && next.b;
        guarded("restoreSystemDns", [add] { observerActions().restoreSystemDns(!add); });
    }));
    m_subscriptions.push_back(c.listen(
        appSettingProvider.select([](const AppSettingProps &p) { return p.autoLaunch; }),
        [](const auto &, bool enabled) {
            // The value is captured with the queued call, so when the switch is flipped on and off
            // again within the delay, only the last position is synced.
            debouncer().call(
                FunctionTag::autoLaunch,
                [enabled] { guarded("syncLaunchAtLogin", [enabled] { auto syncing = syncLaunchAtLogin(enabled); }); },
                kLaunchAtLoginSyncDelayMs);
        }));
}

// ---------------------------------------------------------------------------

AppStateObserverHost::AppStateObserverHost(ProviderContainer &container, CoreClient &client,
                                           CoreEventHandlers *handlers, QObject *parent)
    : QObject(parent), m_container(container), m_client(client), m_handlers(handlers)
{
}

AppStateObserverHost::~AppStateObserverHost()
{
    // No listener may run after this point, since a change of the update parameters would queue
    // another push that refers to the container and client.
    m_subscriptions.clear();
    if (m_started)
        debouncer().cancel(FunctionTag::updateConfig);
    // Removed only if start() added it. The groups refresh hook can stay on the handlers because
    // its lambda captures nothing from this host.
    if (m_started && m_handlers != nullptr)
        CoreEventBus::instance().removeListener(m_handlers);
}

void AppStateObserverHost::start()
{
    if (m_started)
        return;
    m_started = true;
    // Capturing c by reference in the lambdas below binds to the container itself, not to this
    // local name, so they stay valid after start() returns.
    ProviderContainer &c = m_container;
    if (m_handlers != nullptr) {
        // The hook is in place before the listener is added, so the first core event that asks for
        // a groups refresh already finds it.
        m_handlers->setGroupsRefreshHook([] { updateGroupsDebounced(); });
        CoreEventBus::instance().addListener(m_handlers);
    }

    // Narrowed to the profile id, so other changes in the setup state do not count as a switch. A
    // missing state maps to an empty id.
    const auto setupProfileId = currentSetupStateProvider.select(
        [](const std::optional<SetupState> &s) { return s ? s->profileId : std::optional<qint64>(); });
    m_subscriptions.push_back(c.listen(setupProfileId, [&c](const auto &, const auto &) {
        // Profile changes seen before initialisation has finished are ignored; they neither apply
        // a profile nor clear anything.
        if (!c.read(initProvider))
            return;
        guarded("the profile switch", [&c] {
            // Old delays are dropped before the apply is started, while logs and requests are
            // emptied straight after it without waiting for its end. If applyProfile throws, the
            // guard leaves those two lists as they were.
            c.set(delayDataSourceProvider, DelayMap());
            observerActions().applyProfile(true);
            c.set(logsProvider, BoundedList<Log>(kLogsKept));
            c.set(requestsProvider, BoundedList<TrackerInfo>(kRequestsKept));
        });
    }));
    // A local pointer captured by reference would dangle once start() returns, so the lambdas copy
    // the pointer; the client itself has to outlive this host.
    CoreClient *pushTo = &m_client;
    m_subscriptions.push_back(c.listen(updateParamsProvider, [&c, pushTo](const auto &, const auto &) {
        guarded("updateConfig", [&c, pushTo] { observerActions().updateConfigDebounced(c, *pushTo); });
    }));

    CoreClient *client = &m_client;
    const auto openLogs = appSettingProvider.select([](const AppSettingProps &p) { return p.openLogs; });
    // Fires once on subscribing, so a setting that is already on starts the stream now rather than
    // at the next toggle. If it is off, stopLog() is called at the start.
    m_subscriptions.push_back(c.listen(
        openLogs,
        [client](const auto &, bool on) {
            guarded("the core log stream", [client, on] { on ? client->startLog() : client->stopLog(); });
        },
        {.fireImmediately = true}));

    m_subscriptions.push_back(
        c.listen(patchClashConfigProvider.select([](const ClashConfig &cfg) { return cfg.tun.enable; }),
                 [](bool previous, bool next) {
                     appLog(QStringLiteral("[state-change] tun ") + boolText(previous) + QStringLiteral("→") +
                            boolText(next));
                 }));
    m_subscriptions.push_back(
        c.listen(patchClashConfigProvider.select([](const ClashConfig &cfg) { return cfg.mode; }),
                 [](Mode previous, Mode next) {
                     appLog(QStringLiteral("[state-change] mode ") + toQString(memberName(previous)) +
                            QStringLiteral("→") + toQString(memberName(next)));
                 }));

    // Remembers the last status across calls. It starts empty, so a core that is already connected
    // when the host starts counts as newly connected. The shared pointer lets the lambda change
    // the value without being mutable, and copies of the lambda see the same one.
    auto lastStatus = std::make_shared<std::optional<CoreStatus>>();
    m_subscriptions.push_back(c.listen(
        coreStatusProvider,
        [lastStatus](const auto &, CoreStatus next) {
            const std::optional<CoreStatus> previous = std::exchange(*lastStatus, next);
            // Reacts to the edge, not the level: connected, connected, another status, connected
            // calls onCoreConnected() for the first and the last of these four.
            if (next == CoreStatus::connected && previous != CoreStatus::connected)
                guarded("onCoreConnected", [] { recoveryLink().onCoreConnected(); });
        },
        {.fireImmediately = true}));
    m_subscriptions.push_back(c.listen(isStartProvider, [](bool previous, bool next) {
        // Only the change from running to stopped goes on.
        if (!previous || next)
            return;
        guarded("the stop reaction", [] {
            RecoveryLink &recovery = recoveryLink();
            // A stop the user did not ask for leaves the recovery state alone so that it can still
            // bring the core back; a wanted stop clears it.
            if (recovery.userWantsRunning())
                appLog(QStringLiteral(
                    "[recovery] runtime lost while desired=true (likely native kill) — keeping recovery pending"));
            else
                recovery.resetRecoveryOnStop();
        });
    }));
}

} // namespace bw
