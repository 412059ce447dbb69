#pragma once

// The motion of content shown above a page, as pure functions of the route
// animation's value and status: the container transform of a row that opens
// in place, the corner popup's placement, the side sheet's slide and its size
// reports. The views only sample these, so every frame can be checked without
// a window.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

namespace bw {

// One step of a sequence: over its weight's share of 0..1 the value runs
// linearly from `from` to `to` (a constant step has both equal).
struct MotionStep
{
    double weight = 1;
    double from = 0;
    double to = 0;
};

class StepSequence
{
public:
    explicit StepSequence(std::vector<MotionStep> steps);

    double at(double t) const;
    // The same steps in the same order with the weights in reverse order.
    // Made once on construction: a closing transition asks for it every frame.
    const StepSequence &reversed() const;

    const std::vector<MotionStep> &steps() const { return m_steps; }

private:
    struct ReversedTag {};
    StepSequence(std::vector<MotionStep> steps, ReversedTag);

    std::vector<MotionStep> m_steps;
    double m_total = 0;
    std::vector<StepSequence> m_reversed; // empty on a reversed form itself
};

enum class RouteStatus { none, dismissed, forward, reverse, completed };

RouteStatus routeStatusNamed(const QString &name);

// The phase of a container transform, from the last two statuses of its
// route animation.
struct TransformPhase
{
    // Both statuses are forward or reverse: the direction changed mid-way.
    bool interrupted = false;
    // Running backwards without an interruption: the flipped curve.
    bool flippedCurve = false;
    // The reversed sequences serve a normal close only.
    bool reversedSequences = false;
};
TransformPhase transformPhase(RouteStatus last, RouteStatus current);

// The three sequences of the container transform.
const StepSequence &closedOpacitySequence();
const StepSequence &openOpacitySequence();
// 0 is the closed colour, 1 the open one.
const StepSequence &containerColourSequence();

// The route animation's value taken through Cubic(0.4, 0.0, 0.2, 1.0), or
// through its flipped form when the phase says so.
double transformCurved(double t, const TransformPhase &phase);

struct TransformFrame
{
    double curved = 0;
    double closedOpacity = 1;
    double openOpacity = 0;
    double colourMix = 0;
    QRectF rect;
};
// One frame of the container transform at the raw value t: the sequences
// are sampled at t, the rectangle at the curved value.
TransformFrame transformFrame(double t, RouteStatus last, RouteStatus current, const QRectF &begin,
                              const QRectF &end);

QRectF lerpRect(const QRectF &begin, const QRectF &end, double t);

// The corner popup's overshooting ease, Cubic(0.175, 0.885, 0.32, 1.275).
double cornerPopupEase(double t);
// Where the popup's anchor point lies: the anchor's position, moved by the
// extra offset and then by (48, -8).
QPointF cornerPopupOffset(const QPointF &anchorTopLeft, const QPointF &extraOffset);
// The top-left of a popup of size `child` in an area of size `area`, its
// right edge at offset.x and its top at offset.y, kept 16 clear of the right
// and bottom edges. A popup that cannot keep that margin stays at 0.
QPointF cornerPopupPosition(const QSizeF &area, const QSizeF &child, const QPointF &offset);

// The side sheet's left edge in a box of width `width`: just beyond the
// right edge at 0, its right edge on the box's at 1.
double sideSheetX(double width, double childWidth, double value);
// The side sheet's own curve, Cubic(0, 0, 0, 1).
double sideSheetCurve(double t);

// Keeps the last size reported, so that a sliding sheet reports its size
// once per change rather than once per frame.
class SizeReporter
{
public:
    // True (and the size kept) when it differs from the last one reported.
    bool report(const QSizeF &size);
    QSizeF last() const { return m_last; }

private:
    QSizeF m_last{0, 0};
};

} // namespace bw
