import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// Under the allow-LAN switch while it is on: the address other devices on
// the same network enter as their proxy; a tap on it copies it.
Item {
    id: root
    objectName: "lanAddressCard"

    property var model: LanAddressCardModel {}

    implicitHeight: content.implicitHeight + 28

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: AppColors.surfaceVariant
        border.width: 1
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.18)
    }

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 8

        Label {
            Layout.fillWidth: true
            text: "其他设备接入地址"
            font.pixelSize: 14 * Style.textScale
            font.weight: Font.DemiBold
            color: AppColors.onSurface
        }
        Label {
            objectName: "lanAddressPending"
            Layout.fillWidth: true
            visible: root.model !== null && !root.model.copyable
            text: root.model ? root.model.line : ""
            wrapMode: Text.Wrap
            font.pixelSize: 13 * Style.textScale
            color: AppColors.onSurfaceVariant
        }
        ItemDelegate {
            objectName: "lanAddressCopy"
            Layout.fillWidth: true
            visible: root.model !== null && root.model.copyable
            padding: 6
            onClicked: root.model.copy()
            contentItem: RowLayout {
                spacing: 8
                Label {
                    objectName: "lanAddressText"
                    Layout.fillWidth: true
                    text: root.model ? root.model.line : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 16 * Style.textScale
                    font.weight: Font.Bold
                    color: AppColors.onSurface
                }
                Text {
                    text: "content_copy"
                    font.family: "Material Icons"
                    font.pixelSize: 20
                    color: AppColors.primary
                }
            }
        }
        Label {
            Layout.fillWidth: true
            text: "在手机 / 平板 / 其他电脑的 Wi-Fi 代理设置里，把代理服务器填为上面的地址，即可共用本机的网络（需与本机在同一局域网）。"
            wrapMode: Text.Wrap
            font.pixelSize: 12 * Style.textScale
            color: AppColors.onSurfaceVariant
        }
    }
}
