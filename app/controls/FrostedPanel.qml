import QtQuick
import Qt5Compat.GraphicalEffects
import Brindlewave

// A panel 222 wide over a blurred (sigma 20) and tinted picture of
// `backdrop`: a translucent white fill in light mode, its dark counterpart in
// dark mode, a one-wide border, radius 8 and a soft shadow 4 below. The
// children stand in a column 6 in from the edges, clipped.
Item {
    id: panel
    objectName: "frostedPanel"

    // What lies behind the panel; without it only the fill shows.
    property Item backdrop: null
    default property alias children_: column.data

    width: 222
    implicitHeight: column.implicitHeight + 12

    DropShadow {
        anchors.fill: frame
        source: frame
        verticalOffset: 4
        radius: 10
        samples: 21
        spread: 0.05
        color: Qt.rgba(0, 0, 0, 0.24)
    }
    Item {
        id: frame
        anchors.fill: parent
        ShaderEffectSource {
            id: behind
            anchors.fill: parent
            visible: false
            sourceItem: panel.backdrop
            sourceRect: panel.backdrop ? panel.mapToItem(panel.backdrop, 0, 0, panel.width, panel.height) : Qt.rect(0, 0, 0, 0)
            live: true
        }
        GaussianBlur {
            id: blurred
            anchors.fill: parent
            visible: false
            source: behind
            deviation: 20
            radius: 40
            samples: 81
        }
        OpacityMask {
            anchors.fill: parent
            visible: panel.backdrop !== null
            source: blurred
            maskSource: Rectangle { width: frame.width; height: frame.height; radius: 8 }
        }
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: AppColors.dark ? Qt.rgba(0.12, 0.12, 0.13, 0.7) : Qt.rgba(1, 1, 1, 0.7)
            border.width: 1
            border.color: AppColors.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(1, 1, 1, 0.6)
            antialiasing: true
        }
    }
    Item {
        anchors.fill: parent
        anchors.margins: 6
        clip: true
        Column {
            id: column
            width: parent.width
        }
    }
}
