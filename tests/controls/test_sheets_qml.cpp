// The adaptive sheets and the app snack bar in a real (offscreen) window: the
// form each call takes on both sides of the narrow view's edge, dismissal, and
// answers.

#include "controls/page_text.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

namespace bw {
namespace {

// Drives the Sheets functions from a window with a StackView, so content may arrive as a pushed
// page or as a popup, and either way its answer goes to the same record callback. The content is
// handed sheetKind, which tells the form taken, and sheet, whose finish("chosen") closes it. A
// test resizes, opens, acts and then settles, in that order; settling matters before another open
// because content is looked up by a single object name.
const char *const kSheetsWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        id: window
        width: 800; height: 500; visible: true
        property var answers: []
        property var shown: null
        Component {
            id: content
            Rectangle {
                objectName: "sheetContent"
                property string sheetKind
                property var sheet
                implicitHeight: 200
                color: "lightsteelblue"
                Button { objectName: "sheetDone"; text: "Done"; onClicked: parent.sheet.finish("chosen") }
            }
        }
        function record(r) { answers = answers.concat([r === undefined ? "none" : String(r)]) }
        function open(kind, props) {
            const ctx = stack.currentItem
            if (kind === "sheet") shown = Sheets.showSheet(content, ctx, props, record)
            else if (kind === "extend") shown = Sheets.showExtendPage(content, ctx, props, record)
            else shown = Sheets.showAdaptiveSheet(content, ctx, record)
        }
        function snack(text, detached) {
            // A page taken out of the window.
            const ctx = detached ? detachedPage.createObject(null) : stack.currentItem
            return Sheets.showAppSnackBar(text, ctx) !== null
        }
        Component { id: detachedPage; Item {} }
        // A frame as it is while being built, before it has a parent.
        function buildFrame(kind) {
            const f = Sheets.sheetFrame.createObject(null, { kind: kind })
            const built = f !== null
            if (f) f.destroy()
            return built
        }
        StackView {
            id: stack
            objectName: "navigator"
            anchors.fill: parent
            initialItem: Rectangle { objectName: "firstPage"; color: "white" }
        }
    }
)";

class SheetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerPageTextQmlTypes();
        ASSERT_TRUE(qml.load(QString::fromLatin1(kSheetsWindow)));
    }
    // Changes the width only. The height stays at 500, which the tap position and the snack bar's
    // lower-half check rely on.
    void resize(int width)
    {
        qml.window->setWidth(width);
        qml.frame();
    }
    // A kind other than "sheet" or "extend" ends in showAdaptiveSheet, which is not passed the
    // props, so forcePage or width has no effect there.
    void open(const char *kind, const QVariantMap &props = {})
    {
        QMetaObject::invokeMethod(qml.window.get(), "open", Q_ARG(QVariant, QString::fromLatin1(kind)),
                                  Q_ARG(QVariant, props));
        qml.frame();
        idle();
    }
    // The navigator takes no taps while it moves a page.
    void idle()
    {
        ASSERT_TRUE(test::waitUntil([&] { return !qml.item(QStringLiteral("navigator"))->property("busy").toBool(); }));
    }
    // The form the last call took: "page", "sideSheet" or "bottomSheet".
    QString form()
    {
        // An empty string means that no content exists yet, so a caller can poll this until a form
        // appears.
        QQuickItem *c = qml.item(QStringLiteral("sheetContent"));
        return c == nullptr ? QString() : c->property("sheetKind").toString();
    }
    // 1 is the first page alone. Content taken as a page makes it 2, and it must be back at 1 once
    // that page has gone.
    int depth() const { return qml.item(QStringLiteral("navigator"))->property("depth").toInt(); }
    QStringList answers() const { return qml.get("answers").toStringList(); }
    // Takes the total number of answers since the window was loaded, not the number of new ones.
    // It then waits for the content to go, since form() would otherwise read the old content on
    // the next open, and last for the navigator to finish removing a page.
    void settle(int answerCount)
    {
        ASSERT_TRUE(test::waitUntil([&] { return answers().size() == answerCount; }));
        ASSERT_TRUE(test::waitUntil([&] { return qml.item(QStringLiteral("sheetContent")) == nullptr; }));
        idle();
    }

    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

// The frame binds its place and size to a parent it does not have while it is
// built; that must log no TypeError (the window fails the test on one).
TEST_F(SheetsTest, AFrameBuildsWithoutAParent)
{
    for (const char *kind : {"sideSheet", "bottomSheet"}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(qml.call("buildFrame", QString::fromLatin1(kind)).toBool());
    }
}

TEST_F(SheetsTest, EachCallTakesItsFormOnEitherSideOfTheNarrowEdge)
{
    // 600 is the last narrow width and 601 the first wide one. Crossing it turns "sheet" from a
    // bottom sheet into a side sheet and "extend" from a page into a side sheet, unless forcePage
    // keeps the page.
    const struct {
        int width;
        const char *kind;
        bool forcePage;
        const char *form;
    } cases[] = {
        {600, "sheet", false, "bottomSheet"}, {600, "extend", false, "page"},
        {601, "sheet", false, "sideSheet"},   {601, "extend", false, "sideSheet"},
        {601, "extend", true, "page"},        {601, "adaptive", false, "page"},
    };
    int answered = 0;
    for (const auto &c : cases) {
        resize(c.width);
        open(c.kind, {{QStringLiteral("forcePage"), c.forcePage}});
        ASSERT_TRUE(test::waitUntil([&] { return !form().isEmpty(); })) << c.kind << " " << c.width;
        EXPECT_EQ(form(), QString::fromLatin1(c.form)) << c.kind << " " << c.width;
        if (form() == QLatin1String("page"))
            EXPECT_EQ(depth(), 2);
        if (form() == QLatin1String("sideSheet")) {
            EXPECT_TRUE(qml.shown(QStringLiteral("SideSheet child")));
            EXPECT_LE(qml.item(QStringLiteral("sheetContent"))->width(), 360.0);
            // Content laid out with no width would also pass the upper limit of 360, so the lower
            // bound is needed as well.
            EXPECT_GT(qml.item(QStringLiteral("sheetContent"))->width(), 0.0);
        }
        ASSERT_TRUE(qml.click(QStringLiteral("sheetDone")));
        // All rows share one window and its answers add up, so the expected total grows by one per
        // row and reaches 6 after the last.
        settle(++answered);
        EXPECT_EQ(answers().last(), QStringLiteral("chosen"));
        EXPECT_EQ(depth(), 1);
    }
}

TEST_F(SheetsTest, ASideSheetKeepsToItsWidthAndATapOutsideAnswersNothing)
{
    resize(800);
    open("sheet", {{QStringLiteral("width"), 240}});
    ASSERT_TRUE(test::waitUntil([&] { return qml.shown(QStringLiteral("sideSheet")) || form() == "sideSheet"; }));
    // The width given in the props takes the place of the usual 360. It is polled because the
    // content may exist before it has its final width.
    ASSERT_TRUE(test::waitUntil([&] { return qml.item(QStringLiteral("sheetContent"))->width() == 240; }));
    // The sheet is 240 wide at the right of an 800 window, so it covers x from 560 to 800 and a
    // tap at x 100 lands outside it.
    QTest::mouseClick(qml.window.get(), Qt::LeftButton, {}, QPoint(100, 250));
    settle(1);
    EXPECT_EQ(answers(), QStringList{QStringLiteral("none")});
}

TEST_F(SheetsTest, TheSnackBarShowsForFourSecondsOnlyForAShownPage)
{
    QVariant out;
    QMetaObject::invokeMethod(qml.window.get(), "snack", Q_RETURN_ARG(QVariant, out),
                              Q_ARG(QVariant, QStringLiteral("Saved")), Q_ARG(QVariant, true));
    // An item created with a null parent belongs to no window. showAppSnackBar then returns null,
    // which snack() turns into false, and no text item may exist afterwards.
    EXPECT_FALSE(out.toBool());
    EXPECT_EQ(qml.item(QStringLiteral("appSnackBarText")), nullptr);

    QMetaObject::invokeMethod(qml.window.get(), "snack", Q_RETURN_ARG(QVariant, out),
                              Q_ARG(QVariant, QStringLiteral("Saved")), Q_ARG(QVariant, false));
    EXPECT_TRUE(out.toBool());
    ASSERT_TRUE(test::waitUntil([&] { return qml.shown(QStringLiteral("appSnackBarText")); }));
    EXPECT_EQ(qml.item(QStringLiteral("appSnackBarText"))->property("text").toString(), QStringLiteral("Saved"));
    // The duration is read from a property, so the test neither waits out the 4000 ms nor checks
    // that the bar goes away.
    EXPECT_EQ(qml.item(QStringLiteral("appSnackBarText"))->property("shownForMs").toInt(), 4000);
}

TEST_F(SheetsTest, TheSnackBarLeavesAnOpenSheetFree)
{
    resize(800);
    open("sheet");
    QQuickItem *content = nullptr;
    // The content reaches 800 - 360 = 440 only when the slide is over. Showing the bar earlier
    // would measure it against a sheet still moving.
    ASSERT_TRUE(test::waitUntil([&] {
        content = qml.item(QStringLiteral("sheetContent"));
        return content != nullptr && content->mapToScene(QPointF(0, 0)).x() == 800 - 360;
    }));
    QVariant out;
    QMetaObject::invokeMethod(qml.window.get(), "snack", Q_RETURN_ARG(QVariant, out),
                              Q_ARG(QVariant, QStringLiteral("Saved")), Q_ARG(QVariant, false));
    ASSERT_TRUE(test::waitUntil([&] { return qml.shown(QStringLiteral("appSnackBarText")); }));
    qml.frame();
    // The parent is measured, not the text, because the whole bar could cover the sheet.
    QQuickItem *bar = qml.item(QStringLiteral("appSnackBarText"))->parentItem();
    const QRectF onScreen(bar->mapToScene(QPointF(0, 0)), bar->size());
    // The bar has to fit in the 440 left of the sheet and yet be at least 240 wide, so it can
    // neither run under the sheet nor shrink to almost nothing.
    EXPECT_LE(onScreen.right(), 800 - 360) << "beside the sheet, not over its buttons";
    EXPECT_GE(onScreen.left(), 0);
    EXPECT_GE(onScreen.width(), 240);
    EXPECT_GT(onScreen.top(), 500 / 2) << "still at the bottom";
}

}  // namespace
}  // namespace bw
