// The tools page's upload of the diagnostic log with an upload double that
// answers when told, the copy of the log number, the "More" rows and the
// settings the page redraws for.

#include "l10n/message_lookup.h"
#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"
#include "settings/more_tools.h"
#include "settings/tool_actions.h"
#include "support/recording_clipboard.h"
#include "support/run_task.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <memory>

namespace bw {
namespace {

// Holds each upload until answer() is called.
class HeldUploader final : public SupportLogsUploader
{
public:
    // The upload looks for a reply every 5 ms and returns to the event loop in between, so a test
    // can destroy the page while it is pending. A reply that is already there is taken without any
    // wait.
    QCoro::Task<QString> uploadSupportLogs(QList<Log> entries) override
    {
        sent.append(entries);
        ++calls;
        while (!reply) {
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(5);
            co_await tick;
        }
        // Taking the reply also empties it, so one answer serves one upload, and a test can tell
        // from the empty field that the upload has moved on.
        co_return QString(*std::exchange(reply, std::nullopt));
    }
    // This only stores the text. A pending upload sees it at its next tick, so tests must wait
    // after calling it.
    void answer(const QString &text) { reply = text; }

    QList<QList<Log>> sent;
    int calls = 0;
    std::optional<QString> reply;
};

// One noticeRequested signal, without its third argument.
struct Notice
{
    QString id;
    QString text;
    int durationMs;
};

// Plays the user's side of the flow: it records every dialog and notice asked for and answers the
// confirm dialog, either at once with confirmAnswer or later through the id kept in heldConfirm.
// The navigator is the context object of both connections, so they end with the fixture and the
// lambdas cannot run on a destroyed one.
class UploadFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        globalState().setNavigator(&navigator);
        QObject::connect(&globalState(), &GlobalState::appDialogRequested, &navigator,
                         [this](int id, const QString &name, const QVariantMap &properties) {
                             // Recorded before the name is checked, so the log number dialog is
                             // listed as well but gets no answer. In a successful run entry 0 is
                             // the confirmation and entry 1 the number.
                             dialogs.append({name, properties});
                             if (name != QStringLiteral("UploadLogsConfirmDialog"))
                                 return;
                             if (holdConfirm)
                                 heldConfirm = id;
                             else
                                 globalState().answerAppDialog(id, confirmAnswer);
                         });
        QObject::connect(&globalState(), &GlobalState::noticeRequested, &navigator,
                         [this](const QString &id, const QString &text, const QString &, int ms) {
                             notices.push_back({id, text, ms});
                         });
        // Gives the upload one entry that can be recognised in what the uploader received.
        appendAnnounced(c, logsProvider, Log{LogLevel::info, QStringLiteral("started"), QString()});
    }
    void TearDown() override { globalState().setNavigator(nullptr); }

    QStringList dialogNames() const
    {
        QStringList names;
        for (const auto &d : dialogs)
            names.append(d.first);
        return names;
    }

    QObject navigator;
    ProviderContainer c;
    HeldUploader uploader;
    // Declared after the uploader, so the override ends before the object it points to is
    // destroyed.
    const ScopedOverride<SupportLogsUploader *> useUploader{installedSupportLogsUploader(), &uploader};
    // A QVariant rather than a bool, so that a test can also answer with no value.
    QVariant confirmAnswer = true;
    bool holdConfirm = false;
    std::optional<int> heldConfirm;
    QList<std::pair<QString, QVariantMap>> dialogs;
    std::vector<Notice> notices;
};

TEST_F(UploadFlowTest, ALogNumberOpensItsDialog)
{
    QObject page;
    generateAndSendDiagnostics(c, &page);
    // No wait is needed: the confirmation is answered inside the signal, so the upload has started
    // by the time the call returns.
    ASSERT_EQ(uploader.calls, 1);
    ASSERT_EQ(uploader.sent[0].size(), 1);
    EXPECT_EQ(uploader.sent[0][0].payload, QStringLiteral("started"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, QStringLiteral("正在生成诊断报告，请稍候…"));
    EXPECT_EQ(notices[0].durationMs, 8000);

    uploader.answer(QStringLiteral("LOG-20260101-42"));
    ASSERT_TRUE(test::waitUntil([&] { return dialogs.size() == 2; }));
    EXPECT_EQ(dialogs[1].first, QStringLiteral("LogNumberDialog"));
    EXPECT_EQ(dialogs[1].second.value(QStringLiteral("logNumber")), QStringLiteral("LOG-20260101-42"));
    // Success is told by the dialog alone; the progress notice stays the only one.
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(UploadFlowTest, AFailureShowsForFourSecondsWithoutTheDialog)
{
    // The uploader may or may not lead its text with the failure itself.
    for (const char *answer : {"上传失败: 网络错误", "上传失败：网络错误", "网络错误"}) {
        SCOPED_TRACE(answer);
        // Cleared in each round, so that entry 0 is the progress notice and entry 1 the failure.
        // The dialogs are not cleared, so the check after the loop covers all three rounds.
        notices.clear();
        QObject page;
        generateAndSendDiagnostics(c, &page);
        uploader.answer(QString::fromUtf8(answer));
        ASSERT_TRUE(test::waitUntil([&] { return notices.size() == 2; }));
        // The three answers must end in the same text: a lead with either kind of colon is not
        // doubled, and a bare reason gets the lead added.
        EXPECT_EQ(notices[1].text, QStringLiteral("上传失败：网络错误"));
        EXPECT_EQ(notices[1].durationMs, 4000);
    }
    EXPECT_EQ(dialogNames().filter(QStringLiteral("LogNumberDialog")), QStringList{});
}

TEST_F(UploadFlowTest, APageClosedDuringTheUploadShowsNothing)
{
    // Held by pointer so that the page can be destroyed between the start of the upload and its
    // answer.
    auto page = std::make_unique<QObject>();
    generateAndSendDiagnostics(c, page.get());
    page.reset();
    uploader.answer(QStringLiteral("LOG-1"));
    // The emptied reply shows that the upload has finished. Without this wait the checks below
    // would pass just because nothing had happened yet.
    ASSERT_TRUE(test::waitUntil([&] { return !uploader.reply.has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogNames(), QStringList{QStringLiteral("UploadLogsConfirmDialog")});
    EXPECT_EQ(notices.size(), 1u) << "only the notice from before";
}

TEST_F(UploadFlowTest, AnythingButAConfirmationUploadsNothing)
{
    QObject page;
    // One explicit refusal and one answer without a value; neither may count as consent.
    for (const QVariant &answer : {QVariant(false), QVariant()}) {
        confirmAnswer = answer;
        generateAndSendDiagnostics(c, &page);
    }
    // A confirmation that comes after the page went uploads nothing either.
    holdConfirm = true;
    auto gone = std::make_unique<QObject>();
    generateAndSendDiagnostics(c, gone.get());
    // The id is already here because the signal is handled during the call. The answer below is a
    // real "yes", so only the missing page can hold the upload back.
    ASSERT_TRUE(heldConfirm.has_value());
    gone.reset();
    globalState().answerAppDialog(*heldConfirm, true);
    EXPECT_EQ(uploader.calls, 0);
    EXPECT_TRUE(notices.empty());
}

TEST_F(UploadFlowTest, CopyingTheNumberTellsOnlyWhileTheDialogLives)
{
    test::RecordingClipboard board;
    const ScopedOverride<Clipboard *> useBoard(installedClipboard(), &board);
    QObject dialog;
    copyLogNumber(QStringLiteral("LOG-7"), &dialog);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, QStringLiteral("编号已复制，请粘贴给客服"));
    EXPECT_EQ(notices[0].durationMs, 2000);

    // A dialog already gone reaches here as null.
    copyLogNumber(QStringLiteral("LOG-8"), nullptr);
    // Both numbers reach the clipboard; only the notice depends on the dialog.
    EXPECT_EQ(board.texts, QStringList({QStringLiteral("LOG-7"), QStringLiteral("LOG-8")}));
    EXPECT_EQ(notices.size(), 1u);
}

// Builds an item shown under "more". The description is a message key, not a text: "resourcesDesc"
// comes out as "External resource related info" in the row.
NavigationItem navigationItem(PageLabel label, std::optional<QString> description)
{
    NavigationItem item;
    item.label = label;
    item.description = std::move(description);
    item.modes = {NavigationItemMode::more};
    return item;
}

TEST(MoreTools, RowsTakeTheirTextsAndOnlyTheLastGoesWithoutADivider)
{
    // The messages must be loaded before the texts are taken, as the rows are compared with
    // English wording.
    loadLocaleMessages(localeFromSetting(QStringLiteral("en")));
    const LocalizedTexts texts = currentLocalizedTexts();
    EXPECT_TRUE(moreToolsRows({}, texts).isEmpty());

    const QList<MoreToolsRow> rows =
        moreToolsRows({navigationItem(PageLabel::resources, QStringLiteral("resourcesDesc")),
                       navigationItem(PageLabel::logs, std::nullopt)},
                      texts);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].title, QStringLiteral("Resources"));
    EXPECT_EQ(rows[0].subtitle, QStringLiteral("External resource related info"));
    EXPECT_TRUE(rows[0].divider);
    EXPECT_EQ(rows[1].label, QStringLiteral("logs"));
    EXPECT_EQ(rows[1].subtitle, QString()) << "no description: a title only";
    // The divider depends on position, not on content: of two rows the first has one and the last
    // has none.
    EXPECT_FALSE(rows[1].divider);
}

TEST(MoreTools, OnlyTheLanguageAndTheDeveloperModeRedrawTheToolsPage)
{
    // Each variant starts from the same base, so a changed key can be traced to the one field that
    // was changed.
    const AppSettingProps base;
    AppSettingProps other = base;
    other.autoRun = !other.autoRun;
    other.openLogs = !other.openLogs;
    // Two fields differ here and the key must still be equal; a key made from the whole settings
    // object would redraw the page for both.
    EXPECT_EQ(toolsPageRebuildKey(other), toolsPageRebuildKey(base));
    AppSettingProps language = base;
    language.locale = QStringLiteral("zh_CN");
    EXPECT_NE(toolsPageRebuildKey(language), toolsPageRebuildKey(base));
    AppSettingProps developer = base;
    developer.developerMode = !developer.developerMode;
    EXPECT_NE(toolsPageRebuildKey(developer), toolsPageRebuildKey(base));
}

} // namespace
} // namespace bw
