// A row that opens in place, in a real (offscreen) window over a navigator:
// hidden while its page is open, shrunk back to where it is after a scroll,
// and restored when its page is removed without closing. With
// BW_SCREENSHOT_DIR set, a transform mid-way is saved there.

#include "support/qml_window.h"

#include <QPointer>

namespace bw {
namespace {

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

    QObject *route() const { return w.item(QStringLiteral("openingRow"))->property("route").value<QObject *>(); }
    QQuickItem *closedRow() const { return w.item(QStringLiteral("closedRow")); }
    bool openRow()
    {
        if (!w.click(QStringLiteral("openingRow")))
            return false;
        return test::waitUntil(
            [&] { return route() != nullptr && route()->property("currentStatus").toString() == "completed"; });
    }
    QRectF containerRect() const
    {
        QQuickItem *c = w.item(QStringLiteral("anchoredPopupContainer"));
        return c ? QRectF(c->position(), c->size()) : QRectF();
    }

    test::QmlWindow w{QStringLiteral(BW_QML_MODULE_DIR "/Brindlewave")};
};

TEST_F(AnchoredPopupTest, TheRowHidesWhileOpenAndShrinksBackToWhereItIsAfterAScroll)
{
    QQuickItem *row = closedRow();
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(w.click(QStringLiteral("openingRow")));
    ASSERT_TRUE(test::waitUntil([&] { return route() != nullptr; }));
    // It starts from the row's own rectangle.
    EXPECT_EQ(route()->property("beginRect").toRectF(), QRectF(0, 200, 400, 56));
    const QString shots = qEnvironmentVariable("BW_SCREENSHOT_DIR");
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
    QQuickItem *anchor = w.item(QStringLiteral("hideableAnchor"));
    EXPECT_EQ(anchor->height(), 56) << "its place kept";

    // The list under the page scrolls by 120: the page shrinks to the new place.
    w.window->property("list").value<QObject *>()->setProperty("contentY", 120);
    const QPointer<QObject> shown = route();
    QMetaObject::invokeMethod(shown, "close", Q_ARG(QVariant, QStringLiteral("saved")));
    QRectF last;
    QRectF begin;
    ASSERT_TRUE(test::waitUntil([&] {
        if (shown) {
            begin = shown->property("beginRect").toRectF();
            if (w.item(QStringLiteral("anchoredPopupContainer")))
                last = containerRect();
        }
        return !w.get("results").toStringList().isEmpty();
    }));
    EXPECT_EQ(begin, QRectF(0, 80, 400, 56));
    EXPECT_NEAR(last.y(), 80, 4) << "the last frames end at the row's new place";
    EXPECT_EQ(w.get("results").toStringList(), QStringList{"saved"});
    ASSERT_TRUE(test::waitUntil([&] { return row->isVisible(); }));
    EXPECT_EQ(row->parentItem(), anchor) << "the row is back in its place";
    EXPECT_EQ(w.item(QStringLiteral("navigator"))->property("depth").toInt(), 1);
}

TEST_F(AnchoredPopupTest, ARouteRemovedWithoutClosingRestoresTheRow)
{
    ASSERT_TRUE(openRow());
    ASSERT_FALSE(closedRow()->isVisible());
    w.call("popNow");
    ASSERT_TRUE(test::waitUntil([&] { return closedRow()->isVisible(); }));
    EXPECT_EQ(w.get("results").toStringList(), QStringList{"undefined"});
    // And it opens again.
    ASSERT_TRUE(openRow());
}

} // namespace
} // namespace bw
