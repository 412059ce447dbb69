/*
 * Makes the motion functions callable from QML by converting arguments and results and passing
 * each call on. Status names become enum values, separate widths and heights become sizes, and a
 * frame becomes a map. The object holds no state, so a view has to pass both statuses and both
 * rectangles again for every frame.
 */
#include "controls/popup_motion_qml.h"

#include "controls/chart_geometry.h"
#include "controls/popup_motion.h"

#include <QQmlEngine>

namespace bw {

QVariantMap PopupMotion::transformFrame(double t, const QString &lastStatus, const QString &currentStatus,
                                        const QRectF &begin, const QRectF &end) const
{
    // An unknown status name counts as none, which gives the plain curve and the sequences in
    // their normal order, as when opening.
    const TransformFrame f =
        bw::transformFrame(t, routeStatusNamed(lastStatus), routeStatusNamed(currentStatus), begin, end);
    // The rectangle is spread over four keys. QML finds the values by these exact names, so
    // renaming one here breaks its readers without a compile error.
    return {{QStringLiteral("curved"), f.curved},
            {QStringLiteral("closedOpacity"), f.closedOpacity},
            {QStringLiteral("openOpacity"), f.openOpacity},
            {QStringLiteral("colourMix"), f.colourMix},
            {QStringLiteral("x"), f.rect.x()},
            {QStringLiteral("y"), f.rect.y()},
            {QStringLiteral("width"), f.rect.width()},
            {QStringLiteral("height"), f.rect.height()}};
}

double PopupMotion::cubic(double x1, double y1, double x2, double y2, double t) const
{
    return cubicEase(x1, y1, x2, y2, t);
}

double PopupMotion::cornerEase(double t) const { return cornerPopupEase(t); }

QPointF PopupMotion::cornerOffset(const QPointF &anchorTopLeft, const QPointF &extraOffset) const
{
    return cornerPopupOffset(anchorTopLeft, extraOffset);
}

QPointF PopupMotion::cornerPosition(double areaWidth, double areaHeight, double childWidth, double childHeight,
                                    const QPointF &offset) const
{
    return cornerPopupPosition({areaWidth, areaHeight}, {childWidth, childHeight}, offset);
}

double PopupMotion::sideSheetX(double width, double childWidth, double value) const
{
    // Without bw:: this would call the member itself and never return.
    return bw::sideSheetX(width, childWidth, value);
}

double PopupMotion::sideSheetCurve(double t) const { return bw::sideSheetCurve(t); }

void registerPopupMotionQmlType()
{
    // Later calls return early, so the type is registered once per process.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qmlRegisterSingletonType<PopupMotion>("Brindlewave", 1, 0, "PopupMotion",
                                          [](QQmlEngine *, QJSEngine *) -> QObject * { return new PopupMotion; });
}

} // namespace bw
