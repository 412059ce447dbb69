// The entry editors' actions over their working copy, and the obscured input
// dialog, in a real (offscreen) window.

#include "controls/page_text.h"
#include "controls/entry_editor.h"
#include "support/fake_page_neighbours.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

namespace bw {
namespace {

// The functions are the tests' way in. items() returns JSON, so plain items and key/value pairs
// can both be compared as one string. An answer of undefined is stored as "none", which keeps a
// dismissal apart from a submitted text, and concat makes a new array so that the property really
// changes.
const char *const kEditor = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        id: window
        width: 640; height: 480; visible: true
        property alias editor: model
        property var answers: []
        property var obscured: null
        EntryEditorModel { id: model }
        EntryEditorActions { id: actions; editor: model }
        function add(index) { actions.addKeyValueItem(index) }
        function editEntry(key) { actions.editKeyValueItem(key) }
        function items() { return JSON.stringify(model.items) }
        function showObscured(props) {
            obscured = obscuredDialog.createObject(Overlay.overlay, props)
            obscured.answered.connect(r => answers = answers.concat([r === undefined ? "none" : r]))
            obscured.open()
        }
        Component { id: obscuredDialog; ObscuredInputDialog { title: "Secret" } }
    }
)";

class EntryEditorTest : public ::testing::Test
{
protected:
    // The types are registered before the load because the source names them, and QML resolves
    // type names when it compiles the source.
    void SetUp() override
    {
        registerPageTextQmlTypes();
        ASSERT_TRUE(qml.load(QString::fromLatin1(kEditor)));
    }
    EntryEditorModel *editor() const { return qml.get("editor").value<EntryEditorModel *>(); }
    QString items() { return qml.call("items").toString(); }
    // Read afresh on each call, as the actions object swaps the dialog it shows; null means that
    // none is up, which is what waitClosed waits for.
    QObject *dialog() const { return qml.item(QStringLiteral("entryEditorActions"))->property("shownDialog").value<QObject *>(); }
    // Waits for "opened", not just for the dialog to exist: a popup sets it once its enter
    // transition has ended, and keys sent earlier could miss the field.
    void waitOpen()
    {
        ASSERT_TRUE(test::waitUntil([&] { return dialog() != nullptr && dialog()->property("opened").toBool(); }));
    }
    void waitClosed()
    {
        ASSERT_TRUE(test::waitUntil([&] { return dialog() == nullptr; }));
    }
    // Keys go to the window and so to whatever has the focus; the field must have it before the
    // call. Each character passes through Latin-1, so keep the text to plain ASCII.
    void type(const QString &text)
    {
        for (const QChar ch : text)
            QTest::keyClick(qml.window.get(), char(ch.toLatin1()));
    }
    // The error item is found by name, "valueField" giving "valueFieldError". A hidden item counts
    // as no error, so a text left in it from before is not reported.
    QString shownError(const char *field)
    {
        QQuickItem *e = qml.item(QString::fromLatin1(field) + QStringLiteral("Error"));
        return e != nullptr && e->isVisible() ? e->property("text").toString() : QString();
    }

    // Declared before the window, so it is built first and still exists while the window is torn
    // down.
    test::FakePageFeedback feedback;
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

TEST_F(EntryEditorTest, TheListActionRefusesASecondEqualItemButSavesAnUnchangedOne)
{
    editor()->open({QStringLiteral("alpha"), QStringLiteral("beta")});

    // Index -1 adds an item, while an index of 0 or more edits the one there. Typing "beta"
    // repeats item 1, so the error shows and Return must not close the dialog; the added 'x' makes
    // it "betax", which is accepted.
    qml.call("add", -1);
    waitOpen();
    type(QStringLiteral("beta"));
    EXPECT_EQ(shownError("valueField"), QStringLiteral("Current Value already exists"));
    QTest::keyClick(qml.window.get(), Qt::Key_Return);
    // Gives the dialog a frame to act on Return, so that finding it still open means the key was
    // refused.
    qml.frame();
    EXPECT_NE(dialog(), nullptr);
    QTest::keyClick(qml.window.get(), 'x');
    ASSERT_TRUE(qml.click(QStringLiteral("confirmButton")));
    waitClosed();
    EXPECT_EQ(items(), QStringLiteral(R"(["alpha","beta","betax"])"));

    // Item 1 is confirmed as it stands: an item's own old value does not count as a duplicate. The
    // editor is still changed at the end because "betax" was added to the two items it was opened
    // with.
    qml.call("add", 1);
    waitOpen();
    EXPECT_EQ(dialog()->property("title").toString(), QStringLiteral("Edit"));
    ASSERT_TRUE(qml.click(QStringLiteral("confirmButton")));
    waitClosed();
    EXPECT_EQ(items(), QStringLiteral(R"(["alpha","beta","betax"])"));
    EXPECT_TRUE(editor()->changed());
}

TEST_F(EntryEditorTest, TheKeyedActionReplacesByKeyAndRefusesAnotherEntrysKey)
{
    // Each entry is a list of key and value, unlike the plain strings of the list test.
    editor()->open({QVariantList{QStringLiteral("a"), QStringLiteral("1")},
                    QVariantList{QStringLiteral("b"), QStringLiteral("2")}});
    qml.call("editEntry", QStringLiteral("a"));
    waitOpen();
    // The key field has the focus; "b" is another entry's key.
    QTest::keyClick(qml.window.get(), Qt::Key_A, Qt::ControlModifier);
    // With the old key selected, "b" replaces "a" instead of following it. The 'z' then gives
    // "bz", a free key, and the entry keeps its place and its value "1".
    type(QStringLiteral("b"));
    EXPECT_EQ(shownError("keyField"), QStringLiteral("Current Key already exists"));
    QTest::keyClick(qml.window.get(), 'z');
    ASSERT_TRUE(qml.click(QStringLiteral("confirmButton")));
    waitClosed();
    EXPECT_EQ(items(), QStringLiteral(R"([["bz","1"],["b","2"]])"));
}

TEST_F(EntryEditorTest, AResetAnsweredWithCancelKeepsTheEdits)
{
    editor()->open({QStringLiteral("alpha")});
    editor()->putItem(-1, QStringLiteral("beta"));

    // false stands for a cancel and nullopt for a message closed without an answer; both must
    // leave the list alone. Comparing the whole list of messages also proves that the reset asked
    // once.
    feedback.messageAnswer = false;
    editor()->confirmReset();
    EXPECT_EQ(feedback.messages, QStringList{QStringLiteral("The current page has changes. Are you sure you want to reset?")});
    EXPECT_EQ(items(), QStringLiteral(R"(["alpha","beta"])"));
    feedback.messageAnswer = std::nullopt;
    editor()->confirmReset();
    EXPECT_EQ(items(), QStringLiteral(R"(["alpha","beta"])"));

    // Only a true answer brings back the items given to open() and clears the changed state.
    feedback.messageAnswer = true;
    editor()->confirmReset();
    EXPECT_EQ(items(), QStringLiteral(R"(["alpha"])"));
    EXPECT_FALSE(editor()->changed());
}

TEST_F(EntryEditorTest, TheObscuredDialogSubmitsOnlyTextAndOffersResetOnlyToAnotherDefault)
{
    // showObscured assigns the new dialog before invokeMethod returns, so the wait below looks at
    // this dialog and not at one from an earlier call.
    const auto show = [&](const QVariantMap &props) {
        QMetaObject::invokeMethod(qml.window.get(), "showObscured", Q_ARG(QVariant, props));
        ASSERT_TRUE(test::waitUntil([&] {
            auto *d = qml.get("obscured").value<QObject *>();
            return d != nullptr && d->property("opened").toBool();
        }));
    };
    const auto answers = [&] { return qml.get("answers").toStringList(); };

    show({{QStringLiteral("value"), QString()}});
    EXPECT_FALSE(qml.shown(QStringLiteral("obscuredResetButton")));
    EXPECT_EQ(qml.item(QStringLiteral("obscuredField"))->property("echoMode").toInt(), 2);  // Password
    // With an empty field the button must do nothing. The frame gives an unwanted answer time to
    // arrive before the list is checked.
    ASSERT_TRUE(qml.click(QStringLiteral("obscuredSubmitButton")));
    qml.frame();
    EXPECT_TRUE(answers().isEmpty());
    ASSERT_TRUE(qml.click(QStringLiteral("obscuredField")));
    type(QStringLiteral("s3cret"));
    ASSERT_TRUE(qml.click(QStringLiteral("obscuredSubmitButton")));
    ASSERT_TRUE(test::waitUntil([&] { return answers().size() == 1; }));
    EXPECT_EQ(answers().last(), QStringLiteral("s3cret"));

    // Both dialogs use the same object names, so the first must be off the screen before the
    // second opens, or a lookup could find the old field.
    ASSERT_TRUE(test::waitUntil([&] { return !qml.shown(QStringLiteral("obscuredField")); }));
    show({{QStringLiteral("value"), QStringLiteral("same")}, {QStringLiteral("defaultValue"), QStringLiteral("same")}});
    EXPECT_FALSE(qml.shown(QStringLiteral("obscuredResetButton")));
    // Value and default are both "same", so there is nothing to reset to until one typed character
    // makes them differ.
    QTest::keyClick(qml.window.get(), 'x');
    ASSERT_TRUE(test::waitUntil([&] { return qml.shown(QStringLiteral("obscuredResetButton")); }));
    qml.frame();  // the row places the new button
    ASSERT_TRUE(qml.click(QStringLiteral("obscuredResetButton")));
    ASSERT_TRUE(test::waitUntil([&] { return answers().size() == 2; }));
    // Reset answers with the default, not with the edited text in the field.
    EXPECT_EQ(answers().last(), QStringLiteral("same"));
}

}  // namespace
}  // namespace bw
