import QtQuick

// Lets a card fade and grow into place once, when it is first made: 300 ms,
// opacity over the first 30 % of the progress, scale 0.7 to 1 about the
// centre. A later change of its content does not start it again.
Item {
    id: enter

    default property alias content: holder.data
    property real progress: 0

    // The cubic Bezier (0, 0), (x1, y1), (x2, y2), (1, 1) at x.
    function bezier(x1, y1, x2, y2, x) {
        if (x <= 0)
            return 0
        if (x >= 1)
            return 1
        const at = (a, b, s) => 3 * (1 - s) * (1 - s) * s * a + 3 * (1 - s) * s * s * b + s * s * s
        let lo = 0, hi = 1, s = x
        for (let i = 0; i < 30; ++i) {
            s = (lo + hi) / 2
            if (at(x1, x2, s) < x)
                lo = s
            else
                hi = s
        }
        return at(y1, y2, s)
    }

    objectName: "enterAnimation"
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    opacity: Math.min(1, progress / 0.3)
    scale: 0.7 + 0.3 * bezier(0, 0, 0.2, 1, progress)

    NumberAnimation on progress {
        from: 0
        to: 1
        duration: 300
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
