// The sheets in a real (offscreen) window: the frame's title bar for each way
// of showing it, the bottom sheet's extent, the side sheet's slide and its
// size reports. With BW_SCREENSHOT_DIR set, both sheets are saved there.

#include "controls/page_text.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

#include <QPointer>

namespace bw {
namespace {

// Opens a sheet through Sheets.showSheet in one QML window and reads the result back through
// object names and properties. Every test gets its own window, 1000 by 700, where the sheet comes
// up from the side; a test that first narrows it to 400 gets the bottom sheet instead. openSheet
// keeps the returned popup in `shown`, and the callback appends to `answers`, writing an undefined
// result as "none", so a dismissal can be told from no answer at all.
const char *const kSheets = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        id: window
        width: 1000; height: 700; visible: true
        property var shown: null
        property bool withActions: false
        property var answers: []
        Rectangle { anchors.fill: parent; color: "#d0e0f0"; Text { x: 20; y: 20; text: "page below" } }
        Component {
            id: content
            SheetFrame {
                title: "Options"
                property Item editButton: AppIconButton { objectName: "sheetEditAction"; glyph: "edit" }
                actions: window.withActions ? [editButton] : []
                Rectangle { objectName: "sheetBodyBox"; width: parent.width; height: 150; color: "teal" }
            }
        }
        function openSheet() {
            shown = Sheets.showSheet(content, window.contentItem, {},
                                     r => answers = answers.concat([r === undefined ? "none" : String(r)]))
            return shown
        }
    }
)";

class SheetFrameTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        registerPageTextQmlTypes();
        ASSERT_TRUE(w.load(QString::fromLatin1(kSheets)));
    }

    QObject *sheet() const { return w.get("shown").value<QObject *>(); }
    // Returns once the popup reports `opened`, which comes after the slide, so positions and sizes
    // read afterwards are the final ones.
    bool open()
    {
        w.call("openSheet");
        return test::waitUntil([&] { return sheet() != nullptr && sheet()->property("opened").toBool(); });
    }
    // The title bar's buttons that are shown.
    QStringList barButtons() const
    {
        QStringList names;
        QQuickItem *back = w.item(QStringLiteral("sheetBackButton"));
        if (back->isVisible())
            names << back->objectName();
        // Hidden children and those without an object name are left out, so an unnamed helper item
        // in the row does not count. The back button is added first, and the expected lists depend
        // on that order.
        for (QQuickItem *child : w.item(QStringLiteral("sheetActions"))->childItems())
            if (child->isVisible() && !child->objectName().isEmpty())
                names << child->objectName();
        return names;
    }

    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(SheetFrameTest, ASideSheetWithoutActionsHasExactlyOneCloseButton)
{
    ASSERT_TRUE(open());
    EXPECT_EQ(sheet()->property("kind").toString(), "sideSheet");
    EXPECT_EQ(barButtons(), QStringList{"sheetCloseButton"});
    EXPECT_EQ(w.item(QStringLiteral("sheetTitleBar"))->width(), 360) << "the bar spans the sheet";
    EXPECT_TRUE(w.item(QStringLiteral("sheetTitle"))->width() > 0);
    w.saveShot(QStringLiteral("side_sheet.png"));
    // The popup may be deleted once it has closed. QPointer turns null in that case, so the wait
    // below accepts either a deleted or a hidden popup and does not read a dead object.
    const QPointer<QObject> closing = sheet();
    ASSERT_TRUE(w.click(QStringLiteral("sheetCloseButton")));
    ASSERT_TRUE(test::waitUntil([&] { return !closing || !closing->property("visible").toBool(); }));
    EXPECT_EQ(w.get("answers").toStringList(), QStringList{"none"});

    // With actions: the actions and a way back, no close button.
    w.window->setProperty("withActions", true);
    ASSERT_TRUE(open());
    EXPECT_EQ(barButtons(), (QStringList{"sheetBackButton", "sheetEditAction"}));
}

TEST_F(SheetFrameTest, TheSideSheetSlidesInAndReportsItsSizeOncePerChange)
{
    // open() is not used here: it returns only after the slide has ended, when no midway position
    // could be seen.
    w.call("openSheet");
    QObject *popup = sheet();
    ASSERT_NE(popup, nullptr);
    bool sawMidway = false;
    ASSERT_TRUE(test::waitUntil([&] {
        // The sheet rests at 1000 - 360 = 640. Both bounds are strict, so neither the start nor
        // the resting place counts as midway.
        const double x = popup->property("x").toDouble();
        if (x > 640 && x < 1000)
            sawMidway = true;
        return popup->property("opened").toBool();
    }));
    EXPECT_TRUE(sawMidway) << "it slides in from the right edge";
    EXPECT_EQ(popup->property("x").toDouble(), 640);
    EXPECT_EQ(popup->property("sizeReports").toInt(), 1) << "one report for the whole slide";
    const QVariantMap clip = popup->property("clipDetails").toMap();
    EXPECT_EQ(clip.value("bottom").toDouble(), 700);
    EXPECT_EQ(clip.value("left").toDouble(), 0);

    // An equal report leaves the clip value; a new size replaces it.
    QVariant changed;
    // An untyped QML function takes and returns var, so invokeMethod must be given QVariant
    // arguments and a QVariant result.
    QMetaObject::invokeMethod(popup, "childSizeChanged", Q_RETURN_ARG(QVariant, changed), Q_ARG(QVariant, 360.0),
                              Q_ARG(QVariant, 700.0));
    EXPECT_FALSE(changed.toBool());
    EXPECT_EQ(popup->property("sizeReports").toInt(), 1);
    w.window->resize(1000, 500);
    ASSERT_TRUE(test::waitUntil([&] { return popup->property("clipDetails").toMap().value("bottom") == 500; }));
    // One report for the slide and one for the height going from 700 to 500; the equal report in
    // between added none.
    EXPECT_EQ(popup->property("sizeReports").toInt(), 2);
}

TEST_F(SheetFrameTest, ABottomSheetEndsBelowItsBodyWithItsTitleCentred)
{
    w.window->resize(400, 700);
    // The new width reaches the content item only as events are handled, so it is awaited first;
    // the sheet's form follows from the width at the call.
    ASSERT_TRUE(test::waitUntil([&] { return w.window->contentItem()->width() == 400; }));
    ASSERT_TRUE(open());
    EXPECT_EQ(sheet()->property("kind").toString(), "bottomSheet");
    EXPECT_TRUE(barButtons().isEmpty());
    QQuickItem *frame = w.item(QStringLiteral("sheetFrame"));
    QQuickItem *body = w.item(QStringLiteral("sheetBodyBox"));
    // The body's lower edge in the frame's coordinates. The implicit height must equal it, so
    // anything the frame added below the body would fail here.
    const QPointF bodyEnd = body->mapToItem(frame, QPointF(0, body->height()));
    EXPECT_EQ(frame->implicitHeight(), bodyEnd.y());
    QQuickItem *handle = w.item(QStringLiteral("sheetDragHandle"));
    EXPECT_EQ(handle->mapToItem(frame, QPointF(0, 0)).y(), 16);
    EXPECT_EQ(handle->width(), 32);
    QQuickItem *title = w.item(QStringLiteral("sheetTitle"));
    // The title's centre is its left edge plus half its width, both in frame coordinates; the
    // tolerance of 1 leaves room for rounding.
    const double left = title->mapToItem(frame, QPointF(0, 0)).x();
    EXPECT_NEAR(left + title->width() / 2, frame->width() / 2, 1) << "centred without actions";
    w.saveShot(QStringLiteral("bottom_sheet.png"));
}

} // namespace
} // namespace bw
