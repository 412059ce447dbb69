import QtQuick
import QtQuick.Controls
import Brindlewave

// The outlined action chip of a geo data row: a Material glyph and a label.
AbstractButton {
    id: chip

    property string glyph

    height: 32
    leftPadding: 8
    rightPadding: 12
    background: Rectangle {
        radius: 8
        color: chip.down ? AppColors.surfaceVariant : "transparent"
        border.color: AppColors.outlineVariant
    }
    contentItem: Row {
        spacing: 6
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.glyph
            font.family: "Material Icons"
            font.pixelSize: 18
            color: AppColors.primary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.text
            textFormat: Text.PlainText
            font.pixelSize: Math.round(14 * Style.textScale)
            color: AppColors.onSurfaceVariant
        }
    }
}
