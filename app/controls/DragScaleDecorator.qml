import QtQuick

// The lifted look of a row being dragged: it grows by 2 % while `active`,
// easing in and out. The editors and the profiles' sort page use it.
Item {
    id: decorator

    property bool active: false
    property real progress: active ? 1 : 0
    default property alias content: holder.data

    Behavior on progress {
        NumberAnimation { duration: 150; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
    }
    scale: 1 + 0.02 * progress
    z: active ? 10 : 0

    Item {
        id: holder
        anchors.fill: parent
    }
}
