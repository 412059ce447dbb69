#pragma once

// The masonry placement of the column grid: children keep their own heights,
// span adjacent columns and go as high as they fit. Plain functions, so the
// placement is checked without a window.

#include <QList>

#include <optional>

namespace bw {

struct GridPlacement
{
    int column = 0;
    double y = 0;
    bool operator==(const GridPlacement &) const = default;
};

// Two heights closer than this count as level: sub-pixel differences from
// fractional card heights must not push a card into a later column.
inline constexpr double kGridLevelTolerance = 1.0000000001;

// The start column and top for a child of `span` columns over the filled
// heights of the columns: the lowest candidate height at which `span`
// adjacent columns are level with it or below; among candidates level within
// the tolerance the earlier column wins.
GridPlacement findPlacement(const QList<double> &columnHeights, int span);

struct GridChildFrame
{
    double x = 0;
    double y = 0;
    double width = 0;
    bool operator==(const GridChildFrame &) const = default;
};

struct GridLayoutResult
{
    QList<GridChildFrame> frames;
    double height = 0;
};

// Lays the children out in `columns` equal columns of the given width. A
// child's span (none: 1) is limited to the column count; `heightFor` answers a
// child's height at the width it is given.
template <class HeightFor>
GridLayoutResult layoutColumnGrid(double width, int columns, double mainSpacing, double crossSpacing,
                                  const QList<std::optional<int>> &spans, HeightFor heightFor)
{
    GridLayoutResult out;
    const int n = columns < 1 ? 1 : columns;
    const double stride = (width + crossSpacing) / n;
    QList<double> heights(n, 0.0);
    for (qsizetype i = 0; i < spans.size(); ++i) {
        int c = spans[i].value_or(1);
        c = c < 1 ? 1 : (c > n ? n : c);
        const double childWidth = c * stride - crossSpacing;
        const double h = heightFor(i, childWidth);
        const GridPlacement at = findPlacement(heights, c);
        out.frames.append({at.column * stride, at.y, childWidth});
        for (int k = at.column; k < at.column + c; ++k)
            heights[k] = at.y + h + mainSpacing;
    }
    double highest = heights.first();
    for (double v : heights)
        highest = v > highest ? v : highest;
    out.height = highest - mainSpacing;
    return out;
}

} // namespace bw
