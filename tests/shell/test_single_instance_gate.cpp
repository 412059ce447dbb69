// One copy of the app per data directory: the lock, the duplicate's quiet
// exit, and the fail-open path with its background retry.

#include "core/app_directories.h"
#include "platform/paths.h"
#include "shell/host_link.h"
#include "shell/single_instance_gate.h"
#include "storage/storage_test_support.h"
#include "support/fake_clock.h"
#include "support/fake_messenger.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace bw;

class SingleInstanceGateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Exit requests are recorded with their status instead of ending the test process. The
        // hook captures this fixture, so TearDown has to remove it.
        setExitProcessHook([this](int status) { exits.append(status); });
        // The lock, the log and the obstacles the tests create all live in this directory, so it
        // must exist first.
        ASSERT_TRUE(bool(ensurePrivateDir(Paths::appSupportDir())));
    }
    void TearDown() override
    {
        setExitProcessHook({});
        if (otherCopy >= 0)
            ::close(otherCopy);
    }

    QString supportFile(const QString &name) const { return QDir(Paths::appSupportDir()).filePath(name); }
    QString lockPath() const { return supportFile(QStringLiteral("Brindlewave.lock")); }
    // Returns the whole log, or an empty string when no breadcrumb has been written yet.
    QString breadcrumbs() const
    {
        QFile file(supportFile(QStringLiteral("macos_app_mover.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Another copy holding the lock: flock locks belong to the open file, so
    // a second open in this process contends like another process would.
    void holdLockElsewhere()
    {
        otherCopy = ::open(QFile::encodeName(lockPath()).constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(otherCopy, 0);
        // LOCK_NB makes a lock that is already taken fail the test at once instead of blocking it.
        ASSERT_EQ(::flock(otherCopy, LOCK_EX | LOCK_NB), 0);
    }

    test::TempAppRoot root;
    test::LogCapture logs;
    QList<int> exits;
    // -1 means that no other copy is simulated; closing the descriptor in TearDown also releases
    // its lock.
    int otherCopy = -1;
};

TEST_F(SingleInstanceGateTest, TheFirstCopyKeepsTheLockAndASecondGateReturnsAtOnce)
{
    SingleInstanceLockHolder holder;
    EXPECT_EQ(test::runTask(singleInstanceGate(holder)), SingleInstanceGateDecision::proceed);
    ASSERT_TRUE(holder.handle.has_value());
    const int fd = *holder.handle;
    // Gone from disk: a second call must not even look at the file.
    ASSERT_TRUE(QFile::remove(lockPath()));
    EXPECT_EQ(test::runTask(singleInstanceGate(holder)), SingleInstanceGateDecision::proceed);
    // The same descriptor as before: the filled holder alone decides, and the file is not created
    // again.
    EXPECT_EQ(holder.handle, fd);
    EXPECT_FALSE(QFile::exists(lockPath()));
    ::close(fd);
}

TEST_F(SingleInstanceGateTest, ADuplicateYieldsQuietlyWithABreadcrumb)
{
    holdLockElsewhere();
    test::FakeMessenger host;
    const ScopedOverride useHost(installedHostMessenger(), static_cast<MethodMessenger *>(&host));
    // Only a successful reply with a real boolean true counts as activated; the string "true" does
    // not. Whatever the reply, the duplicate still exits.
    const struct
    {
        MethodReply reply;
        const char *activated;
    } cases[] = {
        {MethodReply::notImplemented(), "false"}, // the host has no handler yet
        {MethodReply::success(true), "true"},
        {MethodReply::success(QStringLiteral("true")), "false"},
        {MethodReply::failure(QStringLiteral("E"), QStringLiteral("boom")), "false"},
    };
    // The log is appended to, so the expected text grows by one line per case and the whole file
    // is compared each time.
    QString expected;
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.activated);
        host.setHandler(QLatin1String(kInstallLocationChannel),
                        [reply = tc.reply](const QString &, const QVariant &, MethodReplySink sink) {
                            sink(reply);
                        });
        // A fresh holder for each case, because a filled one would let the gate return early.
        SingleInstanceLockHolder holder;
        EXPECT_EQ(test::runTask(singleInstanceGate(holder)), SingleInstanceGateDecision::exitDuplicate);
        EXPECT_FALSE(holder.handle.has_value());
        expected += QStringLiteral("[single-instance] duplicate yielded (contended, siblingActivated=") +
                    QLatin1String(tc.activated) + QStringLiteral(")\n");
        EXPECT_EQ(breadcrumbs(), expected);
    }
    // Each of the four duplicates asked to exit once, with status 0. A lock held by another copy
    // is a clear answer, so the lock authority is not in doubt.
    EXPECT_EQ(exits, (QList<int>{0, 0, 0, 0}));
    EXPECT_FALSE(lockAuthorityUncertain());
}

TEST_F(SingleInstanceGateTest, AnUnansweredActivationGivesUpAfterOneSecond)
{
    holdLockElsewhere();
    test::ScopedFakeClock clock;
    test::FakeMessenger host; // keeps the call pending, never answering
    const ScopedOverride useHost(installedHostMessenger(), static_cast<MethodMessenger *>(&host));
    SingleInstanceLockHolder holder;
    const qint64 before = clock->monotonicMs();
    EXPECT_EQ(test::runTaskWithFakeClock(*clock, singleInstanceGate(holder)),
              SingleInstanceGateDecision::exitDuplicate);
    // Measured on the fake clock: the wait for the activation takes exactly 1000 ms, then the gate
    // goes on as if the answer had been no.
    EXPECT_EQ(clock->monotonicMs() - before, 1000);
    EXPECT_TRUE(breadcrumbs().contains(QStringLiteral("siblingActivated=false")));
}

TEST_F(SingleInstanceGateTest, AnEnvironmentErrorProceedsAndTheRetryRecoversTheLock)
{
    // The fake clock is in place before the gate runs, so the retries it schedules are timed by
    // it.
    test::ScopedFakeClock clock;
    // Tests run as root, so a read-only file would still open: a directory in
    // its place makes the open fail for anyone.
    ASSERT_TRUE(QDir().mkdir(lockPath()));
    SingleInstanceLockHolder holder;
    const qint64 start = clock->monotonicMs();
    EXPECT_EQ(test::runTask(singleInstanceGate(holder)), SingleInstanceGateDecision::proceedWithWarning);
    EXPECT_TRUE(lockAuthorityUncertain());
    EXPECT_EQ(logs.count(QStringLiteral("lock file create/open failed")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("[single-instance] lock env error")), 1);
    EXPECT_TRUE(exits.isEmpty());

    // Attempts at 0.25, 1.25, 6.25, 36.25, 96.25 s, then every 60 s.
    auto advanceTo = [&](qint64 at) { clock->advance(at - (clock->monotonicMs() - start)); };
    const qint64 due[] = {250, 1250, 6250, 36250, 96250, 156250};
    int attempts = 0;
    for (qint64 at : due) {
        SCOPED_TRACE(at);
        // Stopping 1 ms early shows that the attempt has not run yet; the last millisecond then
        // has to add exactly one log line.
        advanceTo(at - 1);
        EXPECT_EQ(logs.count(QStringLiteral("still lock-less after retry")), attempts);
        advanceTo(at);
        EXPECT_EQ(logs.count(QStringLiteral("still lock-less after retry")), ++attempts);
    }
    EXPECT_FALSE(holder.handle.has_value());

    // With the directory gone the lock file can be created, and the next attempt is due 60 s after
    // the sixth: 156250 + 60000 = 216250.
    ASSERT_TRUE(QDir().rmdir(lockPath()));
    advanceTo(216250);
    EXPECT_EQ(logs.count(QStringLiteral("lock recovered in background (attempt 7)")), 1);
    EXPECT_TRUE(holder.handle.has_value());
    // More than six further intervals pass without another log line, so the retries stop once the
    // lock is held.
    advanceTo(600000);
    EXPECT_EQ(logs.count(QStringLiteral("lock recovered")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("still lock-less after retry")), 6);
    // The flag stays set after the recovery: getting the lock late does not take back that this
    // copy started without it.
    EXPECT_TRUE(lockAuthorityUncertain());
    ::close(*holder.handle);
}

} // namespace
