import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// The confirmation after LAN sharing was switched on. A tap outside does not
// close it; "确认开启" only works once the box is ticked. Closes with true
// ("确认开启") or false ("取消").
CommonDialogFrame {
    id: dialog
    objectName: "lanShareConfirmDialog"

    property string quotaLine: ""

    title: "开启局域网代理前请确认"
    closePolicy: Popup.NoAutoClose
    maxBoxWidth: 360

    ColumnLayout {
        width: parent ? parent.width : 300
        spacing: 10

        Label {
            Layout.fillWidth: true
            text: "开启后，同一 Wi-Fi 下的手机、平板或其他电脑无需各自配置，即可共用本机的网络。"
            wrapMode: Text.Wrap
            font.pixelSize: 14 * Style.textScale
        }
        Label {
            Layout.fillWidth: true
            text: "开启后可在本设置页看到「本机地址」，在其他设备的代理设置中填入即可使用。"
            wrapMode: Text.Wrap
            font.pixelSize: 14 * Style.textScale
        }
        Label {
            objectName: "lanShareQuotaLine"
            Layout.fillWidth: true
            text: dialog.quotaLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14 * Style.textScale
            font.weight: Font.DemiBold
        }
        CheckBox {
            id: acknowledged
            objectName: "lanShareAcknowledgeBox"
            Layout.fillWidth: true
            checked: false
            text: "我已了解，LAN 共享设备会占用套餐设备额度"
            contentItem: Label {
                leftPadding: acknowledged.indicator.width + acknowledged.spacing
                text: acknowledged.text
                wrapMode: Text.Wrap
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 13 * Style.textScale
            }
        }
    }

    actions: [
        Button {
            objectName: "lanShareCancel"
            flat: true
            text: "取消"
            onClicked: dialog.finish(false)
        },
        FilledActionButton {
            objectName: "lanShareConfirm"
            enabled: acknowledged.checked
            text: "确认开启"
            onClicked: dialog.finish(true)
        }
    ]
}
