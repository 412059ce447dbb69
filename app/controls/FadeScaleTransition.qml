import QtQuick

// The child fades in and grows from 0.7 to full size as `progress` goes from
// 0 to 1, along the decelerating curve Cubic(0.0, 0.0, 0.2, 1.0).
Item {
    id: transition

    property real progress: 1
    default property alias child: holder.data
    readonly property real eased: cubic(0.0, 0.0, 0.2, 1.0, Math.max(0, Math.min(1, progress)))

    // y of the cubic Bezier from (0,0) to (1,1) with the two control points,
    // at x = p (found by bisection; x grows with t for these curves).
    function cubic(x1, y1, x2, y2, p) {
        const at = (a, b, t) => 3 * a * t * (1 - t) * (1 - t) + 3 * b * t * t * (1 - t) + t * t * t
        let lo = 0, hi = 1
        for (let i = 0; i < 30; ++i) {
            const mid = (lo + hi) / 2
            if (at(x1, x2, mid) < p)
                lo = mid
            else
                hi = mid
        }
        return at(y1, y2, (lo + hi) / 2)
    }

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
        opacity: transition.eased
        scale: 0.7 + 0.3 * transition.eased
    }
}
