import QtQuick
import QtQuick.Controls
import Brindlewave

// No device uses the shared proxy yet: the address they would enter.
Item {
    id: state

    objectName: "lanDevicesEmptyState"
    implicitHeight: column.implicitHeight + 48
    height: visible ? implicitHeight : 0

    Column {
        id: column
        y: 24
        width: state.width
        spacing: 0

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "devices_other"
            font.family: "Material Icons"
            font.pixelSize: 44
            color: AppColors.outline
        }
        Item { width: 1; height: 10 }
        Text {
            objectName: "lanDevicesEmptyText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: "暂未检测到通过本机代理接入的 LAN 设备"
            color: AppColors.onSurfaceVariant
            font.pixelSize: Math.round(14 * Style.textScale)
        }
        Item { width: 1; height: 20 }
        LanAddressCard {
            width: parent.width
        }
    }
}
