/*
 * Turns chart data and a progress value into arcs, path steps and colours that a screen can draw.
 * The ring goes from easedSegments() to geometry(); the sparkline goes from currentPoints() to
 * linePath(), which fillPath() extends, while gradient() colours the filled area. Eased segments
 * and gradients are cached inside their painter, so those methods are not const. The star outline
 * and the easing curve are free functions without state.
 */
#include "controls/chart_geometry.h"

#include "models/state/global_state.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bw {
namespace {

constexpr double kPi = std::numbers::pi;

// Maps 0.1 to 0, 1 to 1 and 10 to 2. Smaller values, zero and negatives all give 0, which keeps
// log10 away from input it cannot take.
double logLevel(double v)
{
    return v >= 0.1 ? std::log10(v) + 1 : 0;
}

QPointF lerp(const QPointF &a, const QPointF &b, double t)
{
    return a + (b - a) * t;
}

} // namespace

double scaledTextFactor(double size)
{
    const auto &record = globalState().scaleRecord();
    // Before the first root build there is no record, and the scale falls back to 1.
    return scaledTextFactor(size, record ? record->textScale : 1.0);
}

quint32 tintAlpha15(quint32 argb)
{
    // Clears the old alpha byte and puts in the new one: 0xFF336699 becomes 0x0F336699.
    return (argb & 0x00FFFFFFu) | (15u << 24);
}

quint32 tintAlpha97(quint32 argb)
{
    return (argb & 0x00FFFFFFu) | (97u << 24);
}

const QList<DonutChartData> &DonutChartPainter::easedSegments()
{
    // An empty m_easedProgress equals no number, so the first call always builds the list.
    if (m_eased && m_easedProgress == m_progress)
        return *m_eased;
    ++m_easingsMade;
    static const QList<DonutChartData> none;
    const QList<DonutChartData> &now = m_segments ? *m_segments : none;
    const QList<DonutChartData> &before = m_previous ? *m_previous : none;
    if (!now.isEmpty() && before.size() == now.size()) {
        QList<DonutChartData> out;
        out.reserve(now.size());
        for (qsizetype j = 0; j < now.size(); ++j) {
            const double from = logLevel(before[j]._value);
            const double l = from + (logLevel(now[j]._value) - from) * m_progress;
            // Undoes the log scale and adds 1, so no segment falls below 1. From 1 to 100 at
            // progress 0.5 the levels are 1 and 3, the middle is 2, and the result is 10 + 1 = 11.
            out.append({l > 0 ? std::pow(10.0, l - 1) + 1 : 1.0, now[j].color});
        }
        m_eased = std::move(out);
    } else {
        m_eased = now;
    }
    m_easedProgress = m_progress;
    return *m_eased;
}

RingGeometry DonutChartPainter::geometry(const QSizeF &size, double stroke)
{
    RingGeometry g;
    g.centre = QPointF(size.width() / 2, size.height() / 2);
    const double radius = std::min(size.width(), size.height()) / 2;
    g.stroke = stroke;
    g.diameter = (radius - stroke / 2) * 2;
    // The gap grows with the stroke's thickness relative to the ring. A 100 x 100 box with stroke
    // 10 has diameter 90 and a gap of about 0.27 radians. The min() keeps asin within its range
    // when the stroke is thicker than the diameter.
    g.gap = g.diameter > 0 ? 2.4 * std::asin(std::min(1.0, stroke / g.diameter)) : 0;
    const QList<DonutChartData> &list = easedSegments();
    double sum = 0;
    for (const auto &s : list)
        sum += s._value;
    // Written as negated comparisons so that NaN also ends here, with a ring that has no arcs.
    if (list.isEmpty() || !(sum > 0) || !(g.diameter > 0))
        return g;
    // Starts half a gap past the top. With one gap per segment taken off the full turn, the last
    // arc ends half a gap before the top.
    double angle = g.gap / 2 - kPi / 2;
    const double available = 2 * kPi - double(list.size()) * g.gap;
    for (const auto &s : list) {
        const double sweep = s._value / sum * available;
        // Also drops every arc when the gaps alone use up the full turn.
        if (!(sweep > 0))
            continue;
        g.arcs.append({angle, sweep, s.color});
        angle += sweep + g.gap;
    }
    return g;
}

bool DonutChartPainter::shouldRepaint(const DonutChartPainter &old) const
{
    // Compares the list pointers, so a new list with equal content counts as a change.
    return m_progress != old.m_progress || m_previous != old.m_previous || m_segments != old.m_segments;
}

QList<QPointF> SparklinePainter::currentPoints() const
{
    QList<QPointF> out;
    if (!m_points)
        return out;
    out.reserve(m_points->size());
    for (qsizetype j = 0; j < m_points->size(); ++j)
        out.append(m_previous && j < m_previous->size() ? lerp(m_previous->at(j), m_points->at(j), m_progress)
                                                         : m_points->at(j));
    return out;
}

PathSteps SparklinePainter::linePath(const QSizeF &size) const
{
    const QList<QPointF> p = currentPoints();
    PathSteps path;
    if (p.isEmpty())
        return path;
    const double w = size.width();
    const double h = size.height() * 0.7;
    // Data has y upwards from 0 to 1, the screen has it downwards: at height 100, y = 1 lands at 0
    // and y = 0 at 70.
    const auto at = [&](double x, double y) { return QPointF(x * w, (1 - y) * h); };
    path.append({PathStep::Move, at(p[0].x(), p[0].y()), {}});
    // Each inner point is a control point and the curve ends halfway to the next one, so
    // neighbouring curves join smoothly without touching the points themselves. For (0, 0), (0.5,
    // 1), (1, 0) in 100 x 100: move to (0, 70), curve round (50, 0) to (75, 35), line to (100,
    // 70).
    for (qsizetype j = 1; j + 1 < p.size(); ++j)
        path.append({PathStep::Quad, at((p[j].x() + p[j + 1].x()) / 2, (p[j].y() + p[j + 1].y()) / 2),
                     at(p[j].x(), p[j].y())});
    path.append({PathStep::Line, at(p.last().x(), p.last().y()), {}});
    return path;
}

PathSteps SparklinePainter::fillPath(const QSizeF &size) const
{
    PathSteps path = linePath(size);
    if (path.isEmpty())
        return path;
    // The 4 extra units put the closing edge below the visible area; gradient() covers the same
    // extra height.
    path.append({PathStep::Line, QPointF(size.width(), size.height() + 4), {}});
    path.append({PathStep::Line, QPointF(0, size.height() + 4), {}});
    path.append({PathStep::Close, {}, {}});
    return path;
}

const SparklineGradient &SparklinePainter::gradient(const QSizeF &size)
{
    if (m_gradient && m_gradientSize == size && m_gradientColor == m_color)
        return *m_gradient;
    ++m_gradientsMade;
    m_gradient = SparklineGradient{QRectF(0, 0, size.width(), size.height() + 4), tintAlpha97(m_color),
                                   tintAlpha15(m_color)};
    m_gradientSize = size;
    m_gradientColor = m_color;
    return *m_gradient;
}

bool SparklinePainter::shouldRepaint(const SparklinePainter &old) const
{
    return m_progress != old.m_progress || m_previous != old.m_previous || m_points != old.m_points ||
           m_color != old.m_color;
}

PathSteps roundedStarPath(const QSizeF &size, const StarShape &shape)
{
    PathSteps path;
    const double points = std::max(2.0, shape.points);
    const double w = size.width();
    const double h = size.height();
    if (!(w > 0) || !(h > 0))
        return path;
    const double r = std::min(w, h) / 2;
    // Squash blends between a round star (0) and one stretched to the box (1): in 200 x 100 with
    // 0.5, rx is 75 and ry stays 50.
    const double rx = r + (w / 2 - r) * shape.squash;
    const double ry = r + (h / 2 - r) * shape.squash;
    const QPointF centre(w / 2, h / 2);
    // Tips and valleys alternate a half step apart; a fractional count ends
    // with a shorter last step back to the first tip.
    const double step = kPi / points;
    // The small subtraction stops a rounding error from adding a corner to a whole count. 5 points
    // give 10 corners; 5.25 give 11, the last one half a step before the first.
    const int count = int(std::ceil(points * 2 - 1e-9));
    struct Corner
    {
        QPointF at;
        double rounding;
    };
    QList<Corner> corners;
    for (int i = 0; i < count; ++i) {
        // Starts at the top and runs clockwise, since y points down.
        const double angle = -kPi / 2 + i * step;
        const double k = i % 2 == 0 ? 1.0 : shape.innerRadiusRatio;
        corners.append({centre + QPointF(std::cos(angle) * rx * k, std::sin(angle) * ry * k),
                        i % 2 == 0 ? shape.pointRounding : shape.valleyRounding});
    }
    const auto n = corners.size();
    for (qsizetype i = 0; i < n; ++i) {
        const Corner &c = corners[i];
        const QPointF &before = corners[(i + n - 1) % n].at;
        const QPointF &after = corners[(i + 1) % n].at;
        // Each edge gives at most half of itself to either corner, so curves
        // never overlap.
        const double share = std::clamp(c.rounding, 0.0, 1.0) / 2;
        // With rounding 1 the share is 0.5, so one curve ends at the edge's middle, where the next
        // begins; with 0 both points fall on the corner and it stays sharp.
        const QPointF in = lerp(c.at, before, share);
        const QPointF out = lerp(c.at, after, share);
        path.append({i == 0 ? PathStep::Move : PathStep::Line, in, {}});
        path.append({PathStep::Quad, out, c.at});
    }
    path.append({PathStep::Close, {}, {}});
    return path;
}

double cubicEase(double x1, double y1, double x2, double y2, double t)
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    const auto bez = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    // Finds the curve parameter whose x equals t by halving the interval, then returns its y. That
    // needs x to rise along the curve, so x1 and x2 belong in 0..1; y1 and y2 may lie outside, and
    // the result may then overshoot.
    double lo = 0;
    double hi = 1;
    double s = t;
    for (int i = 0; i < 50; ++i) {
        s = (lo + hi) / 2;
        if (bez(x1, x2, s) < t)
            lo = s;
        else
            hi = s;
    }
    return bez(y1, y2, s);
}

} // namespace bw
