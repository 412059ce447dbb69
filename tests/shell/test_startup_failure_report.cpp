// The failure path: the report file and the failure page in a real
// (offscreen) view.

#include "models/records/diagnostic_event.h"
#include "models/state/startup_stage_record.h"
#include "shell/app_startup.h"
#include "shell/startup_failure_report.h"
#include "shell/startup_failure_screen.h"
#include "platform/stack_trace.h"

#include "support/run_task.h"
#include "support/build_paths.h"
#include "support/fake_clock.h"

#include <QFile>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace bw;
using bw::test::runTask;

namespace {

// A path that cannot be opened gives a null Json, and text that does not parse gives a discarded
// value, because the last argument turns parse exceptions off. Neither case throws, so callers
// check the kind of value before they index into it.
Json readJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Json();
    return Json::parse(f.readAll().toStdString(), nullptr, false);
}

// Searches depth first, starting with the given item itself, and returns the first match or
// nullptr. It walks childItems, the visual tree, so items that are parented only visually are
// found too. The start item is dereferenced at once and must not be null.
QQuickItem *itemNamed(QQuickItem *from, const QString &name)
{
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems())
        if (QQuickItem *found = itemNamed(child, name))
            return found;
    return nullptr;
}

TEST(StartupFailureReport, ShortFormPastTheLimit)
{
    StartupFailure failure;
    // The size with an empty diagnostic text is the fixed cost of the report. An ASCII letter
    // needs no JSON escape and adds one byte, so 16384 - base letters fill the report to exactly
    // 16384. The same timestamp is passed throughout, so its digits cannot shift the count.
    const qsizetype base = startupFailureReportJson(failure, 1700000000000).size();
    failure.diagnosticText = QString(16384 - base, QLatin1Char('a'));
    EXPECT_EQ(startupFailureReportJson(failure, 1700000000000).size(), 16384);
    EXPECT_EQ(readJson(QString()).is_null(), true);
    // One byte more would make 16385. The digest is then replaced as a whole by a marker, not cut
    // in the middle, and the result must still parse as JSON.
    failure.diagnosticText += QLatin1Char('a');
    const Json shortForm = Json::parse(startupFailureReportJson(failure, 1700000000000).toStdString());
    EXPECT_EQ(shortForm["redacted_digest"], "{...truncated...}");
}

TEST(StartupFailureReport, InjectedFailureWritesTheReportIntoTheResolversDirectoryOrTemp)
{
    QTemporaryDir support;
    QTemporaryDir temp;
    // The fallback location is expected to follow TMPDIR, so the variable is pointed at a
    // directory this test owns. It belongs to the whole process, which is why the old value is
    // kept.
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toUtf8());

    // The stage is process state, not an argument of buildStartupFailure, so it has to be set
    // before the failure is built. The report's "openDatabase" comes from here.
    setCurrentStartupStage(StartupStage::openDatabase);
    // The text carries two secrets, a user and password in the URL and a token in its query, and
    // ends in the words that put it in the permissionDenied category.
    const std::optional<StartupFailure> failure = buildStartupFailure(
        {QStringLiteral("open https://u:p@sub.example.com/s?token=abc: permission denied")}, QStringLiteral("#0"),
        std::nullopt);
    ASSERT_TRUE(failure.has_value());
    {
        // The override lasts until the end of this block, so the fallback case further down can
        // install a resolver of its own.
        const ScopedOverride resolver(installedStartupFailureDirResolver(),
                                      StartupFailureDirResolver([&] { return std::optional<QString>(support.path()); }));
        runTask(writeStartupFailureReport(failure));
    }
    const Json report = readJson(support.filePath(QStringLiteral("Brindlewave_startup_failure.json")));
    ASSERT_TRUE(report.is_object());
    QStringList keys;
    for (auto it = report.begin(); it != report.end(); ++it)
        keys << QString::fromStdString(it.key());
    // A list is compared, so the order counts as well as the names. It is not alphabetical, so the
    // writer has to add the fields in this order and Json has to keep them that way.
    EXPECT_EQ(keys, (QStringList{"v", "timestamp_ms", "brand", "version", "build_id", "platform", "stage", "category",
                                 "title", "summary", "redacted_digest"}));
    EXPECT_EQ(report["stage"], "openDatabase");
    EXPECT_EQ(report["category"], "permissionDenied");
    EXPECT_EQ(report["title"], "没有访问权限");
    const std::string digest = report["redacted_digest"].get<std::string>();
    // npos means the text does not occur. The query token and the login part of the URL are
    // checked apart, since removing one says nothing about the other.
    EXPECT_EQ(digest.find("token=abc"), std::string::npos);
    EXPECT_EQ(digest.find("u:p@"), std::string::npos);
    {
        // What the diagnosis reads back is the record the writer filled.
        QFile written(support.filePath(QStringLiteral("Brindlewave_startup_failure.json")));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const std::optional<DiagnosticEvent> event = diagnosticEventFromJson(written.readAll());
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->stage, QStringLiteral("openDatabase"));
        EXPECT_EQ(event->category, QStringLiteral("permissionDenied"));
        EXPECT_EQ(event->title, QStringLiteral("没有访问权限"));
        EXPECT_EQ(event->redactedDigest, QString::fromStdString(digest));
        // Parsing the file and dumping the event again must give the same bytes, so a field that
        // is lost, renamed or moved on either side shows up here. The seek is needed because the
        // earlier readAll left the position at the end.
        EXPECT_EQ(QByteArray::fromStdString(diagnosticEventToJson(*event).dump()), [&] {
            written.seek(0);
            return written.readAll();
        }());
        // A version of 2, text that is not JSON, and a title of the wrong type under version 1
        // each give no event instead of an exception or a half-filled record.
        EXPECT_FALSE(diagnosticEventFromJson(R"({"v":2,"stage":"x"})").has_value());
        EXPECT_FALSE(diagnosticEventFromJson("not json").has_value());
        EXPECT_FALSE(diagnosticEventFromJson(R"({"v":1,"title":7})").has_value());
    }

    {
        // A resolver that answers with no directory does not fail the write. The file goes to the
        // temporary directory under the same name, and the returned path says where it landed.
        const ScopedOverride resolver(installedStartupFailureDirResolver(),
                                      StartupFailureDirResolver([] { return std::optional<QString>(); }));
        const Expected<QString, QString> written = runTask(writeStartupFailureFile(QByteArray("{}")));
        ASSERT_TRUE(written.hasValue()) << written.error().toStdString();
        EXPECT_EQ(*written, temp.filePath(QStringLiteral("Brindlewave_startup_failure.json")));
    }
    qputenv("TMPDIR", oldTemp);
}

TEST(StartupFailureReport, NoDetectedNamesIsNothing)
{
    // With the detector installed by default, finding no names is reported as nullopt and not as
    // an empty list.
    EXPECT_FALSE(runTask(detectSecuritySoftwareForErrorScreen()).has_value());
    const ScopedOverride detector(installedSecuritySoftwareDetector(),
                                  SecuritySoftwareDetector([]() -> QCoro::Task<QStringList> {
                                      // This detector answers without suspending, so its list
                                      // comes through before any time limit matters.
                                      co_return QStringList{QStringLiteral("Guard")};
                                  }));
    EXPECT_EQ(runTask(detectSecuritySoftwareForErrorScreen()), std::optional<QStringList>(QStringList{"Guard"}));
}

// What the process writes to its standard error while it lives.
class StartupStderrCapture final
{
public:
    // Redirects the file descriptor, not just the C stream, so output from C++ streams and raw
    // writes is caught too. The flush first sends text that is already buffered to the real
    // standard error, which keeps it out of the capture.
    StartupStderrCapture()
    {
        std::fflush(stderr);
        // The duplicate keeps the original target open. Without it the dup2 below would leave no
        // way back.
        m_saved = ::dup(STDERR_FILENO);
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~StartupStderrCapture()
    {
        restore();
        std::fclose(m_file);
    }
    // Reading ends the capture, and anything written afterwards goes to the real standard error.
    // The rewind is needed because the redirected descriptor shares its file offset with m_file,
    // which the writes have moved to the end.
    QString text()
    {
        restore();
        std::rewind(m_file);
        QByteArray bytes;
        char buffer[4096];
        // The last block is usually short, so only the n bytes just read are appended. A count of
        // 0 ends the loop.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;)
            bytes.append(buffer, qsizetype(n));
        return QString::fromUtf8(bytes);
    }

private:
    void restore()
    {
        // A negative value means that nothing is redirected. The destructor calls this again after
        // text(), and that second call must not use the descriptor that is already closed.
        if (m_saved < 0)
            return;
        // Has to happen while descriptor 2 still points at the file, or buffered text would come
        // out on the real standard error and be missing from the capture.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    int m_saved = -1;
    // Owned by this object. A file from tmpfile is removed when it is closed.
    std::FILE *m_file = nullptr;
};

TEST(StartupFailureReport, ADetectionPastItsBoundLogsTheTimeOutAndWhereItWas)
{
    // Both the detector's sleep and the time limit are meant to run on this clock, so the test
    // does not wait for real seconds.
    test::ScopedFakeClock clock;
    const ScopedOverride detector(installedSecuritySoftwareDetector(),
                                  SecuritySoftwareDetector([]() -> QCoro::Task<QStringList> {
                                      // 60000 ms is far beyond the 1500 ms limit, so the limit is
                                      // reached first and "Guard" is not returned.
                                      co_await bw::clock().sleep(60000);
                                      co_return QStringList{QStringLiteral("Guard")};
                                  }));
    StartupStderrCapture captured;
    EXPECT_FALSE(test::runTaskWithFakeClock(*clock, detectSecuritySoftwareForErrorScreen()).has_value());
    const QStringList lines = captured.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("[startup:av-error-screen-detect] TimeoutException: AV detect exceeded 1500ms "
                                       "on error screen"));
    // The stack trace follows the message and carries the same tag. Frame #0 right after it shows
    // that the trace starts at its innermost frame.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("[startup:av-error-screen-detect] #0 "))) << lines[1].toStdString();
}

TEST(StackTrace, GivesOneFrameALineWithItsModuleAndOffset)
{
    const QStringList frames = currentStackTrace().split(QLatin1Char('\n'));
    ASSERT_GE(frames.size(), 2);
    // A line such as "#0 name (module+0x1f)" matches, with 0 as the first capture. The offset must
    // be lower-case hexadecimal.
    const QRegularExpression frame(QStringLiteral("^#(\\d+) .+ \\((.+)\\+0x[0-9a-f]+\\)$"));
    for (int i = 0; i < frames.size(); ++i) {
        const QRegularExpressionMatch m = frame.match(frames[i]);
        ASSERT_TRUE(m.hasMatch()) << frames[i].toStdString();
        // The printed number must equal the position in the list, so frames are numbered from 0
        // without gaps.
        EXPECT_EQ(m.captured(1).toInt(), i);
    }
    // The innermost frame is the caller's, in the caller's module, not the helper's own.
    EXPECT_TRUE(frames[0].contains(QStringLiteral("tests_shell"))) << frames[0].toStdString();
    // The argument caps the number of frames. The full trace was shown to have at least two, so a
    // cap of 2 gives exactly two lines.
    EXPECT_EQ(currentStackTrace(2).split(QLatin1Char('\n')).size(), 2);
}

// One error text and the labels it must lead to, in display order: the three buttons, then the
// entries of the menu.
struct PageCase
{
    const char *error;
    QStringList buttons;
    QStringList menu;
};

TEST(StartupFailurePage, ShowsTheKindsButtonsAndMenu)
{
    // Qt Quick Controls takes its style when the controls are first loaded, so this comes before
    // any QML is mounted.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const PageCase cases[] = {
        {"permission denied", {"打开系统设置", "打开数据文件夹", "复制诊断信息"}, {"联系客服", "退出"}},
        {"something odd", {"复制诊断信息", "联系客服", "打开数据文件夹"}, {"退出"}},
    };
    for (const PageCase &c : cases) {
        SCOPED_TRACE(c.error);
        QQuickView view;
        view.resize(800, 900);
        auto *model = new StartupFailureModel({QString::fromUtf8(c.error)}, QString(), std::nullopt,
                                              QStringLiteral("/tmp"), &view);
        ASSERT_TRUE(mountStartupFailureApp(
            view, model, QUrl::fromLocalFile(bw::test::sourcePath(QStringLiteral("app/shell/StartupFailureApp.qml")))));
        QStringList buttons;
        // The model gives one flat list. Its first three actions are buttons on the page and the
        // rest belong to the menu, so the two mid calls must split at the same index. A button is
        // found through the numeric action id in its object name.
        for (const QVariant &action : model->actions().mid(0, 3)) {
            const int id = action.toMap().value(QStringLiteral("action")).toInt();
            QQuickItem *button = itemNamed(view.rootObject(), QStringLiteral("failureAction_%1").arg(id));
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->isEnabled());
            // The button text is a prefix, two spaces and the label. Section 1 onward drops the
            // prefix, so "X  Copy" gives "Copy".
            buttons << button->property("text").toString().section(QStringLiteral("  "), 1);
        }
        EXPECT_EQ(buttons, c.buttons);
        QStringList menu;
        for (const QVariant &action : model->actions().mid(3))
            menu << action.toMap().value(QStringLiteral("label")).toString();
        EXPECT_EQ(menu, c.menu);
        QQuickItem *more = itemNamed(view.rootObject(), QStringLiteral("failureMoreActions"));
        ASSERT_NE(more, nullptr);
        EXPECT_TRUE(more->isVisible());
        // Only the start is compared, which leaves the category that follows it open.
        EXPECT_TRUE(model->stageText().startsWith(QStringLiteral("阶段: unknown  |  分类: ")));
    }
}

} // namespace
