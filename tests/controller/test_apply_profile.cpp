// applyProfile through the real controller against the stand-in core: the
// start-up push, the apply lock, and the refusals and notices around the
// first read of the stored profile.

#include "config/controller_secret.h"
#include "controller/app_controller.h"
#include "controller/controller_neighbours.h"
#include "core/app_directories.h"
#include "core/core_client.h"
#include "core/core_executable.h"
#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_launch.h"
#include "core/core_socket_path.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "platform/state/provider_container.h"
#include "storage/db/app_database.h"
#include "storage/files/legacy_plaintext_io.h"
#include "storage/files/storage_paths.h"
#include "storage/vault/profile_files.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;

constexpr qint64 kProfileId = 5;

class Neighbours final : public ControllerNeighbours
{
public:
    AuthState authState() const override { return auth; }
    QCoro::Task<std::optional<QString>> refreshSubscriptionConfig() override
    {
        ++fetches;
        co_return fetchFailure;
    }
    AuthState auth = AuthState::authenticated;
    std::optional<QString> fetchFailure = QStringLiteral("offline");
    int fetches = 0;
};

class ApplyProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetControllerSecret();
        qputenv(kCorePathEnvironmentVariable, BW_CORE_PROGRAM);
        qunsetenv("BRINDLEWAVE_CORE_FAULTS");
        qunsetenv("BRINDLEWAVE_CORE_CAPS");
        AppDirectories::resetForTesting();
        globalState().needInitStatus = true;
        globalState().lastSetupState.reset();
        globalState().setNavigator(&navigator);
        QObject::connect(&globalState(), &GlobalState::noticeRequested, &navigator,
                         [this](const QString &, const QString &text, const QString &action, int) {
                             notices.append(action.isEmpty() ? text : text + QStringLiteral(" [") + action + ']');
                         });
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        ASSERT_TRUE(bw::test::waitUntil([&] { return ipc->link().isListening(); }));
        client = std::make_unique<CoreClient>(*ipc);
        launcher = std::make_unique<CoreLauncher>(*ipc);
        controller = std::make_unique<AppController>(container, *launcher, *client, coordinator);

        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        ClashConfig core;
        core.mixedPort = probe.serverPort();
        container.set(patchClashConfigProvider, core);
        Profile profile;
        profile.id = kProfileId;
        profile.label = QStringLiteral("p5");
        ASSERT_TRUE(runTask(storeProfile(db, profile)).hasValue());
        ASSERT_TRUE(bw::test::waitUntil([&] { return container.read(profilesProvider).size() == 1; }));
        container.set(currentProfileIdProvider, std::optional<qint64>(kProfileId));
        writeProfile();
    }
    void TearDown() override
    {
        controller.reset();
        launcher.reset();
        client.reset();
        ipc.reset();
        setAppLogListSink({});
        QObject::disconnect(&globalState(), &GlobalState::noticeRequested, &navigator, nullptr);
        globalState().setNavigator(nullptr);
        globalState().needInitStatus = true;
        globalState().lastSetupState.reset();
        AppDirectories::resetForTesting();
        qunsetenv(kCorePathEnvironmentVariable);
        resetControllerSecret();
    }

    void writeProfile()
    {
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
    void startCore() { ASSERT_TRUE(runTask(controller->bindStartupRunnerAndMarkInit(), 30000)); }
    ConfigApplyReceipt apply(ApplyProfileOptions options = {})
    {
        return runTask(controller->applyProfile(std::move(options)), 30000);
    }
    // The failure an apply ends with; none when it returned.
    std::exception_ptr applyFailure(ApplyProfileOptions options)
    {
        auto caught = [](QCoro::Task<ConfigApplyReceipt> task) -> QCoro::Task<bool> {
            co_await std::move(task);
            co_return true;
        };
        std::exception_ptr failure;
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
    int indexOf(const QString &part, int from = 0) const
    {
        for (int i = from; i < logs.size(); ++i)
            if (logs[i].contains(part))
                return i;
        return -1;
    }
    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &l : logs)
            n += l.contains(part) ? 1 : 0;
        return n;
    }

    bw::test::TempAppRoot root;
    bw::test::MemoryPreferences prefs;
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
    CoreStartupCoordinator coordinator;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<CoreLauncher> launcher;
    std::unique_ptr<AppController> controller;
    QStringList logs;
    QStringList notices;
};

TEST_F(ApplyProfileTest, TheStartUpPushAppliesTheProfileThroughTheFixedFile)
{
    startCore();

    ASSERT_TRUE(coordinator.latestFact());
    EXPECT_EQ(coordinator.latestFact()->disposition, StartupConfigDisposition::applied);
    EXPECT_EQ(count(QStringLiteral("] setupConfig start")), 1);
    EXPECT_EQ(indexOf(QStringLiteral("start force=true silence=false lockHeld=false")) >= 0, true);
    EXPECT_FALSE(QFile::exists(configYamlPath())) << "the owner deletes the file once the core read it";
    EXPECT_EQ(container.read(checkIpNumProvider), 1);
    EXPECT_FALSE(container.read(applyPreparingProvider));
    EXPECT_TRUE(notices.isEmpty());

    const std::optional<Json> proxies = runTask(client->getProxies());
    ASSERT_TRUE(proxies);
    EXPECT_EQ((*proxies)["proxies"]["Proxies"]["now"], "a");
}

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
    auto writer = legacyPlaintextIo().runAsProfileWriter(kProfileId, [gate]() -> QCoro::Task<void> {
        co_await gate;
    });
    ApplyProfileOptions forced;
    forced.force = true;
    receipt = apply(forced);
    EXPECT_EQ(receipt.outcome, ConfigApplyOutcome::indeterminate);
    EXPECT_EQ(receipt.reason, QStringLiteral("transient-config-io-timeout"));
    EXPECT_EQ(notices.takeFirst(), QStringLiteral("线路配置读取失败，请稍后重试"));
    ApplyProfileOptions critical = forced;
    critical.critical = true;
    EXPECT_THROW(std::rethrow_exception(applyFailure(critical)), LegacyPlaintextIoBusyException);
    ApplyProfileOptions quiet = forced;
    quiet.presenter = ApplyPresenter::outerAll;
    EXPECT_EQ(apply(quiet).reason, QStringLiteral("transient-config-io-timeout"));
    EXPECT_TRUE(notices.isEmpty()) << "outerAll shows nothing";
    gate.complete(true);
    runTask(std::move(writer));

    // The profile's file is gone: no fetch on the critical path, one otherwise.
    ASSERT_TRUE(QFile::remove(profileYamlPath(kProfileId)));
    receipt = apply(critical);
    EXPECT_EQ(receipt.reason, QStringLiteral("bin-missing-critical-path"));
    EXPECT_EQ(neighbours.fetches, 0);
    receipt = apply(forced);
    EXPECT_EQ(receipt.reason, QStringLiteral("auto-recover-in-flight"));
    EXPECT_EQ(neighbours.fetches, 1);
    EXPECT_EQ(notices, (QStringList{QStringLiteral("正在更新线路配置…"),
                                    QStringLiteral("线路配置更新失败，请检查网络后重试")}));

    neighbours.auth = AuthState::unauthenticated;
    EXPECT_EQ(apply(forced).reason, QStringLiteral("unauthenticated"));
    container.set(currentProfileIdProvider, std::optional<qint64>());
    neighbours.auth = AuthState::authenticated;
    receipt = apply(forced);
    EXPECT_EQ(receipt.reason, QStringLiteral("no-profile-selected"));
    EXPECT_FALSE(receipt.profile);

    EXPECT_EQ(count(QStringLiteral("] setupConfig start")), pushes) << "no refusal reaches the core";
}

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
        auto a = controller->applyProfile(first);
        auto b = controller->applyProfile(second);
        receipts.first = co_await std::move(a);
        receipts.second = co_await std::move(b);
    };
    runTask(both(), 30000);
    EXPECT_EQ(receipts.first.outcome, ConfigApplyOutcome::appliedLegacy);
    EXPECT_EQ(receipts.second.outcome, ConfigApplyOutcome::appliedLegacy);
    EXPECT_EQ(receipts.second.seq, receipts.first.seq + 1);
    EXPECT_GE(indexOf(QStringLiteral("[apply cid=B] start force=true silence=false lockHeld=true")), 0);
    const int firstDone = indexOf(QStringLiteral("[apply cid=A] complete in "));
    ASSERT_GE(firstDone, 0);
    EXPECT_GT(indexOf(QStringLiteral("[apply cid=B] prepare_for_core_read end")), firstDone);
}

} // namespace
