/*
 * Draws the ring chart, the sparkline and the loading star as painted items, and registers the
 * controls' item types with QML. Both charts hold a previous and a current list; a new list shifts
 * the current one back and may restart an animation from 0 to 1, whose ticks store the progress
 * and request a repaint. Painting hands both lists and the progress to a chart painter and turns
 * the shapes it returns into QPainter calls. The star has no lists: two endless animations drive
 * its rotation and its point count.
 */
#include "controls/donut_chart.h"
#include "controls/throttled_value.h"

#include "controls/collection_editor.h"
#include "controls/column_grid_layout.h"
#include "controls/stacked_bar_chart.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtQml>

#include <numbers>

namespace bw {
namespace {

// Accepts a QML colour, a colour string or a number. Numbers are read as 64 bits because an opaque
// ARGB value such as 0xFF6750A4 (4284960932) exceeds a signed 32-bit int. A missing colour gives
// 0, fully transparent.
quint32 argbOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QColor)
        return v.value<QColor>().rgba();
    if (v.typeId() == QMetaType::QString)
        return QColor(v.toString()).rgba();
    return quint32(v.toLongLong());
}

QPainterPath toPath(const PathSteps &steps)
{
    QPainterPath path;
    for (const PathStep &s : steps) {
        switch (s.kind) {
        case PathStep::Move:
            path.moveTo(s.to);
            break;
        case PathStep::Line:
            path.lineTo(s.to);
            break;
        case PathStep::Quad:
            path.quadTo(s.control, s.to);
            break;
        case PathStep::Close:
            path.closeSubpath();
            break;
        }
    }
    return path;
}

constexpr double kDegreesPerRadian = 180 / std::numbers::pi;

} // namespace

DonutChart::DonutChart(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(m_duration);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        emit progressChanged();
        update();
    });
    // `animating` notifies through progressChanged, and the last tick still arrives in the running
    // state. This extra signal lets bindings see it turn false.
    connect(&m_animation, &QVariantAnimation::finished, this, &DonutChart::progressChanged);
}

// Colours come back as QColor, whatever form they were set in.
QVariantList DonutChart::segments() const
{
    QVariantList out;
    if (m_segments)
        for (const DonutChartData &s : *m_segments)
            out.append(QVariantMap{{QStringLiteral("value"), s._value}, {QStringLiteral("color"), QColor::fromRgba(s.color)}});
    return out;
}

void DonutChart::setSegments(const QVariantList &segments)
{
    // A fresh list object on each call, so equal values set again from QML still animate.
    auto list = std::make_shared<QList<DonutChartData>>();
    for (const QVariant &v : segments) {
        const QVariantMap m = v.toMap();
        list->append({m.value(QStringLiteral("value")).toDouble(), argbOf(m.value(QStringLiteral("color")))});
    }
    setSegmentList(std::move(list));
}

void DonutChart::setSegmentList(ChartSegments segments)
{
    if (segments == m_segments)
        return;
    const bool first = !m_segments;
    // The first list is its own predecessor and starts no animation; progress stays at 0 until a
    // later list runs one. When a list arrives during a run, the predecessor is that run's target,
    // not the state drawn at that moment.
    m_previous = first ? segments : m_segments;
    m_segments = std::move(segments);
    emit segmentsChanged();
    if (first) {
        m_progress = 0;
        emit progressChanged();
        update();
        return;
    }
    // Stopped first, so the new run starts from its beginning with the current duration.
    m_animation.stop();
    m_animation.setDuration(m_duration);
    m_progress = 0;
    m_animation.start();
    emit progressChanged();
    update();
}

void DonutChart::setDuration(int ms)
{
    if (ms == m_duration)
        return;
    // Takes effect with the next list; a run in progress keeps the duration it started with.
    m_duration = ms;
    emit durationChanged();
}

void DonutChart::paint(QPainter *painter)
{
    DonutChartPainter chart(m_previous, m_segments, m_progress);
    const RingGeometry g = chart.geometry(QSizeF(width(), height()), scaledTextFactor(10));
    // The pen is centred on this circle, so the ring reaches half a stroke beyond it.
    const QRectF circle(g.centre.x() - g.diameter / 2, g.centre.y() - g.diameter / 2, g.diameter, g.diameter);
    // Angles arrive in radians. A start of -π/2 becomes 1440, twelve o'clock, and a sweep of π/2
    // becomes -1440, a quarter turn clockwise.
    for (const RingArc &arc : g.arcs) {
        QPen pen{QColor::fromRgba(arc.color)};
        pen.setWidthF(g.stroke);
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        // Qt counts sixteenths of a degree, anticlockwise.
        painter->drawArc(circle, int(-arc.start * kDegreesPerRadian * 16), int(-arc.sweep * kDegreesPerRadian * 16));
    }
}

SparklineChart::SparklineChart(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        update();
    });
}

QVariantList SparklineChart::points() const
{
    QVariantList out;
    if (m_points)
        for (const QPointF &p : *m_points)
            out.append(p);
    return out;
}

void SparklineChart::setPoints(const QVariantList &points)
{
    auto list = std::make_shared<QList<QPointF>>();
    for (const QVariant &v : points)
        list->append(v.toPointF());
    // Must come before the move below, which replaces m_points and empties `list`.
    m_previous = m_points ? m_points : list;
    m_points = std::move(list);
    // Stopped even when the duration is 0, or ticks of an earlier run would overwrite the final
    // progress of 1.
    m_animation.stop();
    m_progress = m_duration > 0 ? 0 : 1;
    if (m_duration > 0) {
        m_animation.setDuration(m_duration);
        m_animation.start();
    }
    emit pointsChanged();
    update();
}

void SparklineChart::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void SparklineChart::setDuration(int ms)
{
    if (ms == m_duration)
        return;
    m_duration = ms;
    emit durationChanged();
}

void SparklineChart::paint(QPainter *painter)
{
    SparklinePainter chart(m_previous, m_points, m_progress, m_color.rgba());
    if (chart.empty())
        return;
    const QSizeF size(width(), height());
    const SparklineGradient &g = chart.gradient(size);
    // Both ends share the centre's x, so the colour changes only from top to bottom.
    QLinearGradient gradient(g.rect.center().x(), g.rect.top(), g.rect.center().x(), g.rect.bottom());
    gradient.setColorAt(0, QColor::fromRgba(g.top));
    gradient.setColorAt(1, QColor::fromRgba(g.bottom));
    painter->setPen(Qt::NoPen);
    painter->setBrush(gradient);
    // The fill is drawn before the line, which then lies on top of it.
    painter->drawPath(toPath(chart.fillPath(size)));
    QPen line(m_color);
    line.setWidthF(2);
    painter->setPen(line);
    // Without this the open line path would be filled as well, since QPainter closes open subpaths
    // for filling.
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(toPath(chart.linePath(size)));
}

LoadingStarIndicator::LoadingStarIndicator(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    m_turn.setStartValue(0.0);
    m_turn.setEndValue(360.0);
    m_turn.setDuration(3000);
    // -1 loops without end; 360 degrees looks like 0, so the restart is seamless.
    m_turn.setLoopCount(-1);
    // 3 to 9 over one second and back over the next.
    m_morph.setKeyValueAt(0, 3.0);
    m_morph.setKeyValueAt(0.5, 9.0);
    m_morph.setKeyValueAt(1, 3.0);
    m_morph.setDuration(2000);
    m_morph.setLoopCount(-1);
    // The curve shapes the whole two-second cycle, not each half: the star lingers near 3 points
    // and passes 9 at its fastest. After 500 ms the eased progress is 0.0625, which gives 3.75
    // points.
    m_morph.setEasingCurve(QEasingCurve::InOutCubic);
    // Turning changes only the item's transform, so it needs no update(); the morph changes the
    // outline and does.
    connect(&m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        setRotation(v.toDouble());
    });
    connect(&m_morph, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_turn.start();
    m_morph.start();
}

void LoadingStarIndicator::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void LoadingStarIndicator::paint(QPainter *painter)
{
    StarShape shape;
    // The count is usually fractional while morphing; 3 stands in when the animation has no value.
    shape.points = m_morph.currentValue().isValid() ? m_morph.currentValue().toDouble() : 3.0;
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    painter->drawPath(toPath(roundedStarPath(QSizeF(width(), height()), shape)));
}

void registerControlItemTypes()
{
    // Type registration holds for the whole process, so one flag covers further engines.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qmlRegisterType<ColumnGridLayout>("Brindlewave", 1, 0, "ColumnGridLayout");
    qmlRegisterType<ColumnGridTile>("Brindlewave", 1, 0, "ColumnGridTile");
    qmlRegisterType<DonutChart>("Brindlewave", 1, 0, "DonutChart");
    qmlRegisterType<SparklineChart>("Brindlewave", 1, 0, "SparklineChart");
    qmlRegisterType<StackedBarChartModel>("Brindlewave", 1, 0, "StackedBarChartModel");
    qmlRegisterType<LoadingStarIndicator>("Brindlewave", 1, 0, "LoadingStarIndicator");
    qmlRegisterType<ThrottledValue>("Brindlewave", 1, 0, "ThrottledValue");
    // QML can use the type but not create it, as its constructors need a container and a
    // collection. The text is the error QML reports on an attempt.
    qmlRegisterUncreatableType<CollectionEditor>("Brindlewave", 1, 0, "CollectionEditor",
                                                 QStringLiteral("made by the page's opener"));
}

} // namespace bw
