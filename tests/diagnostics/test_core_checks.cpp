// The core's checks of the network diagnosis: the fingerprint verdict for a
// table of record files, the version rules, the error-log table, and the
// liveness probe against the stand-in core (empty memory, a late reply, a
// degraded ring, and "重启核心" starting one retry).

#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_recovery_manager.h"
#include "core/core_socket_path.h"
#include "core/recovery_controller.h"
#include "core_session.h"
#include "diagnostics/core_checks.h"
#include "platform/paths.h"
#include "platform/state/provider_container.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::runTask;

// Every row ends as passed, even a missing or changed core, so what tells the rows apart is the
// detail text alone.
TEST(CoreFingerprint, TheVerdictForATableOfRecordFiles)
{
    QTemporaryDir dir;
    const QString core = dir.filePath(QStringLiteral("BrindlewaveCore"));
    {
        // The inner scope closes the file, which writes out its 4096 bytes before its size and
        // time are read.
        QFile f(core);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    // Read back from the file, so that a row can carry exactly the time the check will find.
    const qint64 mtime = QFileInfo(core).lastModified().toMSecsSinceEpoch();
    // The parameters are size then time, but the placeholders are filled time first: at goes to %1
    // and size to %2. The two texts go in with one call, so a percent sign in the first could not
    // be taken for a placeholder.
    auto record = [&](qint64 size, qint64 at, const char *version, const char *build) {
        return QStringLiteral(R"({"core_basename":"BrindlewaveCore","mtime_ms":%1,"size":%2,"app_version":"%3","app_build":"%4","recorded_at_ms":1,"schema":2})")
            .arg(at)
            .arg(size)
            .arg(QLatin1String(version), QLatin1String(build))
            .toUtf8();
    };
    // With 100 bytes recorded against 4096 now, the versions decide the wording: 1.9 to 1.10 is an
    // upgrade, 1.10 to 1.10 is not. A missing core is reported ahead of a missing record, an
    // unreadable or empty record counts as none, and a record with empty versions drops the
    // version line.
    const struct
    {
        const char *label;
        std::optional<QByteArray> file;
        bool coreThere;
        const char *version;
        QString detail;
    } cases[] = {
        {"no record", std::nullopt, true, "1.10", "尚无基线指纹（首次启动，或首次启用本检查）"},
        {"same size and time", record(4096, mtime, "1.10", "13"), true, "1.10",
         "核心可执行文件指纹未发生变化\n上次成功启动时大小：4096 字节；当前大小：4096 字节\n上次成功启动时版本：1.10+13；当前版本：1.10+13"},
        {"same, record without a version", record(4096, mtime, "", ""), true, "1.10",
         "核心可执行文件指纹未发生变化\n上次成功启动时大小：4096 字节；当前大小：4096 字节"},
        {"changed after 1.9", record(100, mtime, "1.9", "13"), true, "1.10",
         "核心可执行文件已更新（与版本升级一致）\n上次成功启动时大小：100 字节；当前大小：4096 字节\n上次成功启动时版本：1.9+13；当前版本：1.10+13"},
        {"changed, same version", record(100, mtime, "1.10", "13"), true, "1.10",
         "核心可执行文件发生变化，但版本号未升级\n上次成功启动时大小：100 字节；当前大小：4096 字节\n上次成功启动时版本：1.10+13；当前版本：1.10+13"},
        {"missing, no record", std::nullopt, false, "1.10", "核心可执行文件不存在\n上次成功启动时大小：0 字节；当前大小：0 字节"},
        {"unreadable record", QByteArray("{\"size\":\"big\"}"), true, "1.10", "尚无基线指纹（首次启动，或首次启用本检查）"},
        {"empty record", QByteArray(""), true, "1.10", "尚无基线指纹（首次启动，或首次启用本检查）"},
    };
    for (const auto &c : cases) {
        // A new directory for each row, so a row without a record does not find the one written by
        // the row before.
        QTemporaryDir support;
        if (c.file) {
            QFile f(support.filePath(QStringLiteral("core_fingerprint.json")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(*c.file);
        }
        // The version and the path are copied into the lambdas, and check outlives the run, so the
        // coroutine finds its captured path still there when it resumes.
        const QString version = QString::fromLatin1(c.version);
        const QString supportPath = support.path();
        FingerprintInputs inputs{[&] { return c.coreThere ? core : dir.filePath(QStringLiteral("gone")); },
                                 [version] { return std::pair{version, QStringLiteral("13")}; },
                                 [supportPath]() -> QCoro::Task<std::optional<QString>> { co_return supportPath; }};
        CoreBinaryVerdictCheck check(inputs);
        const DiagnosticFinding f = runTask(check.run());
        EXPECT_EQ(f.status, DiagnosticStatus::passed) << c.label;
        EXPECT_EQ(f.title, QStringLiteral("核心可执行文件指纹")) << c.label;
        EXPECT_EQ(f.detail, c.detail) << c.label;
    }
}

TEST(CoreFingerprint, TheRecordReaderAndItsBadInput)
{
    // Without core_basename the name is taken from the path, which mixes both kinds of slash; the
    // part after the last of either is kept. The size 12.7 is cut to 12.
    const auto fromPath = parseCoreFingerprintRecord(R"({"path":"C:\\Apps\\B/core\\BrindlewaveCore","size":12.7})");
    ASSERT_TRUE(fromPath.has_value());
    EXPECT_EQ(fromPath->coreBasename, QStringLiteral("BrindlewaveCore"));
    EXPECT_EQ(fromPath->size, 12);
    // A record with only a size is still a record, with an empty name.
    EXPECT_EQ(parseCoreFingerprintRecord(R"({"size":1})")->coreBasename, QString());
    // A field of the wrong type spoils the whole record and is not skipped, as with a number for
    // app_version. 1e300 is a number, but far beyond what a 64-bit size can hold.
    for (const char *bad : {"", "[]", "not json", R"({"app_version":3})", R"({"mtime_ms":"x"})", R"({"size":1e300})"})
        EXPECT_FALSE(parseCoreFingerprintRecord(bad).has_value()) << bad;

    // A directory that never comes within 750 ms reads as no record.
    test::FakeClock clock;
    // The reader waits on the installed clock, so the limit passes in virtual time and the test
    // does not really wait.
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    auto never = []() -> QCoro::Task<std::optional<QString>> {
        co_await bw::clock().sleep(60000);
        co_return QStringLiteral("/tmp");
    };
    EXPECT_FALSE(test::runTaskWithFakeClock(clock, readCoreFingerprintRecord(never)).has_value());
}

// Parts compare as numbers, so 10 is above 9. A missing part counts as 0, which makes 1.2 equal to
// 1.2.0, and a part that is no number ranks below 0. For an upgrade the version goes first: build
// 99 of 1.9 is not above build 1 of 1.10. With equal versions the build decides, if both are
// numbers.
TEST(CoreFingerprint, DottedVersionsAndBuilds)
{
    EXPECT_EQ(compareDottedVersions(QStringLiteral("1.10"), QStringLiteral("1.9")), 1);
    EXPECT_EQ(compareDottedVersions(QStringLiteral("1.2"), QStringLiteral("1.2.0")), 0);
    EXPECT_EQ(compareDottedVersions(QStringLiteral("1.x"), QStringLiteral("1.0")), -1);
    EXPECT_TRUE(isVersionUpgrade(QStringLiteral("13"), QStringLiteral("2.0"), QStringLiteral("12"), QStringLiteral("2.0")));
    EXPECT_FALSE(isVersionUpgrade(QStringLiteral("13"), QStringLiteral("2.0"), QStringLiteral("abc"), QStringLiteral("2.0")));
    EXPECT_FALSE(isVersionUpgrade(QStringLiteral("99"), QStringLiteral("1.9"), QStringLiteral("1"), QStringLiteral("1.10")));
}

// Writes the time as the text a log entry carries, counted back from the given clock. That has to
// be the clock the check reads, or the ages would be wrong.
Log entry(LogLevel level, const QString &text, qint64 agoSeconds, const test::FakeClock &clock)
{
    return {level, text,
            clock.localNow().addSecs(-agoSeconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
}

// The categories stand in a fixed order, not in that of the entries: the resolve error comes first
// in its row, yet TUN is named before DNS. The advice is that of the first category named. An
// entry 61 s old is outside the window, and one whose time cannot be read is not counted.
TEST(CoreErrorsCheck, TheLastMinutesErrorsByCategory)
{
    test::FakeClock clock;
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    const struct
    {
        const char *label;
        QList<Log> logs;
        DiagnosticStatus status;
        QString detail;
        std::optional<QString> advice;
    } cases[] = {
        {"port and permission",
         {entry(LogLevel::error, "listen: address already in use", 5, clock),
          entry(LogLevel::error, "Permission denied on socket", 10, clock)},
         DiagnosticStatus::warning, "最近 60 秒内发现 2 条错误 (端口占用、权限不足)", "代理端口可能被其他程序占用，请尝试在设置中更换端口"},
        {"resolve is dns, tun inside a word is tun",
         {entry(LogLevel::error, "cannot resolve host", 5, clock), entry(LogLevel::error, "Fortune cookie", 5, clock)},
         DiagnosticStatus::warning, "最近 60 秒内发现 2 条错误 (TUN/虚拟网卡相关、DNS 相关)",
         "请尝试以管理员身份运行应用，或检查安全软件是否阻止了虚拟网卡创建"},
        {"old, warning and unparsable entries",
         {entry(LogLevel::error, "dns failed", 61, clock), entry(LogLevel::warning, "dns failed", 1, clock),
          {LogLevel::error, "dns failed", "yesterday"}},
         DiagnosticStatus::passed, "最近无错误日志", std::nullopt},
        {"other", {entry(LogLevel::error, "boom", 1, clock)}, DiagnosticStatus::warning, "最近 60 秒内发现 1 条错误 (其他)",
         "核心运行遇到问题，如持续出现请联系客服"},
    };
    for (const auto &c : cases) {
        CoreErrorsCheck check([] { return true; }, [&c] { return c.logs; });
        const DiagnosticFinding f = runTask(check.run());
        EXPECT_EQ(f.status, c.status) << c.label;
        EXPECT_EQ(f.detail, c.detail) << c.label;
        EXPECT_EQ(f.suggestion, c.advice) << c.label;
    }
    // The first callback says whether the core runs. Without a running core the check does not
    // apply at all, which is different from passing with no errors.
    CoreErrorsCheck stopped([] { return false; }, [] { return QList<Log>(); });
    EXPECT_FALSE(stopped.isApplicable());
}

// Restarts that only count.
class CountingController final : public RecoveryController
{
public:
    bool isAttached() const override { return true; }
    bool desiredRunning() const override { return true; }
    void setDesiredRunning(bool, const QString &) override {}
    // Answers with a definite false, not an empty optional, so the test can show that a restart
    // which did not succeed is not followed by another one.
    QCoro::Task<std::optional<bool>> restartCoreAction(bool, bool) override
    {
        ++restarts;
        co_return false;
    }
    QCoro::Task<void> shutdownCore(bool) override { co_return; }
    int restarts = 0;
};

// The client refers to the IPC client, which holds a pointer to health, so health is declared
// before them and outlives both.
class CoreIpcAgainstStandIn : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(Paths::appSupportDir())); }
    void TearDown() override
    {
        session.reset();
        client.reset();
        ipc.reset();
    }
    void startCore(const QString &faults)
    {
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        standin::SessionOptions options;
        options.socketPath = ipc->link().socketPath();
        options.homeDir = Paths::appSupportDir();
        options.faults = standin::CoreFaults::parse(faults);
        session = std::make_unique<standin::CoreSession>(options);
        ASSERT_TRUE(session->start());
        // Without this wait a check could run before the link is up and report a core that is not
        // connected, whatever fault the test asked for.
        ASSERT_TRUE(test::waitUntil([&] { return ipc->link().isConnected(); }));
    }
    // Makes a new check on each call, wired to the real client and health, so a test has to set up
    // its faults and recorded calls beforehand.
    DiagnosticFinding runCheck()
    {
        CoreIpcLivenessCheck check(CoreIpcLivenessCheck::inputsFor(*client, health));
        return runTask(check.run(), 10000);
    }

    test::TempAppRoot root;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<standin::CoreSession> session;
};

TEST_F(CoreIpcAgainstStandIn, AnAnsweringCorePasses)
{
    startCore(QString());
    const DiagnosticFinding f = runCheck();
    EXPECT_EQ(f.status, DiagnosticStatus::passed);
    EXPECT_EQ(f.detail, QStringLiteral("响应正常"));
    EXPECT_FALSE(f.action);
}

// The core does reply here, but a memory figure of 0 is taken as no real answer, so the check
// fails as it would for a silent core.
TEST_F(CoreIpcAgainstStandIn, EmptyMemoryIsNoResponse)
{
    startCore(QStringLiteral("empty-memory"));
    const DiagnosticFinding f = runCheck();
    EXPECT_EQ(f.status, DiagnosticStatus::failed);
    EXPECT_EQ(f.title, QStringLiteral("核心无响应"));
    EXPECT_EQ(f.detail, QStringLiteral("核心 IPC 探测返回 0(getMemory)"));
    EXPECT_EQ(f.actionLabel, QStringLiteral("重启核心"));
}

TEST_F(CoreIpcAgainstStandIn, ALateReplyEndsAfterAboutOneAndAHalfSeconds)
{
    // The reply comes after 2000 ms and the probe gives up after 1500. This runs in real time,
    // hence the margins: the lower bound shows that it did wait, and the upper one lies below
    // 2000, so waiting for the reply would fail the test.
    startCore(QStringLiteral("late-reply=getMemory:2000"));
    QElapsedTimer took;
    took.start();
    const DiagnosticFinding f = runCheck();
    EXPECT_EQ(f.title, QStringLiteral("核心通信无响应"));
    EXPECT_EQ(f.detail, QStringLiteral("1.5 秒内未拿到核心响应,可能核心进程卡住"));
    EXPECT_GE(took.elapsed(), 1400);
    EXPECT_LT(took.elapsed(), 1950) << "the probe does not wait for the core's late answer";
}

// This core has no faults, so the verdict comes from the recorded calls alone.
TEST_F(CoreIpcAgainstStandIn, ADegradedRingNamesTheFailingCallsAndRestartRunsOneRetry)
{
    startCore(QString());
    for (int i = 0; i < 3; ++i)
        health.recordInvokeFailure(QStringLiteral("getProxies"));
    // The detail still reads 0/1 for getMemory, so the one success counted is this one and the
    // check adds none of its own.
    health.recordInvokeSuccess(QStringLiteral("getMemory"));
    const DiagnosticFinding f = runCheck();
    EXPECT_EQ(f.title, QStringLiteral("核心 IPC 通信异常"));
    EXPECT_EQ(f.detail, QStringLiteral("最近多次核心调用失败。method 分布:getProxies: 3/3 fail, getMemory: 0/1 fail"));
    EXPECT_EQ(f.suggestion, QStringLiteral("点击右侧\"重启核心\",或关闭/重新打开应用"));
    ASSERT_EQ(f.actionLabel, QStringLiteral("重启核心"));

    // The controller and the manager are installed only after the finding was made, so the action
    // must look the manager up when it is called, not when the check ran.
    ProviderContainer container;
    CountingController controller;
    const ScopedOverride<RecoveryController *> useController{installedRecoveryController(), &controller};
    CoreRecoveryManager manager{container};
    const ScopedOverride<CoreRecoveryManager *> useManager{installedCoreRecoveryManager(), &manager};
    f.action();
    ASSERT_TRUE(test::waitUntil([&] { return controller.restarts == 1; }));
    // Gives a second restart that may be waiting in the event queue its chance to run; without
    // this the count below would only repeat what the wait already showed.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.restarts, 1);
}

TEST(CoreIpcLivenessCheck, NoLinkIsNotConnected)
{
    // The first input says there is no link. The memory probe would answer 1, which is a good
    // figure, so the missing link alone leads to this verdict.
    CoreIpcLivenessCheck::Inputs in{[] { return false; }, [] { return QString(); }, [] { return false; },
                                    []() -> QCoro::Task<qint64> { co_return 1; },
                                    []() -> QCoro::Task<SecuritySoftwareDetection> {
                                        // One security product is found, yet the advice below
                                        // speaks of such software in general and does not carry
                                        // its name.
                                        co_return SecuritySoftwareDetection{{QStringLiteral("火绒安全")}};
                                    },
                                    [] {}};
    CoreIpcLivenessCheck check(in);
    const DiagnosticFinding f = runTask(check.run());
    EXPECT_EQ(f.title, QStringLiteral("核心未连接"));
    EXPECT_EQ(f.suggestion,
              QStringLiteral("点击右侧\"重启核心\";若仍无效,请重启应用。若本页同时出现\"本机连接 / 安全软件\"相关提示,请先按那条把 "
                             "Brindlewave 设为信任;仍无法连接,请上传诊断日志给客服"));
}

} // namespace
} // namespace bw
