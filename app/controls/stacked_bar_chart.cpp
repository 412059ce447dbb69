/*
 * Turns bar amounts into rectangles that can be drawn and hit-tested without a window.
 * layoutStackedBars is a pure function of its arguments; StackedBarChartModel keeps those
 * arguments as properties and reruns it through relayout after a change. The readers then serve
 * QML from the stored layout, so the pieces, the cells and barAt agree with one another.
 * Coordinates have y growing downwards, with the foot of the bars at the area's height.
 */
#include "controls/stacked_bar_chart.h"

#include <QVariantMap>

#include <algorithm>

namespace bw {

namespace {

// Room the scale leaves above the tallest bar.
constexpr double kHeadroom = 14;
// A non-zero amount keeps at least this height, so a tiny share beside a huge one stays visible.
constexpr double kMinSegment = 2;
constexpr double kBarGap = 1;
constexpr double kLowerOpacity = 0.35;
constexpr double kDimmed = 0.25;

} // namespace

double stackedBarAreaHeight(bool compact, bool mini)
{
    return mini ? 26 : compact ? 56 : 110;
}

StackedBarLayout layoutStackedBars(const QList<StackedBar> &bars, double width, std::optional<int> selectedIndex,
                                   bool compact, bool mini)
{
    StackedBarLayout layout;
    const double h = stackedBarAreaHeight(compact, mini);
    layout.barAreaHeight = h;
    if (bars.isEmpty())
        return layout;
    // Starting at 1 keeps the scale's division defined when every amount is zero.
    qint64 m = 1;
    for (const StackedBar &bar : bars) {
        // Negative amounts count as zero here, matching the drawing below, which skips them.
        m = std::max(m, std::max<qint64>(0, bar.upper) + std::max<qint64>(0, bar.lower));
        layout.showLabels = layout.showLabels || !bar.label.isEmpty();
    }
    const double slot = std::max(0.0, width) / bars.size();
    // The multiplication runs first and in double, so no share is lost to integer division. At
    // height 110 with m = 200, an amount of 50 gets 96 * 50 / 200 = 24, while an amount of 1 works
    // out at 0.48 and is raised to 2.
    const auto segment = [&](qint64 amount) { return std::max(kMinSegment, (h - kHeadroom) * amount / m); };
    for (int i = 0; i < bars.size(); ++i) {
        const StackedBar &bar = bars[i];
        const double x = i * slot;
        layout.cells.append(QRectF(x, 0, slot, h));
        const double barX = x + kBarGap;
        // A slot narrower than both gaps gives a width of zero, not a negative one.
        const double barWidth = std::max(0.0, slot - 2 * kBarGap);
        // Without a selection no bar is dimmed; an index past the last bar matches none and dims
        // them all.
        const double dim = selectedIndex && *selectedIndex != i ? kDimmed : 1.0;
        if (bar.noData) {
            // The placeholder is 3 high, ends 1 above the foot and keeps full opacity whatever is
            // selected.
            layout.pieces.append({i, StackedBarPiece::NoData, QRectF(barX, h - 1 - 3, barWidth, 3), 1.0});
            continue;
        }
        double bottom = h;
        // The lower segment goes first because its height moves the foot on which the upper one
        // stands.
        if (bar.lower > 0) {
            const double lh = segment(bar.lower);
            layout.pieces.append({i, StackedBarPiece::Lower, QRectF(barX, bottom - lh, barWidth, lh), kLowerOpacity * dim});
            bottom -= lh;
        }
        if (bar.upper > 0) {
            const double uh = segment(bar.upper);
            layout.pieces.append({i, StackedBarPiece::Upper, QRectF(barX, bottom - uh, barWidth, uh), dim});
        }
    }
    return layout;
}

StackedBarChartModel::StackedBarChartModel(QObject *parent) : QObject(parent)
{
    relayout();
}

void StackedBarChartModel::setBars(const QVariantList &bars)
{
    m_bars = bars;
    // The parsed list is rebuilt in the same order as the input, since cells() pairs labels with
    // cells by index.
    m_parsed.clear();
    for (const QVariant &value : bars) {
        const QVariantMap map = value.toMap();
        m_parsed.append({map.value(QStringLiteral("label")).toString(),
                         std::max<qint64>(0, map.value(QStringLiteral("upper")).toLongLong()),
                         std::max<qint64>(0, map.value(QStringLiteral("lower")).toLongLong()),
                         map.value(QStringLiteral("noData")).toBool()});
    }
    relayout();
}

void StackedBarChartModel::setChartWidth(double width)
{
    if (width == m_width)
        return;
    m_width = width;
    relayout();
}

void StackedBarChartModel::setSelectedIndex(int index)
{
    if (index == m_selected)
        return;
    m_selected = index;
    relayout();
}

void StackedBarChartModel::setCompact(bool on)
{
    if (on == m_compact)
        return;
    m_compact = on;
    relayout();
}

void StackedBarChartModel::setMini(bool on)
{
    if (on == m_mini)
        return;
    m_mini = on;
    relayout();
}

void StackedBarChartModel::relayout()
{
    // Any negative index counts as no selection, not just -1.
    m_layout = layoutStackedBars(m_parsed, m_width, m_selected >= 0 ? std::optional<int>(m_selected) : std::nullopt,
                                 m_compact, m_mini);
    emit changed();
}

QVariantList StackedBarChartModel::pieces() const
{
    QVariantList out;
    for (const StackedBarPiece &piece : m_layout.pieces) {
        const QString kind = piece.kind == StackedBarPiece::Upper   ? QStringLiteral("upper")
                             : piece.kind == StackedBarPiece::Lower ? QStringLiteral("lower")
                                                                    : QStringLiteral("noData");
        out.append(QVariantMap{{QStringLiteral("bar"), piece.bar},
                               {QStringLiteral("kind"), kind},
                               {QStringLiteral("x"), piece.rect.x()},
                               {QStringLiteral("y"), piece.rect.y()},
                               {QStringLiteral("width"), piece.rect.width()},
                               {QStringLiteral("height"), piece.rect.height()},
                               {QStringLiteral("opacity"), piece.opacity}});
    }
    return out;
}

QVariantList StackedBarChartModel::cells() const
{
    QVariantList out;
    for (int i = 0; i < m_layout.cells.size(); ++i)
        out.append(QVariantMap{{QStringLiteral("x"), m_layout.cells[i].x()},
                               {QStringLiteral("width"), m_layout.cells[i].width()},
                               {QStringLiteral("label"), i < m_parsed.size() ? m_parsed[i].label : QString()}});
    return out;
}

int StackedBarChartModel::barAt(double x) const
{
    // The right edge is exclusive, so a shared border belongs to the bar on its right: with slots
    // of 20, x = 20 gives bar 1.
    for (int i = 0; i < m_layout.cells.size(); ++i)
        if (x >= m_layout.cells[i].left() && x < m_layout.cells[i].right())
            return i;
    return -1;
}

} // namespace bw
