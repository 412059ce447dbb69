import QtQuick
import QtQuick.Controls
import Brindlewave

// One shortcut of the dashboard's row: an icon in the primary colour above
// its label.
AbstractButton {
    id: tile

    property string glyph
    property string label

    implicitHeight: column.implicitHeight + 24
    hoverEnabled: true

    background: Rectangle {
        radius: 12
        color: tile.pressed ? Qt.darker(AppColors.surfaceVariant, 1.05)
                            : tile.hovered ? Qt.lighter(AppColors.surfaceVariant, 1.02) : AppColors.surfaceVariant
        Behavior on color { ColorAnimation { duration: 150 } }
    }
    contentItem: Item {
        Column {
            id: column
            anchors.centerIn: parent
            width: parent.width - 12
            spacing: 6
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: tile.glyph
                font.family: "Material Icons"
                font.pixelSize: 20
                color: AppColors.primary
            }
            Text {
                objectName: tile.objectName + "Label"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: tile.label
                textFormat: Text.PlainText
                font.pixelSize: 13 * Style.textScale
                font.weight: Font.Medium
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: AppColors.onSurface
            }
        }
    }
}
