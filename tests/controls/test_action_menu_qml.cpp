// The action menu in its corner popup, in a real (offscreen) window: where the
// popup stands and how it follows its control, which rows act, the order
// "close, then run", and the slide between the two pages. With
// BW_SCREENSHOT_DIR set, the menu's pages are saved there.

#include "support/qml_window.h"
#include "support/build_paths.h"

#include <QElapsedTimer>

namespace bw {
namespace {

const char *const kMenu = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        id: window
        width: 800; height: 600; visible: true
        property var log: []
        property real fromRight: 60
        property real top: 10
        function note(what) { log = log.concat([what]) }
        function openMenu() { return anchor.open() }
        readonly property var menuItems: [
            { label: "Edit", name: "edit", icon: "edit", onPressed: () => note("run:edit") },
            { label: "More", name: "more", icon: "more_horiz", onPressed: () => note("run:more"),
              subItems: [{ label: "Export", name: "export", onPressed: () => note("run:export") },
                         { label: "Copy link", name: "copy" }] },
            { label: "Inert", name: "inert" },
            { label: "Delete", name: "delete", icon: "delete", isDanger: true }
        ]
        CornerPopupAnchor {
            id: anchor
            objectName: "anchor"
            x: window.width - window.fromRight
            y: window.top
            width: 40; height: 40
            popup: Component {
                ActionMenuCard {
                    items: window.menuItems
                    onRouteChanged: if (route) route.aboutToHide.connect(() => window.note("close"))
                }
            }
            AppIconButton { objectName: "menuButton"; glyph: "more_vert"; onClicked: anchor.open() }
        }
    }
)";

class ActionMenuTest : public ::testing::Test
{
public:
    void SetUp() override { ASSERT_TRUE(w.load(QString::fromLatin1(kMenu))); }

    QQuickItem *popupItem() const { return w.item(QStringLiteral("actionMenuCard")); }
    QObject *route() const { return w.item(QStringLiteral("anchor"))->property("route").value<QObject *>(); }
    bool openMenu()
    {
        if (!w.click(QStringLiteral("menuButton")))
            return false;
        return test::waitUntil([&] { return route() != nullptr && route()->property("opened").toBool(); });
    }
    bool closed() const { return route() == nullptr; }
    QRectF popupRect() const
    {
        QQuickItem *card = popupItem();
        return QRectF(card->mapToScene(QPointF(0, 0)), card->size());
    }
    QStringList log() const { return w.get("log").toStringList(); }

    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(ActionMenuTest, ThePopupKeepsClearOfTheEdgesAndFollowsItsControl)
{
    ASSERT_TRUE(openMenu());
    QRectF r = popupRect();
    // Its right edge would stand at the control's left + 48 = 788: pushed in
    // to leave 16 free; its top 8 above the control.
    EXPECT_EQ(r.right(), 784);
    EXPECT_EQ(r.top(), 2);
    EXPECT_GE(r.width(), 200);

    // The window narrows: the control moves, the popup with it.
    w.window->resize(700, 600);
    ASSERT_TRUE(test::waitUntil([&] { return popupRect().right() == 684; })) << popupRect().right();

    // Near the bottom it is pushed up, again 16 clear.
    w.window->setProperty("top", 580);
    ASSERT_TRUE(test::waitUntil([&] { return popupRect().bottom() == 584; })) << popupRect().bottom();

    // Away from the edges its right edge is the control's left + 48.
    w.window->setProperty("fromRight", 400);
    w.window->setProperty("top", 100);
    ASSERT_TRUE(test::waitUntil([&] { return popupRect().right() == 348 && popupRect().top() == 92; }))
        << popupRect().right() << "," << popupRect().top();
}

TEST_F(ActionMenuTest, RowsWithoutAnActionAreFadedAndInert)
{
    ASSERT_TRUE(openMenu());
    w.saveShot(QStringLiteral("action_menu_first_page.png"));
    for (const char *name : {"actionRow_inert", "actionRow_delete"}) {
        EXPECT_FALSE(w.item(QString::fromLatin1(name))->isEnabled()) << name;
        const QColor ink = w.item(QString::fromLatin1(name) + QStringLiteral("Label"))->property("color").value<QColor>();
        EXPECT_EQ(ink.alpha(), 77) << name;
    }
    EXPECT_EQ(w.item(QStringLiteral("actionRow_edit"))->property("ink").value<QColor>().alpha(), 255);
    // A danger row keeps its error background without an action.
    QQuickItem *danger = w.item(QStringLiteral("actionRow_delete"));
    const QColor background = danger->property("background").value<QQuickItem *>()->property("color").value<QColor>();
    EXPECT_EQ(background, appColors().error());

    EXPECT_TRUE(w.click(QStringLiteral("actionRow_inert")));
    w.frame();
    EXPECT_TRUE(log().isEmpty());
    EXPECT_TRUE(route()->property("visible").toBool()) << "the popup stays open";
}

TEST_F(ActionMenuTest, ALeafClosesThePopupAndThenRuns)
{
    ASSERT_TRUE(openMenu());
    ASSERT_TRUE(w.click(QStringLiteral("actionRow_edit")));
    EXPECT_EQ(log(), (QStringList{"close", "run:edit"}));
    ASSERT_TRUE(test::waitUntil([&] { return closed(); }));
    EXPECT_FALSE(w.item(QStringLiteral("anchor"))->property("isOpen").toBool());

    // A row with sub-actions only opens the second page, never its own action.
    ASSERT_TRUE(openMenu());
    ASSERT_TRUE(w.click(QStringLiteral("actionRow_more")));
    QQuickItem *fade = w.item(QStringLiteral("slideCrossFade"));
    ASSERT_TRUE(test::waitUntil([&] { return fade->property("status").toString() == "completed"; }));
    EXPECT_EQ(log(), (QStringList{"close", "run:edit"}));
    EXPECT_EQ(w.item(QStringLiteral("actionMenuSubTitle"))->property("text").toString(), "More");
    w.saveShot(QStringLiteral("action_menu_second_page.png"));

    // A leaf of the second page closes the whole popup, then runs.
    ASSERT_TRUE(w.click(QStringLiteral("actionRow_export")));
    EXPECT_EQ(log(), (QStringList{"close", "run:edit", "close", "run:export"}));
    ASSERT_TRUE(test::waitUntil([&] { return closed(); }));

    // A new popup starts on the first page.
    ASSERT_TRUE(openMenu());
    EXPECT_FALSE(w.item(QStringLiteral("actionMenu"))->property("showingSub").toBool());
}

TEST_F(ActionMenuTest, BackSlidesTheFirstPageInFromTheLeft)
{
    ASSERT_TRUE(openMenu());
    ASSERT_TRUE(w.click(QStringLiteral("actionRow_more")));
    QQuickItem *fade = w.item(QStringLiteral("slideCrossFade"));
    ASSERT_TRUE(test::waitUntil([&] { return fade->property("status").toString() == "completed"; }));
    auto *first = fade->property("first").value<QQuickItem *>();
    auto *second = fade->property("second").value<QQuickItem *>();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->isEnabled()) << "the page underneath takes no input";
    EXPECT_FALSE(first->isVisible()) << "nor is it drawn while nothing moves";

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(w.click(QStringLiteral("actionMenuBack")));
    bool sawMidway = false;
    ASSERT_TRUE(test::waitUntil([&] {
        if (first->x() < 0 && second->x() > 0 && second->x() < second->width() && first->isVisible()
            && second->isVisible())
            sawMidway = true;
        return fade->property("status").toString() == "dismissed";
    }));
    const qint64 took = clock.elapsed();
    EXPECT_TRUE(sawMidway) << "first from the left while the second leaves to the right";
    EXPECT_GE(took, 200);
    EXPECT_EQ(first->x(), 0);
    EXPECT_EQ(second->x(), second->width());
    EXPECT_TRUE(first->isEnabled());
    EXPECT_FALSE(second->isVisible());
    // The second page stays drawn (its rows kept) while it slides out.
    EXPECT_NE(w.item(QStringLiteral("actionRow_export")), nullptr);
}

} // namespace
} // namespace bw
