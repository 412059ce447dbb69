import QtQuick
import Qt5Compat.GraphicalEffects
import Brindlewave

// A raised card (elevation 12, radius 14, clipped) around menu rows.
Item {
    id: menu
    objectName: "popupMenuCard"

    default property alias rows: column.data

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    RectangularGlow {
        anchors.fill: card
        anchors.topMargin: 6
        glowRadius: 12
        spread: 0.1
        cornerRadius: 14 + glowRadius
        color: Qt.rgba(0, 0, 0, 0.18)
    }
    Rectangle {
        id: card
        anchors.fill: parent
        radius: 14
        color: AppColors.surface
        antialiasing: true
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: card.width; height: card.height; radius: 14 }
        }
        Column {
            id: column
            width: parent.width
            topPadding: 8
            bottomPadding: 8
        }
    }
}
