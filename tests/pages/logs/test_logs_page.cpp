// The logs page: the level and search filter, the colours, the throttled
// feed, and the export of every kept line through the save dialog, with its
// temporary copy gone on every way out.

#include "core/app_directories.h"
#include "models/state/page_feedback.h"
#include "models/state/app_state_providers.h"
#include "pages/logs/log_export.h"
#include "pages/logs/log_texts.h"
#include "pages/logs/logs_view_model.h"
#include "platform/file_saving.h"
#include "platform/paths.h"
#include "support/fake_clock.h"
#include "support/fake_save_file_dialog.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace bw;

// The time is the same fixed text for every line, which is why the expected text forms in the
// LogTexts test can spell it out in full.
Log line(LogLevel level, const char *payload)
{
    return Log{level, QString::fromUtf8(payload), QStringLiteral("2026-01-01 08:00:00")};
}

// Order is kept, so comparing the result checks the order of the filtered lines as well as which
// ones were kept.
QStringList payloads(const QList<Log> &logs)
{
    QStringList out;
    for (const Log &l : logs)
        out.append(l.payload);
    return out;
}

TEST(FilterLogs, LevelKeywordsAndSearch)
{
    LogsState state;
    // The info line lacks the word info in its payload, while a debug and a warning line contain
    // it in different cases. A search that looked at the level alone, or at the payload alone,
    // would miss one of them.
    state.logs = {line(LogLevel::info, "started"), line(LogLevel::warning, "slow reply"),
                  line(LogLevel::error, "lost link"), line(LogLevel::debug, "Information follows"),
                  line(LogLevel::warning, "INFO in capitals")};
    struct Case
    {
        const char *name;
        QString query;
        QList<QString> keywords;
        QStringList expected;
    };
    // A line has one level, so asking for warning and error together matches none: keywords narrow
    // the result, they do not add up. The query INFO keeps "started" through its level and the
    // other two through their payloads. The query " lost" finds nothing because "lost link" has no
    // space before the word.
    const Case cases[] = {
        {"the warning chip", "", {"warning"}, {"slow reply", "INFO in capitals"}},
        {"warning with error selects nothing", "", {"warning", "error"}, {}},
        {"INFO: the info lines and info in any case", "INFO", {}, {"started", "Information follows", "INFO in capitals"}},
        {"the query is not trimmed", " lost", {}, {}},
        {"search within a level", "capitals", {"warning"}, {"INFO in capitals"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both fields are overwritten on every turn, so no case inherits the filter of the one
        // before it.
        state.query = c.query;
        state.keywords = c.keywords;
        EXPECT_EQ(payloads(filterLogs(state)), c.expected);
    }
}

TEST(LogTexts, ColoursTextFormAndFileName)
{
    EXPECT_EQ(logLevelColor(LogLevel::debug), "#BDBDBD");
    EXPECT_EQ(logLevelColor(LogLevel::info), "");
    EXPECT_EQ(logLevelColor(LogLevel::warning), "#FF950D") << "orange accent with its lightness lowered by 0.10";
    EXPECT_EQ(logLevelColor(LogLevel::error), "#FF5252");
    EXPECT_EQ(logLevelColor(LogLevel::silent), "#616161");
    // A line break inside a payload is kept as it is, so one log entry can span several lines of
    // the exported text.
    EXPECT_EQ(logTextForm(line(LogLevel::info, "a\nb")),
              "Log(logLevel: LogLevel.info, payload: a\nb, dateTime: 2026-01-01 08:00:00)");
    // The line break stands between entries only; there is none after the last one.
    EXPECT_EQ(joinLogLines({line(LogLevel::info, "x"), line(LogLevel::error, "y")}),
              "Log(logLevel: LogLevel.info, payload: x, dateTime: 2026-01-01 08:00:00)\n"
              "Log(logLevel: LogLevel.error, payload: y, dateTime: 2026-01-01 08:00:00)");
    // Only the date enters the name, with month and day padded to two digits. One minute before
    // midnight, a shift to another time zone could turn up as a wrong day.
    EXPECT_EQ(logExportFileName(QDateTime(QDate(2025, 3, 1), QTime(23, 59))), "Vornell_2025-03-01.log");
}

TEST(LogsViewModel, AnUnchangedListIsIgnoredAndAChangeComesThrottled)
{
    test::ScopedFakeClock clock;
    ProviderContainer c;
    c.set(logsProvider, BoundedList<Log>(1000, {line(LogLevel::info, "kept")}));
    LogsViewModel page(c);
    EXPECT_EQ(page.rows().rowCount(), 1) << "opens on the kept lines";

    // The same content is set again. The clock moves on before the check so that a refresh that
    // was merely delayed within that second would be counted too.
    c.set(logsProvider, c.read(logsProvider).rewrapped());
    clock->advance(1000);
    EXPECT_EQ(page.refreshes(), 0) << "an equal list is ignored";

    c.set(logsProvider, c.read(logsProvider).appended(line(LogLevel::warning, "new")));
    // One millisecond before the throttle runs out the page still shows the old row; the next
    // millisecond brings the new one. This pins the delay to exactly kThrottleMs.
    clock->advance(LogsViewModel::kThrottleMs - 1);
    EXPECT_EQ(page.rows().rowCount(), 1);
    clock->advance(1);
    EXPECT_EQ(page.rows().rowCount(), 2);
    EXPECT_EQ(page.rows().lastChange(), RecordRowsModel::LastChange::shifted);

    // The clock is not advanced here: a change of filter must take effect at once, unlike new
    // lines from the feed.
    page.setKeywords({QStringLiteral("warning")});
    EXPECT_EQ(page.rows().rowCount(), 1);
    EXPECT_EQ(page.rows().get(0).value(QStringLiteral("color")).toString(), "#FF950D");
}

// Every file under the temporary directory, with the modes of the file and
// of its directory.
struct TempFile
{
    QString path;
    // Both modes stay 0 when the lookup fails, so a failed lookup cannot pass for the expected
    // 0600 or 0700.
    unsigned fileMode = 0;
    unsigned dirMode = 0;
};
QList<TempFile> tempFiles()
{
    QList<TempFile> out;
    QDirIterator it(Paths::tempDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        TempFile f{it.next()};
        struct stat info{};
        // lstat looks at the entry itself and does not follow a symbolic link. The mask leaves the
        // permission bits alone: 0100600 & 0777 gives 0600.
        if (::lstat(QFile::encodeName(f.path).constData(), &info) == 0)
            f.fileMode = info.st_mode & 0777;
        if (::stat(QFile::encodeName(QFileInfo(f.path).path()).constData(), &info) == 0)
            f.dirMode = info.st_mode & 0777;
        out.append(f);
    }
    return out;
}

// The guarded run as the app does it: a failure becomes a notice.
class RecordingFeedback final : public PageFeedback
{
public:
    void showAppDialog(const QString &, const QVariantMap &, std::function<void(std::optional<QVariant>)> done) override
    {
        done(std::nullopt);
    }
    // Answers yes before returning, so the caller never waits for a user. Title and text are kept
    // as one string, for example "tip|Export Success".
    void showMessage(const QString &message, const QString &title, bool, std::function<void(std::optional<bool>)> done) override
    {
        messages.append(title + QLatin1Char('|') + message);
        done(true);
    }
    void pushMessage(QObject *, const QString &text) override { notices.append(text); }
    // The step is taken by value so that it lives in the coroutine's frame, and its captures with
    // it, for as long as the awaited task runs.
    QCoro::Task<std::optional<QVariant>> safeRun(std::function<QCoro::Task<QVariant>()> step, QString title, bool) override
    {
        titles.append(title);
        try {
            // The await has to stay inside the try: an exception from the task is thrown again at
            // this point, and returning the task unawaited would let it pass the handler.
            co_return co_await step();
        } catch (const std::exception &e) {
            notices.append(QString::fromUtf8(e.what()));
        }
        co_return std::nullopt;
    }
    QStringList messages, notices, titles;
};

class LogExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppDirectories::resetForTesting();
        setPageFeedback(&feedback);
        QDir().mkpath(Paths::tempDir());
        // The temporary copy exists only while the export runs, so it is listed from within the
        // dialog call. Afterwards there would be nothing left to examine.
        dialog.whileOpen = [this] { whileOpen = tempFiles(); };
    }
    void TearDown() override
    {
        // The feedback object is a member of this fixture, so the global pointer must be cleared
        // before the fixture is destroyed.
        setPageFeedback(nullptr);
        AppDirectories::resetForTesting();
    }
    void keep(QList<Log> logs) { c.set(logsProvider, BoundedList<Log>(1000, std::move(logs))); }
    // The marker keeps a file that cannot be opened apart from an empty one, which the empty
    // export test depends on.
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    test::TempAppRoot root;
    ProviderContainer c;
    test::FakeSaveFileDialog dialog;
    // Declared after the dialog, so the override is undone before the dialog it points to is
    // destroyed.
    const ScopedOverride<SaveFileDialog *> useDialog{installedSaveFileDialog(), &dialog};
    QList<TempFile> whileOpen;
    RecordingFeedback feedback;
};

TEST_F(LogExportTest, ExportsEveryKeptLineAndReplacesAnExistingTarget)
{
    // The export reads the provider, not the page's filtered rows, so the debug line has to appear
    // in the file as well.
    keep({line(LogLevel::info, "first"), line(LogLevel::debug, "hidden by the page's filter")});
    const QString target = root.file(QStringLiteral("chosen/out.log"));
    QDir().mkpath(QFileInfo(target).path());
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content that is longer than nothing");
    old.close();
    dialog.answer = target;

    test::runTask(exportLogsAction(c));
    EXPECT_EQ(read(target), joinLogLines(c.read(logsProvider).items()).toUtf8()) << "the chosen file is replaced";
    EXPECT_EQ(feedback.messages, QStringList{"tip|Export Success"});
    EXPECT_EQ(feedback.titles, QStringList{"Export logs"});
    EXPECT_TRUE(feedback.notices.isEmpty());
    // The date in the middle depends on the day of the run, so only the two ends are compared
    // here.
    EXPECT_TRUE(dialog.proposed.startsWith("Vornell_") && dialog.proposed.endsWith(".log")) << dialog.proposed.toStdString();
    EXPECT_EQ(dialog.directory, Paths::downloadsDir());

    ASSERT_EQ(whileOpen.size(), 1);
    EXPECT_EQ(whileOpen.first().dirMode, 0700u) << "a private directory";
    EXPECT_EQ(whileOpen.first().fileMode, 0600u) << "a private file";
    EXPECT_TRUE(tempFiles().isEmpty());
}

TEST_F(LogExportTest, AnEmptyListGivesAnEmptyFile)
{
    const QString target = root.file(QStringLiteral("empty.log"));
    dialog.answer = target;
    EXPECT_TRUE(test::runTask(exportLogsToFile(c)));
    EXPECT_EQ(read(target), QByteArray());
}

TEST_F(LogExportTest, ACancelledDialogShowsNothingAndLeavesNoTemporaryFile)
{
    keep({line(LogLevel::info, "x")});
    test::runTask(exportLogsAction(c));
    // One file seen during the dialog shows that the copy had been written by then. Without this,
    // the empty listing below would also pass if no copy was ever made.
    EXPECT_EQ(whileOpen.size(), 1);
    EXPECT_TRUE(tempFiles().isEmpty());
    EXPECT_TRUE(feedback.messages.isEmpty());
    EXPECT_TRUE(feedback.notices.isEmpty());
}

TEST_F(LogExportTest, AFailingWriteShowsItsNoticeAndNoSuccess)
{
    keep({line(LogLevel::info, "x")});
    // A directory stands where the file should go.
    const QString target = root.file(QStringLiteral("taken"));
    // The directory is given content so that it cannot be swapped for a file by simply removing an
    // empty directory.
    QDir().mkpath(target + QStringLiteral("/inside"));
    dialog.answer = target;
    test::runTask(exportLogsAction(c));
    EXPECT_EQ(feedback.notices.size(), 1);
    EXPECT_TRUE(feedback.messages.isEmpty());
    EXPECT_TRUE(tempFiles().isEmpty()) << "the copy goes after a failed copy too";
}

TEST(PickSaveFilePath, WritesGivenBytesAndStripsTheHomePrefix)
{
    test::TempAppRoot root;
    test::FakeSaveFileDialog dialog;
    const ScopedOverride<SaveFileDialog *> use(installedSaveFileDialog(), &dialog);
    dialog.answer = root.file(QStringLiteral("a/b/c.txt"));
    EXPECT_EQ(test::runTask(pickSaveFilePath("bytes", QStringLiteral("c.txt"), QStringLiteral("~/Downloads"))),
              dialog.answer);
    // The home prefix is cut off: "~/Downloads" is handed over as "Downloads", and a bare "~"
    // further down as an empty directory.
    EXPECT_EQ(dialog.directory, "Downloads");
    QFile f(*dialog.answer);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "missing parents are created";
    EXPECT_EQ(f.readAll(), "bytes");
    // Without an answer the dialog counts as cancelled, and the caller gets no path back.
    dialog.answer.reset();
    EXPECT_EQ(test::runTask(pickSaveFilePath("bytes", QString(), QStringLiteral("~"))), std::nullopt);
    EXPECT_EQ(dialog.directory, "");
}

} // namespace
