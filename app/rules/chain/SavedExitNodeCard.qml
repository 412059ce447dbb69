import QtQuick
import QtQuick.Controls
import Brindlewave

// The saved exit node as far as it may be shown: savedExitNodeCardFields
// gives the card its title, protocol, address, test time and whether UDP
// leaves the machine directly. Credentials never reach it.
Rectangle {
    id: card

    // {title, protocol, address, lastTest, udpDirect}
    property var node: ({})

    signal clear()

    objectName: "savedExitNodeCard"
    width: parent ? parent.width : 360
    implicitHeight: content.implicitHeight + 28
    radius: 12
    color: AppColors.surfaceVariant

    Column {
        id: content
        x: 14
        y: 14
        width: card.width - 28
        spacing: 8

        Item {
            width: parent.width
            height: Math.max(titleRow.implicitHeight, clearButton.implicitHeight)
            Row {
                id: titleRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Label { text: "🏠"; font.pixelSize: 16 }
                Label {
                    objectName: "savedExitNodeTitle"
                    width: content.width - clearButton.width - 40
                    text: card.node.title || "已保存的出口节点"
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.weight: Font.DemiBold
                }
            }
            Button {
                id: clearButton
                objectName: "savedExitNodeClear"
                anchors.right: parent.right
                flat: true
                text: "🗑 清除"
                onClicked: card.clear()
            }
        }
        ExitNodeInfoRow { objectName: "savedExitNodeProtocol"; label: "协议"; value: card.node.protocol || "" }
        ExitNodeInfoRow { objectName: "savedExitNodeAddress"; label: "地址"; value: card.node.address || "" }
        ExitNodeInfoRow { objectName: "savedExitNodeLastTest"; label: "上次测试"; value: card.node.lastTest || "未测试" }
        Row {
            objectName: "savedExitNodeUdpWarning"
            visible: card.node.udpDirect === true
            width: parent.width
            spacing: 6
            Label { text: "⚠"; color: AppColors.error }
            Label {
                width: parent.width - 20
                text: "UDP 正在直连：QUIC/HTTP3、游戏与语音会以你本机的真实 IP 出网（不是出口 IP），且不会有任何提示。如需全部走出口，请改用支持 UDP 的 SOCKS5 出口并重新保存。"
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: AppColors.error
            }
        }
        Label {
            width: parent.width
            text: "※ 出于安全考虑，密码 / UUID 不会再次显示，已加密保存在本机；如需修改，请重新粘贴节点配置。"
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: AppColors.onSurfaceVariant
        }
    }
}
