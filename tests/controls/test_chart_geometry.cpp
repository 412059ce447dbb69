// The figures' geometry: ring easing and arcs, the sparkline path, the caches
// and the loading star's outline.

#include "controls/chart_geometry.h"

#include <QLineF>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace bw {
namespace {

// Checks the numbers behind a ring chart, a sparkline and a star outline without drawing anything.
// Painters get an old list, a new list and a progress, and the tests read back the eased values,
// arcs or path steps. Counters on the painters show when a cached result was reused, and
// shouldRepaint is asked against a painter that has already computed something.
constexpr double kPi = std::numbers::pi;

// Every call allocates a new list, so two calls with the same values still differ by identity,
// which the repaint test needs. Colours restart at the same number, so equal values also get equal
// colours.
ChartSegments segments(std::initializer_list<double> values)
{
    auto list = std::make_shared<QList<DonutChartData>>();
    quint32 color = 0xFF000001;
    for (double v : values)
        list->append({v, color++});
    return list;
}

QList<double> sweeps(const RingGeometry &g)
{
    QList<double> out;
    for (const RingArc &a : g.arcs)
        out.append(a.sweep);
    return out;
}

TEST(RingChartTest, EasingAndArcsTable)
{
    const QSizeF square(100, 100);
    const double stroke = 10;
    // The divisor is the box less one stroke, 100 - 10 = 90. Each drawn arc gives up one gap,
    // hence 2 * gap for two segments.
    const double gap = 2.4 * std::asin(stroke / 90);
    struct Case
    {
        const char *name;
        ChartSegments previous;
        ChartSegments now;
        double progress;
        QList<double> eased;
        QList<double> sweeps;
    };
    // With lists of equal length the expected eased value is one more than the value: 1 gives 2
    // and 9 gives 10, while 0.01 lies below 0.1 and gives exactly 1. Lists of different length
    // keep their raw values. Sweeps share what the gaps leave, so 3 of 4 gets 0.75 and 1 of 1 + 10
    // gets 1/11.
    const Case cases[] = {
        {"equal halves", segments({1, 1}), segments({1, 1}), 0.4, {2, 2}, {kPi - gap, kPi - gap}},
        {"length changed: raw values", segments({1}), segments({3, 1}), 0.2, {3, 1},
         {(2 * kPi - 2 * gap) * 0.75, (2 * kPi - 2 * gap) * 0.25}},
        {"below 0.1 eases to 1", segments({0.05, 9}), segments({0.01, 9}), 0.5, {1, 10},
         {(2 * kPi - 2 * gap) / 11, (2 * kPi - 2 * gap) * 10 / 11}},
        {"zeros draw nothing", nullptr, segments({0, 0}), 1, {0, 0}, {}},
    };
    for (const Case &c : cases) {
        DonutChartPainter painter(c.previous, c.now, c.progress);
        QList<double> eased;
        for (const auto &s : painter.easedSegments())
            eased.append(s._value);
        ASSERT_EQ(eased.size(), c.eased.size()) << c.name;
        for (qsizetype i = 0; i < eased.size(); ++i)
            EXPECT_NEAR(eased[i], c.eased[i], 1e-9) << c.name;
        const RingGeometry g = painter.geometry(square, stroke);
        const QList<double> got = sweeps(g);
        ASSERT_EQ(got.size(), c.sweeps.size()) << c.name;
        for (qsizetype i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.sweeps[i], 1e-9) << c.name;
        // The all-zero case has no first arc to index.
        if (!g.arcs.isEmpty())
            EXPECT_NEAR(g.arcs[0].start, gap / 2 - kPi / 2, 1e-9) << c.name << ": half a gap after twelve";
    }
}

TEST(RingChartTest, StrokeFollowsHalfTheTextScaleAndTintsKeepTheColour)
{
    // Half of the distance from 1 counts: 10 * (1 + 0.4 / 2) = 12 and 10 * (1 - 0.2 / 2) = 9.
    EXPECT_DOUBLE_EQ(scaledTextFactor(10, 1.4), 12);
    EXPECT_DOUBLE_EQ(scaledTextFactor(10, 0.8), 9);
    EXPECT_EQ(tintAlpha15(0xFF123456), 0x0F123456u);
    EXPECT_EQ(tintAlpha97(0x00123456), 0x61123456u);
}

TEST(RingChartTest, RepaintReusesTheEasedListAndComparesListsByIdentity)
{
    const ChartSegments before = segments({1, 2});
    const ChartSegments now = segments({3, 4});
    DonutChartPainter painter(before, now, 0.5);
    painter.geometry(QSizeF(50, 50), 10);
    painter.geometry(QSizeF(60, 60), 10);
    EXPECT_EQ(painter.easingsMade(), 1);

    EXPECT_FALSE(DonutChartPainter(before, now, 0.5).shouldRepaint(painter));
    EXPECT_TRUE(DonutChartPainter(before, segments({3, 4}), 0.5).shouldRepaint(painter)) << "equal but new";
    EXPECT_TRUE(DonutChartPainter(before, now, 0.6).shouldRepaint(painter));
}

TEST(SparklineTest, PathsInterpolationAndGradientCache)
{
    const QSizeF size(100, 100);
    auto two = std::make_shared<const QList<QPointF>>(QList<QPointF>{{0, 0}, {1, 1}});
    const PathSteps line = SparklinePainter(nullptr, two, 1, 0xFF00FF00).linePath(size);
    ASSERT_EQ(line.size(), 2);
    EXPECT_EQ(line[0], (PathStep{PathStep::Move, QPointF(0, 70), {}})) << "y 0 sits at 70 % of the height";
    EXPECT_EQ(line[1], (PathStep{PathStep::Line, QPointF(100, 0), {}}));

    auto before = std::make_shared<const QList<QPointF>>(QList<QPointF>{{0, 0}, {0.5, 0}});
    auto three = std::make_shared<const QList<QPointF>>(QList<QPointF>{{0, 1}, {0.5, 1}, {1, 0}});
    SparklinePainter painter(before, three, 0.5, 0xFF00FF00);
    const QList<QPointF> now = painter.currentPoints();
    EXPECT_EQ(now, (QList<QPointF>{{0, 0.5}, {0.5, 0.5}, {1, 0}})) << "a new point stands at its place";
    // The three points land at (0, 35), (50, 35) and (100, 70). The curve bends at the middle one
    // and ends halfway to the last, at ((50 + 100) / 2, (35 + 70) / 2) = (75, 52.5); a straight
    // line covers the rest.
    const PathSteps curve = painter.linePath(size);
    ASSERT_EQ(curve.size(), 3);
    EXPECT_EQ(curve[1].kind, PathStep::Quad);
    EXPECT_EQ(curve[1].control, QPointF(50, 35));
    EXPECT_EQ(curve[1].to, QPointF(75, 52.5));
    EXPECT_EQ(curve[2], (PathStep{PathStep::Line, QPointF(100, 70), {}}));
    EXPECT_EQ(painter.fillPath(size).last().kind, PathStep::Close);

    const SparklineGradient g = painter.gradient(size);
    EXPECT_EQ(g.rect, QRectF(0, 0, 100, 104));
    EXPECT_EQ(g.top, 0x6100FF00u);
    EXPECT_EQ(g.bottom, 0x0F00FF00u);
    // Asking again with the same size leaves the count at 1; only the new width below makes a
    // second gradient.
    painter.gradient(size);
    EXPECT_EQ(painter.gradientsMade(), 1);
    painter.gradient(QSizeF(80, 100));
    EXPECT_EQ(painter.gradientsMade(), 2);
    EXPECT_TRUE(SparklinePainter(before, three, 0.5, 0xFF0000FF).shouldRepaint(painter));
    EXPECT_FALSE(SparklinePainter(before, three, 0.5, 0xFF00FF00).shouldRepaint(painter));
}

TEST(LoadingStarTest, OutlineStaysInsideAndHasACornerPerTipAndValley)
{
    for (double points : {3.0, 5.5, 9.0}) {
        const PathSteps path = roundedStarPath(QSizeF(40, 40), StarShape{points});
        // A fractional count rounds up to whole corners: 5.5 gives 11 corners and 23 steps, 3
        // gives 6 and 13.
        const int corners = int(std::ceil(points * 2));
        ASSERT_EQ(path.size(), corners * 2 + 1) << points;
        for (const PathStep &s : path)
            if (s.kind != PathStep::Close)
                EXPECT_LE(QLineF(QPointF(20, 20), s.to).length(), 20 + 1e-9) << points;
        EXPECT_EQ(path[1].control, QPointF(20, 0)) << "the first tip points up";
    }
}

} // namespace
} // namespace bw
