// The shared page controls in a real (offscreen) window: names with markup,
// the traffic bar's texts, fill and colour bands. With BW_SCREENSHOT_DIR set,
// a picture of the controls is saved there.

#include "controls/page_text.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

#include <QColor>

namespace bw {
namespace {

// Loads one QML window that holds all the controls under test and steers it from C++. The root's
// properties are the inputs: a test sets them, lets a frame pass so that bindings and layout
// settle, then finds items by objectName and reads their sizes, colours and texts. Names and
// properties in this string are thus tied to the lookups below, and renaming one side alone breaks
// the tests.
const char *const kControls = R"(
    import QtQuick
    import QtQuick.Controls
    import QtQuick.Layouts
    import Brindlewave
    ApplicationWindow {
        width: 400; height: 400; visible: true
        property double used: 0
        property double total: 0
        property string name: ""
        property bool narrow: false
        property int osMajor: 0
        DesktopTitleSpacer {
            x: 320; width: 80; height: 100
            narrow: window.narrow; osMajorVersion: window.osMajor
            Rectangle { objectName: "spacedPage"; anchors.fill: parent; color: "teal" }
        }
        property real room: 0
        OverflowTooltipText {
            id: longName
            x: 0; y: 300; width: window.room
            text: "Singapore Premium 07"
        }
        property real nameWidth: longName.measuredWidth
        ColumnLayout {
            width: 300
            EmojiText { objectName: "name"; name: window.name }
            Text {
                objectName: "plainName"; textFormat: Text.PlainText; text: window.name
                font.pixelSize: Style.bodySize * Style.textScale
            }
            TrafficQuotaBar { objectName: "quota"; Layout.fillWidth: true; used: window.used; total: window.total }
        }
        id: window
    }
)";

class CommonControlsQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The types must be registered before the load, which resolves them. A failed load is
        // fatal here, so the test body does not run on a missing window.
        registerPageTextQmlTypes();
        ASSERT_TRUE(qml.load(QString::fromLatin1(kControls)));
    }

    // Both values are set before the frame, so the checks never see a new amount against an old
    // total.
    void setQuota(qint64 used, qint64 total)
    {
        qml.window->setProperty("used", double(used));
        qml.window->setProperty("total", double(total));
        qml.frame();
    }
    double fillShare() const
    {
        return qml.item("trafficFill")->width() / qml.item("trafficTrack")->width();
    }
    QColor fill() const { return qml.item("trafficFill")->property("color").value<QColor>(); }

    // Each test gets a new fixture and with it a new window, so properties set by one test do not
    // reach the next.
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

TEST_F(CommonControlsQmlTest, ANameWithMarkupShowsItsCharacters)
{
    const QString name = QStringLiteral("<b>Tokyo</b> <img src=\"http://127.0.0.1/x.png\" width=300>");
    qml.window->setProperty("name", name);
    qml.frame();
    // Drawn as the same characters in plain text, an image or bold type
    // would change the width.
    EXPECT_NEAR(qml.item("name")->implicitWidth(), qml.item("plainName")->implicitWidth(), 1.0);

    // With an emoji the name is rich text, its markup escaped.
    const QString japan = QString::fromUcs4(U"\U0001F1EF\U0001F1F5", 2);
    qml.window->setProperty("name", japan + name);
    qml.frame();
    QQuickItem *shownName = qml.item("name");
    EXPECT_EQ(shownName->property("textFormat").toInt(), int(Qt::RichText));
    const QString shown = shownName->property("text").toString();
    EXPECT_FALSE(shown.contains("<b>"));
    EXPECT_FALSE(shown.contains("<img"));
}

TEST_F(CommonControlsQmlTest, TheTrafficBarFillsAndColoursByShare)
{
    const QColor green = QColor::fromRgba(0xFF4CAF50);
    const QColor amber = QColor::fromRgba(0xFFFFC107);
    const QColor error = appColors().error();

    // With a total of 0 there is no share to compute; the bar must stay empty and green.
    setQuota(0, 0);
    EXPECT_EQ(qml.item("trafficTotalText")->property("text").toString(), QStringLiteral("共 0 B"));
    EXPECT_EQ(qml.item("trafficUsedText")->property("text").toString(), QStringLiteral("已用 0 B"));
    EXPECT_EQ(fillShare(), 0.0);
    EXPECT_EQ(fill(), green);

    // Three times the quota would be a share of 3; the fill stops at the full track.
    setQuota(3 * 1024, 1024);
    EXPECT_DOUBLE_EQ(fillShare(), 1.0);
    EXPECT_EQ(fill(), error);

    const struct {
        qint64 used;
        QColor colour;
    } bands[] = {{69, green}, {70, amber}, {89, amber}, {90, error}};
    // Against a total of 100 the amounts read as percentages. The pairs sit on both sides of each
    // limit: 70 already turns amber and 90 already takes the error colour.
    for (const auto &b : bands) {
        setQuota(b.used, 100);
        EXPECT_EQ(fill(), b.colour) << b.used;
    }
    // 1536 is 1.5 * 1024 and 1610612736 is 1.5 * 1024 * 1024 * 1024, so the units step by 1024.
    setQuota(1536, 1610612736);
    EXPECT_EQ(qml.item("trafficUsedText")->property("text").toString(), QStringLiteral("已用 1.5 KB"));
    EXPECT_EQ(qml.item("trafficTotalText")->property("text").toString(), QStringLiteral("共 1.5 GB"));
    // The array has no terminating zero, so its length is passed along.
    const char32_t flag[] = {0x1F1EF, 0x1F1F5};
    qml.window->setProperty("name", QString::fromUcs4(flag, 2) + QStringLiteral(" 东京 Tokyo"));
    qml.saveShot(QStringLiteral("common-controls.png"));
}

TEST_F(CommonControlsQmlTest, OnlyANameWiderThanItsRoomOpensATooltipOnALongPress)
{
    // The room is still 0 here, so the measured width must not depend on the width the item was
    // given. A result of 0 would make both rooms below equal.
    const double natural = qml.get("nameWidth").toDouble();
    ASSERT_GT(natural, 0);
    // A long press holds the button until the tooltip shows, or briefly when
    // none may show: then the press handler is off and nothing can open it.
    auto longPress = [&](bool expectTip) {
        QQuickItem *text = qml.item("overflowTooltipText");
        // Four pixels from the left edge stays on the text even when its room is halved.
        const QPoint at = text->mapToScene(QPointF(4, text->height() / 2)).toPoint();
        QTest::mousePress(qml.window.get(), Qt::LeftButton, {}, at);
        // When no tip is expected the wait is skipped and the result is false by construction, so
        // that caller reads tipShown itself. The release follows in either case, leaving no button
        // held down.
        const bool shown = expectTip && test::waitUntil([&] { return text->property("tipShown").toBool(); });
        QTest::mouseRelease(qml.window.get(), Qt::LeftButton, {}, at);
        qml.frame();
        return shown;
    };

    // A room exactly as wide as the text is the limit case and does not count as overflowing.
    qml.window->setProperty("room", natural);
    qml.frame();
    EXPECT_FALSE(qml.item("overflowTooltipText")->property("overflowing").toBool());
    longPress(false);
    EXPECT_FALSE(qml.item("overflowTooltipText")->property("tipShown").toBool());

    qml.window->setProperty("room", natural / 2);
    qml.frame();
    EXPECT_TRUE(qml.item("overflowTooltipText")->property("overflowing").toBool());
    EXPECT_TRUE(longPress(true));
}

TEST_F(CommonControlsQmlTest, TheTitleBandComesOnlyWhenNarrowOnANewerSystem)
{
    const struct {
        bool narrow;
        int osMajor;
        bool band;
    } cases[] = {{true, 11, true}, {true, 10, false}, {false, 11, false}, {false, 10, false}};
    // One window goes through all the cases, so the second also proves that the band goes away
    // again.
    for (const auto &c : cases) {
        qml.window->setProperty("narrow", c.narrow);
        qml.window->setProperty("osMajor", c.osMajor);
        qml.frame();
        const QQuickItem *page = qml.item("spacedPage");
        // The page fills its parent, so its top edge in the spacer's coordinates is the height the
        // band takes from it.
        const QPointF top = page->mapToItem(qml.item("desktopTitleSpacer"), QPointF(0, 0));
        EXPECT_EQ(top.y(), c.band ? 28.0 : 0.0) << c.narrow << " " << c.osMajor;
        EXPECT_EQ(qml.shown("windowTitleBar"), c.band) << c.narrow << " " << c.osMajor;
    }
}

}  // namespace
}  // namespace bw
