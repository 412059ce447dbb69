// The motion of content shown above a page, frame by frame: the container
// transform's sequences and curve in each direction, the corner popup's
// placement and the side sheet's slide and size reports.

#include "controls/chart_geometry.h"
#include "controls/popup_motion.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

const QRectF kRow(20, 300, 200, 56);
const QRectF kArea(0, 0, 400, 800);

TransformFrame at(double t, RouteStatus last, RouteStatus current)
{
    return transformFrame(t, last, current, kRow, kArea);
}

double standard(double t) { return cubicEase(0.4, 0.0, 0.2, 1.0, t); }

TEST(ContainerTransform, OpeningShowsTheOpenContentFromTwoFifths)
{
    struct Case
    {
        double t, open;
    };
    for (const Case c : {Case{0, 0}, Case{0.1, 0}, Case{0.2, 0}, Case{0.3, 0.5}, Case{0.4, 1}, Case{0.7, 1},
                         Case{1, 1}}) {
        const TransformFrame f = at(c.t, RouteStatus::dismissed, RouteStatus::forward);
        EXPECT_NEAR(f.openOpacity, c.open, 1e-9) << c.t;
        EXPECT_EQ(f.closedOpacity, 1) << c.t;
        EXPECT_NEAR(f.colourMix, c.open, 1e-9) << c.t;
        EXPECT_NEAR(f.curved, standard(c.t), 1e-9) << c.t;
    }
    // The rectangle runs from the row to the whole area along the curve.
    const TransformFrame half = at(0.5, RouteStatus::dismissed, RouteStatus::forward);
    EXPECT_EQ(at(0, RouteStatus::dismissed, RouteStatus::forward).rect, kRow);
    EXPECT_EQ(at(1, RouteStatus::dismissed, RouteStatus::forward).rect, kArea);
    EXPECT_NEAR(half.rect.width(), 200 + 200 * half.curved, 1e-9);
    EXPECT_NEAR(half.rect.y(), 300 - 300 * half.curved, 1e-9);
}

TEST(ContainerTransform, ANormalCloseRunsTheReversedSequencesAndTheFlippedCurve)
{
    // The value runs from 1 to 0: the first fifth of the close is t 1..0.8.
    struct Case
    {
        double t, open;
    };
    for (const Case c : {Case{1, 1}, Case{0.9, 1}, Case{0.8, 1}, Case{0.7, 0.5}, Case{0.6, 0}, Case{0.3, 0},
                         Case{0, 0}}) {
        const TransformFrame f = at(c.t, RouteStatus::completed, RouteStatus::reverse);
        EXPECT_NEAR(f.openOpacity, c.open, 1e-9) << c.t;
        EXPECT_NEAR(f.curved, 1 - standard(1 - c.t), 1e-9) << c.t;
    }
    EXPECT_NE(standard(0.3), 1 - standard(0.7)) << "the flipped curve differs, or the case shows nothing";
}

TEST(ContainerTransform, ACloseWhileOpeningKeepsTheForwardCurveAndSequences)
{
    for (const double t : {0.1, 0.25, 0.3, 0.5, 0.7}) {
        const TransformFrame f = at(t, RouteStatus::forward, RouteStatus::reverse);
        const TransformFrame opening = at(t, RouteStatus::dismissed, RouteStatus::forward);
        EXPECT_EQ(f.openOpacity, opening.openOpacity) << t;
        EXPECT_EQ(f.curved, opening.curved) << t;
        EXPECT_EQ(f.rect, opening.rect) << t;
    }
    // And reopening mid-close is an interruption too.
    EXPECT_TRUE(transformPhase(RouteStatus::reverse, RouteStatus::forward).interrupted);
    EXPECT_FALSE(transformPhase(RouteStatus::none, RouteStatus::forward).interrupted);
}

TEST(ContainerTransform, TheReversedFormKeepsTheStepOrderAndIsMadeOnce)
{
    const StepSequence &open = openOpacitySequence();
    const StepSequence &turned = open.reversed();
    ASSERT_EQ(turned.steps().size(), 3u);
    EXPECT_EQ(turned.steps()[0].weight, 0.6);
    EXPECT_EQ(turned.steps()[0].from, 0);
    EXPECT_EQ(turned.steps()[1].weight, 0.2);
    EXPECT_EQ(turned.steps()[1].to, 1);
    EXPECT_EQ(turned.steps()[2].weight, 0.2);
    EXPECT_EQ(&open.reversed(), &turned);
}

TEST(CornerPopup, StaysSixteenClearOfTheRightAndBottomEdges)
{
    const QSizeF area(800, 600);
    const QSizeF popup(200, 150);
    struct Case
    {
        const char *what;
        QPointF offset;
        QPointF expected;
    };
    for (const Case c : {
             Case{"room to spare", {500, 100}, {300, 100}},
             Case{"at the right edge", {800, 100}, {584, 100}},
             Case{"at the bottom", {500, 560}, {300, 434}},
             Case{"in the corner", {900, 700}, {584, 434}},
             Case{"left of the window", {50, -30}, {0, 0}},
         }) {
        EXPECT_EQ(cornerPopupPosition(area, popup, c.offset), c.expected) << c.what;
    }
    // Larger than the area less the margin: it keeps to the top-left.
    EXPECT_EQ(cornerPopupPosition({150, 100}, popup, {400, 300}), QPointF(0, 0));
    // The anchor point: the control's corner moved by (48, -8) and the extra.
    EXPECT_EQ(cornerPopupOffset({700, 40}, {0, 0}), QPointF(748, 32));
    EXPECT_EQ(cornerPopupOffset({700, 40}, {-10, 20}), QPointF(738, 52));
    // The ease overshoots before it settles.
    EXPECT_GT(cornerPopupEase(0.6), 1.0);
    EXPECT_EQ(cornerPopupEase(1), 1.0);
}

TEST(SideSheet, SlidesInFromTheRightAndReportsEachSizeOnce)
{
    EXPECT_EQ(sideSheetX(1000, 360, 0), 1000);
    EXPECT_EQ(sideSheetX(1000, 360, 1), 640);
    EXPECT_EQ(sideSheetX(1000, 360, 0.5), 820);

    SizeReporter reporter;
    int reports = 0;
    for (int frame = 0; frame <= 10; ++frame)
        reports += reporter.report({360, 700}) ? 1 : 0;
    EXPECT_EQ(reports, 1) << "one report for the whole slide";
    EXPECT_FALSE(reporter.report({360, 700}));
    EXPECT_TRUE(reporter.report({360, 500}));
    EXPECT_EQ(reporter.last(), QSizeF(360, 500));
    EXPECT_FALSE(SizeReporter().report({0, 0})) << "zero is the first size known";
}

} // namespace
} // namespace bw
