#pragma once

// The popup and sheet motion for the screens: the same functions the logic
// tests check, sampled by the views frame by frame.

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QVariantMap>

namespace bw {

class PopupMotion final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // One frame of the container transform: { curved, closedOpacity,
    // openOpacity, colourMix, x, y, width, height }. Statuses by name
    // ("none", "dismissed", "forward", "reverse", "completed").
    Q_INVOKABLE QVariantMap transformFrame(double t, const QString &lastStatus, const QString &currentStatus,
                                           const QRectF &begin, const QRectF &end) const;
    // The cubic Bezier easing with control points (x1, y1), (x2, y2) at t.
    Q_INVOKABLE double cubic(double x1, double y1, double x2, double y2, double t) const;
    Q_INVOKABLE double cornerEase(double t) const;
    Q_INVOKABLE QPointF cornerOffset(const QPointF &anchorTopLeft, const QPointF &extraOffset) const;
    Q_INVOKABLE QPointF cornerPosition(double areaWidth, double areaHeight, double childWidth, double childHeight,
                                       const QPointF &offset) const;
    Q_INVOKABLE double sideSheetX(double width, double childWidth, double value) const;
    Q_INVOKABLE double sideSheetCurve(double t) const;
};

void registerPopupMotionQmlType();

} // namespace bw
