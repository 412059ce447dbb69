#include "storage/vault/profile_sweeps.h"

#include "storage/vault/handoff_store.h"
#include "storage/vault/profile_files.h"
#include "storage/storage_test_support.h"
#include "storage/files/sweep_file_ops.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace bw;
using namespace std::chrono_literals;

namespace {

void touch(const QString &path, std::optional<QDateTime> modified = std::nullopt)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.flush();
    if (modified)
        ASSERT_TRUE(file.setFileTime(*modified, QFileDevice::FileModificationTime));
}

QString hex(int digits, char fill)
{
    return QString(digits, QLatin1Char(fill));
}

QString managedName(char fill)
{
    return QStringLiteral("clash_") + hex(64, fill) + QStringLiteral(".yaml");
}

// A file system on which the chosen operations never come back within any
// budget (an hour of virtual time), as a wedged filter driver would behave.
class HangingSweepOps final : public SweepFileOps
{
public:
    explicit HangingSweepOps(bool hangResolve) : m_hangResolve(hangResolve) {}

    QCoro::Task<QString> resolve(SweepLocation location) override
    {
        if (m_hangResolve)
            co_await bw::clock().sleep(kHangMs);
        co_return co_await m_real.resolve(location);
    }
    QCoro::Task<DirectoryListing> list(QString directory, bool, qint64) override
    {
        co_await bw::clock().sleep(kHangMs);
        DirectoryListing listing;
        listing.entries.append(DirectoryEntry{QDir(directory).filePath(QStringLiteral(".handoff-late.bin")), true});
        co_return listing;
    }
    QCoro::Task<FileStatResult> stat(QString) override
    {
        co_await bw::clock().sleep(kHangMs);
        co_return FileStatResult{};
    }
    QCoro::Task<FileRemoveResult> remove(QString) override
    {
        co_await bw::clock().sleep(kHangMs);
        co_return FileRemoveResult{EIO, QStringLiteral("I/O error")};
    }

    static constexpr qint64 kHangMs = 3600 * 1000;

private:
    bool m_hangResolve = false;
    PosixSweepFileOps m_real;
    ScopedOverride<SweepFileOps *> m_install{installedSweepFileOps(), this};
};

} // namespace

TEST(ProfileSweeps, DeletingAProfileLeavesAnotherWhoseIdStartsWithTheSameDigits)
{
    test::TempAppRoot root;
    constexpr qint64 id = 123456;
    constexpr qint64 longer = 1234567;
    const QString dir = profilesDirPath();
    const QString nonce = hex(24, 'a');
    auto sidecar = [&](qint64 profile, const char *stage) {
        return QDir(dir).filePath(QString::number(profile) + QStringLiteral(".vault-") + nonce +
                                  QLatin1String(stage) + hex(32, 'b'));
    };
    touch(profileBinPath(id));
    touch(profileYamlPath(id));
    touch(sidecar(id, "-ready-"));
    touch(sidecar(id, "-pending-"));
    touch(profileBinPath(longer));
    touch(sidecar(longer, "-ready-"));

    test::runTask(deleteProfileFiles(id));

    EXPECT_FALSE(QFile::exists(profileBinPath(id)));
    EXPECT_FALSE(QFile::exists(sidecar(id, "-ready-")));
    EXPECT_FALSE(QFile::exists(sidecar(id, "-pending-")));
    // The legacy plaintext is retired by its own path, not by a delete.
    EXPECT_TRUE(QFile::exists(profileYamlPath(id)));
    EXPECT_TRUE(QFile::exists(profileBinPath(longer)));
    EXPECT_TRUE(QFile::exists(sidecar(longer, "-ready-")));
    EXPECT_FALSE(handoffStore().isMutating(id));
}

TEST(ProfileSweeps, ManagedTempFilesAreKeptUntilTenMinutesOld)
{
    test::TempAppRoot root;
    test::LogCapture log;
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString young = dir.filePath(managedName('1'));
    const QString old = dir.filePath(managedName('2'));
    const QString foreign = dir.filePath(QStringLiteral("clash_notours.yaml"));
    touch(young, now.addSecs(-9 * 60));
    touch(old, now.addSecs(-11 * 60));
    touch(foreign, now.addSecs(-60 * 60));

    const SweepReport report = test::runTask(sweepManagedFiles(dir.path(), QStringLiteral("private"), 10min, 5s));

    EXPECT_TRUE(QFile::exists(young));
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_EQ(report.deleted, 1);
    EXPECT_EQ(report.tooYoung, 1);
    EXPECT_EQ(report.failed, 0);
    EXPECT_FALSE(report.hitBudget);
    EXPECT_EQ(log.count(QStringLiteral("[managed-temp] private 清扫 scanned=3 deleted=1 tooYoung=1 failed=0")), 1);
}

TEST(ProfileSweeps, HandoffResidueLosesAtMostSixtyFourFilesPerRun)
{
    test::TempAppRoot root;
    test::LogCapture log;
    const QString home = appDataDirPath();
    for (int i = 0; i < 100; ++i)
        touch(QDir(home).filePath(QStringLiteral(".handoff-%1.bin").arg(i, 24, 10, QLatin1Char('0'))));

    test::runTask(sweepHandoffResidue(home, 5s));

    const QStringList left = QDir(home).entryList({QStringLiteral(".handoff-*.bin")}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(left.size(), 36);
    EXPECT_EQ(log.count(QStringLiteral("[handoff] 残留清扫提前结束(达到数量上限;")), 1);
}

TEST(ProfileSweeps, HandoffResidueTouchesOnlySafeNamesThatNoApplyUses)
{
    test::TempAppRoot root;
    test::LogCapture log;
    const QString home = appDataDirPath();
    struct Case
    {
        const char *name;
        bool removed;
    };
    const Case cases[] = {
        {".handoff-abc.bin", true},       {".handoff-A_b-9.bin", true},   {".handoff-.bin", false},
        {".handoff-a b.bin", false},      {"x.handoff-abc.bin", false},   {".handoff-abc.bin.tmp", false},
        {".handoff-inuse.bin", false},    {"config.yaml", false},
    };
    for (const Case &c : cases)
        touch(QDir(home).filePath(QLatin1String(c.name)));
    const QString inUse = QDir(home).filePath(QStringLiteral(".handoff-inuse.bin"));
    handoffStore().trackStagedPath(inUse);

    test::runTask(sweepHandoffResidue(home, 5s));
    handoffStore().forgetStagedPath(inUse);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QFile::exists(QDir(home).filePath(QLatin1String(c.name))), !c.removed);
    }
    EXPECT_EQ(log.count(QStringLiteral("跳过**活动源**")), 1);
}

TEST(ProfileSweeps, CleanupRemovesTheFixedConfigAndOldResidue)
{
    test::TempAppRoot root;
    test::LogCapture log;
    touch(configYamlPath());
    const QString residue = QDir(appDataDirPath()).filePath(QStringLiteral(".handoff-") + hex(24, 'c') +
                                                            QStringLiteral(".bin"));
    touch(residue);
    handoffStore().setFixedWriteOwner(7);

    test::runTask(cleanupPlaintextResidue(false));

    EXPECT_FALSE(QFile::exists(configYamlPath()));
    EXPECT_FALSE(QFile::exists(residue));
    EXPECT_EQ(handoffStore().fixedWriteOwner(), 0);
    EXPECT_EQ(log.count(QStringLiteral("[secure-store]")), 0);
}

TEST(ProfileSweeps, CleanupEndsWithinItsBudgetWhenEveryFileOperationHangs)
{
    for (const bool hangResolve : {true, false}) {
        SCOPED_TRACE(hangResolve ? "resolving hangs" : "listing and deleting hang");
        test::TempAppRoot root;
        test::ScopedFakeClock clock;
        test::LogCapture log;
        HangingSweepOps ops(hangResolve);
        const qint64 started = clock->monotonicMs();

        test::runTaskWithFakeClock(*clock, cleanupPlaintextResidue(true));

        const qint64 elapsed = clock->monotonicMs() - started;
        EXPECT_GE(elapsed, kPlaintextResidueBudgetMs - 100);
        EXPECT_LE(elapsed, kPlaintextResidueBudgetMs + 100);
        EXPECT_EQ(log.count(QStringLiteral("config.yaml 未确认完成(outcome=indeterminate")), 1);
        // Let the wedged operations come back so nothing stays queued.
        clock->advance(2 * HangingSweepOps::kHangMs);
    }
}
