#pragma once

// The geometry of the dashboard's animated figures: the ring chart's easing
// and arcs, the sparkline's path and gradient, the loading star's outline. The
// screens paint what these give; nothing here needs a window.

#include "models/records/page_states.h"
#include "models/state/text_metrics.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>

namespace bw {

// scaledTextFactor with the text scale of the current root build (1 before
// the first).
double scaledTextFactor(double size);

// The colour (ARGB) with its alpha set to 15 or 97 of 255.
quint32 tintAlpha15(quint32 argb);
quint32 tintAlpha97(quint32 argb);

// A path as plain steps, so tests can read it and the screens replay it.
struct PathStep
{
    enum Kind { Move, Line, Quad, Close };
    Kind kind = Move;
    QPointF to;
    QPointF control; // Quad only
    bool operator==(const PathStep &) const = default;
};
using PathSteps = QList<PathStep>;

using ChartSegments = std::shared_ptr<const QList<DonutChartData>>;

// One arc of the ring, in radians, screen coordinates (y down): 0 points
// right, a positive sweep turns clockwise.
struct RingArc
{
    double start = 0;
    double sweep = 0;
    quint32 color = 0;
};

struct RingGeometry
{
    QPointF centre;
    double diameter = 0; // of the stroke's centre line
    double stroke = 0;
    double gap = 0;
    QList<RingArc> arcs;
};

// Built anew for every frame; keeps its eased list for the progress it was
// made for. Lists are held, never copied, and compared by identity.
class DonutChartPainter
{
public:
    DonutChartPainter(ChartSegments previous, ChartSegments segments, double progress)
        : m_previous(std::move(previous)), m_segments(std::move(segments)), m_progress(progress)
    {
    }

    // The values on a log scale between the previous list and this one; a
    // changed length shows the new values at once.
    const QList<DonutChartData> &easedSegments();
    RingGeometry geometry(const QSizeF &size, double stroke);
    bool shouldRepaint(const DonutChartPainter &old) const;

    // How often the eased list was made (for the cache's check).
    int easingsMade() const { return m_easingsMade; }

private:
    ChartSegments m_previous;
    ChartSegments m_segments;
    double m_progress = 0;
    std::optional<QList<DonutChartData>> m_eased;
    std::optional<double> m_easedProgress;
    int m_easingsMade = 0;
};

using ChartPoints = std::shared_ptr<const QList<QPointF>>;

// A vertical gradient over `rect`, top colour to bottom colour (ARGB).
struct SparklineGradient
{
    QRectF rect;
    quint32 top = 0;
    quint32 bottom = 0;
};

class SparklinePainter
{
public:
    SparklinePainter(ChartPoints previous, ChartPoints points, double progress, quint32 color)
        : m_previous(std::move(previous)), m_points(std::move(points)), m_progress(progress), m_color(color)
    {
    }

    // Each point moved from its previous place by the progress; points the
    // previous list lacks stand at their final place.
    QList<QPointF> currentPoints() const;
    // Through the midpoints, in the top 70 % of the height.
    PathSteps linePath(const QSizeF &size) const;
    // The line continued down past the bottom and closed.
    PathSteps fillPath(const QSizeF &size) const;
    // Made again only for another size or colour.
    const SparklineGradient &gradient(const QSizeF &size);
    bool shouldRepaint(const SparklinePainter &old) const;

    quint32 color() const { return m_color; }
    bool empty() const { return !m_points || m_points->isEmpty(); }
    int gradientsMade() const { return m_gradientsMade; }

private:
    ChartPoints m_previous;
    ChartPoints m_points;
    double m_progress = 0;
    quint32 m_color = 0;
    std::optional<SparklineGradient> m_gradient;
    std::optional<QSizeF> m_gradientSize;
    std::optional<quint32> m_gradientColor;
    int m_gradientsMade = 0;
};

// The outline of a rounded star filling `size`. `points` may be fractional
// (the star morphs between counts): the last point is then a narrower one.
// Rounding is the share of each corner's edges (0..1) given to its curve.
struct StarShape
{
    double points = 5;
    double innerRadiusRatio = 0.8;
    double pointRounding = 0.5;
    double valleyRounding = 0.1;
    double squash = 0.5;
};
PathSteps roundedStarPath(const QSizeF &size, const StarShape &shape);

// The cubic Bezier easing with control points (x1, y1) and (x2, y2) at t.
double cubicEase(double x1, double y1, double x2, double y2, double t);

} // namespace bw
