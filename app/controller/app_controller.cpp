/*
 * Runs the core's start-up attempts and ties this controller to the process-wide hooks.
 * bindStartupRunner gives runStartupAttempt to the coordinator; an attempt connects, initialises
 * the core, observes the port and pushes the first configuration through the installed push legs,
 * which lead back into updateStatus or applyProfile. An attempt holds a lease that is checked
 * between the steps, so one that was superseded stops without reporting a result as its own.
 * restartStartup is the entry for later callers and joins a run of the same coordinator epoch. The
 * constructor installs the hooks and the destructor takes them back.
 */
#include "controller/app_controller.h"
#include "controller/profile_config_source.h"

#include "controller/startup_push_legs.h"
#include "core/app_directories.h"
#include "core/core_client.h"
#include "core/core_event_bus.h"
#include "core/core_invoke_health.h"
#include "core/core_launch.h"
#include "core/port_probe.h"
#include "core/recovery_link.h"
#include "core/startup_neighbours.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "models/state/shared_helpers.h"
#include "models/state/settings_providers.h"
#include "models/values/enum_support.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/state/provider_container.h"
#include "storage/vault/handoff_store.h"

#include <exception>
#include <memory>

namespace bw {

namespace {

// Stamps the fact with the auth generation of this moment. configNotPushed compares that stamp
// later, so a fact from an earlier generation stops counting by itself.
StartupConfigFact factNow(StartupConfigDisposition disposition, const QString &reason)
{
    return StartupConfigFact{disposition, reason, startupNeighbours().currentAuthGeneration()};
}

// Start-up counts only its own time-out type as a timed-out attempt. A call
// its core never got, because that core's link had closed, is one too: the
// attempt is given up and the next one starts a new core.
QCoro::Task<ConfigApplyReceipt> startupLeg(QCoro::Task<ConfigApplyReceipt> leg)
{
    try {
        co_return co_await std::move(leg);
    } catch (const TimeoutError &error) {
        // The duration is passed on as whole milliseconds: 1.5 s becomes 1500.
        throw StartupStepTimeout(error.message.toStdString(), qint64(std::chrono::duration_cast<std::chrono::milliseconds>(error.duration).count()));
    } catch (const CoreCallNotSentException &error) {
        // The call never went out, so no time is reported. The last argument is true here and
        // where initCore finds the link closed, which tells a lost link from a plain time-out.
        throw StartupStepTimeout(error.toString().toStdString(), 0, true);
    }
}

// The start-up push goes through this controller's own start and apply.
class ControllerPushLegs final : public StartupPushLegs
{
public:
    explicit ControllerPushLegs(AppController &controller) : m_controller(controller) {}
    QCoro::Task<void> startProxy(StartupAttemptLease lease,
                                 std::function<void(const ConfigApplyReceipt &)> onReceipt) override
    {
        UpdateStatusOptions options;
        options.isInit = true;
        options.rethrow = true;
        options.critical = true;
        options.lease = lease;
        // Carries the apply's receipt out of updateStatus, whose own result is not used here.
        // initStatus reads the receipt after this leg has ended.
        options.onReceipt = std::move(onReceipt);
        try {
            co_await m_controller.updateStatus(true, std::move(options));
        } catch (const TimeoutError &error) {
            throw StartupStepTimeout(error.message.toStdString(),
                                     qint64(std::chrono::duration_cast<std::chrono::milliseconds>(error.duration).count()));
        } catch (const CoreCallNotSentException &error) {
            throw StartupStepTimeout(error.toString().toStdString(), 0, true);
        }
    }
    QCoro::Task<ConfigApplyReceipt> applyProfile(StartupAttemptLease lease) override
    {
        ApplyProfileOptions options;
        options.force = true;
        // Lets a time-out leave applyProfile instead of being shown there, so that startupLeg can
        // turn it into the type start-up counts.
        options.rethrow = true;
        options.critical = true;
        options.presenter = ApplyPresenter::outerAll;
        options.lease = lease;
        co_return co_await startupLeg(m_controller.applyProfile(std::move(options)));
    }

private:
    AppController &m_controller;
};

} // namespace

AppController::AppController(ProviderContainer &container, CoreLauncher &launcher, CoreClient &client,
                             CoreStartupCoordinator &coordinator)
    : m_container(&container), m_launcher(&launcher), m_client(&client), m_coordinator(&coordinator),
      m_validator(client), m_loading(container)
{
    // Each exchange gives back the hook installed before, and the destructor restores it. With
    // nested controllers this holds only if they are destroyed in the reverse order of their
    // creation.
    m_previousValidator = installedCoreValidator().exchange(&m_validator);
    // The link's pushed events and its crash event reach the process-wide
    // bus from the first connection on.
    CoreEventBus::instance().attachTo(client.ipc());
    m_pushLegs = std::make_unique<ControllerPushLegs>(*this);
    m_previousPushLegs = installedStartupPushLegs().exchange(m_pushLegs.get());
    installGroupsLoadSources();
    m_configSource = std::make_unique<ControllerProfileConfigSource>(*this, container);
    m_previousConfigSource = installedProfileConfigSource().exchange(m_configSource.get());
}

AppController::~AppController()
{
    // The process-wide coordinator must not call into a controller that is gone.
    m_coordinator->bindRunner({});
    *m_alive = false;
    // A ticker pass still suspended holds the older number and finds itself outdated; m_alive,
    // shared with such a pass, covers the time after this object is gone.
    ++m_runGeneration;
    m_runTicker.reset();
    if (m_uiRefreshLane)
        m_uiRefreshLane->dispose();
    // Restored in the destructor's body, while m_pushLegs, m_validator and m_configSource still
    // exist. Left to after the members' destruction, the process-wide pointers would dangle.
    installedStartupPushLegs().exchange(m_previousPushLegs);
    // No earlier sources were kept for this hook, so it goes back to empty ones rather than to a
    // previous value.
    setGroupsLoadSources({});
    installedCoreValidator().exchange(m_previousValidator);
    installedProfileConfigSource().exchange(m_previousConfigSource);
}

void AppController::installGroupsLoadSources()
{
    GroupsLoadSources sources;
    sources.callHealthDegraded = [] { return CoreInvokeHealth::instance().isInvokeHealthDegraded(); };
    // The lambdas below capture the coordinator and not this, so they depend on the coordinator's
    // lifetime and not on the controller's.
    CoreStartupCoordinator *coordinator = m_coordinator;
    sources.configNotPushed = [coordinator] {
        // Needs a fact that is notPushed and still of the current auth generation: one stamped 4
        // counts while the generation is 4 and no longer at 5.
        const std::optional<StartupConfigFact> &fact = coordinator->latestFact();
        return fact && fact->disposition == StartupConfigDisposition::notPushed &&
               fact->gen == startupNeighbours().currentAuthGeneration();
    };
    // The returned function ends the subscription and must be called by whoever subscribed: these
    // connections have no receiver object whose destruction would cut them, so they otherwise last
    // as long as their senders.
    sources.subscribe = [coordinator](std::function<void()> changed) {
        const QMetaObject::Connection a =
            QObject::connect(&CoreInvokeHealth::instance(), &CoreInvokeHealth::degradedChanged, changed);
        const QMetaObject::Connection b = QObject::connect(coordinator, &CoreStartupCoordinator::stateChanged, changed);
        return std::function<void()>([a, b] {
            QObject::disconnect(a);
            QObject::disconnect(b);
        });
    };
    // A recovery on its way reads as loading and a failed one as an
    // unreachable core, which offers the manual restart.
    setGroupsLoadSources(withRecoveryInput(std::move(sources)));
}

QCoro::Task<QString> AppController::homeDir()
{
    const AppDirectories::Outcome support = co_await AppDirectories::instance().support();
    // A failed lookup falls back to the path from Paths, so the callers get a directory to work
    // with and need no error branch.
    co_return support.hasValue() ? support.value() : Paths::appSupportDir();
}

bool AppController::readyAndConnected()
{
    // A core whose link has closed is not connected, whatever the status
    // last said: its crash is not told while a connect is still under way.
    // Nor is one linked whose start never completed: it takes no
    // configuration.
    return m_coordinator->isReady() && m_container->read(coreStatusProvider) == CoreStatus::connected &&
           m_client->isCoreInitialised();
}

QCoro::Task<bool> AppController::bindStartupRunner()
{
    // The runner holds this, which is why the destructor binds an empty one. Binding comes before
    // run, so that the run finds this controller's runner.
    m_coordinator->bindRunner([this]() { return runStartupAttempt(); });
    co_return co_await m_coordinator->run();
}

QCoro::Task<bool> AppController::bindStartupRunnerAndMarkInit()
{
    const bool ok = co_await bindStartupRunner();
    // Set even when start-up ended with false, so a core that failed to start does not keep the
    // app uninitialised. An exception from the run skips it.
    m_container->set(initProvider, true);
    co_return ok;
}

// The order of the checks matters: nothing to do, a recovery that owns the restart, a stale Ready,
// a run to join, and only then a new run. The runner's own value is not returned;
// readyAndConnected is asked again at the end, so true describes the state on return.
QCoro::Task<bool> AppController::restartStartup(QString reason)
{
    auto statusName = [this] { return toQString(memberName(m_container->read(coreStatusProvider))); };
    if (readyAndConnected()) {
        appLog(QStringLiteral("[restartStartup] already fresh (isInit=true, coreStatus=connected); no-op (reason=") +
               reason + QLatin1Char(')'));
        co_return true;
    }
    // Leaves before anything is invalidated, so the recovery keeps the coordinator's state as it
    // needs it. The caller gets false at once and does not wait for the recovery.
    if (startupNeighbours().recoveryPendingOrExecuting()) {
        warn(QStringLiteral("[restartStartup] deferred — recovery pending/executing owns the restart (reason=") + reason +
             QStringLiteral("); returning false (caller shows friendly failure, recovery converges bounded)"));
        co_return false;
    }
    if (m_coordinator->isReady()) {
        warn(QStringLiteral("[restartStartup] stale Ready with dead transport — invalidating before rerun (reason=") +
             reason + QLatin1Char(')'));
        m_coordinator->invalidateForTransportLost(QStringLiteral("restart-startup-stale-ready:") + reason);
    }
    // Read after the possible invalidation above, so that a change of epoch made there already
    // counts in the comparison below.
    const qint64 a = m_coordinator->epoch();
    // With a run stored for epoch 3, a call at epoch 3 joins it. A call at epoch 4 starts its own
    // run and takes over the stored slot, while the older run goes on for those already waiting on
    // it.
    if (m_restartStartupInFlight && m_restartStartupEpoch == a) {
        appLog(QStringLiteral("[restartStartup] coalescing to in-flight future (reason=") + reason + QLatin1Char(')'));
        // A copy, because the member may be reset or replaced during the wait; copies share one
        // outcome. A failure is swallowed here since the caller that started the run logs it, and
        // this one only judges the state afterwards.
        OneShot<bool> shared = *m_restartStartupInFlight;
        try {
            co_await shared;
        } catch (...) {
        }
        co_return readyAndConnected();
    }
    if (m_restartStartupInFlight)
        appLog(QStringLiteral("[restartStartup] stale single-flight (epoch ") + QString::number(m_restartStartupEpoch) +
               QStringLiteral(" → ") + QString::number(a) +
               QStringLiteral(") — starting fresh runner (old future continues but its writes are epoch-blocked)"));
    appLog(QStringLiteral("[restartStartup] kick off (reason=") + reason + QStringLiteral(" isInit=") +
           boolText(m_coordinator->isReady()) + QStringLiteral(" coreStatus=") + statusName() + QLatin1Char(')'));

    OneShot<bool> run;
    // Stored before drive is called: a QCoro task runs at once up to its first suspension, and a
    // restart asked for in that time must find this run to join.
    m_restartStartupInFlight = run;
    m_restartStartupEpoch = a;
    // Takes self and run as parameters, which are kept in the coroutine's frame, whereas captures
    // would stay in the lambda object. Both outcomes settle run, so a runner that throws does not
    // leave the waiting callers hanging.
    auto drive = [](AppController *self, OneShot<bool> run) -> QCoro::Task<> {
        try {
            run.complete(co_await self->bindStartupRunner());
        } catch (...) {
            run.fail(std::current_exception());
        }
    };
    drive(this, run);

    bool ok = false;
    try {
        co_await run;
        ok = readyAndConnected();
        appLog(QStringLiteral("[restartStartup] done ok=") + boolText(ok) + QStringLiteral(" (reason=") + reason +
               QStringLiteral(" isInit=") + boolText(m_coordinator->isReady()) + QStringLiteral(" coreStatus=") +
               statusName() + QLatin1Char(')'));
    } catch (...) {
        warn(QStringLiteral("[restartStartup] runner threw ") + exceptionText(std::current_exception()) +
             QStringLiteral("\n(no stack) (reason=") + reason + QStringLiteral("; coordinator state should reflect failure)"));
        ok = false;
    }
    // Clears the slot only if it still holds this run. A call of a newer epoch may have stored its
    // own meanwhile; resetting that one would let later callers start a second run beside it.
    if (m_restartStartupInFlight && m_restartStartupInFlight->sameAs(run))
        m_restartStartupInFlight.reset();
    co_return ok;
}

QCoro::Task<StartupRunResult> AppController::runStartupAttempt()
{
    // Taken before the first wait, so an attempt superseded while it connects can already be told
    // by this lease.
    const StartupAttemptLease lease = m_coordinator->newLease();
    auto current = [lease] { return lease.isCurrent(); };

    const priv::ConnectCoreResult connected = co_await connectCore(
        *m_launcher, *m_container, true, [lease]() -> std::optional<bool> { return lease.isCurrent(); });
    // Another launch has taken over. Marking a failure here would put this attempt's error over
    // the state of the newer one.
    if (connected == priv::ConnectCoreResult::stale) {
        warn(QStringLiteral("[startup] _connectCore stale (launch superseded) — abort runner silently (no state write, "
                            "no markStartupFailed)"));
        co_return StartupRunResult::notOk();
    }
    if (connected == priv::ConnectCoreResult::disconnected) {
        warn(QStringLiteral("[startup] _connectCore reported disconnected; surfacing failed UI early — connect failures "
                            "are deterministic, not retried"));
        const std::optional<QString> advice = startupNeighbours().missingBinaryAdvice();
        if (advice)
            warn(QStringLiteral("[startup] binary-missing detected; surfacing missingDependency advice override "
                                "(autoRetry off — deterministic failure)"));
        // The last argument allows the automatic retry: with advice present it is false, as trying
        // again does not bring back a missing binary; without advice it is true.
        startupNeighbours().markStartupFailed(StartupFailureReason::coreDisconnected, advice, !advice);
        co_return StartupRunResult::notOk();
    }

    if (!current()) {
        warn(QStringLiteral("[startup] superseded before _initCore — abort leaked runner (skip "
                            "_initCore/observeBeforeBind/_initStatus side effects)"));
        co_return StartupRunResult::notOk();
    }
    co_await initCore(current);

    // initCore returns normally both when it finished and when it found itself superseded; this
    // check is what tells the two apart.
    if (!current()) {
        warn(QStringLiteral("[startup] superseded before observeBeforeBind — abort (skip port-ownership observe; avoid "
                            "poisoning TD-042 G1 gate)"));
        co_return StartupRunResult::notOk();
    }
    try {
        const ClashConfig settings = m_container->read(patchClashConfigProvider);
        // Has to come before initStatus, whose push can make the core take the port; a later look
        // could find the core itself there. A failure is logged and does not stop the attempt.
        co_await portProbe().observeBeforeBind(int(settings.mixedPort), settings.allowLan);
    } catch (...) {
        warn(QStringLiteral("[startup] pre-bind ownership observe failed (fail-open): ") +
             exceptionText(std::current_exception()));
    }

    if (!current()) {
        warn(QStringLiteral("[startup] superseded before _initStatus — abort (skip config push)"));
        co_return StartupRunResult::notOk();
    }
    const StartupConfigFact fact = co_await initStatus(lease);
    // Ok means that the attempt ran to its end, not that a configuration was pushed: with no
    // profile selected the fact says skipped and the result is still true.
    if (current())
        co_return StartupRunResult{true, fact};
    warn(QStringLiteral("[startup] superseded after _initStatus — discard config fact"));
    co_return StartupRunResult::notOk();
}

QCoro::Task<void> AppController::initCore(std::function<bool()> isCurrent)
{
    CoreClient *client = m_client;
    // Begun before the core is asked anything, so that tokenBefore names the connection in use at
    // the start and a reconnect during the waits below can be noticed.
    CapsHandshake handshake = beginCapsHandshake(
        isCurrent, [client] { return client->connectionToken(); },
        [](const QString &reason) { invalidateCaps(handoffStore(), reason); },
        [](const PublishedCoreCaps &caps) { publishCaps(handoffStore(), caps); });

    // The core this start initialised, while it is still the one linked: a
    // connect, an apply or a start may then use it as it stands.
    auto noteInitialised = [client, &handshake] {
        // Token 7 before and 7 now marks connection 7 as initialised. If the link was reopened as
        // 8 in between, nothing is noted, because the core behind it did not get this
        // initialisation.
        if (handshake.tokenBefore && client->connectionToken() == handshake.tokenBefore)
            client->noteCoreInitialised(*handshake.tokenBefore);
    };

    const std::optional<Json> reply = co_await m_client->getIsInit();
    // Checked after the wait and before the reply is used, so a superseded attempt neither
    // completes the handshake nor marks the core.
    if (!isCurrent())
        co_return;
    handshake.status = parseCoreInitStatus(reply);

    // A core that is already initialised gets no second init. Its groups are updated here, a step
    // the path for a fresh core leaves out.
    if (handshake.status->init) {
        completeCapsHandshake(handshake);
        noteInitialised();
        co_await startupNeighbours().updateGroups(isCurrent);
        co_return;
    }

    const QString home = co_await homeDir();
    // The qualifier is needed: the plain name would find this member function, which takes other
    // arguments.
    const bool ok = co_await bw::initCore(*m_client, home, m_container->read(versionProvider));
    if (!isCurrent())
        co_return;
    // A false reply has two forms. With the link closed the exception carries the extra true flag;
    // with the link still open, below, it does not. Both report kInitTimeoutMs as the time, since
    // none is measured here.
    if (!ok && !m_client->isCoreLinked()) {
        warn(QStringLiteral("[init-core] coreController.init() returned false — the core's link has closed (no open "
                            "core connection); throwing TimeoutException for coordinator soft-restart retry"));
        throw StartupStepTimeout("_initCore: init() returned false (the core's link has closed)",
                                 CoreClient::kInitTimeoutMs, true);
    }
    if (!ok) {
        warn(QStringLiteral("[init-core] coreController.init() returned false — likely IPC null/timeout (TD-024 "
                            "helper/core cold-start race); throwing TimeoutException for coordinator soft-restart retry"));
        throw StartupStepTimeout("_initCore: init() returned false (likely IPC null/timeout)", CoreClient::kInitTimeoutMs);
    }
    completeCapsHandshake(handshake);
    noteInitialised();
}

// Gives a skipped fact instead of throwing, so being superseded does not count as a failure. Stage
// "entry" yields the reason "startup-attempt-superseded-entry".
StartupConfigFact AppController::initStatusSuperseded(const QString &stage, const StartupAttemptLease &lease)
{
    warn(QStringLiteral("[init-status] startup attempt superseded at ") + stage +
         QStringLiteral(" — no further config/start commit (") + lease.toString() + QLatin1Char(')'));
    return factNow(StartupConfigDisposition::skipped, QStringLiteral("startup-attempt-superseded-") + stage);
}

QCoro::Task<StartupConfigFact> AppController::initStatus(StartupAttemptLease lease)
{
    if (!lease.isCurrent())
        co_return initStatusSuperseded(QStringLiteral("entry"), lease);
    GlobalState &global = globalState();
    if (!global.needInitStatus) {
        appLog(QStringLiteral("init status cancel"));
        co_return factNow(StartupConfigDisposition::skipped, QStringLiteral("need-init-status-latched"));
    }
    appLog(QStringLiteral("init status"));

    // A run start in the past means the proxy was already running; a missing stamp, or one not
    // earlier than now, does not.
    const bool wasRunning = global.runStartedAt && *global.runStartedAt < clock().localNow();
    // An earlier run is enough by itself. Otherwise autoRun must be on and isAttach false: with
    // autoRun on and isAttach true the profile is only applied and the proxy is not started.
    const bool startBranch = wasRunning || (m_container->read(appSettingProvider).autoRun && !isAttach);
    const QString branch = startBranch ? QStringLiteral("updateStatus") : QStringLiteral("applyProfile");

    const std::optional<qint64> id = m_container->read(currentProfileIdProvider);
    const QString home = co_await homeDir();
    // The id is tested first, so the file check is skipped when no profile is selected and *id is
    // not read while empty.
    const bool readable = id && startup::isProfileReadable(home, *id);
    if (!lease.isCurrent())
        co_return initStatusSuperseded(QStringLiteral("after-readable-profile-check"), lease);

    if (readable && startBranch) {
        // Shared with the callback, so the slot stays valid even if the callback outlives this
        // coroutine. It remains empty when the start leg ended without handing over a receipt.
        auto received = std::make_shared<std::optional<ConfigApplyReceipt>>();
        std::function<void(const ConfigApplyReceipt &)> onReceipt = [received](const ConfigApplyReceipt &r) {
            *received = r;
        };
        co_await startupPushLegs().startProxy(lease, std::move(onReceipt));
        if (!lease.isCurrent())
            co_return initStatusSuperseded(QStringLiteral("after-update-status"), lease);
        // No receipt means there is no apply to report on, so the fact is skipped rather than
        // notPushed.
        if (!*received)
            co_return factNow(StartupConfigDisposition::skipped, QStringLiteral("start-leg-early-return"));
        co_return fromReceipt(**received);
    }
    // Reached only when the start branch is off: the core gets its configuration, but this leg
    // asks for no start.
    if (readable) {
        const ConfigApplyReceipt receipt = co_await startupPushLegs().applyProfile(lease);
        if (!lease.isCurrent())
            co_return initStatusSuperseded(QStringLiteral("after-apply-profile"), lease);
        co_return fromReceipt(receipt);
    }
    // From here on there is no readable profile. None selected is a normal state and gives
    // skipped; a selected one that cannot be read is handled further down and gives notPushed.
    if (!id) {
        appLog(QStringLiteral("[init-status] currentProfileId=null (fresh install / logged out / stale autoRun); skip ") +
               branch + QStringLiteral(" to avoid IPC contention with login fetch path"));
        co_return factNow(StartupConfigDisposition::skipped, QStringLiteral("no-profile-selected"));
    }
    // Holds three answers: true when the profile is in the list, false when it is not, and empty
    // when the list could not be read.
    std::optional<bool> listed;
    try {
        listed = false;
        for (const Profile &p : m_container->read(profilesProvider))
            if (p.id == *id)
                listed = true;
    } catch (...) {
        // Takes back the false set before the loop, so the snapshot does not report a failed read
        // as a profile missing from the list.
        listed.reset();
    }
    const QString snapshot = startup::staleProfileSnapshot(home, *id, listed);
    if (!lease.isCurrent())
        co_return initStatusSuperseded(QStringLiteral("after-stale-profile-snapshot"), lease);
    warn(QStringLiteral("[init-status] currentProfileId=") + QString::number(*id) +
         QStringLiteral(" but no readable profile (stale selected profile; possible causes: interrupted write / external "
                        "deletion / install-epoch half-wipe / corruption); skip ") +
         branch +
         QStringLiteral(" to avoid self-fetch-restart deadlock (C16-A/C17); login fetch will write fresh .bin. ") +
         snapshot);
    // This is the disposition configNotPushed looks for, so the group loading sources can tell
    // that the core is up without a configuration.
    co_return factNow(StartupConfigDisposition::notPushed, QStringLiteral("profile-unreadable"));
}

QCoro::Task<Json> AppController::getProfile(GetProfileRequest request)
{
    // Not a coroutine itself: it hands back the free function's task as it is. The client and the
    // container go in as they are and have to outlive that task.
    return bw::getProfile(*m_client, *m_container, std::move(request));
}

} // namespace bw
