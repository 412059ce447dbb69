/*
 * Checks how temporary config files with plaintext are named, placed, written and deleted. A path
 * is allocated first, which also prepares its private directory, and is then handed to the bounded
 * write and delete. The directory lies under the runtime directory if that is private, otherwise
 * under the system temp, and a directory with a random suffix stands in when the usual one cannot
 * be used. The fixture redirects XDG_RUNTIME_DIR and resets the process-wide state before and
 * after each test, and a fake clock makes the time limits exact.
 */
#include "models/records/vault_outcomes.h"
#include "platform/paths.h"
#include "storage/files/managed_temp.h"
#include "storage/files/storage_error.h"
#include "storage/storage_test_support.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

using test::runTaskWithFakeClock;

// Uses lstat, so a symlink is judged itself and not its target. A failed call gives -1, which
// equals no mode and so fails the comparison.
int modeOf(const QString &path)
{
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// The environment variable and the managed temp state belong to the whole process, so both are put
// back for the tests that follow.
class ManagedTempTest : public ::testing::Test
{
protected:
    ManagedTempTest()
    {
        m_savedRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
        // An unset variable and an empty one both read as an empty array, so this flag is needed
        // to restore the right one.
        m_hadRuntimeDir = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        runtimeDir = root.file(QStringLiteral("run"));
        EXPECT_TRUE(ensurePrivateDir(runtimeDir));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir));
        // Has to come after the variable is set, so that nothing remembered from an earlier
        // directory is used.
        resetManagedTempForTesting();
    }
    ~ManagedTempTest() override
    {
        if (m_hadRuntimeDir)
            qputenv("XDG_RUNTIME_DIR", m_savedRuntimeDir);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        resetManagedTempForTesting();
    }

    // Allocates a path, or the error's text.
    QString allocate()
    {
        // The prefix keeps a failure apart from a path, since both come back as a string.
        try {
            return allocateManagedTempConfigPath();
        } catch (const StorageError &error) {
            return QStringLiteral("error: ") + error.toString();
        }
    }

    QString writeError(const QString &file, const QByteArray &bytes)
    {
        // File and bytes are captured by value in a named lambda that outlives the run. An empty
        // result means that the write succeeded; refusals and timeouts both come back as text.
        auto attempt = [file, bytes]() -> QCoro::Task<QString> {
            try {
                co_await writeManagedTempBounded(file, bytes);
            } catch (const AppException &error) {
                co_return error.toString();
            }
            co_return QString();
        };
        return runTaskWithFakeClock(*clock, attempt());
    }

    QString expectedRoot() const { return QDir(runtimeDir).filePath(QStringLiteral("brindlewave-transient-yaml")); }

    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    test::SlowFileOps files;
    test::LogCapture log;
    QString runtimeDir;

private:
    QByteArray m_savedRuntimeDir;
    bool m_hadRuntimeDir = false;
};

TEST(ManagedTempName, RecognisesOnlyManagedNames)
{
    // The name needs exactly 64 lower-case hex digits between prefix and suffix. Lengths 63 and 65
    // test both sides of the limit, and only the part after the last slash counts.
    const QString hex64 = QString(64, QLatin1Char('a'));
    const struct
    {
        QString path;
        bool managed;
    } cases[] = {
        {QStringLiteral("/tmp/x/clash_") + hex64 + QStringLiteral(".yaml"), true},
        {QStringLiteral("clash_") + QString(64, QLatin1Char('0')) + QStringLiteral(".yaml"), true},
        {QStringLiteral("clash_") + QString(64, QLatin1Char('A')) + QStringLiteral(".yaml"), false},
        {QStringLiteral("clash_") + QString(63, QLatin1Char('a')) + QStringLiteral(".yaml"), false},
        {QStringLiteral("clash_") + QString(65, QLatin1Char('a')) + QStringLiteral(".yaml"), false},
        {QStringLiteral("clash_") + hex64 + QStringLiteral(".yml"), false},
        {QStringLiteral("xclash_") + hex64 + QStringLiteral(".yaml"), false},
        {QStringLiteral("config.yaml"), false},
        // A line break before the end is not the end of the name.
        {QStringLiteral("clash_") + hex64 + QStringLiteral(".yaml\n"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(isManagedTempName(c.path), c.managed);
    }
}

TEST_F(ManagedTempTest, WritesUseAndDeleteAPrivateFile)
{
    EXPECT_EQ(managedTempRoot(), expectedRoot());
    const QString path = allocate();
    EXPECT_EQ(QFileInfo(path).absolutePath(), expectedRoot());
    EXPECT_TRUE(isManagedTempName(path)) << path.toStdString();
    // Nothing was written at the first path yet, so the names differ by themselves and not because
    // a file is in the way.
    EXPECT_NE(allocate(), path);
    // The directory is there after allocation alone, before any write.
    EXPECT_EQ(modeOf(expectedRoot()), 0700);

    EXPECT_EQ(writeError(path, "mixed-port: 7890\n"), QString());
    EXPECT_EQ(modeOf(path), 0600);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("mixed-port: 7890\n"));

    EXPECT_TRUE(runTaskWithFakeClock(*clock, deleteManagedTempBounded(path)));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(runTaskWithFakeClock(*clock, deleteManagedTempBounded(path))) << "a missing file is gone";
}

TEST_F(ManagedTempTest, RefusesAFixedNameAndAnythingAlreadyAtThePath)
{
    // Takes the directory of a real allocation, so that the file name is the only thing wrong with
    // this path.
    const QString fixed = QFileInfo(allocate()).absolutePath() + QStringLiteral("/config.yaml");
    EXPECT_TRUE(writeError(fixed, "x").contains(QStringLiteral("writeManagedTempBounded 只接受受管临时名")));
    EXPECT_TRUE(writeError(fixed, "x").contains(QStringLiteral("(file)")));
    EXPECT_FALSE(QFile::exists(fixed));
    // The name is checked before any file operation is started.
    EXPECT_EQ(files.writes, 0);

    // A symlink planted at the name is neither followed nor replaced.
    const QString path = allocate();
    const QString target = root.file(QStringLiteral("victim"));
    // The link dangles: its target does not exist. A write that followed the link would create the
    // target, which makes the last check conclusive.
    ASSERT_TRUE(QFile::link(target, path));
    EXPECT_FALSE(writeError(path, "secret").isEmpty());
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(ManagedTempTest, AnUntrustworthyRootIsReplacedByAFreshPrivateDirectory)
{
    const QString elsewhere = root.file(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // Each spoil step puts something unusable at the expected root and returns whether that
    // worked.
    const struct
    {
        const char *name;
        std::function<bool()> spoil;
    } cases[] = {
        {"symlink", [&] { return QFile::link(elsewhere, expectedRoot()); }},
        {"foreign owner",
         [&] { return QDir().mkpath(expectedRoot()) && ::chown(QFile::encodeName(expectedRoot()).constData(), 65534, 65534) == 0; }},
        {"a file", [&] { return QFile(expectedRoot()).open(QIODevice::WriteOnly); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: a link or plain file is unlinked first, because a recursive removal
        // through a link would empty the directory behind it. The second call clears a real
        // directory.
        QFile::remove(expectedRoot());
        QDir(expectedRoot()).removeRecursively();
        if (!c.spoil()) {
            // Handing a directory to another user needs root.
            if (::geteuid() == 0)
                ADD_FAILURE() << "cannot prepare the root";
            // When chown is refused the directory made just before it is left behind; the next
            // round's removal takes it away.
            continue;
        }
        const QString path = allocate();
        const QString dir = QFileInfo(path).absolutePath();
        // The expected root is escaped because it is literal text, and the anchors allow nothing
        // but a dash and 16 hex digits after it.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(expectedRoot()) +
                                       QStringLiteral("-[0-9a-f]{16}$"))
                        .match(dir)
                        .hasMatch())
            << path.toStdString();
        EXPECT_EQ(modeOf(dir), 0700);
        EXPECT_TRUE(managedTempFallbackDirs().contains(dir));
        // For the symlink case this shows that nothing was created through the link.
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
    }
    // The last case leaves a plain file at the root, which the code under test does not remove.
    QFile::remove(expectedRoot());
}

TEST_F(ManagedTempTest, FailsWhenNoPrivateDirectoryCanBeMade)
{
    // The runtime directory is not private: the system temp is used, and
    // there nothing can be created.
    ASSERT_EQ(::chmod(QFile::encodeName(runtimeDir).constData(), 0755), 0);
    const QString tmp = Paths::tempDir();
    // A plain file in place of the temp directory stops every mkdir below it, the fallback's too,
    // and does so even for root, whom mode bits would not stop.
    QDir(tmp).removeRecursively();
    ASSERT_TRUE(QFile(tmp).open(QIODevice::WriteOnly));
    // Asking for the root only names it, so this works although the directory cannot be made.
    EXPECT_EQ(managedTempRoot(), QDir(tmp).filePath(QStringLiteral("brindlewave-transient-yaml")));
    EXPECT_TRUE(allocate().startsWith(QStringLiteral("error: managed temp dir is not trustworthy, path = '") + tmp))
        << allocate().toStdString();
}

TEST_F(ManagedTempTest, DeletesWaitAtMostTwoSeconds)
{
    const QString path = allocate();
    files.removeDelayMs = 10000;
    // 5000 is cut to the limit and 2000 is the limit itself. Together they use 4000 ms, so neither
    // call sees the 10000 ms delete finish.
    for (qint64 requested : {5000, 2000}) {
        SCOPED_TRACE(requested);
        const qint64 started = clock->monotonicMs();
        EXPECT_FALSE(runTaskWithFakeClock(*clock, deleteManagedTempBounded(path, requested)));
        EXPECT_EQ(clock->monotonicMs() - started, 2000);
    }
    EXPECT_EQ(log.count(QStringLiteral("[managed-temp] 临时配置源删除超时(0:00:02.000000")), 2);
}

TEST_F(ManagedTempTest, AWriteOverItsBudgetTimesOutAndLeavesNoFile)
{
    const QString path = allocate();
    // One second over the budget of 30 seconds: the caller is released at 30000 ms, while the
    // write goes on and succeeds at 31000 ms.
    files.writeDelayMs = 31000;
    EXPECT_EQ(writeError(path, "secret"),
              QStringLiteral("ManagedTempWriteTimeout: 受管临时明文写入超过预算(0:00:30.000000)—— 底层写仍在继续,"
                             "已挂迟到清理: ") +
                  path);
    // Takes the clock to 35000 ms, past the end of the late write, so that its cleanup can remove
    // the file. The log line is then polled for.
    runTaskWithFakeClock(*clock, clock->sleep(5000));
    EXPECT_TRUE(test::waitUntil([&] { return log.count(QStringLiteral("迟到的写已结清(late-success)")) == 1; }));
    EXPECT_FALSE(QFile::exists(path));

    // Slow but in time: written, with a note.
    const QString slow = allocate();
    // Above the point where a write is noted as slow but far below the budget, so the file stays.
    files.writeDelayMs = 2500;
    EXPECT_EQ(writeError(slow, "doc"), QString());
    EXPECT_TRUE(QFile::exists(slow));
    EXPECT_EQ(log.count(QStringLiteral("[managed-temp] 受管临时明文写入偏慢 2500ms (bytes=3")), 1);
}

} // namespace
} // namespace bw
