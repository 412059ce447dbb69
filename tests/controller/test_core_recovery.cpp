// Recovery against the real stand-in core: the core dies by SIGKILL and the
// crash event of the link brings it back through a restart; and the restart's
// own fences (a newer restart, a held apply lock).

#include "controller/app_controller.h"
#include "controller/core_restart.h"
#include "core/app_directories.h"
#include "core/core_client.h"
#include "core/core_event_bus.h"
#include "core/core_event_handlers.h"
#include "core/core_executable.h"
#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_launch.h"
#include "core/core_recovery_hooks.h"
#include "core/core_recovery_manager.h"
#include "core/core_socket_path.h"
#include "core/delay_records.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/debouncer.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "platform/json.h"
#include "platform/one_shot.h"
#include "platform/state/provider_container.h"
#include "platform/update_shutdown.h"
#include "platform/yaml.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_page_neighbours.h"
#include "support/free_port.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace bw;
using bw::test::runTask;
using bw::test::waitUntil;

// The controller's start as far as the recovery needs it: the fixed file with
// the mixed port, the core's setupConfig and its listener.
class StandInApply final : public RestartApplyLegs
{
public:
    // The client is only referenced, not owned. home must be the directory in which the core looks
    // for config.yaml, because apply() sends no configuration text with its request.
    StandInApply(CoreClient &client, QString home, int port) : m_client(client), m_home(std::move(home)), m_port(port)
    {
    }
    const void *applyLockHolder() const override { return lockHolder; }
    RestartHandoffRegistry *handoffRegistry() override { return &registry; }
    bool isStart() const override { return running; }
    QCoro::Task<std::optional<ConfigApplyReceipt>> applyProfile(std::optional<StartupAttemptLease>, bool) override
    {
        co_return co_await apply();
    }
    // The configuration goes first and the listener second; a failed apply skips the listener.
    // running takes the result either way, so a failed start also clears an earlier true.
    QCoro::Task<std::optional<bool>> startProxy(std::optional<StartupAttemptLease>) override
    {
        const std::optional<ConfigApplyReceipt> receipt = co_await apply();
        running = receipt.has_value() && (co_await m_client.startListener()).value_or(false);
        co_return running;
    }

    // Writes config.yaml, then asks the core to set itself up from it. An unwritable file or a bad
    // reply gives nullopt, and neither raises the counter.
    QCoro::Task<std::optional<ConfigApplyReceipt>> apply()
    {
        // Empty unless a test arms it, so an apply normally passes straight through; once armed,
        // it is held here until the test completes the one-shot.
        if (lockReleased)
            co_await *lockReleased;
        Json doc = Json::object();
        doc["mixed-port"] = m_port;
        doc["proxies"] = Json::array({Json{{"name", "hk-1"}, {"type", "ss"}}});
        doc["proxy-groups"] = Json::array({Json{{"name", "Proxy"}, {"type", "select"}, {"proxies", {"hk-1"}}}});
        doc["rules"] = Json::array({"MATCH,Proxy"});
        QFile f(QDir(m_home).filePath(QStringLiteral("config.yaml")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            co_return std::nullopt;
        f.write(QByteArray::fromStdString(yaml::write(doc)));
        // Closing flushes the buffered bytes, so the whole file is on disk before the core is told
        // to use it.
        f.close();
        const std::optional<QString> reply =
            co_await m_client.setupConfig(QString::fromStdString(Json{{"selected-map", Json::object()}}.dump()));
        // Success is a reply that is present and empty. A missing reply compares unequal to
        // QString() just as an error text does, so both end here.
        if (reply != QString())
            co_return std::nullopt;
        ++applies;
        co_return ConfigApplyReceipt{ConfigApplyOutcome::appliedLegacy, std::nullopt, 0, applies, std::nullopt};
    }

    // Compared by address only; a test can use any object of its own as the holder.
    const void *lockHolder = nullptr;
    RestartHandoffRegistry registry;
    std::optional<OneShot<bool>> lockReleased;
    bool running = false;
    // Counts successful applies made through this object. The start in SetUp goes through the
    // AppController, which does not know this object, so each test begins at 0.
    int applies = 0;

private:
    CoreClient &m_client;
    QString m_home;
    int m_port;
};

class CoreRecoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The environment has to be settled before the first launch, since a process gets its
        // variables when it starts. Fault and capability settings left over from outside are
        // cleared.
        qputenv(kCorePathEnvironmentVariable, bw::test::coreProgram().toUtf8());
        qunsetenv("BRINDLEWAVE_CORE_FAULTS");
        qunsetenv("BRINDLEWAVE_CORE_CAPS");
        // The directories are a process-wide instance, so they are reset at both ends of a test to
        // keep one temporary root from reaching the next.
        AppDirectories::resetForTesting();
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        launcher = std::make_unique<CoreLauncher>(*ipc);
        client->setLauncher(launcher.get());
        controller = std::make_unique<AppController>(container, *launcher, *client, coordinator);
        // The link has to listen before the start at the end of SetUp brings up a core that
        // connects to it.
        ASSERT_TRUE(waitUntil([&] { return ipc->link().isListening(); }));
        port = bw::test::unusedLoopbackPort();
        ASSERT_NE(port, 0);
        ClashConfig core;
        core.mixedPort = port;
        container.set(patchClashConfigProvider, core);

        restarter = std::make_unique<CoreRestarter>(
            container, *launcher, *client, coordinator,
            [this](std::function<bool()> isCurrent) { return controller->initCore(std::move(isCurrent)); });
        const auto support = runTask(AppDirectories::instance().support());
        ASSERT_TRUE(support.hasValue());
        apply = std::make_unique<StandInApply>(*client, support.value(), port);
        restarter->setApplyLegs(apply.get());
        port_ = std::make_unique<RestarterRecoveryController>(*restarter);
        port_->attached = [] { return true; };
        port_->running = [this] { return apply->running; };
        port_->setDesiredRunning(true, QStringLiteral("test"));
        // An optional, because port_ exists only from here on and TearDown has to lift the
        // override while the restarter behind it is still alive.
        useController.emplace(installedRecoveryController(), port_.get());

        handlers = std::make_unique<CoreEventHandlers>(container, *client, debouncer, tracker);
        bus.attachTo(*ipc);
        bus.addListener(handlers.get());
        handlers->setNoticeHook({});
        routeCrashesToRecovery(*handlers, manager);
        manager.setNoticeContext(&noticeContext);
        QObject::connect(&manager, &CoreRecoveryManager::outcome, [this](RecoveryOutcome o) { outcomes.append(o); });

        // The first launch of the core. Every test body therefore starts from a connected core,
        // with the recovery already wired to its crash events.
        ASSERT_TRUE(runTask(controller->bindStartupRunnerAndMarkInit(), 30000));
        ASSERT_EQ(container.read(coreStatusProvider), CoreStatus::connected);
    }
    void TearDown() override
    {
        // Comes first, so that the end of the core during the teardown is not taken for a crash
        // that calls for another restart.
        manager.disableRecoveryForExit();
        port_->setDesiredRunning(false, QStringLiteral("test"));
        // The bus keeps a plain pointer and lives longer than the handlers, so they are taken off
        // it before they are destroyed.
        bus.removeListener(handlers.get());
        handlers.reset();
        useController.reset();
        controller.reset();
        restarter.reset();
        launcher.reset();
        client.reset();
        ipc.reset();
        setAppLogListSink({});
        AppDirectories::resetForTesting();
        qunsetenv(kCorePathEnvironmentVariable);
    }
    // SIGKILL cannot be caught, so the core gets no chance to say goodbye. The wait makes callers
    // go on only after the app has noticed the loss, not just after the signal was sent.
    void killCore()
    {
        const std::optional<qint64> pid = launcher->corePid();
        ASSERT_TRUE(pid.has_value());
        ASSERT_EQ(::kill(pid_t(*pid), SIGKILL), 0);
        ASSERT_TRUE(waitUntil([&] { return container.read(coreStatusProvider) == CoreStatus::disconnected; }));
    }
    // Counts log lines that contain the part, with case respected; a line that has it twice still
    // counts once.
    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &l : logs)
            n += l.contains(part) ? 1 : 0;
        return n;
    }

    bw::test::TempAppRoot root;
    CoreInvokeHealth health;
    ProviderContainer container;
    CoreStartupCoordinator coordinator;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<CoreLauncher> launcher;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<CoreRestarter> restarter;
    std::unique_ptr<StandInApply> apply;
    // Not to be confused with port: this is the recovery's controller, that one the TCP port of
    // the mixed listener.
    std::unique_ptr<RestarterRecoveryController> port_;
    std::optional<ScopedOverride<RecoveryController *>> useController;
    CoreEventBus bus;
    Debouncer debouncer;
    DelayTestTracker tracker;
    std::unique_ptr<CoreEventHandlers> handlers;
    bw::test::FakeAppLifecycle lifecycle;
    // Declared after the object it points to, so it is undone before that object is destroyed; the
    // same goes for useFlag below.
    const ScopedOverride<AppLifecycle *> useLifecycle{installedAppLifecycle(), &lifecycle};
    UpdateShutdownFlag updateFlag;
    const ScopedOverride<UpdateShutdownFlag *> useFlag{installedUpdateShutdownFlag(), &updateFlag};
    bw::test::FakePageFeedback feedback;
    QObject noticeContext;
    CoreRecoveryManager manager{container};
    QStringList logs;
    QList<RecoveryOutcome> outcomes;
    int port = 0;
};

TEST_F(CoreRecoveryTest, AKilledCoreComesBackWithItsConfiguration)
{
    const qint64 firstPid = *launcher->corePid();
    killCore();
    // The crash only schedules a retry. The checks up to the next wait look at the time between
    // that and the restart, when the notice is out and the state is still recovering.
    ASSERT_TRUE(waitUntil([&] { return manager.hasPendingRetry(); }));
    EXPECT_EQ(feedback.notices, QStringList{QStringLiteral("Optimizing your network connection…")});
    EXPECT_EQ(manager.snapshot().state, CoreRecoveryUiState::recovering);
    EXPECT_EQ(count("[core-crash] raw=\""), 1);

    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }, 30000));
    // Comparing the whole list also rules out a failed attempt reported before the success.
    EXPECT_EQ(outcomes, QList{RecoveryOutcome::success});
    EXPECT_EQ(container.read(coreStatusProvider), CoreStatus::connected);
    ASSERT_TRUE(launcher->corePid().has_value());
    EXPECT_NE(*launcher->corePid(), firstPid) << "a new core";
    EXPECT_EQ(apply->applies, 1);
    EXPECT_TRUE(apply->running);
    // The default snapshot is the resting state, so no trace of the recovery is left for the user
    // interface.
    EXPECT_EQ(manager.snapshot(), CoreRecoveryUiSnapshot{});
    EXPECT_TRUE(coordinator.isReady());
    EXPECT_EQ(restarter->restartCoreInFlight(), 0);
}

TEST_F(CoreRecoveryTest, InTheBackgroundTheCrashShowsNoNoticeButStillSchedules)
{
    lifecycle.set(AppLifecycleState::hidden);
    killCore();
    ASSERT_TRUE(waitUntil([&] { return manager.hasPendingRetry(); }));
    EXPECT_TRUE(feedback.notices.isEmpty());
}

TEST_F(CoreRecoveryTest, DuringTheUpdateShutdownTheCrashOnlyTearsDown)
{
    updateFlag.raise();
    // Read before the kill, because the shutdown is recognised by the number having grown.
    const qint64 generation = launcher->launchGeneration();
    killCore();
    // This wait gives the checks below their meaning: the crash has been dealt with by now, so a
    // missing retry or notice is not just late.
    ASSERT_TRUE(waitUntil([&] { return launcher->launchGeneration() > generation; })) << "the core is shut down";
    EXPECT_FALSE(manager.hasPendingRetry());
    EXPECT_EQ(manager.snapshot(), CoreRecoveryUiSnapshot{});
    EXPECT_TRUE(feedback.notices.isEmpty());
    EXPECT_EQ(count("[core-crash]"), 0);
}

TEST_F(CoreRecoveryTest, ASupersededRestartBailsOnceNamingItsStep)
{
    auto both = [&]() -> QCoro::Task<> {
        // Both restarts are begun before either is awaited. QCoro tasks run at once up to their
        // first suspension, so the second overtakes the first while that is still under way.
        auto first = restarter->restartCoreAction(true);
        auto second = restarter->restartCoreAction(true);
        const std::optional<bool> a = co_await first;
        const std::optional<bool> b = co_await second;
        // A superseded restart ends without a value, which differs from false.
        EXPECT_FALSE(a.has_value());
        EXPECT_EQ(b, std::optional<bool>(true));
    };
    runTask(both(), 30000);
    // The epoch varies, so the line is checked in two pieces around it. The count of "superseded"
    // below shows that both belong to one line and that there is no second one.
    EXPECT_EQ(count("[recovery] restartCore #1 superseded (attempt now #2, epoch "), 1);
    EXPECT_EQ(count(") at after shutdown(true) — bailing without writing state"), 1);
    EXPECT_EQ(count("superseded"), 1);
    EXPECT_EQ(apply->applies, 1) << "the superseded restart wrote nothing";
    EXPECT_EQ(container.read(coreStatusProvider), CoreStatus::connected);
}

TEST_F(CoreRecoveryTest, ARestartDuringAHeldApplyLockHandsItsApplyToTheHolder)
{
    int holder = 0;
    apply->lockHolder = &holder;
    apply->lockReleased.emplace();
    // The holder must be open in the registry before the restart starts, so that the apply has
    // somewhere to be handed to.
    apply->registry.openRestartHandoffOwner(&holder);

    // The restart must return while the lock is still held. This test releases the lock only
    // afterwards, so a restart that waited for its own apply would block until the time limit.
    EXPECT_FALSE(runTask(restarter->restartCoreAction(true), 30000).has_value());
    EXPECT_EQ(count("[recovery] restartCore: re-entrancy detected, deferring apply"), 1);
    EXPECT_EQ(apply->applies, 0) << "the deferred apply waits for the lock";

    // The holder releases the lock, then waits for what was handed to it.
    apply->lockHolder = nullptr;
    // The release must come before the wait on the receipt: the handed-over apply is held at this
    // one-shot, and awaiting it first would never end.
    apply->lockReleased->complete(true);
    const QList<RestartHandoffRegistry::Receipt> handed = apply->registry.takeRestartHandoffs(&holder);
    ASSERT_EQ(handed.size(), 1);
    runTask([&]() -> QCoro::Task<> { co_await *handed.first(); }(), 30000);
    EXPECT_EQ(apply->applies, 1);
    EXPECT_TRUE(apply->running);
}

TEST_F(CoreRecoveryTest, ARestartWhoseCoreNeverAnswersItsInitialisationEndsThatCoreAndTheNextOneConnects)
{
    const QString control = QDir(root.path()).filePath(QStringLiteral("core-control"));
    // Truncating makes each call replace the earlier faults, so an empty argument clears them.
    auto setFaults = [&](const QByteArray &faults) {
        QFile file(control);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(faults);
    };
    setFaults("no-reply=initClash\n");
    // Set only now, so the core that SetUp launched runs without it and the one launched by the
    // restart inherits it.
    qputenv("BRINDLEWAVE_CORE_CONTROL", QFile::encodeName(control));
    const bw::test::Caught failed = runTask(bw::test::caughtFailureOf(restarter->restartCoreAction(true)), 30000);
    // Taken back as soon as the restart has ended, so that the next core is launched without it.
    qunsetenv("BRINDLEWAVE_CORE_CONTROL");
    EXPECT_TRUE(failed.error) << "the initialisation's time-out reaches the caller";
    EXPECT_EQ(count("[recovery] restartCore: _initCore failed — ending the core it brought up"), 1);
    EXPECT_FALSE(launcher->corePid().has_value());
    // The launcher forgets the pid at once, but the process may take a moment longer to end, hence
    // the wait here and the plain check above.
    EXPECT_TRUE(waitUntil([&] { return !launcher->hasLingeringCore(); })) << "the core it gave up on has ended";
    EXPECT_FALSE(client->isCoreLinked());
    EXPECT_EQ(container.read(coreStatusProvider), CoreStatus::disconnected);
    // The restart failed before its apply step, so no configuration was written for a core that is
    // gone.
    EXPECT_EQ(apply->applies, 0);

    setFaults({});
    // The failed attempt must leave nothing that blocks the next: the same launcher, client and
    // link carry a full restart here.
    EXPECT_EQ(runTask(restarter->restartCoreAction(true), 30000), std::optional<bool>(true));
    EXPECT_TRUE(client->isCoreInitialised());
    EXPECT_EQ(container.read(coreStatusProvider), CoreStatus::connected);
    EXPECT_EQ(apply->applies, 1);
    EXPECT_TRUE(apply->running);
}

} // namespace
