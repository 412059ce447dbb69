// The masonry placement: the level tolerance, spans and the whole layout.

#include "controls/column_grid.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// Checks where the next child goes for given column heights, as a pair of column and top, and then
// the frames and total height of whole layouts.
TEST(ColumnGridTest, PlacementTable)
{
    struct Case
    {
        QList<double> heights;
        int span;
        GridPlacement expected;
    };
    const Case cases[] = {
        {{100.5, 100}, 1, {0, 100.5}}, // level within the tolerance: the first column wins
        {{101.5, 100}, 1, {1, 100}},
        {{100, 101.5}, 1, {0, 100}},
        {{0, 50, 0}, 2, {0, 50}}, // no two adjacent columns at 0
        {{0, 0, 0}, 3, {0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(findPlacement(c.heights, c.span), c.expected) << c.heights[0] << "/" << c.heights[1];
}

TEST(ColumnGridTest, LayoutPlacesChildrenAndLimitsSpans)
{
    const QList<double> heights{100, 50, 80, 40, 30};
    // Empty spans take one column each, (320 - 2 * 10) / 3 = 100 wide. The first three children
    // leave the columns free from 110, 60 and 90, so the fourth goes to column 1 at 60 and ends at
    // 100. The fifth goes to column 2 at 90 and ends at 120, which is the total height without a
    // trailing gap.
    const auto five = layoutColumnGrid(320, 3, 10, 10, QList<std::optional<int>>(5),
                                       [&](qsizetype i, double) { return heights[i]; });
    const QList<std::pair<double, double>> expected{{0, 0}, {110, 0}, {220, 0}, {110, 60}, {220, 90}};
    ASSERT_EQ(five.frames.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(five.frames[i].x, expected[i].first) << i;
        EXPECT_DOUBLE_EQ(five.frames[i].y, expected[i].second) << i;
        EXPECT_DOUBLE_EQ(five.frames[i].width, 100) << i;
    }
    EXPECT_DOUBLE_EQ(five.height, 120);

    const auto wide = layoutColumnGrid(320, 3, 10, 10, {std::optional<int>(7)}, [](qsizetype, double) { return 5.0; });
    EXPECT_DOUBLE_EQ(wide.frames[0].width, 320) << "an oversized span takes the full width";
    EXPECT_DOUBLE_EQ(layoutColumnGrid(320, 3, 10, 10, {}, [](qsizetype, double) { return 0.0; }).height, -10);
}

} // namespace
} // namespace bw
