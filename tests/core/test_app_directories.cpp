// The application directories and the process exit hook.

#include "core/app_directories.h"
#include "platform/paths.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace bw;

// Checks the directories against Paths under a temporary root, then with lookups supplied by the
// test, and finally exitProcess, once through a hook and once for real in a forked child. Each
// directory getter is a coroutine that runTask drives to an outcome holding a path or an error
// text. The shared instance and the exit hook outlive a test, so the tests that set them up also
// reset them.
TEST(AppDirectories, ResolvesEveryDirectoryThroughThePathsSeam)
{
    test::TempAppRoot root;
    // Reset only after the root is in place, so that paths resolved earlier are not kept and the
    // instance looks them up under this root.
    AppDirectories::resetForTesting();
    AppDirectories &dirs = AppDirectories::instance();
    EXPECT_EQ(dirs.supportDirPath(), Paths::appSupportDir());
    struct Row
    {
        const char *what;
        // A pointer to member lets one loop run all four getters.
        QCoro::Task<AppDirectories::Outcome> (AppDirectories::*wait)();
        QString expected;
    };
    const Row rows[] = {
        {"support", &AppDirectories::support, Paths::appSupportDir()},
        {"downloads", &AppDirectories::downloads, Paths::downloadsDir()},
        {"temporary", &AppDirectories::temporary, Paths::tempDir()},
        {"cache", &AppDirectories::cache, Paths::cacheDir()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const auto outcome = test::runTask((dirs.*row.wait)());
        ASSERT_TRUE(outcome.hasValue());
        EXPECT_EQ(outcome.value(), row.expected);
        EXPECT_TRUE(outcome.value().startsWith(root.path()));
    }
    // Drops the paths under the temporary root before the root itself goes out of scope.
    AppDirectories::resetForTesting();
}

TEST(AppDirectories, DownloadsFallBackToTemporaryAndFailuresStay)
{
    AppDirectories::Lookups lookups;
    // An empty string stands for a failed lookup. Downloads then takes the temporary path "/t",
    // while support has no substitute and yields an error.
    lookups.support = [] { return QString(); };
    lookups.temporary = [] { return QStringLiteral("/t"); };
    lookups.downloads = [] { return QString(); };
    lookups.cache = [] { return QStringLiteral("/c"); };
    AppDirectories dirs(lookups);
    EXPECT_EQ(test::runTask(dirs.downloads()).value(), "/t");
    EXPECT_FALSE(dirs.supportDirPath().has_value());
    // Asked twice, because the second call must report the failure too.
    for (int i = 0; i < 2; ++i) {
        const auto support = test::runTask(dirs.support());
        ASSERT_FALSE(support.hasValue());
        EXPECT_FALSE(support.error().isEmpty());
    }
}

TEST(ExitProcess, GoesThroughTheHookWithStatusZero)
{
    std::optional<int> status;
    setExitProcessHook([&](int s) { status = s; });
    exitProcess();
    // The hook holds a reference to the local status, so it must be removed before the test
    // returns.
    setExitProcessHook({});
    EXPECT_EQ(status, 0);
}

TEST(ExitProcess, TheRealExitRunsTheCleanupFirst)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray mark = QFile::encodeName(dir.filePath(QStringLiteral("cleaned")));
    // The real exit ends its process, so it runs in a child, and the parent reads the exit status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file is the trace of the cleanup that the parent can still see after the child has
        // gone. Were exitProcess to return, the status would be 3 and the check below would fail.
        setProcessExitCleanup([&mark] { ::close(::open(mark.constData(), O_CREAT | O_WRONLY, 0600)); });
        exitProcess();
        ::_exit(3); // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("cleaned"))));
}

} // namespace
