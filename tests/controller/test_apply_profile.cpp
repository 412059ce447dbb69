// The controller's start, stop and apply against the stand-in core: the
// start-up push, the apply lock, the refusals and notices around the first
// read of the stored profile, the tunnel gate and the run ticker; and a stop
// against a core that never answers.

#include "config/controller_secret.h"
#include "controller/app_controller.h"
#include "controller/controller_neighbours.h"
#include "core/app_directories.h"
#include "core/core_client.h"
#include "core/core_executable.h"
#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_launch.h"
#include "core/groups_refresh.h"
#include "core/core_socket_path.h"
#include "core/run_intent.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/debouncer.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "platform/state/provider_container.h"
#include "storage/db/app_database.h"
#include "storage/files/legacy_plaintext_io.h"
#include "storage/files/storage_paths.h"
#include "storage/vault/profile_files.h"
#include "models/state/shared_helpers.h"
#include "support/core_test_peer.h"
#include "support/fake_clock.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;

// The one profile that SetUp stores, selects and writes a YAML file for. An apply without other
// set-up works on it, and deferredApply names it in its receipt.
constexpr qint64 kProfileId = 5;

// Takes the place of the controller's surroundings: account state, core restart, groups refresh
// and subscription fetch. A test sets the public fields before it acts and reads the counters
// afterwards. The defaults describe a signed-in, unblocked account whose restart ends in notReady
// and whose fetch fails, so a test changes just the answer it is about.
class Neighbours final : public ControllerNeighbours
{
public:
    AuthState authState() const override { return auth; }
    std::optional<BlockReason> accountUnavailableReason() const override { return blocked; }
    // Counts the call and hands back whatever the test prepared; the argument plays no part. The
    // counter lets a test show that a start without a core came here instead of running an apply
    // itself.
    QCoro::Task<std::optional<StartResult>> restartCoreAction(bool) override
    {
        ++restarts;
        co_return restartResult;
    }
    QCoro::Task<void> refreshGroupsAndProviders(QString cid, bool awaited, std::function<bool()> stillCurrent) override
    {
        // The exchange empties the member before the hook is called, so the hook runs once even
        // when further applies refresh. The old function lives in a temporary until the call ends,
        // so replacing the member meanwhile does not destroy the running hook.
        if (duringRefresh)
            std::exchange(duringRefresh, {})();
        // Off by default, so an apply in most tests ends without needing an installed
        // GroupsRefresh. The base class then does the real work with the same arguments.
        if (readCore)
            co_await ControllerNeighbours::refreshGroupsAndProviders(cid, awaited, stillCurrent);
    }
    std::function<void()> duringRefresh;
    // The controller's own refresh, from the installed GroupsRefresh.
    bool readCore = false;
    std::optional<BlockReason> blocked;
    std::optional<StartResult> restartResult = StartResult::notReady;
    int restarts = 0;
    QCoro::Task<std::optional<QString>> refreshSubscriptionConfig() override
    {
        ++fetches;
        co_return fetchFailure;
    }
    AuthState auth = AuthState::authenticated;
    // A text here means the fetch failed with that message. The missing-file case relies on it:
    // the apply tries one fetch, shows the failure notice and still reports its own refusal.
    std::optional<QString> fetchFailure = QStringLiteral("offline");
    int fetches = 0;
};

// A free port below the range the system hands out as source ports, so no
// connection of a test running beside this one can take it meanwhile.
int freeListenPort()
{
    // The process id spreads concurrent test processes over the range. Process 4321 gives 4321 %
    // 1000 = 321 and starts at 20000 + 3210 = 23210. The highest start is 29990, which still
    // leaves 2010 ports to try.
    const int first = 20000 + int(QCoreApplication::applicationPid() % 1000) * 10;
    for (int port = first; port < 32000; ++port) {
        QTcpServer probe;
        // The probe closes when it leaves scope, so the port is free again for the core to bind.
        // Nothing reserves it after the return. If no port can be bound the function gives 0,
        // which SetUp turns into a failure.
        if (probe.listen(QHostAddress::LocalHost, quint16(port)))
            return port;
    }
    return 0;
}

// An apply a core restart deferred while the lock was held.
QCoro::Task<std::optional<ConfigApplyReceipt>> deferredApply()
{
    // Suspends first, so the receipt is not there yet when the task is handed over and the apply
    // has to wait for it. The sequence number 99 marks the receipt: the few applies of that test
    // do not get that far by themselves.
    co_await bw::clock().sleep(20);
    co_return ConfigApplyReceipt{ConfigApplyOutcome::appliedHandoff, kProfileId, 0, 99, std::nullopt};
}

// Runs the controller against a core launched as a separate process, with preferences, credentials
// and neighbours kept in memory and files under a temporary root. A test calls startCore, drives
// the controller through apply or updateStatus, then judges the result by the receipt, the
// providers and the collected logs and notices. Global state, run wishes and installed pointers
// belong to the process, so they are put back around each test.
class ApplyProfileTest : public ::testing::Test
{
protected:
    // Order matters: process-wide state is reset and the observers attached before the controller
    // exists, then the socket, client, launcher and controller are built, each on references to
    // the ones before. A failed ASSERT ends SetUp, and gtest then skips the test body, but
    // TearDown still runs.
    void SetUp() override
    {
        resetControllerSecret();
        qputenv(kCorePathEnvironmentVariable, bw::test::coreProgram().toUtf8());
        // Removes settings the surrounding shell may have exported, so the core started by the
        // test inherits neither of them.
        qunsetenv("BRINDLEWAVE_CORE_FAULTS");
        qunsetenv("BRINDLEWAVE_CORE_CAPS");
        AppDirectories::resetForTesting();
        // Says that the core is still owed its first push. A successful auto-run start clears it;
        // an init start with an unknown outcome must leave it set, which StartRefusals checks.
        globalState().needInitStatus = true;
        globalState().lastSetupState.reset();
        globalState().runStartedAt.reset();
        DesiredRunState::instance().setDesired(false, QStringLiteral("test"));
        StartIntent::instance().set(false);
        globalState().setNavigator(&navigator);
        QObject::connect(&globalState(), &GlobalState::noticeRequested, &navigator,
                         [this](const QString &, const QString &text, const QString &action, int) {
                             // An action label is added in brackets: text "t" with action "Retry"
                             // is kept as "t [Retry]". Comparing with the bare text therefore also
                             // proves that the notice offered no action.
                             notices.append(action.isEmpty() ? text : text + QStringLiteral(" [") + action + ']');
                         });
        // Keeps the log texts in the order they were written. indexOf and count search this list,
        // and comparing two indexes is how tests prove that one step came before another.
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        // The socket has to be listening before a test launches a core that connects to it.
        ASSERT_TRUE(bw::test::waitUntil([&] { return ipc->link().isListening(); }));
        client = std::make_unique<CoreClient>(*ipc);
        launcher = std::make_unique<CoreLauncher>(*ipc);
        controller = std::make_unique<AppController>(container, *launcher, *client, coordinator);

        // Watched as the app's screens watch them, so they keep what is set.
        keepPatch.emplace(container.listen(patchClashConfigProvider, [](const ClashConfig &, const ClashConfig &) {}));
        keepSettings.emplace(
            container.listen(appSettingProvider, [](const AppSettingProps &, const AppSettingProps &) {}));
        ClashConfig core;
        // Chosen afresh for each test and stored in the provider before the core starts, so the
        // first push already carries it. Tests that need the port read it back from
        // patchClashConfigProvider.
        core.mixedPort = freeListenPort();
        ASSERT_GT(core.mixedPort, 0);
        container.set(patchClashConfigProvider, core);
        Profile profile;
        profile.id = kProfileId;
        profile.label = QStringLiteral("p5");
        ASSERT_TRUE(runTask(storeProfile(db, profile)).hasValue());
        // The stored row reaches the provider through the event loop, not within the store call.
        // Waiting for it means the profile is listed before it is selected.
        ASSERT_TRUE(bw::test::waitUntil([&] { return container.read(profilesProvider).size() == 1; }));
        container.set(currentProfileIdProvider, std::optional<qint64>(kProfileId));
        writeProfile();
    }
    // Takes the objects down against their order of construction: the controller refers to
    // launcher, client and coordinator, and those two refer to the IPC client. The log sink and
    // the notice connection capture this fixture, so they must be detached before it is destroyed,
    // or a later message would reach a dead object.
    void TearDown() override
    {
        controller.reset();
        launcher.reset();
        client.reset();
        ipc.reset();
        keepPatch.reset();
        keepSettings.reset();
        setAppLogListSink({});
        QObject::disconnect(&globalState(), &GlobalState::noticeRequested, &navigator, nullptr);
        globalState().setNavigator(nullptr);
        globalState().needInitStatus = true;
        globalState().lastSetupState.reset();
        globalState().runStartedAt.reset();
        AppDirectories::resetForTesting();
        qunsetenv(kCorePathEnvironmentVariable);
        resetControllerSecret();
    }

    // Writes the smallest profile with something to observe: one proxy, one select group holding
    // only that proxy, and one rule. Since "a" is the group's sole member, the core must report it
    // as the current choice. The server address lies in a range reserved for documentation.
    void writeProfile()
    {
        // Opening a file does not create its directories, and the temporary root starts without
        // this one.
        ASSERT_TRUE(QDir().mkpath(profilesDirPath()));
        QFile file(profileYamlPath(kProfileId));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("proxies:\n"
                   "  - {name: a, type: ss, server: 192.0.2.1, port: 8388, password: pw}\n"
                   "proxy-groups:\n"
                   "  - {name: Proxies, type: select, proxies: [a]}\n"
                   "rules:\n"
                   "  - MATCH,Proxies\n");
    }
    // The start-up push has ended by the time this returns, so a test can count pushes or take a
    // baseline straight away. The longer limit leaves room for launching a process.
    void startCore() { ASSERT_TRUE(runTask(controller->bindStartupRunnerAndMarkInit(), 30000)); }
    ConfigApplyReceipt apply(ApplyProfileOptions options = {})
    {
        return runTask(controller->applyProfile(std::move(options)), 30000);
    }
    // The failure an apply ends with; none when it returned.
    std::exception_ptr applyFailure(ApplyProfileOptions options)
    {
        // Takes the task into its own frame and awaits it there, so the receipt is dropped and an
        // exception passes on to the caller's try block.
        auto caught = [](QCoro::Task<ConfigApplyReceipt> task) -> QCoro::Task<bool> {
            co_await std::move(task);
            co_return true;
        };
        std::exception_ptr failure;
        // The exception is caught inside the coroutine, so runTask sees a normal end and the
        // failure comes back as a value. The lambdas capture by reference, which holds because
        // runTask finishes before this function returns.
        auto run = [&]() -> QCoro::Task<bool> {
            try {
                co_await caught(controller->applyProfile(std::move(options)));
            } catch (...) {
                failure = std::current_exception();
            }
            co_return true;
        };
        runTask(run(), 30000);
        return failure;
    }
    // Gives the position of the first log line at or after from that contains the text, or -1.
    // Passing an earlier hit as from limits the search to what was logged later.
    int indexOf(const QString &part, int from = 0) const
    {
        for (int i = from; i < logs.size(); ++i)
            if (logs[i].contains(part))
                return i;
        return -1;
    }
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &l : logs)
            n += l.contains(part) ? 1 : 0;
        return n;
    }

    bw::test::TempAppRoot root;
    bw::test::MemoryPreferences prefs;
    // Each override is declared after the object it installs, and members are destroyed in
    // reverse, so the previous pointer is back before the object goes. The same pairing is used
    // for the stores, the database and the neighbours below.
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    bw::test::MemoryCredentialStore secrets;
    const ScopedOverride<CredentialStore *> useSecrets{installedCredentialStore(), &secrets};
    AppDatabase db;
    const ScopedOverride<AppDatabase *> useDb{installedAppDatabase(), &db};
    Neighbours neighbours;
    const ScopedOverride<ControllerNeighbours *> useNeighbours{installedControllerNeighbours(), &neighbours};
    QObject navigator;
    CoreInvokeHealth health;
    ProviderContainer container;
    // Optional because SetUp fills them once the container can be listened to. Being declared
    // after the container, they are also destroyed before it.
    std::optional<Subscription> keepPatch;
    std::optional<Subscription> keepSettings;
    CoreStartupCoordinator coordinator;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<CoreLauncher> launcher;
    std::unique_ptr<AppController> controller;
    QStringList logs;
    QStringList notices;
};

// Follows the start-up push from the coordinator's fact through the log to the core's own answer.
TEST_F(ApplyProfileTest, TheStartUpPushAppliesTheProfileThroughTheFixedFile)
{
    startCore();

    ASSERT_TRUE(coordinator.latestFact());
    EXPECT_EQ(coordinator.latestFact()->disposition, StartupConfigDisposition::applied);
    // The closing bracket ends the tag in front of a message, as in "[apply cid=B] start ...", so
    // the search matches text that directly follows the tag. One hit means the start-up pushed
    // once.
    EXPECT_EQ(count(QStringLiteral("] setupConfig start")), 1);
    EXPECT_EQ(indexOf(QStringLiteral("start force=true silence=false lockHeld=false")) >= 0, true);
    EXPECT_FALSE(QFile::exists(configYamlPath())) << "the owner deletes the file once the core read it";
    EXPECT_EQ(container.read(checkIpNumProvider), 1);
    EXPECT_FALSE(container.read(applyPreparingProvider));
    EXPECT_TRUE(notices.isEmpty());

    // Asks the core itself instead of a provider, which shows that the pushed document is the one
    // it runs. The answer has two layers that can be empty, and both are checked before the value
    // is used.
    const auto proxies = runTask(client->getProxies());
    ASSERT_TRUE(proxies && *proxies);
    EXPECT_EQ((*proxies)->proxies.value(QStringLiteral("Proxies"))["now"], "a");
}

TEST_F(ApplyProfileTest, AnAutoRunStartUpStartsTheProxyWithItsFirstPush)
{
    AppSettingProps settings;
    settings.autoRun = true;
    // Must be set before the core starts, because the start-up decides from it whether the proxy
    // starts too.
    container.set(appSettingProvider, settings);
    startCore();

    ASSERT_TRUE(coordinator.latestFact());
    EXPECT_EQ(coordinator.latestFact()->disposition, StartupConfigDisposition::applied);
    EXPECT_FALSE(globalState().needInitStatus);
    // The running state may arrive after start-up has returned, so it is waited for. The single
    // push counted below shows that starting the proxy did not send the document a second time.
    EXPECT_TRUE(bw::test::waitUntil([&] { return container.read(isStartProvider); }));
    EXPECT_EQ(count(QStringLiteral("] setupConfig start")), 1);
}

// Walks through the refusals in one run, each section building on the state the last one left. The
// push count taken at the top is compared at the end, so a refusal that still sent something to
// the core would fail the test.
TEST_F(ApplyProfileTest, ApplyRefusalsAndTheirNotices)
{
    startCore();
    const int pushes = count(QStringLiteral("] setupConfig start"));

    // Nothing the document depends on changed.
    ConfigApplyReceipt receipt = apply();
    EXPECT_EQ(receipt.outcome, ConfigApplyOutcome::notApplied);
    EXPECT_EQ(receipt.reason, QStringLiteral("need-setup-false"));

    // The legacy file is held by a writer: a transient read failure.
    OneShot<bool> gate;
    // The writer suspends on the gate and keeps its hold on the profile's file, so reads run into
    // their time limit. The lambda captures a copy of the gate, yet completing the outer one
    // releases the writer: the copies share one state.
    auto writer = legacyPlaintextIo().runAsProfileWriter(kProfileId, [gate]() -> QCoro::Task<void> {
        co_await gate;
    });
    ApplyProfileOptions forced;
    // Without force the apply would again stop at the need-setup check seen above and never reach
    // the file.
    forced.force = true;
    receipt = apply(forced);
    EXPECT_EQ(receipt.outcome, ConfigApplyOutcome::indeterminate);
    EXPECT_EQ(receipt.reason, QStringLiteral("transient-config-io-timeout"));
    // Taking the notice out also empties the list, so the later checks see just what came after
    // it. The isEmpty check below covers the critical apply as well as the quiet one.
    EXPECT_EQ(notices.takeFirst(), QStringLiteral("线路配置读取失败，请稍后重试"));
    ApplyProfileOptions critical = forced;
    critical.critical = true;
    // A critical apply passes the busy reader on as an exception, where the ordinary one turned it
    // into an indeterminate receipt with a notice.
    EXPECT_THROW(std::rethrow_exception(applyFailure(critical)), LegacyPlaintextIoBusyException);
    ApplyProfileOptions quiet = forced;
    quiet.presenter = ApplyPresenter::outerAll;
    EXPECT_EQ(apply(quiet).reason, QStringLiteral("transient-config-io-timeout"));
    EXPECT_TRUE(notices.isEmpty()) << "outerAll shows nothing";
    // Releases the file and lets the writer finish before the next section; otherwise the
    // following applies would still meet the busy file instead of the missing one.
    gate.complete(true);
    runTask(std::move(writer));

    // The profile's file is gone: no fetch on the critical path, one otherwise.
    ASSERT_TRUE(QFile::remove(profileYamlPath(kProfileId)));
    receipt = apply(critical);
    EXPECT_EQ(receipt.reason, QStringLiteral("bin-missing-critical-path"));
    EXPECT_EQ(neighbours.fetches, 0);
    // Without the critical flag the same missing file leads to one fetch. The neighbour answers
    // "offline", so the progress notice is followed by the failure notice.
    receipt = apply(forced);
    EXPECT_EQ(receipt.reason, QStringLiteral("auto-recover-in-flight"));
    EXPECT_EQ(neighbours.fetches, 1);
    EXPECT_EQ(notices, (QStringList{QStringLiteral("正在更新线路配置…"),
                                    QStringLiteral("线路配置更新失败，请检查网络后重试")}));

    neighbours.auth = AuthState::unauthenticated;
    // The profile's file is still missing here, yet the reason names the session: the session is
    // checked before the file is.
    EXPECT_EQ(apply(forced).reason, QStringLiteral("unauthenticated"));
    // The session is restored together with clearing the selection, so the missing selection is
    // the only thing left to refuse. The receipt then carries no profile id.
    container.set(currentProfileIdProvider, std::optional<qint64>());
    neighbours.auth = AuthState::authenticated;
    receipt = apply(forced);
    EXPECT_EQ(receipt.reason, QStringLiteral("no-profile-selected"));
    EXPECT_FALSE(receipt.profile);

    EXPECT_EQ(count(QStringLiteral("] setupConfig start")), pushes) << "no refusal reaches the core";
}

// Proves that the apply lock orders two applies, using the sequence numbers and the positions of
// their log lines.
TEST_F(ApplyProfileTest, ConcurrentAppliesRunOneAfterTheOther)
{
    startCore();
    ApplyProfileOptions first;
    first.force = true;
    first.cid = QStringLiteral("A");
    ApplyProfileOptions second = first;
    second.cid = QStringLiteral("B");
    std::pair<ConfigApplyReceipt, ConfigApplyReceipt> receipts;
    auto both = [&]() -> QCoro::Task<> {
        // QCoro tasks begin running when called, so the first apply takes the lock here and the
        // second finds it held. The order of the two awaits below only collects the results.
        auto a = controller->applyProfile(first);
        auto b = controller->applyProfile(second);
        receipts.first = co_await std::move(a);
        receipts.second = co_await std::move(b);
    };
    runTask(both(), 30000);
    // Whichever road the hand-off takes, both applies reach the core.
    EXPECT_EQ(applyObservationOf(receipts.first), ApplyObservation::applied);
    EXPECT_EQ(applyObservationOf(receipts.second), ApplyObservation::applied);
    EXPECT_EQ(receipts.second.seq, receipts.first.seq + 1);
    EXPECT_GE(indexOf(QStringLiteral("[apply cid=B] start force=true silence=false lockHeld=true")), 0);
    const int firstDone = indexOf(QStringLiteral("[apply cid=A] complete in "));
    ASSERT_GE(firstDone, 0);
    // The second apply may finish preparing its file only after the first has completed. With the
    // first's completion at log position 12, for example, this line must be at 13 or later.
    EXPECT_GT(indexOf(QStringLiteral("[apply cid=B] prepare_for_core_read end")), firstDone);
}

TEST_F(ApplyProfileTest, AnApplyShowsTheGroupsAndProvidersTheCoreRuns)
{
    // Replaces the profile from SetUp before the core starts, adding a provider named "pool" that
    // the group uses. The test creates no pool file; it checks just that the provider is listed by
    // name.
    QFile file(profileYamlPath(kProfileId));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("proxies:\n"
               "  - {name: a, type: ss, server: 192.0.2.1, port: 8388, password: pw}\n"
               "proxy-providers:\n"
               "  pool: {type: file, path: ./pool.yaml}\n"
               "proxy-groups:\n"
               "  - {name: Proxies, type: select, proxies: [a], use: [pool]}\n"
               "rules:\n"
               "  - MATCH,Proxies\n");
    file.close();
    startCore();
    Debouncer debouncer;
    // Created after start-up, so the first push goes without it. As a local it must outlive the
    // override that installs it, which the order of declaration ensures.
    GroupsRefresh groups(container, *client, health, debouncer);
    const ScopedOverride<GroupsRefresh *> useGroups{installedGroupsRefresh(), &groups};
    neighbours.readCore = true;
    // Awaited as a restart's apply is, and in the background as a start's.
    for (const bool awaited : {true, false}) {
        SCOPED_TRACE(awaited);
        // Both lists are emptied in each round, so values left by the round before cannot satisfy
        // the checks.
        container.set(groupsProvider, QList<Group>());
        container.set(providersProvider, QList<ExternalProvider>());
        ApplyProfileOptions options;
        options.force = true;
        options.awaitGroupsRefresh = awaited;
        EXPECT_EQ(applyObservationOf(apply(options)), ApplyObservation::applied);
        // An awaited refresh has ended when the apply returns; a background one has not
        // necessarily, and the wait serves both. Only the providers are waited for, so the refresh
        // must have set the groups by the time the providers appear.
        ASSERT_TRUE(bw::test::waitUntil([&] { return !container.read(providersProvider).isEmpty(); }));
        EXPECT_EQ(container.read(providersProvider).first().name, QStringLiteral("pool"));
        ASSERT_FALSE(container.read(groupsProvider).isEmpty());
        EXPECT_EQ(container.read(groupsProvider).first().name, QStringLiteral("Proxies"));
    }
}

TEST_F(ApplyProfileTest, ARestartDeferredDuringAnApplyGivesItsReceiptAfterTheApplyEnds)
{
    startCore();
    // Runs from inside the apply's refresh, while that apply still holds the lock, so
    // applyLockOwner names an open owner and the registry accepts the deferred restart.
    neighbours.duringRefresh = [this] {
        const auto added = controller->restartHandoffs().addRestartHandoff(controller->applyLockOwner(), [] {
            return std::make_shared<QCoro::Task<std::optional<ConfigApplyReceipt>>>(deferredApply());
        });
        EXPECT_TRUE(added);
    };
    ApplyProfileOptions options;
    options.force = true;
    options.cid = QStringLiteral("R");
    const ConfigApplyReceipt receipt = apply(options);
    // The caller receives the deferred apply's receipt in place of the one its own push earned,
    // recognisable by the number 99.
    EXPECT_EQ(receipt.seq, 99);
    EXPECT_EQ(receipt.outcome, ConfigApplyOutcome::appliedHandoff);
    const int done = indexOf(QStringLiteral("[apply cid=R] complete in "));
    ASSERT_GE(done, 0);
    // The search starts at the completion line, so a match must lie behind it: the restart's
    // receipt is settled after the apply itself has ended and, as the next check shows, the lock
    // is free again.
    EXPECT_GT(indexOf(QStringLiteral("[apply cid=R] restart handoff(s) settled receipt=appliedHandoff"), done), done);
    EXPECT_FALSE(controller->applyLockOwner());
}

// A page server on 127.0.0.1 that answers every request with "hello".
class PageServer final : public QTcpServer
{
public:
    PageServer()
    {
        // Port 0 lets the system choose a free port; the test reads it back through serverPort.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the loop takes them until
            // none is left. The socket is its own context object, so the handler disappears with
            // it.
            while (QTcpSocket *s = nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    s->readAll();
                    s->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
                    s->disconnectFromHost();
                });
        });
    }
};

TEST_F(ApplyProfileTest, AStartListensTicksAndAStopClearsTheRun)
{
    startCore();
    // Fills the history with 40 entries, more than the 30 that may remain once the run is going.
    // The start therefore has to cut or clear what an earlier run left.
    BoundedList<Traffic> earlier = container.read(trafficsProvider);
    for (int i = 0; i < 40; ++i)
        earlier.append(Traffic{});
    container.set(trafficsProvider, earlier.rewrapped());

    EXPECT_EQ(runTask(controller->updateStatus(true), 30000), StartResult::accepted);
    EXPECT_TRUE(StartIntent::instance().started());
    EXPECT_TRUE(DesiredRunState::instance().desired());
    // The counter is back at zero once the start has ended, so nothing still regards a start as
    // under way.
    EXPECT_EQ(controller->startsInFlight(), 0);

    PageServer page;
    QTcpSocket proxy;
    proxy.connectToHost(QHostAddress::LocalHost, quint16(container.read(patchClashConfigProvider).mixedPort));
    ASSERT_TRUE(proxy.waitForConnected(5000));
    const QByteArray target = "127.0.0.1:" + QByteArray::number(page.serverPort());
    // A request to an HTTP proxy names the full URL in its first line, which is how the core
    // learns where to connect. Getting "hello" back proves that the port really carries traffic,
    // beyond a status that says so.
    proxy.write("GET http://" + target + "/ HTTP/1.1\r\nHost: " + target + "\r\nConnection: close\r\n\r\n");
    QByteArray got;
    // The page server lives on this same thread and answers from the event loop. A blocking read
    // would keep it from ever replying, so the bytes are gathered while events run, and they may
    // come in pieces.
    EXPECT_TRUE(bw::test::waitUntil([&] {
        got += proxy.readAll();
        return got.contains("hello");
    }));

    // Waiting for a run time of 1000 gives the ticker time to work, so the history below holds at
    // least two entries while staying within its limit.
    EXPECT_TRUE(bw::test::waitUntil([&] { return container.read(runTimeProvider).value_or(0) >= 1000; }));
    EXPECT_TRUE(container.read(isStartProvider));
    EXPECT_LE(container.read(trafficsProvider).size(), 30);
    EXPECT_GE(container.read(trafficsProvider).size(), 2);

    EXPECT_EQ(runTask(controller->updateStatus(false), 30000), StartResult::stopRequested);
    // After a stop the run time is absent, not zero; the traffic history and the start time are
    // cleared with it.
    EXPECT_FALSE(container.read(runTimeProvider));
    EXPECT_FALSE(container.read(isStartProvider));
    EXPECT_TRUE(container.read(trafficsProvider).isEmpty());
    EXPECT_FALSE(globalState().runStartedAt);
}

TEST_F(ApplyProfileTest, AHeldMixedPortFailsTheStart)
{
    startCore();
    QTcpServer holder;
    // Occupies the port before the start, so the core cannot listen there. Its push still works,
    // and the start fails at the listener instead.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, quint16(container.read(patchClashConfigProvider).mixedPort)));

    EXPECT_EQ(runTask(controller->updateStatus(true), 30000), StartResult::notReady);
    EXPECT_GE(indexOf(QStringLiteral("[start-gate] listener did not start (answer=false)")), 0);
    EXPECT_FALSE(globalState().runStartedAt);
    // The condition is never true, so this is a plain wait with events running. A ticker started
    // by mistake would have had time to set the running state.
    bw::test::waitUntil([] { return false; }, 1200);
    EXPECT_FALSE(container.read(isStartProvider)) << "no ticker runs for a start that does not listen";
}

TEST_F(ApplyProfileTest, StartRefusals)
{
    // Refused before the start changes any wish.
    struct Case
    {
        const char *name;
        std::optional<BlockReason> blocked;
        AuthState auth;
        StartResult result;
    };
    // Each row has one thing wrong, so the result names its cause. The test never calls startCore,
    // which shows that these refusals need no core.
    const Case cases[] = {
        {"blocked account", BlockReason::planExpired, AuthState::authenticated, StartResult::blockedAccount},
        {"no session", std::nullopt, AuthState::unauthenticated, StartResult::blockedNoSession},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        neighbours.blocked = c.blocked;
        neighbours.auth = c.auth;
        EXPECT_EQ(runTask(controller->updateStatus(true)), c.result);
        EXPECT_FALSE(StartIntent::instance().started());
        EXPECT_FALSE(DesiredRunState::instance().desired());
    }
    neighbours.blocked.reset();
    neighbours.auth = AuthState::authenticated;

    // A live start without a core is the restart's.
    neighbours.restartResult = StartResult::startSkippedConfigApplied;
    EXPECT_EQ(runTask(controller->updateStatus(true)), StartResult::startSkippedConfigApplied);
    EXPECT_EQ(neighbours.restarts, 1);
    EXPECT_EQ(count(QStringLiteral("] start force=")), 0) << "it applies nothing itself";

    // An init start whose outcome is unknown still owes the core its push.
    OneShot<bool> gate;
    auto writer = legacyPlaintextIo().runAsProfileWriter(kProfileId, [gate]() -> QCoro::Task<void> {
        co_await gate;
    });
    UpdateStatusOptions init;
    // An init start applies by itself instead of handing over to the restart. The held file stops
    // that apply before a core would be needed, so the receipt is indeterminate and the start is
    // refused.
    init.isInit = true;
    std::optional<ConfigApplyReceipt> received;
    init.onReceipt = [&received](const ConfigApplyReceipt &r) { received = r; };
    EXPECT_EQ(runTask(controller->updateStatus(true, init)), StartResult::blockedConfigNotApplied);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->outcome, ConfigApplyOutcome::indeterminate);
    // The push is still owed because its outcome is unknown. Clearing the flag here would let a
    // later start believe that the core already has its document.
    EXPECT_TRUE(globalState().needInitStatus);
    gate.complete(true);
    runTask(std::move(writer));
}

// Calls the gate directly with receipts made by hand, so no core is started. An empty result means
// the tunnel may start; otherwise the result and the logged decision say why not.
TEST_F(ApplyProfileTest, TheTunnelGateLetsOnlyAnAppliedCurrentWantedProfileStart)
{
    using O = ConfigApplyOutcome;
    struct Case
    {
        const char *name;
        O outcome;
        std::optional<qint64> receiptProfile;
        std::optional<qint64> profileNow;
        qint64 authGen;
        bool desired;
        std::optional<StartResult> result;
        const char *decision;
    };
    // A receipt for profile 5 while 7 is selected gives startSkippedConfigApplied with
    // "profileChanged"; account generation 3 against the current 0 gives "authChanged". Applied
    // receipts are skipped, the others blocked, and blockedNoProfileIdentity needs the profile to
    // be absent from both the receipt and the selection.
    const Case cases[] = {
        {"applied, current, wanted", O::appliedLegacy, 7, 7, 0, true, std::nullopt, ""},
        {"applied for another profile", O::appliedHandoff, 5, 7, 0, true, StartResult::startSkippedConfigApplied,
         "profileChanged"},
        {"applied, no longer wanted", O::appliedLegacy, 7, 7, 0, false, StartResult::startSkippedConfigApplied,
         "noIntent"},
        {"another account", O::appliedLegacy, 7, 7, 3, true, StartResult::startSkippedConfigApplied, "authChanged"},
        {"not applied, no profile anywhere", O::notApplied, std::nullopt, std::nullopt, 0, true,
         StartResult::blockedNoProfileIdentity, "noProfile"},
        {"not applied, a profile selected", O::notApplied, std::nullopt, 7, 0, true,
         StartResult::blockedConfigNotApplied, "notApplied"},
        {"superseded", O::superseded, 7, 7, 0, true, StartResult::blockedConfigNotApplied, "notApplied"},
        {"indeterminate", O::indeterminate, 7, 7, 0, true, StartResult::blockedConfigNotApplied, "indeterminate"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row, since the same decision text occurs more than once and an earlier
        // line could otherwise satisfy a later row.
        logs.clear();
        container.set(currentProfileIdProvider, c.profileNow);
        DesiredRunState::instance().setDesired(c.desired, QStringLiteral("test"));
        const ConfigApplyReceipt receipt{c.outcome, c.receiptProfile, c.authGen, 1, std::nullopt};
        EXPECT_EQ(controller->tunnelStartGate(receipt, QStringLiteral("live")), c.result);
        if (c.result)
            EXPECT_GE(indexOf(QStringLiteral("[start-gate] live 不建隧道:") + QString::fromLatin1(c.decision)), 0);
    }
}

// A core that takes requests and never answers some of them, on a fake clock.
class SilentCoreStopTest : public ::testing::Test
{
protected:
    // Builds the controller as the other fixture does, but connects a scripted peer instead of
    // launching a core. No neighbours are installed and no profile is stored.
    void SetUp() override
    {
        globalState().runStartedAt.reset();
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        launcher = std::make_unique<CoreLauncher>(*ipc);
        controller = std::make_unique<AppController>(container, *launcher, *client, coordinator);
        for (ActionMethod m : {ActionMethod::getTraffic, ActionMethod::getTotalTraffic, ActionMethod::stopListener})
            core.setHandler(m, [this](const bw::test::CoreTestPeer::Request &request, bw::test::CoreTestPeer &) {
                asked.append(request.method);
                // An empty optional leaves the request without an answer, so the caller waits
                // until its own time limit. The method name is noted first, which lets the test
                // list what reached the core.
                return std::optional<Json>();
            });
        ASSERT_TRUE(core.connectTo(ipc->link().socketPath()));
        ASSERT_TRUE(bw::test::waitUntil([&] { return client->isCoreConnected(); }));
    }
    void TearDown() override
    {
        controller.reset();
        globalState().runStartedAt.reset();
    }

    bw::test::TempAppRoot root;
    // Declared ahead of the client and controller, so it is in place when they are built and still
    // there when they are torn down. Their time limits pass on this clock, without real waiting.
    bw::test::ScopedFakeClock clock;
    CoreInvokeHealth health;
    ProviderContainer container;
    CoreStartupCoordinator coordinator;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<CoreLauncher> launcher;
    std::unique_ptr<AppController> controller;
    bw::test::CoreTestPeer core;
    QStringList asked;
};

TEST_F(SilentCoreStopTest, AStopEndsStoppedAndNoTickFollowsEvenWithAPassInFlight)
{
    EXPECT_TRUE(bw::test::runTaskWithFakeClock(*clock, controller->handleStart()));
    // Makes sure a ticker pass is stuck in its traffic call before the stop begins; the stop then
    // has to cope with an unfinished pass.
    ASSERT_TRUE(bw::test::waitUntil([&] { return asked.contains(QStringLiteral("getTraffic")); }));
    EXPECT_TRUE(container.read(runTimeProvider)) << "the pass in flight has set the run time";

    const qint64 before = clock->monotonicMs();
    EXPECT_EQ(bw::test::runTaskWithFakeClock(*clock, controller->updateStatus(false)), StartResult::stopRequested);
    // The stop waits exactly 800 on the fake clock for the unanswered stopListener and then ends
    // as stopped all the same. A core that hangs cannot hold the stop up for longer.
    EXPECT_EQ(clock->monotonicMs() - before, 800);
    EXPECT_FALSE(container.read(runTimeProvider));
    EXPECT_TRUE(container.read(trafficsProvider).isEmpty());
    EXPECT_EQ(container.read(totalTrafficProvider), Traffic{});

    // The pass's traffic call runs out; nothing after it reaches the core.
    bw::test::runTaskWithFakeClock(*clock, bw::clock().sleep(600000));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("getTraffic"), QStringLiteral("stopListener")}));
    EXPECT_FALSE(container.read(runTimeProvider));
}

} // namespace
