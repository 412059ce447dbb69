/*
 * Computes the motion of popups, sheets and opening rows from an animation value, without touching
 * a view. For a container transform the last two route statuses give a phase, which decides
 * whether the curve is flipped and whether the step sequences run with reversed weights;
 * transformFrame then samples them all for one frame. The corner popup and side sheet functions
 * stand alone. Only SizeReporter keeps state between calls.
 */
#include "controls/popup_motion.h"

#include "controls/chart_geometry.h"

#include <algorithm>

namespace bw {

StepSequence::StepSequence(std::vector<MotionStep> steps, ReversedTag)
    : m_steps(std::move(steps))
{
    for (const MotionStep &s : m_steps)
        m_total += s.weight;
}

StepSequence::StepSequence(std::vector<MotionStep> steps)
    : StepSequence(steps, ReversedTag{})
{
    // Only the weights change places. Weights 0.2, 0.2, 0.6 become 0.6, 0.2, 0.2, so the open
    // opacity stays 0 up to 0.6 and reaches 1 at 0.8. The private constructor is used for the
    // result because this one would build a reversed form of the reversed form without end.
    std::vector<MotionStep> turned = m_steps;
    for (std::size_t i = 0; i < turned.size(); ++i)
        turned[i].weight = m_steps[m_steps.size() - 1 - i].weight;
    m_reversed.push_back(StepSequence(std::move(turned), ReversedTag{}));
}

const StepSequence &StepSequence::reversed() const
{
    // A reversed form returns itself, not the sequence it was made from.
    return m_reversed.empty() ? *this : m_reversed.front();
}

double StepSequence::at(double t) const
{
    if (m_steps.empty())
        return 0;
    if (m_total <= 0)
        return m_steps.back().to;
    // Weights need not add up to 1. With weights 1 and 3, t = 0.5 gives x = 2, a third of the way
    // through the second step.
    const double x = std::clamp(t, 0.0, 1.0) * m_total;
    double start = 0;
    for (const MotionStep &s : m_steps) {
        const double stop = start + s.weight;
        // A step owns its end; a zero-weight step is passed over.
        if (s.weight > 0 && x <= stop) {
            const double local = (x - start) / s.weight;
            return s.from + (s.to - s.from) * local;
        }
        start = stop;
    }
    return m_steps.back().to;
}

RouteStatus routeStatusNamed(const QString &name)
{
    if (name == QLatin1String("dismissed"))
        return RouteStatus::dismissed;
    if (name == QLatin1String("forward"))
        return RouteStatus::forward;
    if (name == QLatin1String("reverse"))
        return RouteStatus::reverse;
    if (name == QLatin1String("completed"))
        return RouteStatus::completed;
    return RouteStatus::none;
}

namespace {

bool moving(RouteStatus s) { return s == RouteStatus::forward || s == RouteStatus::reverse; }

} // namespace

TransformPhase transformPhase(RouteStatus last, RouteStatus current)
{
    TransformPhase phase;
    // Two equal moving statuses count as an interruption too, so `last` has to stay the status
    // before the current one for the whole run. Completed then reverse is a normal close; forward
    // then reverse is interrupted and keeps the plain curve, so the rectangle does not jump at the
    // turn.
    phase.interrupted = moving(last) && moving(current);
    const bool backwards = current == RouteStatus::reverse;
    phase.flippedCurve = backwards && !phase.interrupted;
    phase.reversedSequences = backwards && !phase.interrupted;
    return phase;
}

const StepSequence &closedOpacitySequence()
{
    static const StepSequence s({{1, 1, 1}});
    return s;
}

const StepSequence &openOpacitySequence()
{
    static const StepSequence s({{0.2, 0, 0}, {0.2, 0, 1}, {0.6, 1, 1}});
    return s;
}

const StepSequence &containerColourSequence()
{
    static const StepSequence s({{0.2, 0, 0}, {0.2, 0, 1}, {0.6, 1, 1}});
    return s;
}

double transformCurved(double t, const TransformPhase &phase)
{
    const auto curve = [](double x) { return cubicEase(0.4, 0.0, 0.2, 1.0, x); };
    // The flipped form is the curve turned half a circle about its middle: its value at 0.75 is 1
    // minus the plain value at 0.25.
    return phase.flippedCurve ? 1 - curve(1 - t) : curve(t);
}

QRectF lerpRect(const QRectF &begin, const QRectF &end, double t)
{
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return {mix(begin.x(), end.x()), mix(begin.y(), end.y()), mix(begin.width(), end.width()),
            mix(begin.height(), end.height())};
}

TransformFrame transformFrame(double t, RouteStatus last, RouteStatus current, const QRectF &begin,
                              const QRectF &end)
{
    const TransformPhase phase = transformPhase(last, current);
    // The written return type keeps this a reference; without it each pick would copy a whole
    // sequence.
    const auto pick = [&](const StepSequence &s) -> const StepSequence & {
        return phase.reversedSequences ? s.reversed() : s;
    };
    TransformFrame f;
    f.curved = transformCurved(t, phase);
    f.closedOpacity = pick(closedOpacitySequence()).at(t);
    f.openOpacity = pick(openOpacitySequence()).at(t);
    f.colourMix = pick(containerColourSequence()).at(t);
    f.rect = lerpRect(begin, end, f.curved);
    return f;
}

double cornerPopupEase(double t) { return cubicEase(0.175, 0.885, 0.32, 1.275, t); }

QPointF cornerPopupOffset(const QPointF &anchorTopLeft, const QPointF &extraOffset)
{
    return anchorTopLeft + extraOffset + QPointF(48, -8);
}

QPointF cornerPopupPosition(const QSizeF &area, const QSizeF &child, const QPointF &offset)
{
    // std::clamp with an empty range is undefined; a popup too large for the
    // margin keeps to the top-left instead.
    const auto limit = [](double v, double hi) { return hi < 0 ? 0.0 : std::clamp(v, 0.0, hi); };
    // In an area 400 wide, a popup 200 wide with offset.x 395 would start at 195 and is held at
    // 184. One 390 wide has a limit of -6 and starts at 0.
    return {limit(offset.x() - child.width(), area.width() - 16 - child.width()),
            limit(offset.y(), area.height() - 16 - child.height())};
}

// For a width of 800 and a sheet of 300, the edge runs from 800 through 650 at half way to 500.
double sideSheetX(double width, double childWidth, double value) { return width - childWidth * value; }

double sideSheetCurve(double t) { return cubicEase(0, 0, 0, 1, t); }

bool SizeReporter::report(const QSizeF &size)
{
    // QSizeF compares with a tolerance, so rounding noise is no change. The kept size starts at 0
    // by 0, so a first report of that size returns false.
    if (size == m_last)
        return false;
    m_last = size;
    return true;
}

} // namespace bw
