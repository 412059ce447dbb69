// The core-integrity finding: with the core path at a missing file it is
// critical, its button runs the download or, when a security product was
// found, opens the trouble screen; a present core gives none. The texts of
// every case of a missing core or helper service.

#include "core/core_executable.h"
#include "diagnostics/core_integrity.h"
#include "diagnostics/diagnostics_neighbours.h"
#include "platform/placeholder.h"
#include "shell/startup_failure_report.h"
#include "support/run_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::runTask;

// Notes each opened screen in order, so a comparison with the whole list shows both which one was
// opened and that it happened once.
class RecordingNeighbours final : public DiagnosticsNeighbours
{
public:
    void openCoreTroubleScreen() override { opened << QStringLiteral("trouble"); }
    void openRecoveryDownload() override { opened << QStringLiteral("download"); }
    QStringList opened;
};

// Each test gets its own empty folder, and the core path points at a file in it that does not
// exist. The core is therefore missing unless the test creates it.
class CoreIntegrityTest : public ::testing::Test
{
protected:
    void SetUp() override { qputenv(kCorePathEnvironmentVariable, QFile::encodeName(dir.filePath("BrindlewaveCore"))); }
    // The environment belongs to the whole process, so a path left set would reach the tests that
    // run later.
    void TearDown() override { qunsetenv(kCorePathEnvironmentVariable); }
    QTemporaryDir dir;
    RecordingNeighbours neighbours;
    // Has to stay below neighbours: members are built in order and destroyed in reverse, so the
    // override ends before the object it points at.
    const ScopedOverride<DiagnosticsNeighbours *> useNeighbours{installedDiagnosticsNeighbours(), &neighbours};
};

TEST_F(CoreIntegrityTest, AMissingCoreIsCriticalAndItsButtonRunsTheDownload)
{
    const std::optional<DiagnosticFinding> f = runTask(coreIntegrityFinding());
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->id, QStringLiteral("env_core_integrity"));
    EXPECT_EQ(f->status, DiagnosticStatus::failed);
    EXPECT_EQ(f->severity, BlockerSeverity::critical);
    EXPECT_EQ(f->title, QStringLiteral("核心组件缺失"));
    EXPECT_EQ(f->detail, QStringLiteral("安装目录中未找到 BrindlewaveCore。该应用无法建立连接。"));
    EXPECT_EQ(f->actionLabel, QStringLiteral("前往下载"));
    // The finding only carries its action; nothing is opened until it is called.
    f->action();
    EXPECT_EQ(neighbours.opened, QStringList{QStringLiteral("download")});
}

TEST_F(CoreIntegrityTest, ADetectedProductPointsAtQuarantineAndOpensTheTroubleScreen)
{
    // The lambda is wrapped in SecuritySoftwareDetector first, so that the override's type can be
    // deduced from it.
    const ScopedOverride detector(installedSecuritySoftwareDetector(),
                                  SecuritySoftwareDetector([]() -> QCoro::Task<QStringList> {
                                      // The lambda captures nothing, which matters for a
                                      // coroutine: captures live in the lambda object and not in
                                      // the coroutine's own frame.
                                      co_return QStringList{QStringLiteral("火绒安全"), QStringLiteral("360 杀毒")};
                                  }));
    const std::optional<DiagnosticFinding> f = runTask(coreIntegrityFinding());
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->title, QStringLiteral("核心程序可能被安全软件隔离"));
    // The names are joined with 、 in the order the detector gave them, and the text speaks of a
    // likely quarantine, not a certain one.
    EXPECT_EQ(f->detail, QStringLiteral("安装目录中未找到 BrindlewaveCore。检测到 火绒安全、360 杀毒，核心程序很可能被它们隔离了。"));
    EXPECT_EQ(f->actionLabel, QStringLiteral("查看解决办法"));
    f->action();
    EXPECT_EQ(neighbours.opened, QStringList{QStringLiteral("trouble")});
}

TEST_F(CoreIntegrityTest, APresentCoreGivesNoFinding)
{
    QFile core(dir.filePath("BrindlewaveCore"));
    // An empty file is enough, so the finding rests on the file being there and not on its
    // content.
    ASSERT_TRUE(core.open(QIODevice::WriteOnly));
    core.close();
    EXPECT_FALSE(runTask(coreIntegrityFinding()).has_value());
}

TEST_F(CoreIntegrityTest, UnconnectedActionsMarkTheirPlaceholders)
{
    // Lies over the fixture's override for this test alone. With no neighbours set, the two calls
    // below leave a mark in place of opening something.
    const ScopedOverride<DiagnosticsNeighbours *> none{installedDiagnosticsNeighbours(), nullptr};
    // The marks are shared by the process, so those of earlier tests must go before the exact list
    // is compared.
    resetReachedPlaceholders();
    openCoreRescueDialog();
    openRecoveryDownload();
    EXPECT_EQ(reachedPlaceholders(),
              (QStringList{QStringLiteral("diagnostics.troubleScreen"), QStringLiteral("diagnostics.recoveryDownload")}));
}

// evaluateCoreIntegrity gets all it needs as arguments, so these cases need neither files nor the
// environment path.
TEST(CoreIntegrity, TheTextsOfEachMissingCase)
{
    const QString core = kCoreExecutableName;
    const QString helper = kHelperServiceName;
    // label names the case in a failure message, while label_ is the button text expected, with
    // nullopt for no button. The legacy fallback alone still gives a finding, but a passed one
    // without a button; with the helper missing as well, the same presence becomes critical.
    const struct
    {
        const char *label;
        QStringList security;
        bool helperMissing;
        CorePresence presence;
        DiagnosticStatus status;
        BlockerSeverity severity;
        QString title;
        std::optional<QString> label_;
    } cases[] = {
        {"legacy fallback", {}, false, CorePresence::brandedMissingLegacyPresent, DiagnosticStatus::passed,
         BlockerSeverity::info, "核心安装不完整", std::nullopt},
        {"legacy and no helper", {}, true, CorePresence::brandedMissingLegacyPresent, DiagnosticStatus::failed,
         BlockerSeverity::critical, "核心不完整，增强模式（TUN）服务缺失", "前往下载"},
        {"helper only", {}, true, CorePresence::ok, DiagnosticStatus::failed, BlockerSeverity::critical,
         "增强模式（TUN）服务缺失", "前往下载"},
        {"both missing", {}, true, CorePresence::allMissing, DiagnosticStatus::failed, BlockerSeverity::critical,
         "核心组件与增强模式服务均缺失", "前往下载"},
    };
    for (const auto &c : cases) {
        const std::optional<DiagnosticFinding> f = evaluateCoreIntegrity(c.security, core, c.helperMissing, helper, c.presence);
        ASSERT_TRUE(f.has_value()) << c.label;
        EXPECT_EQ(f->status, c.status) << c.label;
        EXPECT_EQ(f->severity, c.severity) << c.label;
        EXPECT_EQ(f->title, c.title) << c.label;
        EXPECT_EQ(f->actionLabel, c.label_) << c.label;
        // Label and action come together: a button without an action would do nothing, and an
        // action without a label could not be reached.
        EXPECT_EQ(bool(f->action), c.label_.has_value()) << c.label;
    }
    // With the core and the helper both there and no product found, there is no finding at all.
    EXPECT_FALSE(evaluateCoreIntegrity({}, core, false, helper, CorePresence::ok).has_value());
    // When both are missing, one sentence names them together, in place of two findings.
    EXPECT_EQ(describeMissingCore({}, true, core, true, helper).detail,
              QStringLiteral("安装目录中未找到 BrindlewaveCore 与 BrindlewaveHelperService。该应用无法连接，TUN 模式也无法启用。"));
    EXPECT_EQ(evaluateCoreIntegrity({}, core, true, helper, CorePresence::brandedMissingLegacyPresent)->detail,
              QStringLiteral("未找到品牌核心 BrindlewaveCore(正使用旧版核心作为后备，普通模式通常可用),且未找到 "
                             "BrindlewaveHelperService，TUN 模式无法启动。"));
}

// The legacy file exists throughout and the branded one never does, so the three answers differ by
// the arguments alone. The legacy core is looked up by its name next to the branded path, and it
// counts only if the flag allows it and a name is given; otherwise the result is allMissing,
// though the file is there.
TEST(CoreIntegrity, TheLegacyFallbackIsOnlyTakenWhenAllowedAndNamed)
{
    QTemporaryDir dir;
    QFile legacy(dir.filePath(kLegacyCoreExecutableName));
    ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
    legacy.close();
    const QString branded = dir.filePath(kCoreExecutableName);
    EXPECT_EQ(resolveCorePresence(branded, true, kLegacyCoreExecutableName), CorePresence::brandedMissingLegacyPresent);
    EXPECT_EQ(resolveCorePresence(branded, false, kLegacyCoreExecutableName), CorePresence::allMissing);
    EXPECT_EQ(resolveCorePresence(branded, true, QString()), CorePresence::allMissing);
}

} // namespace
} // namespace bw
