/*
 * Exercises the runtime log from a log entry to the bytes on disk, and the way app messages reach
 * both that file and an in-memory list. Lines wait in a queue, a timer or an explicit flush writes
 * them as one batch, and a second, periodic timer checks whether the file has grown enough to be
 * rolled to the older generation. The fixture supplies an app root and a fake clock, so time moves
 * only when a test advances it. Most tests own a RuntimeLogFile of their own, while the last one
 * works on the shared runtimeLogFile() and resets it before and after.
 */
#include "models/records/app_log.h"
#include "models/records/runtime_log_file.h"
#include "platform/paths.h"
#include "platform/state/bounded_list.h"
#include "platform/state/provider_container.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace bw {
namespace {

// Accepts three fractional digits, with three more when the time has microseconds. It has no
// anchors, so it can be placed inside larger patterns.
const QString kIsoTime = QStringLiteral(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?)");

// The leading newline is the empty line that sets a run apart from what came before. The text has
// to be escaped because the roll banner contains parentheses, which would otherwise form a regex
// group and match nothing in the file.
QString bannerPattern(const QString &what)
{
    return QStringLiteral("\n========== ") + kIsoTime + QLatin1Char(' ') + QRegularExpression::escape(what) +
           QStringLiteral(" ==========\n");
}

// The fixed time lets a test expect the exact text between the brackets of a line.
Log entry(const QString &payload, LogLevel level = LogLevel::info)
{
    return Log{level, payload, QStringLiteral("2026-01-01 08:00:00")};
}

class RuntimeLogTest : public ::testing::Test
{
protected:
    QString dir() const { return QDir(Paths::appSupportDir()).filePath(QStringLiteral("runtime_logs")); }
    QString current() const { return QDir(dir()).filePath(QStringLiteral("runtime.log")); }
    QString rolled() const { return QDir(dir()).filePath(QStringLiteral("runtime.log.1")); }
    // A file that cannot be opened gives the same empty result as an empty file, so tests that
    // care about presence ask QFileInfo as well.
    static QByteArray contents(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // ASSERT_TRUE needs a function returning void, and it leaves only this helper: the calling
    // test goes on after a failed open. The file is closed on return, so its new size is visible
    // to the next check.
    static void appendBytes(const QString &path, qint64 n)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write(QByteArray(n, 'x'));
    }

    test::TempAppRoot root;
    test::ScopedFakeClock fake;
};

TEST_F(RuntimeLogTest, BatchesLinesAndWritesOnlyInfoWarnAndError)
{
    RuntimeLogFile log;
    log.appendRuntimeLog(entry(QStringLiteral("first")));
    // The wait counts from the first queued line and later lines do not restart it: 150 ms here
    // plus the 50 ms below make up the 200 ms.
    fake->advance(150);
    log.appendRuntimeLog(entry(QStringLiteral("a\r\nb"), LogLevel::warning));
    log.appendRuntimeLog(entry(QStringLiteral("hidden"), LogLevel::debug));
    log.appendRuntimeLog(entry(QStringLiteral("muted"), LogLevel::silent));
    // An entry without a time is stamped with the current ISO time, which is why the expected
    // pattern uses kIsoTime for this line only.
    log.appendRuntimeLog(Log{LogLevel::error, QStringLiteral("no time"), QString()});
    EXPECT_FALSE(QFileInfo::exists(dir())) << "nothing on disk before the first flush";

    fake->advance(50); // 200 ms after the first waiting line
    const QString text = QString::fromUtf8(contents(current()));
    // Carriage return and newline each become one space, so "a\r\nb" is written as "a  b" with two
    // spaces and one entry stays on one line. The anchors at both ends also prove that the debug
    // and silent entries left nothing behind.
    const QRegularExpression expected(QStringLiteral("^") + bannerPattern(QStringLiteral("session start")) +
                                      QStringLiteral("\\[2026-01-01 08:00:00\\] \\[INFO\\] first\n"
                                                     "\\[2026-01-01 08:00:00\\] \\[WARN\\] a  b\n"
                                                     "\\[") +
                                      kIsoTime + QStringLiteral("\\] \\[ERROR\\] no time\n$"));
    EXPECT_TRUE(expected.match(text).hasMatch()) << text.toStdString();

    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(current()).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions: owner
    // only, for the file and for its directory.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A later line starts a new 200 ms wait.
    log.appendRuntimeLog(entry(QStringLiteral("later")));
    fake->advance(199);
    EXPECT_FALSE(contents(current()).contains("later"));
    fake->advance(1);
    EXPECT_TRUE(contents(current()).endsWith("[INFO] later\n"));
}

TEST_F(RuntimeLogTest, EachRunAppendsAnEmptyLineAndTheSessionStartBanner)
{
    {
        RuntimeLogFile firstRun;
        firstRun.appendRuntimeLog(entry(QStringLiteral("one")));
        // Closing writes the queued line, so the first run is complete on disk before the second
        // one opens the same file.
        firstRun.closeLogSink();
    }
    RuntimeLogFile secondRun;
    secondRun.appendRuntimeLog(entry(QStringLiteral("two")));
    secondRun.flushRuntimeLogNow();
    const QString text = QString::fromUtf8(contents(current()));
    // The time is matched loosely here, since this test is about the order of banners and lines:
    // banner, one, banner, two, with nothing between or after.
    const QString oneRun = bannerPattern(QStringLiteral("session start")) + QStringLiteral("\\[[^\n]*\\] \\[INFO\\] ");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + oneRun + QStringLiteral("one\n") + oneRun +
                                   QStringLiteral("two\n$"))
                    .match(text)
                    .hasMatch())
        << text.toStdString();
}

TEST_F(RuntimeLogTest, RollsOnlyOverOneMebibyteAndReadsTheOlderGenerationFirst)
{
    ASSERT_TRUE(QDir().mkpath(dir()));
    {
        // Puts an older generation in place first, so the test can tell whether a roll left it
        // alone or replaced it.
        QFile old(rolled());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("generation before\n");
    }
    RuntimeLogFile log;
    log.appendRuntimeLog(entry(QStringLiteral("start")));
    log.flushRuntimeLogNow();

    // Tops the file up to exactly the threshold; the banner and the first line already take some
    // bytes, so their size is subtracted.
    appendBytes(current(), RuntimeLogFile::kRollThresholdBytes - QFileInfo(current()).size());
    ASSERT_EQ(QFileInfo(current()).size(), 1048576);
    fake->advance(RuntimeLogFile::kRollCheckIntervalMs); // the periodic check
    EXPECT_EQ(QFileInfo(current()).size(), 1048576) << "exactly 1 MiB stays";
    EXPECT_EQ(contents(rolled()), QByteArray("generation before\n"));

    // A roll needs more than the threshold: 1048576 bytes stayed above, and one byte more moves
    // the whole file to the older name with its 1048577 bytes.
    appendBytes(current(), 1);
    fake->advance(RuntimeLogFile::kRollCheckIntervalMs);
    EXPECT_EQ(QFileInfo(rolled()).size(), 1048577) << "the older generation is replaced";
    const QString fresh = QString::fromUtf8(contents(current()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + bannerPattern(QStringLiteral("session rolled (>1MB)")) +
                                   QStringLiteral("$"))
                    .match(fresh)
                    .hasMatch())
        << fresh.toStdString();

    log.appendRuntimeLog(entry(QStringLiteral("after roll")));
    // No flush comes before this call, yet the line just queued is in the result and in the file,
    // so reading writes the waiting lines first.
    const QByteArray bytes = log.readRuntimeLogBytes();
    EXPECT_EQ(bytes, contents(rolled()) + contents(current()));
    EXPECT_TRUE(bytes.endsWith("[INFO] after roll\n"));
}

TEST_F(RuntimeLogTest, AFileLeftOverOneMebibyteGetsTheBannerAndFirstBatchThenRolls)
{
    ASSERT_TRUE(QDir().mkpath(dir()));
    // The size is over the limit before the log is opened. The first flush still appends the
    // banner and the batch to this file and rolls afterwards, so both end up in the older
    // generation and the new file gets only the roll banner.
    appendBytes(current(), RuntimeLogFile::kRollThresholdBytes + 10);
    RuntimeLogFile log;
    log.appendRuntimeLog(entry(QStringLiteral("first batch")));
    log.flushRuntimeLogNow();
    const QByteArray older = contents(rolled());
    EXPECT_TRUE(older.endsWith("[INFO] first batch\n"));
    EXPECT_TRUE(older.contains(" session start ==========\n"));
    EXPECT_TRUE(contents(current()).contains(" session rolled (>1MB) ==========\n"));
}

TEST_F(RuntimeLogTest, QueueKeepsTheNewest5000LinesWhileTheFileCannotBeOpened)
{
    // Only the parent is created, because the log directory's own path has to be free for the
    // blocking file.
    ASSERT_TRUE(QDir().mkpath(Paths::appSupportDir()));
    {
        // A plain file where the directory should be: opening fails.
        QFile blocker(dir());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    RuntimeLogFile log;
    for (int i = 1; i <= 5001; ++i)
        log.enqueueRuntimeLogLine(QStringLiteral("line %1").arg(i));
    // Lets the delayed flush run and fail. A failed open must keep the lines queued for a later
    // try.
    fake->advance(RuntimeLogFile::kFlushDelayMs);
    const QStringList pending = log.pendingLines();
    ASSERT_EQ(pending.size(), 5000);
    EXPECT_EQ(pending.first(), QStringLiteral("line 2"));
    EXPECT_EQ(pending.last(), QStringLiteral("line 5001"));
    EXPECT_TRUE(log.readRuntimeLogBytes().isEmpty());

    // Once the directory can be made, a later flush opens the file and writes
    // what waited.
    ASSERT_TRUE(QFile::remove(dir()));
    log.flushRuntimeLogNow();
    EXPECT_TRUE(log.pendingLines().isEmpty());
    const QByteArray text = contents(current());
    EXPECT_TRUE(text.contains("\nline 2\nline 3\n"));
    EXPECT_TRUE(text.endsWith("\nline 5001\n"));
}

TEST_F(RuntimeLogTest, CheckpointLinesAndClose)
{
    RuntimeLogFile log;
    // Runs of whitespace in a value shrink to a single space, which keeps the checkpoint on one
    // line, and a pair whose value is nullopt is left out together with its key.
    log.logCheckpoint(QStringLiteral("local-rescue/start"),
                      {{QStringLiteral("reason"), QStringLiteral("db\tlocked \n twice")},
                       {QStringLiteral("skipped"), std::nullopt},
                       {QStringLiteral("count"), QStringLiteral("3")}});
    log.closeLogSink(); // writes what is queued
    // After closing, entries, checkpoints and flushes have no effect. The pattern below ends at
    // the checkpoint line, so it would fail if something had been added later.
    log.appendRuntimeLog(entry(QStringLiteral("after close")));
    log.logCheckpoint(QStringLiteral("late"), {});
    log.flushRuntimeLogNow();
    fake->advance(RuntimeLogFile::kRollCheckIntervalMs);

    const QString text = QString::fromUtf8(contents(current()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\n\\[") + kIsoTime +
                                   QStringLiteral("\\] CHECKPOINT/local-rescue/start reason=db locked twice count=3\n$"))
                    .match(text)
                    .hasMatch())
        << text.toStdString();
    EXPECT_TRUE(log.pendingLines().isEmpty());
    EXPECT_EQ(fake->pendingTimers(), 0) << "close cancels both timers";
}

TEST(RuntimeLogTimeText, MicrosecondsShowOnlyWhenNotZero)
{
    // The fake clock starts on a whole second, so the fraction reads .000 and the three
    // microsecond digits are left off.
    test::ScopedFakeClock fake;
    const QString whole = localIsoTimeText();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.000$"))
                    .match(whole)
                    .hasMatch())
        << whole.toStdString();
    // The first 19 characters are the date and time down to the second; only the T between them
    // differs from the plain form.
    EXPECT_EQ(localDateTimeText(), whole.left(19).replace(QLatin1Char('T'), QLatin1Char(' ')));

    // A clock that reads to the microsecond.
    struct MicroClock final : Clock
    {
        // Derived from the microsecond reading so that both views of this clock agree.
        qint64 nowMs() const override { return nowUs() / 1000; }
        // Adds 123456 microseconds to the whole second the fake clock starts at, which must show
        // up as .123456.
        qint64 nowUs() const override { return test::FakeClock::kDefaultStartMs * 1000 + 123456; }
        qint64 monotonicMs() const override { return 0; }
        std::unique_ptr<Timer> singleShot(qint64, std::function<void()>) override { return nullptr; }
        std::unique_ptr<Timer> periodic(qint64, std::function<void()>) override { return nullptr; }
    } micro;
    // The lambda limits the override to this one call, so the local clock is not left installed
    // when the test ends.
    const QString precise = [&] {
        const ScopedOverride useMicro(installedClock(), &micro);
        return localIsoTimeText();
    }();
    EXPECT_TRUE(precise.endsWith(QStringLiteral(".123456"))) << precise.toStdString();
    // 19 characters up to the seconds, the point and six digits.
    EXPECT_EQ(precise.size(), 26);
}

TEST_F(RuntimeLogTest, AppLogReachesTheListOnlyOnceASinkIsInstalled)
{
    // appLog writes to the shared runtimeLogFile(), which outlives a single test, so it is reset
    // here and again at the end.
    resetRuntimeLogFileForTesting();
    const StateProvider<BoundedList<Log>> logs{"logsProvider", BoundedList<Log>(1000), Lifetime::lasting};
    ProviderContainer c;
    int announced = 0;
    auto sub = c.listen(logs, [&](auto &, auto &) { ++announced; });

    // Without a sink the message still goes to the file, as the check near the end shows, but it
    // never reaches the list, not even after a sink is installed.
    appLog(QStringLiteral("[boot] before attach"));
    setAppLogListSink([&](const Log &record) { c.read(logs).append(record); });
    appLog(QStringLiteral("[boot] after attach"), LogLevel::warning);
    appLog(QStringLiteral("[boot] detail"), LogLevel::debug);
    // The sink holds a reference to the local container, so it must be removed before the
    // container is destroyed.
    setAppLogListSink({});

    const auto list = c.read(logs).items();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].payload, QStringLiteral("[APP] [boot] after attach"));
    EXPECT_EQ(list[0].logLevel, LogLevel::warning);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)"))
                    .match(list[0].dateTime)
                    .hasMatch());
    // The list takes the debug entry that the file leaves out, so the level filter belongs to the
    // file and not to appLog.
    EXPECT_EQ(list[1].logLevel, LogLevel::debug);
    EXPECT_EQ(announced, 0) << "app entries join the list without an announcement";

    // From a worker the line is handed to the UI loop.
    std::unique_ptr<QThread> worker(QThread::create([] { appLog(QStringLiteral("[worker] done")); }));
    worker->start();
    // Waiting for the thread to finish comes first, since a QThread must not be destroyed while it
    // is running.
    ASSERT_TRUE(worker->wait(5000));
    // The worker's line arrives through the event loop, so it may not be queued yet when the
    // thread has ended. The fake clock stands still meanwhile, so no timed flush takes the line
    // out of the queue before it is seen.
    EXPECT_TRUE(test::waitUntil([] {
        return !runtimeLogFile().pendingLines().filter(QStringLiteral("[APP] [worker] done")).isEmpty();
    }));

    runtimeLogFile().flushRuntimeLogNow();
    const QByteArray text = contents(current());
    EXPECT_TRUE(text.contains("[INFO] [APP] [boot] before attach\n"));
    EXPECT_TRUE(text.contains("[WARN] [APP] [boot] after attach\n"));
    EXPECT_FALSE(text.contains("detail"));
    resetRuntimeLogFileForTesting();
}

} // namespace
} // namespace bw
