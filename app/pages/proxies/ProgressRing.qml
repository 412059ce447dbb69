import QtQuick
import Brindlewave

// A ring that turns without end, drawn with the given stroke.
Item {
    id: ring
    objectName: "progressRing"

    property real stroke: 2
    property color color: AppColors.primary
    property bool running: visible

    implicitWidth: 18
    implicitHeight: 18

    Canvas {
        id: arc
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = ring.stroke
            ctx.strokeStyle = ring.color
            ctx.lineCap = "round"
            const r = Math.min(width, height) / 2 - ring.stroke / 2
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, Math.max(0, r), 0, Math.PI * 1.5)
            ctx.stroke()
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
    }
    // Turned by the shared clock, which only runs while some ring turns.
    property bool counted: false
    function countIn(on) {
        if (on === counted)
            return
        counted = on
        RingClock.users += on ? 1 : -1
    }
    onRunningChanged: countIn(running)
    Component.onCompleted: countIn(running)
    Component.onDestruction: countIn(false)
    rotation: running ? RingClock.angle : 0
    onColorChanged: arc.requestPaint()
    onStrokeChanged: arc.requestPaint()
}
