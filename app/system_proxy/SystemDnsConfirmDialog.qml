import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// The confirmation before the system DNS rescue is switched on: what is
// given up, a warning for ordinary networks and when to use it. Closes with
// true ("我知道了，启用") or false ("取消"); a dismissal answers nothing.
CommonDialogFrame {
    id: dialog
    objectName: "systemDnsConfirmDialog"

    property string exampleHost: ""

    title: "启用 使用系统 DNS"
    maxBoxWidth: 360

    ColumnLayout {
        width: parent ? parent.width : 300
        spacing: 12

        Label {
            objectName: "systemDnsConfirmText"
            Layout.fillWidth: true
            text: "启用后客户端将不再使用公网 DoH（如 " + dialog.exampleHost
                  + "）解析域名，改用操作系统当前的 DNS。可在校园网/公司网封锁公网 DNS 时让节点恢复连接。"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14 * Style.textScale
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: warning.implicitHeight + 20
            radius: 8
            color: Qt.rgba(0.95, 0.6, 0.1, 0.14)
            RowLayout {
                id: warning
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.margins: 10
                spacing: 8
                Text {
                    Layout.alignment: Qt.AlignTop
                    text: "warning"
                    font.family: "Material Icons"
                    font.pixelSize: 20
                    color: "#E08A00"
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: "家用 / 普通 WiFi 谨慎打开！"
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        font.pixelSize: 13 * Style.textScale
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "普通网络下打开会失去运营商 DNS 防污染保护，部分网站可能被劫持。"
                        wrapMode: Text.Wrap
                        font.pixelSize: 13 * Style.textScale
                    }
                }
            }
        }
        Label {
            Layout.fillWidth: true
            text: "建议："
            font.weight: Font.DemiBold
            font.pixelSize: 13 * Style.textScale
        }
        Label {
            Layout.fillWidth: true
            text: "• 家用 / 移动网络 / 普通 WiFi → 关闭\n• 公司 / 校园 / 酒店 / 受管控网络 → 开启\n• 不确定时 → 先开启，离开受限网络后回到本页关闭"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13 * Style.textScale
        }
    }

    actions: [
        Button {
            objectName: "systemDnsConfirmCancel"
            flat: true
            text: "取消"
            onClicked: dialog.finish(false)
        },
        FilledActionButton {
            objectName: "systemDnsConfirmEnable"
            text: "我知道了，启用"
            onClicked: dialog.finish(true)
        }
    ]
}
