// The stacked bar chart: its geometry without a window, then the item that
// paints it in an offscreen one.
#include "controls/donut_chart.h"
#include "controls/stacked_bar_chart.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

// Picks one bar's pieces, in layout order, for tests that check layoutStackedBars as plain
// geometry: bars, a total width, an optional selected index and the compact and mini flags go in,
// and pieces with a rectangle, a kind and an opacity come out. A bar whose values are all zero has
// no pieces, so the result can be empty and must not be indexed blindly. The last test loads the
// item into a window and checks its labels and the reporting of a tap.
QList<StackedBarPiece> piecesOf(const StackedBarLayout &layout, int bar)
{
    QList<StackedBarPiece> out;
    for (const StackedBarPiece &p : layout.pieces)
        if (p.bar == bar)
            out.append(p);
    return out;
}

TEST(StackedBarChartTest, SegmentsAreScaledToTheTallestBarAndNeverThinnerThanTwo)
{
    EXPECT_EQ(stackedBarAreaHeight(false, false), 110);
    EXPECT_EQ(stackedBarAreaHeight(true, false), 56);
    EXPECT_EQ(stackedBarAreaHeight(true, true), 26) << "mini wins over compact";

    // The bar's total of 100 is also the tallest, so it fills the 96 available of the 110 area.
    // Each half takes 50 / 100 * 96 = 48: the lower starts at 110 - 48 = 62 and the upper at 62 -
    // 48 = 14.
    const StackedBarLayout even = layoutStackedBars({{"", 50, 50, false}}, 100, std::nullopt, false, false);
    ASSERT_EQ(even.pieces.size(), 2);
    const StackedBarPiece lower = even.pieces[0];
    const StackedBarPiece upper = even.pieces[1];
    EXPECT_EQ(lower.kind, StackedBarPiece::Lower);
    EXPECT_EQ(lower.rect, QRectF(1, 62, 98, 48)) << "on the bottom edge, 1 in from each side";
    EXPECT_EQ(upper.kind, StackedBarPiece::Upper);
    EXPECT_EQ(upper.rect, QRectF(1, 14, 98, 48)) << "stacked on the lower one";
    EXPECT_DOUBLE_EQ(lower.opacity, 0.35);
    EXPECT_DOUBLE_EQ(upper.opacity, 1);

    // To scale, the second bar would be about 0.0001 high (1 / 1000000 * 96), so it is raised to
    // 2, while the first keeps the full 96. The zero value in each bar makes no piece.
    const StackedBarLayout tiny =
        layoutStackedBars({{"", 1000000, 0, false}, {"", 1, 0, false}}, 20, std::nullopt, false, false);
    ASSERT_EQ(piecesOf(tiny, 1).size(), 1);
    EXPECT_EQ(piecesOf(tiny, 1)[0].rect.height(), 2);
    EXPECT_EQ(piecesOf(tiny, 0)[0].rect.height(), 96);
}

TEST(StackedBarChartTest, EmptyAndPlaceholderBars)
{
    // The tallest total is 0 here, so there is no ratio to scale by; the area height comes from
    // the compact flag alone.
    const StackedBarLayout zero = layoutStackedBars({{"", 0, 0, false}}, 50, std::nullopt, true, false);
    EXPECT_TRUE(zero.pieces.isEmpty()) << "an all-zero bar draws nothing";
    EXPECT_EQ(zero.barAreaHeight, 56) << "and keeps its height";
    EXPECT_FALSE(zero.showLabels);

    const StackedBarLayout none = layoutStackedBars({{"", 5, 5, true}}, 50, std::nullopt, false, true);
    ASSERT_EQ(none.pieces.size(), 1);
    EXPECT_EQ(none.pieces[0].kind, StackedBarPiece::NoData);
    // The mini area is 26 high, so the strip starts at 26 - 1 - 3 = 22. The values 5 and 5 play no
    // part once the bar is marked as having no data.
    EXPECT_EQ(none.pieces[0].rect, QRectF(1, 22, 48, 3)) << "a 3-point strip lifted 1 off the bottom";
}

TEST(StackedBarChartTest, ASelectedBarDimsAllTheOthers)
{
    QList<StackedBar> week;
    for (int i = 0; i < 7; ++i)
        week.append({QString::number(i), 10, 10, false});
    const StackedBarLayout layout = layoutStackedBars(week, 70, 2, false, false);
    for (int i = 0; i < 7; ++i)
        for (const StackedBarPiece &p : piecesOf(layout, i)) {
            // Dimming multiplies a piece's own opacity instead of replacing it: a lower piece goes
            // from 0.35 to 0.0875 and an upper one from 1 to 0.25.
            const double full = p.kind == StackedBarPiece::Lower ? 0.35 : 1.0;
            EXPECT_DOUBLE_EQ(p.opacity, i == 2 ? full : full * 0.25) << i;
        }
    // A dimmed piece has at most 0.25, so a floor of 0.35 is enough to catch one.
    for (const StackedBarPiece &p : layoutStackedBars(week, 70, std::nullopt, false, false).pieces)
        EXPECT_GE(p.opacity, 0.35) << "no selection dims nothing";
}

TEST(StackedBarChartTest, TheItemPaintsLabelsOnlyWhereGivenAndReportsTaps)
{
    registerControlItemTypes();
    test::QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import Brindlewave
        Window {
            width: 480; height: 200; visible: true
            property var tapped: []
            StackedBarChart {
                x: 0; y: 20; width: 480
                compact: true
                selectedIndex: 6
                tapAction: function(i) { tapped = tapped.concat([i]) }
                bars: {
                    const out = []
                    for (let h = 0; h < 24; ++h)
                        out.push({ label: h % 6 === 0 ? String(h) : "", upper: h * 3, lower: 40 - h, noData: h === 23 })
                    return out
                }
            }
        }
    )")));
    w.frame();
    for (const int i : {0, 6, 12, 18}) {
        QQuickItem *label = w.item(QStringLiteral("stackedBarLabel_%1").arg(i));
        ASSERT_NE(label, nullptr) << i;
        EXPECT_EQ(label->property("text").toString(), QString::number(i));
        // 480 shared by 24 bars gives each 20, so the label of bar 6 starts at 120.
        EXPECT_DOUBLE_EQ(label->x(), i * 20.0);
    }
    // A bar without a label still has a label item, with empty text.
    EXPECT_EQ(w.item(QStringLiteral("stackedBarLabel_1"))->property("text").toString(), "");
    w.saveShot("stacked_bar_chart.png");

    // The empty space above bar 3 still belongs to it.
    QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, QPoint(3 * 20 + 10, 22));
    // x is 70, inside bar 3's slot from 60 to 80, and y is only 2 below the chart's top. The list
    // must equal a single 3, so a tap reported twice would fail too.
    EXPECT_TRUE(test::waitUntil([&] { return w.get("tapped").toList() == QVariantList{3}; }));
}

} // namespace
