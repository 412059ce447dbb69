#pragma once

// The geometry of a row of equal-width bars, each split into two stacked
// amounts: what the chart item draws, worked out without a window.

#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariantList>

#include <optional>

namespace bw {

struct StackedBar
{
    QString label;
    qint64 upper = 0;
    qint64 lower = 0;
    // A flat placeholder instead of segments.
    bool noData = false;
};

struct StackedBarPiece
{
    enum Kind { Upper, Lower, NoData };
    int bar = 0;
    Kind kind = Upper;
    QRectF rect;
    // Of the piece's own colour: the lower segment is drawn lighter, and
    // bars other than the selected one dimmer still.
    double opacity = 1;
};

struct StackedBarLayout
{
    // Of the bar area; the labels, when any, sit under it.
    double barAreaHeight = 0;
    bool showLabels = false;
    // One cell per bar, in bar order: its x and width.
    QList<QRectF> cells;
    QList<StackedBarPiece> pieces;
};

// The bar area's height: 26 when mini (which wins), else 56 when compact, else 110.
double stackedBarAreaHeight(bool compact, bool mini);
StackedBarLayout layoutStackedBars(const QList<StackedBar> &bars, double width, std::optional<int> selectedIndex,
                                   bool compact, bool mini);

// The layout for the chart item: bars given as [{label, upper, lower, noData}].
class StackedBarChartModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList bars READ bars WRITE setBars NOTIFY changed)
    Q_PROPERTY(double chartWidth READ chartWidth WRITE setChartWidth NOTIFY changed)
    // -1 for none.
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY changed)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY changed)
    Q_PROPERTY(bool mini READ mini WRITE setMini NOTIFY changed)
    Q_PROPERTY(double barAreaHeight READ barAreaHeight NOTIFY changed)
    Q_PROPERTY(bool showLabels READ showLabels NOTIFY changed)
    // [{bar, kind ("upper", "lower", "noData"), x, y, width, height, opacity}].
    Q_PROPERTY(QVariantList pieces READ pieces NOTIFY changed)
    // [{x, width, label}].
    Q_PROPERTY(QVariantList cells READ cells NOTIFY changed)

public:
    explicit StackedBarChartModel(QObject *parent = nullptr);

    QVariantList bars() const { return m_bars; }
    void setBars(const QVariantList &bars);
    double chartWidth() const { return m_width; }
    void setChartWidth(double width);
    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);
    bool compact() const { return m_compact; }
    void setCompact(bool on);
    bool mini() const { return m_mini; }
    void setMini(bool on);
    double barAreaHeight() const { return m_layout.barAreaHeight; }
    bool showLabels() const { return m_layout.showLabels; }
    QVariantList pieces() const;
    QVariantList cells() const;
    // The bar under x, or -1.
    Q_INVOKABLE int barAt(double x) const;

signals:
    void changed();

private:
    void relayout();

    QVariantList m_bars;
    QList<StackedBar> m_parsed;
    double m_width = 0;
    int m_selected = -1;
    bool m_compact = false;
    bool m_mini = false;
    StackedBarLayout m_layout;
};

} // namespace bw
