import QtQuick
import QtQuick.Controls
import Brindlewave

// An icon-and-label button of a card, 4 inset at the sides, no larger than
// its content; a "delete" action is drawn in the destructive colour.
AbstractButton {
    id: button
    objectName: "cardActionButton"

    property string glyph
    property string label
    property string type: ""
    property real fontSize: 14
    readonly property color tint: type === "delete" ? AppColors.error : AppColors.primary

    hoverEnabled: true
    leftPadding: 4
    rightPadding: 4
    topPadding: 4
    bottomPadding: 4
    clip: true
    Accessible.name: label

    background: Rectangle {
        radius: 8
        antialiasing: true
        color: button.pressed || button.hovered ? Qt.rgba(button.tint.r, button.tint.g, button.tint.b, 0.12)
               : (button.type === "delete" ? Qt.rgba(button.tint.r, button.tint.g, button.tint.b, 0.08) : "transparent")
    }
    contentItem: Row {
        spacing: 4
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.glyph.length > 0
            text: button.glyph
            font.family: "Material Icons"
            font.pixelSize: button.fontSize + 4
            color: button.tint
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            textFormat: Text.PlainText
            font.pixelSize: button.fontSize * Style.textScale
            color: button.tint
        }
    }
}
