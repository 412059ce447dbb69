import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// One device: its address, status, first sighting and traffic, and the box
// that keeps it. The box follows the pins, not the press.
Rectangle {
    id: tile

    // {ip, status, subtitle, kept, blocked, keepEnabled}
    property var row: ({})
    signal keepToggled(bool keep)

    objectName: "lanDeviceTile_" + (row.ip || "")
    radius: 12
    color: AppColors.surfaceVariant
    implicitHeight: content.implicitHeight + 16

    RowLayout {
        id: content
        x: 8
        y: 8
        width: tile.width - 24
        spacing: 12

        CheckBox {
            objectName: "lanDeviceKeep"
            checked: tile.row.kept === true
            enabled: tile.row.keepEnabled === true
            onToggled: {
                const keep = checked
                checked = Qt.binding(() => tile.row.kept === true)
                tile.keepToggled(keep)
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "lanDeviceIp"
                Layout.fillWidth: true
                text: tile.row.ip || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppColors.onSurface
                font.pixelSize: Math.round(16 * Style.textScale)
            }
            Text {
                objectName: "lanDeviceSubtitle"
                Layout.fillWidth: true
                text: tile.row.subtitle || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppColors.onSurfaceVariant
                font.pixelSize: Math.round(13 * Style.textScale)
            }
        }
        Text {
            objectName: "lanDeviceIcon"
            text: tile.row.blocked === true ? "block" : "devices"
            font.family: "Material Icons"
            font.pixelSize: 24
            color: tile.row.blocked === true ? AppColors.error : AppColors.onSurfaceVariant
        }
    }
}
