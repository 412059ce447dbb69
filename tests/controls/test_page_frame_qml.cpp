// The titled page scaffold in a real (offscreen) window: the search mode and
// its calls, back while searching, a new search state from the page, the
// keyword chips, the loading bar and the floating button; and the editor's
// save button. With BW_SCREENSHOT_DIR set, a picture of the open search with
// chips and the loading bar is saved there.

#include "support/qml_window.h"
#include "support/build_paths.h"

namespace bw {
namespace {

// The stack starts with an empty item, so the pushed page brings the depth to 2 and one pop brings
// it back to 1. The search state is a binding: null when searchable is false, otherwise an object
// that carries autoAdd. renewSearch() assigns a new object, which replaces that binding, so the
// two flags have no effect after it. Keywords are joined with commas so the tests can compare one
// string.
const char *const kPage = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 480; height: 640; visible: true
        property var searches: []
        property var reported: []
        property bool pageLoading: false
        property bool autoAdd: true
        property bool searchable: true
        function record(text) { searches = searches.concat([text]) }
        property var given: searchable ? { onSearch: record, autoAddSearch: autoAdd } : null
        property var scaffold: stack.currentItem
        HomePageStack {
            id: stack
            label: "test"
            anchors.fill: parent
            initialItem: Item {}
        }
        Component {
            id: page
            TitledPageScaffold {
                title: "Connections"
                searchState: given
                isLoading: pageLoading
                onKeywordsUpdate: (keywords) => reported = reported.concat([keywords.join(",")])
                scrollBody: list
                actions: [AppIconButton { objectName: "pageAction"; glyph: "sort" }]
                floatingActionButton: PageFloatingButton { glyph: "add"; label: "Add" }
                ListView {
                    id: list
                    objectName: "bodyList"
                    anchors.fill: parent
                    model: 200
                    delegate: Text { height: 40; text: "row " + index }
                }
            }
        }
        function openPage() { stack.push(page, {}, StackView.Immediate) }
        function back() { stack.popOne() }
        function depth() { return stack.depth }
        function renewSearch() { given = { onSearch: text => record(text), autoAddSearch: true } }
        function addKeyword(k) { scaffold.addKeyword(k) }
        function keywords() { return scaffold.keywords.join(",") }
    }
)";

class PageFrameTest : public ::testing::Test
{
protected:
    // The page is pushed without a transition, and one frame is drawn so that its items are laid
    // out before a test clicks them.
    void SetUp() override
    {
        ASSERT_TRUE(w.load(QString::fromLatin1(kPage)));
        w.call("openPage");
        w.frame();
    }
    QStringList searches() const { return w.get("searches").toStringList(); }
    // Asks the stack's current item, so it is meaningful only while the titled page is on top; the
    // empty first item has no such property.
    bool searching() const { return w.get("scaffold").value<QObject *>()->property("isSearching").toBool(); }
    QQuickItem *field() const { return w.item(QStringLiteral("searchField")); }
    // Sends one key at a time, as a user would, so the search callback can run after each
    // character. The keys go to the focused item, so the search has to be open first.
    void type(const char *text)
    {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(w.window.get(), *c);
    }

    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(PageFrameTest, WithoutSearchStateOrAutoAddThereIsNoSearchButton)
{
    EXPECT_TRUE(w.shown(QStringLiteral("searchButton")));
    EXPECT_TRUE(w.shown(QStringLiteral("pageAction")));
    for (const char *off : {"searchable", "autoAdd"}) {
        // Both flags are switched on again before one is switched off, so each pass tests a single
        // cause. Without searchable there is no search state at all; without autoAdd there is one
        // whose autoAddSearch is false.
        w.window->setProperty("searchable", true);
        w.window->setProperty("autoAdd", true);
        w.window->setProperty(off, false);
        w.frame();
        EXPECT_FALSE(w.shown(QStringLiteral("searchButton"))) << off;
        EXPECT_FALSE(searching()) << off;
    }
}

TEST_F(PageFrameTest, TypingClearingAndClosingTheSearch)
{
    ASSERT_TRUE(w.click(QStringLiteral("searchButton")));
    ASSERT_TRUE(searching());
    // Typing works straight after opening only because the field takes the focus itself.
    EXPECT_TRUE(field()->hasActiveFocus());
    EXPECT_TRUE(searches().isEmpty()) << "opening calls nothing";
    EXPECT_FALSE(w.shown(QStringLiteral("pageAction")));
    type("ab");
    // The callback gets the whole text after each key, not just the new character.
    EXPECT_EQ(searches(), (QStringList{"a", "ab"}));

    // The same button has two steps. With text in the field it clears it and reports the empty
    // string, leaving the search open; with the field already empty it closes the search.
    ASSERT_TRUE(w.click(QStringLiteral("clearSearchButton")));
    EXPECT_EQ(searches(), (QStringList{"a", "ab", ""}));
    EXPECT_TRUE(searching());
    ASSERT_TRUE(w.click(QStringLiteral("clearSearchButton")));
    EXPECT_FALSE(searching());
    EXPECT_EQ(searches().size(), 3) << "the second clear calls nothing";
    EXPECT_TRUE(w.shown(QStringLiteral("searchButton")));
}

TEST_F(PageFrameTest, BackWhileSearchingOnlyLeavesTheSearch)
{
    ASSERT_TRUE(w.click(QStringLiteral("searchButton")));
    type("x");
    // The stack is asked to pop, but the open search uses up the request, so the depth stays 2.
    // The page is popped by the next request.
    w.call("back");
    EXPECT_FALSE(searching());
    EXPECT_EQ(w.call("depth").toInt(), 2);
    // Leaving by back reports an empty search, so the page can drop its filter.
    EXPECT_EQ(searches(), (QStringList{"x", ""}));
    EXPECT_EQ(field()->property("text").toString(), QString()) << "leaving the search empties the field";
    w.call("back");
    EXPECT_EQ(w.call("depth").toInt(), 1);
}

TEST_F(PageFrameTest, ANewSearchStateClosesSilentlyAndKeepsTheText)
{
    ASSERT_TRUE(w.click(QStringLiteral("searchButton")));
    type("ka");
    // A new state object closes the search without reporting an empty text, unlike back, and the
    // field keeps "ka" for the next opening.
    w.call("renewSearch");
    EXPECT_FALSE(searching());
    EXPECT_EQ(searches(), (QStringList{"k", "ka"}));
    ASSERT_TRUE(w.click(QStringLiteral("searchButton")));
    EXPECT_EQ(field()->property("text").toString(), QStringLiteral("ka"));
    EXPECT_EQ(searches().size(), 2) << "reopening calls nothing";

    // Loading on and off keeps the text as well.
    w.window->setProperty("pageLoading", true);
    w.frame();
    EXPECT_TRUE(w.shown(QStringLiteral("loadingBar")));
    // The chips are added only for the picture; the checks that follow do not depend on them.
    if (!qEnvironmentVariableIsEmpty("BW_SCREENSHOT_DIR")) {
        w.call("addKeyword", QStringLiteral("example.com"));
        w.call("addKeyword", QStringLiteral("chrome"));
        w.saveShot(QStringLiteral("scaffold_search.png"));
    }
    w.window->setProperty("pageLoading", false);
    w.frame();
    EXPECT_FALSE(w.shown(QStringLiteral("loadingBar")));
    EXPECT_TRUE(searching());
    EXPECT_EQ(field()->property("text").toString(), QStringLiteral("ka"));
}

TEST_F(PageFrameTest, KeywordsChipsAndTheirReports)
{
    EXPECT_FALSE(w.shown(QStringLiteral("keywordRow")));
    // An empty keyword list joins to an empty string, so the first report appears as a list with
    // one empty entry, not as an empty list.
    ASSERT_TRUE(test::waitUntil([&] { return w.get("reported").toStringList() == QStringList{""}; }))
        << "the first build reports the empty list";
    w.call("addKeyword", QStringLiteral("example.com"));
    // Reports may arrive after the call returns. Waiting for each one before the next change ties
    // every report to a single change.
    ASSERT_TRUE(test::waitUntil([&] { return w.get("reported").toStringList().size() == 2; }));
    w.call("addKeyword", QStringLiteral("<b>chrome</b>"));
    ASSERT_TRUE(test::waitUntil([&] { return w.get("reported").toStringList().size() == 3; }));
    EXPECT_EQ(w.get("reported").toStringList().last(), QStringLiteral("example.com,<b>chrome</b>"));
    w.call("addKeyword", QStringLiteral("example.com"));
    // Nothing should be reported for the duplicate, so there is no event to wait for; two frames
    // give an unwanted report time to arrive.
    w.frame();
    w.frame();
    EXPECT_EQ(w.call("keywords").toString(), QStringLiteral("example.com,<b>chrome</b>"));
    EXPECT_EQ(w.get("reported").toStringList().size(), 3) << "a duplicate changes nothing";
    // The chip's name contains the keyword as it was typed, so the tags have not been removed or
    // changed.
    EXPECT_TRUE(w.shown(QStringLiteral("keywordChip_<b>chrome</b>")));

    ASSERT_TRUE(w.click(QStringLiteral("keywordDelete_example.com")));
    EXPECT_EQ(w.call("keywords").toString(), QStringLiteral("<b>chrome</b>"));
    ASSERT_TRUE(test::waitUntil([&] { return w.get("reported").toStringList().size() == 4; }));
    EXPECT_EQ(w.get("reported").toStringList().last(), QStringLiteral("<b>chrome</b>"));
}

TEST_F(PageFrameTest, TheFloatingLabelStepsAsideWhileScrollingDown)
{
    QQuickItem *label = w.item(QStringLiteral("pageFloatingButtonLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_GT(label->width(), 0);
    // Moves in ten steps so that the list sees a drag and not a jump: -200 gives steps of 20
    // pixels upwards, from y = 350 to y = 150. Dragging upwards scrolls the list down.
    const auto drag = [&](int dy) {
        QPoint at(100, 350);
        QTest::mousePress(w.window.get(), Qt::LeftButton, {}, at);
        for (int i = 0; i < 10; ++i) {
            at.ry() += dy / 10;
            QTest::mouseMove(w.window.get(), at, 16);
        }
        QTest::mouseRelease(w.window.get(), Qt::LeftButton, {}, at, 16);
    };
    drag(-200);
    EXPECT_TRUE(test::waitUntil([&] { return label->width() == 0; }));
    QQuickItem *list = w.item(QStringLiteral("bodyList"));
    // The list can keep moving after the release. It has to come to rest first, so that the second
    // press starts a new drag instead of only stopping the old movement.
    ASSERT_TRUE(test::waitUntil([&] { return !list->property("moving").toBool(); }));
    drag(100);
    EXPECT_TRUE(test::waitUntil([&] { return label->width() > 0; }));
}

TEST(TitledPageScaffoldTest, APagesOwnBarReplacesTheBuiltInOne)
{
    test::QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 400; height: 300; visible: true
            TitledPageScaffold {
                anchors.fill: parent
                title: "Editor"
                appBar: Rectangle { objectName: "ownBar"; width: 400; height: 64; color: "teal" }
                Rectangle { objectName: "body"; anchors.fill: parent }
            }
        }
    )")));
    EXPECT_TRUE(w.shown(QStringLiteral("ownBar")));
    EXPECT_FALSE(w.shown(QStringLiteral("builtInTitleBar")));
    // The body begins right below the page's own bar, which is 64 high, so the scaffold takes its
    // offset from that bar.
    EXPECT_EQ(w.item(QStringLiteral("body"))->mapToScene({0, 0}).y(), 64);
}

TEST(EditorSaveButtonTest, EnabledOnlyWhileTitleOrContentDiffers)
{
    test::QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 400; height: 200; visible: true
            property var saved: []
            property bool saveOn: button.enabled
            TextField { id: titleField; objectName: "titleField"; text: "rules"; width: 200 }
            TextField { id: body; objectName: "contentField"; text: "a: 1"; y: 60; width: 200 }
            EditorSaveButton {
                id: button
                x: 300
                title: titleField.text; content: body.text
                initialTitle: "rules"; initialContent: "a: 1"
                onSave: (title, content) => saved = [title, content]
            }
        }
    )")));
    EXPECT_FALSE(w.get("saveOn").toBool());
    // End puts the cursor behind the existing text, so typing 2 turns "a: 1" into "a: 12".
    w.item(QStringLiteral("contentField"))->forceActiveFocus();
    QTest::keyClick(w.window.get(), Qt::Key_End);
    QTest::keyClick(w.window.get(), '2');
    EXPECT_TRUE(w.get("saveOn").toBool());
    // Restoring the text disables the button again: it compares with the initial values and does
    // not remember that something was edited.
    QTest::keyClick(w.window.get(), Qt::Key_Backspace);
    EXPECT_FALSE(w.get("saveOn").toBool());
    w.item(QStringLiteral("titleField"))->forceActiveFocus();
    QTest::keyClick(w.window.get(), Qt::Key_End);
    // The title alone differs now, "ruless" against "rules", and that is enough to enable saving.
    QTest::keyClick(w.window.get(), 's');
    EXPECT_TRUE(w.get("saveOn").toBool());
    ASSERT_TRUE(w.click(QStringLiteral("editorSaveButton")));
    // The callback receives the current title first and the content second, including the content
    // that did not change.
    EXPECT_EQ(w.get("saved").toStringList(), (QStringList{"ruless", "a: 1"}));
}

} // namespace
} // namespace bw
