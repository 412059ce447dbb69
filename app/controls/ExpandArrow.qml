import QtQuick
import Brindlewave

// A downward chevron that turns half a turn while `expanded`. One made
// expanded starts turned, without animating.
Item {
    id: arrow

    property bool expanded: false
    property color color: AppColors.onSurfaceVariant
    property real turns: 0
    property bool ready: false

    objectName: "expandArrow"
    implicitWidth: 24
    implicitHeight: 24
    Component.onCompleted: {
        turns = expanded ? 0.5 : 0
        ready = true
    }
    onExpandedChanged: turns = expanded ? 0.5 : 0

    Behavior on turns {
        enabled: arrow.ready
        NumberAnimation { duration: 200; easing.type: Easing.Bezier; easing.bezierCurve: [0.4, 0, 0.2, 1, 1, 1] }
    }

    Text {
        anchors.centerIn: parent
        text: "expand_more"
        font.family: "Material Icons"
        font.pixelSize: 24
        color: arrow.color
        rotation: arrow.turns * 360
    }
}
