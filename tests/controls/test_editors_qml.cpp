// The editor page, the port dialog and the small views in a real (offscreen)
// window. With BW_SCREENSHOT_DIR set, a picture of every control here is saved
// there.

#include "controls/collection_editor.h"
#include "controls/column_grid_layout.h"
#include "controls/donut_chart.h"
#include "models/state/settings_providers.h"
#include "models/records/tracker_info.h"
#include "pages/connections/connection_row_qml.h"
#include "settings/port_settings.h"
#include "support/fake_clock.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

namespace bw {
namespace {

// Loads the editor pages, charts, connection rows and the port dialog into QML windows and checks
// them against the C++ objects behind them. The editors and the port form are made in C++ and
// reach QML as context properties, so a drag or a tick is done on the page and then read from the
// object itself. Other tests go the other way: they set a property or a list from C++ and watch
// the control. State that changes over time, such as an animation or a scroll, is waited for
// before it is judged.
TEST(EditorPageQmlTest, LongPressDragsARowAndABoxTicks)
{
    registerControlItemTypes();
    registerConnectionRowQmlTypes();
    ProviderContainer c;
    CollectionEditor editor(c, QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    // Locals are destroyed in reverse order, so the window with its bindings goes first, then the
    // editor, then the container it was made from. The context property set next does not own the
    // editor, so the editor has to outlive the window.
    test::QmlWindow w{bw::test::qmlModuleDir()};
    w.engine->rootContext()->setContextProperty(QStringLiteral("testEditor"), &editor);
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 400; height: 500; visible: true
            ListEditorPage { anchors.fill: parent; title: "Nameservers"; editor: testEditor }
        }
    )")));
    w.frame();
    QQuickItem *area = w.item(QStringLiteral("rowArea_0"));
    ASSERT_NE(area, nullptr);
    const QPoint start = area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint();
    QTest::mousePress(w.window.get(), Qt::LeftButton, {}, start);
    // The button is held still until the row grows, which is the sign that the long press has been
    // taken; the moves start only after that.
    ASSERT_TRUE(test::waitUntil([&] { return w.item(QStringLiteral("editorRow_0"))->scale() > 1.0; }))
        << "a long press lifts the row";
    // Six steps of 10 carry the row 60 down, worth one place here: one, two, three becomes two,
    // one, three. A different row height could change what 60 is worth.
    for (int dy = 10; dy <= 60; dy += 10)
        QTest::mouseMove(w.window.get(), start + QPoint(0, dy));
    QTest::mouseRelease(w.window.get(), Qt::LeftButton, {}, start + QPoint(0, 60));
    EXPECT_EQ(editor.resultList(), (QStringList{QStringLiteral("two"), QStringLiteral("one"), QStringLiteral("three")}));
    w.frame();
    EXPECT_TRUE(w.shown(QStringLiteral("resetButton")));

    // The third row was not touched by the drag, so index 2 still holds three. The selection is a
    // set of values and not of row numbers.
    ASSERT_TRUE(w.click(QStringLiteral("rowCheck_2")));
    EXPECT_EQ(editor.selection(), QSet<QString>{QStringLiteral("three")});
    w.frame();
    EXPECT_TRUE(w.shown(QStringLiteral("deleteSelectedButton")));
    EXPECT_TRUE(w.shown(QStringLiteral("selectAllButton")));
}

TEST(SmallViewsQmlTest, RingArrowAndGridFollowTheirInputs)
{
    registerControlItemTypes();
    registerConnectionRowQmlTypes();
    test::QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 400; height: 400; visible: true
            DonutChart { objectName: "ring"; width: 80; height: 80 }
            ExpandArrow { objectName: "openArrow"; y: 100; expanded: true }
            EnterAnimation { objectName: "entering"; y: 100; x: 100; width: 40; height: 40 }
            ColumnGridLayout {
                objectName: "grid"; y: 150; width: 320; crossAxisCount: 3
                mainAxisSpacing: 10; crossAxisSpacing: 10
                ColumnGridTile { objectName: "first"; implicitHeight: 50 }
                ColumnGridTile { objectName: "second"; implicitHeight: 30 }
            }
        }
    )")));
    auto *ring = qobject_cast<DonutChart *>(w.item(QStringLiteral("ring")));
    ASSERT_NE(ring, nullptr);
    auto list = std::make_shared<const QList<DonutChartData>>(QList<DonutChartData>{{1, 0xFF0000FF}, {1, 0xFFFF0000}});
    ring->setSegmentList(list);
    EXPECT_FALSE(ring->animating()) << "the first list shows at once";
    // A copy with the same values but another pointer. The ring goes by the identity of the list:
    // the copy animates, while setting the very same pointer again at the end does not.
    const auto equal = std::make_shared<const QList<DonutChartData>>(*list);
    ring->setSegmentList(equal);
    EXPECT_TRUE(ring->animating()) << "a new list with equal values animates";
    // The running animation must end first, or the next check could not tell it from a new one.
    ASSERT_TRUE(test::waitUntil([&] { return !ring->animating(); }));
    ring->setSegmentList(equal);
    EXPECT_FALSE(ring->animating()) << "the same list again does not";
    EXPECT_EQ(w.item(QStringLiteral("openArrow"))->property("turns").toDouble(), 0.5)
        << "made expanded, it starts turned";
    QQuickItem *entering = w.item(QStringLiteral("entering"));
    ASSERT_TRUE(test::waitUntil([&] { return entering->opacity() == 1.0 && entering->scale() == 1.0; }));

    auto *grid = qobject_cast<ColumnGridLayout *>(w.item(QStringLiteral("grid")));
    auto *second = w.item(QStringLiteral("second"));
    // Three columns share 320 less two gaps of 10, so each is 100 wide and the second tile starts
    // at 100 + 10 = 110. layoutNow spares waiting for the layout here.
    grid->layoutNow();
    EXPECT_EQ(second->position(), QPointF(110, 0));
    // With a span of 3 the first tile fills a row of height 50, so the second moves to 50 + 10 =
    // 60 below. Its own 30 then give the grid 90. layoutNow is not called, since the change itself
    // has to cause the layout.
    w.item(QStringLiteral("first"))->setProperty("span", 3);
    ASSERT_TRUE(test::waitUntil([&] { return second->position() == QPointF(0, 60); }))
        << "a span change lays the grid out again";
    EXPECT_DOUBLE_EQ(grid->implicitHeight(), 90);
}

TEST(ConnectionTileQmlTest, ChipTapsReportTheirEntryAndAnEmptyChainKeepsItsHeight)
{
    registerControlItemTypes();
    registerConnectionRowQmlTypes();
    test::QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 400; height: 300; visible: true
            property var chipTaps: []
            property int opened: 0
            Column {
                width: parent.width
                ConnectionTile {
                    objectName: "withChains"
                    titleText: "tcp://example.test:443"; summaryText: "3 seconds ago"
                    chains: ["HK 01", "Proxy <b>"]
                    onKeywordTapped: (k) => chipTaps = chipTaps.concat([k])
                    openConnectionDetails: () => opened++
                }
                ConnectionTile {
                    objectName: "noChains"
                    titleText: "udp://:53"; summaryText: "now"
                    openConnectionDetails: () => opened++
                }
            }
        }
    )")));
    w.frame();
    ASSERT_TRUE(w.click(QStringLiteral("chainChip_1")));
    EXPECT_EQ(w.get("chipTaps").toStringList(), QStringList{QStringLiteral("Proxy <b>")});
    EXPECT_EQ(w.get("opened").toInt(), 0) << "a chip tap opens nothing";
    // Both tiles have a summary and both raise opened, so it does not matter which one the name
    // finds.
    ASSERT_TRUE(w.click(QStringLiteral("connectionSummary")));
    EXPECT_EQ(w.get("opened").toInt(), 1);
    // Each tile has a chainRow, so the search starts inside the tile it is meant for. The height
    // above 20 is checked as well because two rows of height 0 would also be equal.
    QQuickItem *full = test::findNamed(w.item(QStringLiteral("withChains")), QStringLiteral("chainRow"));
    QQuickItem *empty = test::findNamed(w.item(QStringLiteral("noChains")), QStringLiteral("chainRow"));
    ASSERT_TRUE(full && empty);
    EXPECT_GT(empty->height(), 20);
    EXPECT_EQ(empty->height(), full->height());
}

TEST(ConnectionTileQmlTest, ARecordGivesTheRowItsTextsAsPlainTextAndNoProcessIconHere)
{
    registerControlItemTypes();
    registerConnectionRowQmlTypes();
    // The clock is faked for the scope of the test, and the start time is counted from it: 120
    // seconds back has to read as 2 minutes ago.
    test::ScopedFakeClock clock;
    TrackerInfo t;
    t.id = QStringLiteral("c1");
    t.start = clock->localNow().addSecs(-120);
    // Units step at 1024: 1536 reads 1.5KB, 2048 reads 2KB and a speed of 1024 reads 1KB/s. The
    // upload speed is left alone and shows as 0B/s.
    t.upload = 1536;
    t.download = 2048;
    t.downloadSpeed = 1024;
    t.metadata.network = QStringLiteral("tcp");
    t.metadata.destinationIP = QStringLiteral("10.0.0.1");
    t.metadata.destinationPort = QStringLiteral("443");
    // Markup in a process name must appear as typed, which is why the text format is checked below
    // as well as the text.
    t.metadata.process = QStringLiteral("<b>app</b>");
    t.chains = {QStringLiteral("Proxy"), QStringLiteral("HK 01")};
    test::QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            id: win
            width: 400; height: 160; visible: true
            property var tracker: null
            property var taps: []
            property int opened: 0
            ConnectionTile {
                objectName: "row"
                width: parent.width
                tracker: win.tracker
                showTrafficTotals: true
                onKeywordTapped: (k) => taps = taps.concat([k])
                openConnectionDetails: () => opened++
            }
        }
    )")));
    // The row first loads with a null tracker and takes the record afterwards through the binding.
    // The document writes win.tracker because a bare tracker inside the tile would mean the tile's
    // own property.
    w.window->setProperty("tracker", QVariant::fromValue(t));
    w.frame();
    EXPECT_EQ(w.item(QStringLiteral("connectionTitle"))->property("text").toString(), "tcp://10.0.0.1:443");
    EXPECT_EQ(w.item(QStringLiteral("connectionSummary"))->property("text").toString(),
              QString::fromUtf8("2 minutes ago · <b>app</b> · 1.5KB ↑ 2KB ↓ · ↑ 0B/s   ↓ 1KB/s"));
    EXPECT_EQ(w.item(QStringLiteral("connectionSummary"))->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_FALSE(w.shown(QStringLiteral("connectionProcessIcon")));
    ASSERT_TRUE(w.click(QStringLiteral("chainChip_1")));
    EXPECT_EQ(w.get("taps").toStringList(), QStringList{QStringLiteral("HK 01")});
    ASSERT_TRUE(w.click(QStringLiteral("connectionTitle")));
    EXPECT_EQ(w.get("opened").toInt(), 1);
    w.saveShot(QStringLiteral("connection-row.png"));
}

TEST(FollowTailListQmlTest, FollowsWithoutReportingItsOwnScrolls)
{
    test::QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 200; height: 200; visible: true
            property var rows: [1, 2]
            property bool following: false
            property int userScrolls: 0
            property real y0: view.contentY
            property bool settled: !follow.isAutoScrolling && !view.moving
            ListView {
                id: view
                objectName: "tailView"
                anchors.fill: parent
                model: rows
                delegate: Text { height: 40; text: modelData }
            }
            FollowTailList {
                id: follow
                list: view; items: rows; autoScrollToEnd: following
                onUserScroll: userScrolls++
            }
            function grow() { const next = rows.slice(); for (let i = 0; i < 20; ++i) next.push(rows.length + i); rows = next }
        }
    )")));
    QObject *root = w.window.get();
    // Two rows of 40 fill 80 of 200, so the list is at its end already. Waiting for settled first
    // lets a scroll that following might start show up in y0.
    root->setProperty("following", true);
    ASSERT_TRUE(test::waitUntil([&] { return root->property("settled").toBool(); }));
    EXPECT_EQ(root->property("y0").toDouble(), 0) << "a list at its end does not move";

    // grow assigns a new array of 22 rows, 880 high, so the end lies at 880 - 200 = 680. Replacing
    // the array matters: pushing into the old one would not signal a change to the bindings.
    w.call("grow");
    QQuickItem *view = w.item(QStringLiteral("tailView"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return view->property("atYEnd").toBool(); }));
    EXPECT_EQ(root->property("userScrolls").toInt(), 0) << "its own scroll is no user scroll";

    const QPoint at(100, 100);
    QTest::mousePress(w.window.get(), Qt::LeftButton, {}, at);
    // The pointer moves down by 80, which drags the list back towards its start and away from the
    // tail. The 10 ms between events give the view a drag with a duration and not a jump in one
    // instant.
    for (int dy = 10; dy <= 80; dy += 10)
        QTest::mouseMove(w.window.get(), at + QPoint(0, dy), 10);
    QTest::mouseRelease(w.window.get(), Qt::LeftButton, {}, at + QPoint(0, 80), 10);
    // Eight moves are one drag, so the signal is expected once and not once per move.
    EXPECT_EQ(root->property("userScrolls").toInt(), 1);
}

// Every control here in one window, and the port dialog folded and unfolded.
TEST(SmallViewsQmlTest, EveryControlLoadsAndDraws)
{
    registerControlItemTypes();
    registerConnectionRowQmlTypes();
    ProviderContainer c;
    CollectionEditor list(c, QStringList{QStringLiteral("8.8.8.8"), QStringLiteral("1.1.1.1")});
    list.toggle(1);
    OrderedMap<QString, QString> hosts{{QStringLiteral("router.lan"), QStringLiteral("192.168.1.1")}};
    CollectionEditor map(c, hosts);
    PortSettingsForm form(c);
    test::QmlWindow w{bw::test::qmlModuleDir()};
    // All three names have to exist before load, since the bindings of the document look them up
    // while it is created.
    w.engine->rootContext()->setContextProperty(QStringLiteral("listEditor"), &list);
    w.engine->rootContext()->setContextProperty(QStringLiteral("mapEditor"), &map);
    w.engine->rootContext()->setContextProperty(QStringLiteral("portForm"), &form);
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 1000; height: 640; visible: true
            ListEditorPage { x: 0; width: 330; height: 300; title: "Nameservers"; editor: listEditor }
            KeyValueEditorPage { x: 340; width: 330; height: 300; title: "Hosts"; editor: mapEditor }
            Row {
                x: 10; y: 320; spacing: 16
                DonutChart { width: 96; height: 96; segments: [{ value: 30, color: "#6750A4" }, { value: 70, color: "#7D5260" }] }
                LoadingStarIndicator { width: 64; height: 64 }
                SparklineChart { width: 140; height: 64; points: [Qt.point(0, 0), Qt.point(0.25, 0.6), Qt.point(0.5, 0.3), Qt.point(0.75, 0.9), Qt.point(1, 0.5)] }
                EnterAnimation { width: 80; height: 64; Rectangle { anchors.fill: parent; radius: 12; color: "#E8DEF8" } }
                ExpandArrow { expanded: false }
                ExpandArrow { expanded: true }
            }
            Column {
                x: 680; y: 0; width: 310
                ConnectionTile {
                    titleText: "tcp://example.test/93.184.216.34:443"
                    summaryText: "12 seconds ago · curl · 1.2 KB ↑ 34 KB ↓"
                    chains: ["Proxy", "HK 01"]
                }
                ConnectionTile { titleText: "udp://:53"; summaryText: "now" }
            }
            ColumnGridLayout {
                x: 10; y: 440; width: 640; crossAxisCount: 3; mainAxisSpacing: 8; crossAxisSpacing: 8
                Repeater {
                    model: [60, 40, 90, 30, 50]
                    ColumnGridTile {
                        required property int modelData
                        required property int index
                        span: index === 3 ? 2 : 0
                        implicitHeight: modelData
                        Rectangle { anchors.fill: parent; radius: 8; color: "#E8DEF8"; border.color: "#6750A4" }
                    }
                }
            }
            PortSettingsDialog { id: ports; form: portForm; x: 0 }
            function openPorts() { ports.open() }
        }
    )")));
    w.frame();
    // Positions are not measured in this test; loading without failure is the check, and the
    // picture, if asked for, shows the rest.
    w.saveShot(QStringLiteral("controls.png"));
    w.call("openPorts");
    w.frame();
    EXPECT_TRUE(w.shown(QStringLiteral("portField_0")));
    EXPECT_FALSE(w.shown(QStringLiteral("portField_1")));
    w.saveShot(QStringLiteral("controls_folded.png"));
    ASSERT_TRUE(w.click(QStringLiteral("unfoldPortsButton")));
    // The unfolded state is kept in the form and not just in the dialog, so the click is checked
    // there first, and then by field 4 on screen after another frame.
    EXPECT_TRUE(form.showExtraPorts());
    w.frame();
    EXPECT_TRUE(w.shown(QStringLiteral("portField_4")));
    w.saveShot(QStringLiteral("controls_unfolded.png"));
}

} // namespace
} // namespace bw
