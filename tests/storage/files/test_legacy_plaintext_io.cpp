/*
 * Drives the deletion of a profile's plaintext file on a fake clock and checks who may touch that
 * file at the same time. A retire ends as retired, deferred, indeterminate or stillPresent, and in
 * the last three cases the profile keeps evidence that a retry is due. Readers, profile writers
 * and running deletes exclude one another by profile id, so the tests take one role, try another
 * and then release the first. Delays set on the file operations decide whether a delete ends
 * within its three-second budget.
 */
#include "storage/files/legacy_plaintext_io.h"
#include "storage/storage_test_support.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

namespace bw {
namespace {

using test::runTaskWithFakeClock;

class LegacyPlaintextIoTest : public ::testing::Test
{
protected:
    LegacyPlaintextIoTest()
    {
        path = root.file(QStringLiteral("42.yaml"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mixed-port: 7890\n");
    }

    // The path is read at the call, so a test can point it elsewhere first; the profile id stays
    // 42 and is what ownership and evidence go by.
    LegacyRetireOutcome retire() { return runTaskWithFakeClock(*clock, io.retire(path, 42)); }
    // Lets pending virtual time pass, so late deletes settle.
    void settle(qint64 ms) { runTaskWithFakeClock(*clock, clock->sleep(ms)); }

    // Members are destroyed in reverse order, so io goes first, while the log, the file
    // operations, the clock and the directory still stand.
    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    test::SlowFileOps files;
    test::LogCapture log;
    LegacyPlaintextIo io;
    QString path;
};

TEST_F(LegacyPlaintextIoTest, RetiresAFileAndAMissingFileAlike)
{
    EXPECT_EQ(retire(), LegacyRetireOutcome::retired);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(io.hasRetainedEvidence(42));
    // The file is already gone, which counts as success and is logged like the first time, hence
    // two lines below.
    EXPECT_EQ(retire(), LegacyRetireOutcome::retired);
    EXPECT_FALSE(io.hasRetainedEvidence(42));
    EXPECT_EQ(log.count(QStringLiteral("[legacy-plaintext-io] retired stable plaintext profile=42")), 2);
}

TEST_F(LegacyPlaintextIoTest, DefersWhileAReaderOrAWriterHoldsTheFile)
{
    ASSERT_TRUE(io.acquireReader(42));
    // The reader's place is exclusive, even against a second reader of the same profile.
    EXPECT_FALSE(io.acquireReader(42));
    EXPECT_EQ(retire(), LegacyRetireOutcome::deferred);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(io.hasRetainedEvidence(42));
    EXPECT_EQ(log.count(QStringLiteral("retire deferred profile=42 reader=true profileWriter=false bulkWriter=false")),
              1);
    // Released before the next part, so that the deferral there can only come from the writer.
    io.releaseReader(42);

    // The captured this lives in the lambda object, not in the coroutine's frame, so the lambda is
    // named and outlives the run.
    auto writer = [this]() -> QCoro::Task<LegacyRetireOutcome> {
        co_return co_await io.runAsProfileWriter(42, [this]() -> QCoro::Task<LegacyRetireOutcome> {
            EXPECT_FALSE(io.acquireReader(42));
            // Even a retire called from inside the writer's own body is deferred; holding the
            // profile gives no right to delete.
            co_return co_await io.retire(path, 42);
        });
    };
    EXPECT_EQ(runTaskWithFakeClock(*clock, writer()), LegacyRetireOutcome::deferred);
    EXPECT_TRUE(QFile::exists(path));

    // Released again: the next verified save retires it.
    EXPECT_EQ(retire(), LegacyRetireOutcome::retired);
    EXPECT_FALSE(io.hasRetainedEvidence(42));
}

TEST_F(LegacyPlaintextIoTest, BackToBackRetiresShareOneDelete)
{
    // QCoro tasks start when called, so the second retire begins while the first delete is still
    // pending. Awaiting the first before calling the second would test two separate deletes.
    auto both = [this]() -> QCoro::Task<std::pair<LegacyRetireOutcome, LegacyRetireOutcome>> {
        auto first = io.retire(path, 42);
        auto second = io.retire(path, 42);
        const LegacyRetireOutcome a = co_await first;
        co_return std::pair{a, co_await second};
    };
    // Keeps the first delete unfinished long enough for the second call to meet it.
    files.removeDelayMs = 100;
    const auto outcomes = runTaskWithFakeClock(*clock, both());
    EXPECT_EQ(outcomes.first, LegacyRetireOutcome::retired);
    EXPECT_EQ(outcomes.second, LegacyRetireOutcome::retired);
    EXPECT_EQ(files.removes, 1);
}

TEST_F(LegacyPlaintextIoTest, AHangingDeleteIsIndeterminateAndKeepsTheProfileOwned)
{
    // Longer than the budget: the caller gets its answer at 3000 ms while the delete itself runs
    // on until 5000 ms.
    files.removeDelayMs = 5000;
    const qint64 started = clock->monotonicMs();
    EXPECT_EQ(retire(), LegacyRetireOutcome::indeterminate);
    EXPECT_EQ(clock->monotonicMs() - started, 3000);
    EXPECT_TRUE(io.isRetireInFlight(42));
    EXPECT_TRUE(io.hasRetainedEvidence(42));
    EXPECT_FALSE(io.acquireReader(42));

    // A writer waits for the delete's bounded result, then is refused while
    // the delete is still unsettled.
    auto writer = [this]() -> QCoro::Task<QString> {
        // The refusal is turned into text inside the coroutine; an empty string would mean that
        // the writer got in.
        try {
            co_await io.runAsProfileWriter(42, []() -> QCoro::Task<void> { co_return; });
        } catch (const LegacyPlaintextIoBusyException &busy) {
            co_return busy.toString();
        }
        co_return QString();
    };
    EXPECT_EQ(runTaskWithFakeClock(*clock, writer()),
              QStringLiteral("LegacyPlaintextIoBusyException: stable legacy plaintext I/O is temporarily owned by "
                             "another operation (scope=profile-writer, profileId=42, budget=0:00:03.000000)"));

    // At least 3000 ms have passed, so 2500 more takes the clock beyond 5000. The late success
    // then clears both the evidence and the hold on the profile.
    settle(2500);
    EXPECT_FALSE(io.isRetireInFlight(42));
    EXPECT_FALSE(io.hasRetainedEvidence(42));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(io.acquireReader(42));
}

TEST_F(LegacyPlaintextIoTest, AFailedDeleteKeepsTheEvidence)
{
    // A directory at the path cannot be unlinked.
    path = root.file(QStringLiteral("dir.yaml"));
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_EQ(retire(), LegacyRetireOutcome::stillPresent);
    EXPECT_TRUE(io.hasRetainedEvidence(42));
    // Unlike a hanging delete, a failed one has settled and blocks nobody; only the evidence
    // stays.
    EXPECT_FALSE(io.isRetireInFlight(42));
    EXPECT_EQ(log.count(QStringLiteral("retire failed; retained retry evidence profile=42")), 1);
}

} // namespace
} // namespace bw
