// The code editor page in a real (offscreen) window: the save action, the
// read-only face, find, imports with their undo step and the context menu.
//
// With BW_SCREENSHOT_DIR set, pictures of it, narrow and wide, go there.
#include "api/text_fetcher_wiring.h"
#include "controls/page_text.h"
#include "rules/overrides/code_editor_document.h"
#include "support/fake_file_picker.h"
#include "support/local_http_server.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>

namespace {

using namespace bw;
using bw::test::waitUntil;

const QString kYaml = QStringLiteral("mixed-port: 7890\nproxies:\n  - name: a\n    type: ss\nrules:\n  - MATCH,DIRECT\n");

class CodeEditorQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerPageTextQmlTypes();
        registerCodeEditorQmlTypes();
    }
    void TearDown() override { qml.window.reset(); }

    // saveHandler: "none" (read-only), "record" (stores what it got).
    void open(const QString &handler, int width = 900, const QString &languages = QStringLiteral("[\"yaml\"]"))
    {
        const QString save = handler == QLatin1String("none")
                                 ? QStringLiteral("null")
                                 : QStringLiteral("function(page, title, text) { saved.push([title, text]) }");
        ASSERT_TRUE(qml.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: %1; height: 640; visible: true
                property var saved: []
                StackView {
                    id: stack
                    anchors.fill: parent
                    initialItem: CodeEditorPage {
                        objectName: "thePage"
                        initialTitle: "config"
                        content: %2
                        languages: %3
                        importMenu: true
                        titleEditable: true
                        saveHandler: %4
                    }
                }
                function savedCount() { return saved.length }
                function savedText() { return saved.length ? saved[saved.length - 1][1] : "" }
            }
        )")
                                 .arg(width)
                                 .arg(jsString(kYaml), languages, save)));
        qml.frame();
    }
    static QString jsString(const QString &text)
    {
        QString out = text;
        out.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        return QLatin1Char('"') + out + QLatin1Char('"');
    }
    QQuickItem *item(const QString &name) const { return qml.item(name); }
    QQuickItem *editor() const { return item(QStringLiteral("codeEditorText")); }
    QString text() const { return editor()->property("text").toString(); }
    QObject *page() const { return item(QStringLiteral("thePage")); }
    void call(QObject *on, const char *method, const QVariant &arg = {})
    {
        if (arg.isValid())
            QMetaObject::invokeMethod(on, method, Q_ARG(QVariant, arg));
        else
            QMetaObject::invokeMethod(on, method);
    }
    void typeAtEnd(const QString &typed)
    {
        editor()->forceActiveFocus();
        editor()->setProperty("cursorPosition", text().size());
        for (const QChar c : typed)
            QTest::keyClick(qml.window.get(), c.toLatin1());
    }

    bw::test::QmlWindow qml{bw::test::qmlModuleDir()};
};

TEST_F(CodeEditorQmlTest, TheSaveActionFollowsTheTextAndTitle)
{
    open(QStringLiteral("record"));
    QQuickItem *save = item(QStringLiteral("codeEditorSave"));
    ASSERT_TRUE(save && save->isVisible());
    EXPECT_FALSE(save->isEnabled());

    typeAtEnd(QStringLiteral("#x"));
    EXPECT_TRUE(save->isEnabled());
    ASSERT_TRUE(qml.click(QStringLiteral("codeEditorSave")));
    EXPECT_EQ(qml.call("savedText").toString(), kYaml + QStringLiteral("#x"));

    // Back to the text and title it opened with: nothing to save.
    editor()->forceActiveFocus();
    editor()->setProperty("cursorPosition", text().size());
    QTest::keyClick(qml.window.get(), Qt::Key_Backspace);
    QTest::keyClick(qml.window.get(), Qt::Key_Backspace);
    EXPECT_EQ(text(), kYaml);
    EXPECT_FALSE(save->isEnabled());
    item(QStringLiteral("codeEditorTitle"))->setProperty("text", QStringLiteral("renamed"));
    EXPECT_TRUE(save->isEnabled());
    item(QStringLiteral("codeEditorTitle"))->setProperty("text", QStringLiteral("config"));
    EXPECT_FALSE(save->isEnabled());
    qml.saveShot(QStringLiteral("code-editor-wide.png"));
}

TEST_F(CodeEditorQmlTest, AFoldHidesLinesFromViewOnlyAndSearchingOpensIt)
{
    open(QStringLiteral("record"));
    ASSERT_TRUE(qml.click(QStringLiteral("foldMarker_1")));
    qml.frame();
    ASSERT_TRUE(qml.shown(QStringLiteral("codeEditorFolded")));
    EXPECT_FALSE(qml.shown(QStringLiteral("codeEditorText")));
    const QString shown = item(QStringLiteral("codeEditorFolded"))->property("text").toString();
    EXPECT_FALSE(shown.contains(QStringLiteral("type: ss")));
    EXPECT_EQ(item(QStringLiteral("codeEditorLineNumbers"))->property("text").toString(),
              QStringLiteral("1\n2\n\n5\n6\n7"));
    qml.saveShot(QStringLiteral("code-editor-folded.png"));

    // Save and the editor's own text see it whole.
    call(page(), "save");
    EXPECT_EQ(qml.call("savedText").toString(), kYaml);
    EXPECT_EQ(text(), kYaml);

    // A search shows the whole text again.
    call(page(), "openSearch");
    qml.frame();
    EXPECT_FALSE(qml.shown(QStringLiteral("codeEditorFolded")));
    EXPECT_TRUE(qml.shown(QStringLiteral("codeEditorText")));
}

TEST_F(CodeEditorQmlTest, ReadOnlyTakesNoFocusAndOffersNoImport)
{
    open(QStringLiteral("none"));
    EXPECT_FALSE(qml.shown(QStringLiteral("codeEditorSave")));
    ASSERT_TRUE(qml.click(QStringLiteral("codeEditorText")));
    EXPECT_FALSE(editor()->hasActiveFocus());
    EXPECT_TRUE(editor()->property("readOnly").toBool());
    ASSERT_TRUE(qml.click(QStringLiteral("codeEditorMenu")));
    qml.frame();
    EXPECT_TRUE(qml.shown(QStringLiteral("codeMenu_search")));
    EXPECT_TRUE(qml.shown(QStringLiteral("codeMenu_undo")));
    EXPECT_FALSE(qml.shown(QStringLiteral("codeMenu_externalFetch")));
}

TEST_F(CodeEditorQmlTest, TheMenuLeadsThroughItsImportGroupToTheAddressDialog)
{
    open(QStringLiteral("record"));
    ASSERT_TRUE(qml.click(QStringLiteral("codeEditorMenu")));
    const auto opened = [&] {
        QObject *route = item(QStringLiteral("codeEditorMenuAnchor"))->property("route").value<QObject *>();
        return route != nullptr && route->property("opened").toBool();
    };
    ASSERT_TRUE(waitUntil(opened));
    // Nothing to undo yet: the row is there but does nothing.
    EXPECT_FALSE(item(QStringLiteral("codeMenu_undo"))->isEnabled());
    ASSERT_TRUE(qml.click(QStringLiteral("codeMenu_externalFetch")));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("codeMenu_importUrl")); }));
    QQuickItem *fade = item(QStringLiteral("slideCrossFade"));
    ASSERT_TRUE(waitUntil([&] { return fade->property("status").toString() == "completed"; }));
    ASSERT_TRUE(qml.click(QStringLiteral("codeMenu_importUrl")));
    // The menu closes first, then the address dialog opens.
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("inputField")); }));
    EXPECT_TRUE(waitUntil([&] { return !item(QStringLiteral("codeEditorMenuAnchor"))->property("isOpen").toBool(); }));
}

TEST_F(CodeEditorQmlTest, FindCountsWrapsAndShowsNoneForABrokenPattern)
{
    open(QStringLiteral("record"), 420);
    // The selection seeds the search.
    QMetaObject::invokeMethod(editor(), "select", Q_ARG(int, 17), Q_ARG(int, 24));
    call(page(), "openSearch");
    qml.frame();
    ASSERT_TRUE(qml.shown(QStringLiteral("codeFindPanel")));
    QQuickItem *result = item(QStringLiteral("codeFindResult"));
    QQuickItem *field = item(QStringLiteral("codeFindField"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("proxies"));
    EXPECT_EQ(result->property("text").toString(), QStringLiteral("1/1"));

    const auto search = [&](const char *typed) {
        QMetaObject::invokeMethod(field, "selectAll");
        QTest::keyClick(qml.window.get(), Qt::Key_Delete);
        for (const char *c = typed; *c; ++c)
            QTest::keyClick(qml.window.get(), *c);
        return result->property("text").toString();
    };
    field->forceActiveFocus();
    EXPECT_EQ(search("t"), QStringLiteral("1/4")); // port, type, MATCH, DIRECT
    ASSERT_TRUE(qml.click(QStringLiteral("codeFindMatchCase")));
    EXPECT_EQ(result->property("text").toString(), QStringLiteral("1/2"));
    // Previous from the first match goes to the last.
    ASSERT_TRUE(qml.click(QStringLiteral("codeFindPrevious")));
    EXPECT_EQ(result->property("text").toString(), QStringLiteral("2/2"));

    ASSERT_TRUE(qml.click(QStringLiteral("codeFindRegex")));
    field->forceActiveFocus();
    EXPECT_EQ(search("^r.les"), QStringLiteral("1/1"));
    EXPECT_EQ(search("(("), QStringLiteral("none"));
    EXPECT_FALSE(item(QStringLiteral("codeFindNext"))->isEnabled());
    qml.saveShot(QStringLiteral("code-editor-find-narrow.png"));
}

TEST_F(CodeEditorQmlTest, ImportsReplaceTheTextAsOneUndoStepOrKeepItWithANotice)
{
    test::LocalHttpServer server;
    server.setRoute(QStringLiteral("/script.js"), {200, {}, QByteArrayLiteral("function main(c) { return c }\n")});
    server.setRoute(QStringLiteral("/latin1"), {200, {}, QByteArrayLiteral("caf\xe9\n")});
    SharedTextFetcher fetcher;
    const ScopedOverride useFetcher(installedTextFetcher(), &fetcher);
    test::RecordingFilePicker picker;
    const ScopedOverride usePicker(installedFilePicker(), &picker);
    open(QStringLiteral("record"));
    QObject *importer = page()->findChild<QObject *>(QStringLiteral("codeEditorImports"));
    ASSERT_TRUE(importer);
    QSignalSpy failures(importer, SIGNAL(failed(QString)));

    QMetaObject::invokeMethod(importer, "importUrl", Q_ARG(QString, server.url(QStringLiteral("/script.js"))));
    ASSERT_TRUE(waitUntil([&] { return text().startsWith(QLatin1String("function")); }));
    EXPECT_EQ(editor()->property("cursorPosition").toInt(), 0);
    QMetaObject::invokeMethod(editor(), "undo");
    EXPECT_EQ(text(), kYaml);

    // A failing source keeps the text and says why.
    const QStringList failing{server.url(QStringLiteral("/missing")), server.url(QStringLiteral("/latin1")),
                              QStringLiteral("ftp://127.0.0.1/x")};
    for (const QString &url : failing) {
        const qsizetype before = failures.size();
        QMetaObject::invokeMethod(importer, "importUrl", Q_ARG(QString, url));
        ASSERT_TRUE(waitUntil([&] { return failures.size() > before; })) << url.toStdString();
        EXPECT_EQ(text(), kYaml) << url.toStdString();
    }
    EXPECT_EQ(failures.at(0).at(0).toString(), QStringLiteral("HTTP 404"));
    EXPECT_EQ(failures.at(2).at(0).toString(), QStringLiteral("ftp is not supported"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rules.yaml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("rules: []\n");
    file.close();
    picker.file = PickedFile{QStringLiteral("rules.yaml"), path, 10};
    call(page(), "choose", QStringLiteral("importFile"));
    ASSERT_TRUE(waitUntil([&] { return text() == QLatin1String("rules: []\n"); }));
    // A cancelled picker changes nothing and says nothing.
    picker.file.reset();
    const qsizetype before = failures.size();
    call(page(), "choose", QStringLiteral("importFile"));
    ASSERT_TRUE(waitUntil([&] { return picker.files == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(text(), QStringLiteral("rules: []\n"));
    EXPECT_EQ(failures.size(), before);
}

TEST_F(CodeEditorQmlTest, TheContextMenuOffersWhatTheSelectionAllows)
{
    struct Case
    {
        bool readOnly;
        int from, to;
        QStringList expected;
    };
    const Case cases[] = {
        {false, 0, 0, {"paste"}},
        {false, 0, 5, {"copy", "paste", "cut", "selectAll"}},
        {false, 0, int(kYaml.size()), {"copy", "paste", "cut"}},
        {true, 0, 0, {}},
        {true, 0, 5, {"copy", "selectAll"}},
    };
    for (const Case &c : cases) {
        open(c.readOnly ? QStringLiteral("none") : QStringLiteral("record"));
        QMetaObject::invokeMethod(editor(), "select", Q_ARG(int, c.from), Q_ARG(int, c.to));
        QObject *menu = page()->findChild<QObject *>(QStringLiteral("editorContextMenu"));
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->property("entries").toStringList(), c.expected) << c.readOnly << " " << c.to;
        qml.window.reset();
    }
}

} // namespace
