#pragma once

// The ring chart control: animates from the segments it showed to new ones
// whenever it gets a new list, even one with equal values; the same list
// again does nothing.

#include "controls/chart_geometry.h"

#include <QQuickPaintedItem>
#include <QVariantAnimation>

namespace bw {

class DonutChart : public QQuickPaintedItem
{
    Q_OBJECT
    // [{ value, color }], colours as QML colours or ARGB numbers.
    Q_PROPERTY(QVariantList segments READ segments WRITE setSegments NOTIFY segmentsChanged)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool animating READ animating NOTIFY progressChanged)

public:
    explicit DonutChart(QQuickItem *parent = nullptr);

    QVariantList segments() const;
    void setSegments(const QVariantList &segments);
    // The list itself: a different object animates, the same one does not.
    void setSegmentList(ChartSegments segments);
    int duration() const { return m_duration; }
    void setDuration(int ms);
    double progress() const { return m_progress; }
    bool animating() const { return m_animation.state() == QAbstractAnimation::Running; }

    void paint(QPainter *painter) override;

signals:
    void segmentsChanged();
    void durationChanged();
    void progressChanged();

private:
    ChartSegments m_previous;
    ChartSegments m_segments;
    double m_progress = 1;
    int m_duration = 300;
    QVariantAnimation m_animation;
};

// The sparkline: points normalised to 0..1 on both axes, moved from the
// previous set over `duration` (0: at once), with a gradient fill below.
class SparklineChart : public QQuickPaintedItem
{
    Q_OBJECT
    // [Qt.point(x, y)] normalised.
    Q_PROPERTY(QVariantList points READ points WRITE setPoints NOTIFY pointsChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)

public:
    explicit SparklineChart(QQuickItem *parent = nullptr);
    QVariantList points() const;
    void setPoints(const QVariantList &points);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    int duration() const { return m_duration; }
    void setDuration(int ms);
    void paint(QPainter *painter) override;

signals:
    void pointsChanged();
    void colorChanged();
    void durationChanged();

private:
    ChartPoints m_previous;
    ChartPoints m_points;
    QColor m_color = QColor(0xFF6750A4);
    int m_duration = 0;
    double m_progress = 1;
    QVariantAnimation m_animation;
};

// Paints a rounded star in `color` whose point count and turn animate
// (3 s a turn; 3 to 9 points and back over 2 s, easing in and out).
class LoadingStarIndicator : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit LoadingStarIndicator(QQuickItem *parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    void paint(QPainter *painter) override;

signals:
    void colorChanged();

private:
    QColor m_color = QColor(0xFF6750A4);
    QVariantAnimation m_turn;
    QVariantAnimation m_morph;
};

// Registers the grid, the tile, the ring chart and the star with the module.
void registerControlItemTypes();

} // namespace bw
