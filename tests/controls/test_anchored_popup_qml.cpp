// A row that opens in place, in a real (offscreen) window over a navigator:
// hidden while its page is open, shrunk back to where it is after a scroll,
// and restored when its page is removed without closing; and a settings row
// on the narrow view, whose page grows out of it and leaves by every way back
// with its result. With BW_SCREENSHOT_DIR set, a transform mid-way is saved
// there.

#include "controls/collection_editor.h"
#include "controls/donut_chart.h"
#include "controls/page_text.h"
#include "models/state/settings_providers.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

#include <QPointer>

namespace bw {
namespace {

// The row stands 200 below the top of a list that is taller than the window, so it can be scrolled
// while its page is open. Results are stored through String(), which makes a missing result
// readable as "undefined". popNow takes the page off the stack without going through the route's
// close.
const char *const kRows = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        id: window
        width: 400; height: 700; visible: true
        property var results: []
        property alias list: list
        property alias stack: stack
        function popNow() { stack.pop(null, StackView.Immediate) }
        StackView {
            id: stack
            objectName: "navigator"
            anchors.fill: parent
            initialItem: Flickable {
                id: list
                contentHeight: 2000
                Column {
                    width: list.width
                    Item { width: 1; height: 200 }
                    AnchoredPopupView {
                        id: row
                        objectName: "openingRow"
                        width: parent.width
                        closedContent: Rectangle {
                            objectName: "closedRow"
                            implicitHeight: 56
                            color: "#ffe0b0"
                            Text { x: 16; anchors.verticalCenter: parent.verticalCenter; text: "Hosts" }
                        }
                        openContent: Rectangle {
                            objectName: "openPage"
                            property var route: null
                            color: "#c0e0ff"
                            Text { x: 16; y: 16; text: "Hosts page"; font.pixelSize: 22 }
                        }
                        onClosed: result => window.results = window.results.concat([String(result)])
                    }
                }
            }
        }
    }
)";

class AnchoredPopupTest : public ::testing::Test
{
public:
    void SetUp() override { ASSERT_TRUE(w.load(QString::fromLatin1(kRows))); }

    // Null while the row is closed. It is looked up anew at each call, since each opening brings a
    // route of its own.
    QObject *route() const { return w.item(QStringLiteral("openingRow"))->property("route").value<QObject *>(); }
    QQuickItem *closedRow() const { return w.item(QStringLiteral("closedRow")); }
    // Clicks the row and waits until the route reports "completed", the state in which the page
    // has grown to its full size.
    bool openRow()
    {
        if (!w.click(QStringLiteral("openingRow")))
            return false;
        return test::waitUntil(
            [&] { return route() != nullptr && route()->property("currentStatus").toString() == "completed"; });
    }
    QRectF containerRect() const
    {
        // The container exists only while a page is up; without one the result is an empty
        // rectangle, not a crash.
        QQuickItem *c = w.item(QStringLiteral("anchoredPopupContainer"));
        return c ? QRectF(c->position(), c->size()) : QRectF();
    }

    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(AnchoredPopupTest, TheRowHidesWhileOpenAndShrinksBackToWhereItIsAfterAScroll)
{
    // Taken before the opening and kept, so the checks at the end speak of this same item and not
    // of a newly made one.
    QQuickItem *row = closedRow();
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(w.click(QStringLiteral("openingRow")));
    // Waits only for the route to exist, not for the growth to end, because the rectangle it
    // starts from is checked first.
    ASSERT_TRUE(test::waitUntil([&] { return route() != nullptr; }));
    // It starts from the row's own rectangle.
    EXPECT_EQ(route()->property("beginRect").toRectF(), QRectF(0, 200, 400, 56));
    const QString shots = qEnvironmentVariable("BW_SCREENSHOT_DIR");
    // Without a screenshot directory this starts as true and no picture is taken. Otherwise the
    // first poll with a value between 0.3 and 0.6 saves one frame; if no poll falls into that
    // range, the test goes on without a picture.
    bool shot = shots.isEmpty();
    ASSERT_TRUE(test::waitUntil([&] {
        const double v = route()->property("value").toDouble();
        if (!shot && v > 0.3 && v < 0.6) {
            shot = true;
            w.window->grabWindow().save(QDir(shots).filePath(QStringLiteral("container_transform_midway.png")));
        }
        return route()->property("currentStatus").toString() == "completed";
    }));
    EXPECT_EQ(containerRect(), QRectF(0, 0, 400, 700));
    EXPECT_FALSE(row->isVisible()) << "hidden while open";
    // The anchor keeps the row's height of 56 while the row itself is hidden, so the rows of a
    // list do not move up behind the open page.
    QQuickItem *anchor = w.item(QStringLiteral("hideableAnchor"));
    EXPECT_EQ(anchor->height(), 56) << "its place kept";

    // The list under the page scrolls by 120: the page shrinks to the new place.
    w.window->property("list").value<QObject *>()->setProperty("contentY", 120);
    // The route can be deleted while the loop below still polls. The guarded pointer then turns
    // null, where a plain one would dangle.
    const QPointer<QObject> shown = route();
    QMetaObject::invokeMethod(shown, "close", Q_ARG(QVariant, QStringLiteral("saved")));
    QRectF last;
    QRectF begin;
    ASSERT_TRUE(test::waitUntil([&] {
        if (shown) {
            // Both values are overwritten at each poll as long as the route exists, so after the
            // loop they hold what was seen last before the result arrived.
            begin = shown->property("beginRect").toRectF();
            if (w.item(QStringLiteral("anchoredPopupContainer")))
                last = containerRect();
        }
        return !w.get("results").toStringList().isEmpty();
    }));
    // The row stood at 200 and the list has scrolled by 120, so the target is 200 - 120 = 80. The
    // rectangle from the opening would still say 200.
    EXPECT_EQ(begin, QRectF(0, 80, 400, 56));
    // The last poll may fall shortly before the final frame, so a distance of up to 4 is accepted.
    EXPECT_NEAR(last.y(), 80, 4) << "the last frames end at the row's new place";
    EXPECT_EQ(w.get("results").toStringList(), QStringList{"saved"});
    ASSERT_TRUE(test::waitUntil([&] { return row->isVisible(); }));
    // Being visible is not enough: the row must also be a child of the anchor again, or it would
    // not move with the list.
    EXPECT_EQ(row->parentItem(), anchor) << "the row is back in its place";
    EXPECT_EQ(w.item(QStringLiteral("navigator"))->property("depth").toInt(), 1);
}

TEST_F(AnchoredPopupTest, ARouteRemovedWithoutClosingRestoresTheRow)
{
    ASSERT_TRUE(openRow());
    ASSERT_FALSE(closedRow()->isVisible());
    // The page disappears at once and no close is called, so the row can be restored only by
    // reacting to the route's removal.
    w.call("popNow");
    ASSERT_TRUE(test::waitUntil([&] { return closedRow()->isVisible(); }));
    // The closed handler still runs exactly once, with no value, and String(undefined) gives this
    // text.
    EXPECT_EQ(w.get("results").toStringList(), QStringList{"undefined"});
    // And it opens again.
    ASSERT_TRUE(openRow());
}

// Three settings rows on a narrow window's page navigator: a titled page, a
// list editor and a guarded page, each with what it closes with.
const char *const kSettingsRows = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 400; height: 700; visible: true
        property var got: []
        property alias stack: stack
        function note(v) { got = got.concat([JSON.stringify(v)]) }
        HomePageStack {
            id: stack
            objectName: "navigator"
            label: "tools"
            anchors.fill: parent
            initialItem: Column {
                Item { width: 1; height: 120 }
                SettingsListItem {
                    objectName: "titledRow"; titleText: "Network"
                    delegate: ({ type: "open", title: "Network", page: titled, onClose: note })
                }
                SettingsListItem {
                    objectName: "editorRow"; titleText: "Hosts"
                    delegate: ({ type: "open", title: "Hosts", page: editorPage, onClose: note })
                }
            }
        }
        Component {
            id: titled
            TitledPage { objectName: "titledChild"; title: "Network"; property var result: "kept" }
        }
        Component {
            id: editorPage
            ListEditorPage { objectName: "editorChild"; title: "Hosts"; editor: testEditor }
        }
    }
)";

// Drives the settings rows through real clicks and the navigator's own functions. The editor page
// works on a real CollectionEditor, so its result is the list as the test has edited it.
class NarrowOpenRowTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The types and the testEditor context property have to be in place before the load,
        // because the QML text refers to them.
        registerPageTextQmlTypes();
        registerControlItemTypes();
        w.engine->rootContext()->setContextProperty(QStringLiteral("testEditor"), &editor);
        ASSERT_TRUE(w.load(QString::fromLatin1(kSettingsRows)));
    }

    QObject *route(const char *row) const
    {
        // Each settings row holds its own route in openRoute, so the caller has to name the row.
        return w.item(QString::fromLatin1(row))->property("openRoute").value<QObject *>();
    }
    // Opens the row's page and waits until it has grown to the whole navigator.
    bool open(const char *row)
    {
        if (!w.click(QString::fromLatin1(row)))
            return false;
        return test::waitUntil(
            [&] { return route(row) != nullptr && route(row)->property("currentStatus").toString() == "completed"; });
    }
    int depth() const { return w.item(QStringLiteral("navigator"))->property("depth").toInt(); }
    QStringList got() const { return w.get("got").toStringList(); }
    // n is the number of results since the test began, not since the last opening, so successive
    // closes wait for 1, 2 and 3. Depth 1 means that only the initial page is left on the
    // navigator.
    bool closedWith(qsizetype n) { return test::waitUntil([&] { return got().size() == n && depth() == 1; }); }

    // The editor is built on the container and the window's QML refers to the editor. Destruction
    // runs in reverse, so the window goes first and the container last.
    ProviderContainer c;
    CollectionEditor editor{c, QStringList{QStringLiteral("one"), QStringLiteral("two")}};
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(NarrowOpenRowTest, ThePageGrowsOutOfTheRowThatIsPicturedAndHiddenWhileItIsUp)
{
    QQuickItem *row = w.item(QStringLiteral("titledRow"));
    ASSERT_TRUE(w.click(QStringLiteral("titledRow")));
    ASSERT_TRUE(test::waitUntil([&] { return route("titledRow") != nullptr; }));
    QObject *shown = route("titledRow");
    // The spacer above the first row is 120 high, which gives the y; the size is taken from the
    // row, as its height is not fixed in the QML.
    EXPECT_EQ(shown->property("beginRect").toRectF(), QRectF(QPointF(0, 120), row->size()));
    QQuickItem *picture = w.item(QStringLiteral("anchoredPopupPicture"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->property("sourceItem").value<QQuickItem *>(), row);
    // hideSource keeps the row from being drawn in its place but leaves its visible property
    // alone, so this is checked and not isVisible.
    EXPECT_TRUE(picture->property("hideSource").toBool()) << "the row is hidden in its place";
    ASSERT_TRUE(test::waitUntil([&] { return shown->property("currentStatus").toString() == "completed"; }));
    EXPECT_TRUE(w.shown(QStringLiteral("backButton"))) << "a page opened in place can be left";

    ASSERT_TRUE(w.click(QStringLiteral("backButton")));
    ASSERT_TRUE(closedWith(1));
    // Results are stored as JSON text, so the string kept arrives with its quotation marks.
    EXPECT_EQ(got(), QStringList{QStringLiteral("\"kept\"")});
    EXPECT_EQ(w.item(QStringLiteral("titledRow"))->property("openRoute").value<QObject *>(), nullptr);
    EXPECT_EQ(w.item(QStringLiteral("anchoredPopupPicture")), nullptr) << "the row draws itself again";
}

TEST_F(NarrowOpenRowTest, EveryWayBackClosesTheRouteWithThePagesResult)
{
    // The editor's own back button: the guard first clears a selection, then
    // leaves with the edited list.
    ASSERT_TRUE(open("editorRow"));
    // Selects the second entry, which gives the first back something to clear instead of leaving
    // the page.
    editor.toggle(1);
    ASSERT_TRUE(w.click(QStringLiteral("editorBackButton")));
    // Lets the window handle a frame first, so that a page wrongly closed by the click would have
    // had a chance to show in the depth.
    w.frame();
    EXPECT_EQ(depth(), 2) << "the first back only clears the selection";
    // Moves the entry at index 1 to index 0: one, two becomes two, one. The changed order proves
    // that the result is the edited list and not the one the page was opened with.
    editor.reorder(1, 0);
    ASSERT_TRUE(w.click(QStringLiteral("editorBackButton")));
    ASSERT_TRUE(closedWith(1));
    EXPECT_EQ(got().last(), QStringLiteral("[\"two\",\"one\"]"));

    // The navigator's back request (the Back key, the mouse's back button).
    ASSERT_TRUE(open("titledRow"));
    // Called on the stack directly, so no button of the page takes part, and the result still has
    // to come from the page's result property.
    QMetaObject::invokeMethod(w.window->property("stack").value<QObject *>(), "popOne");
    ASSERT_TRUE(closedWith(2));
    EXPECT_EQ(got().last(), QStringLiteral("\"kept\""));

    // A pop from elsewhere still hands on what the page holds.
    ASSERT_TRUE(open("titledRow"));
    QMetaObject::invokeMethod(w.window->property("stack").value<QObject *>(), "popToFirst");
    ASSERT_TRUE(closedWith(3));
    EXPECT_EQ(got().last(), QStringLiteral("\"kept\""));
    ASSERT_TRUE(open("titledRow")) << "and the row opens again";
}

} // namespace
} // namespace bw
