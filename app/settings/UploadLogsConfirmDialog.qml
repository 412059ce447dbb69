import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// Asks before the diagnostic log goes to support: true to upload.
CommonDialogFrame {
    id: dialog

    objectName: "uploadLogsConfirmDialog"
    title: "上传诊断日志"

    Label {
        objectName: "uploadLogsConfirmText"
        width: parent.width
        text: "为帮助客服快速定位问题，将上传应用日志、设备状态与诊断信息。\n\n不包含账号密码，仅客服可见，请放心上传。"
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    actions: [
        Button {
            objectName: "uploadLogsCancel"
            flat: true
            text: "取消"
            onClicked: dialog.finish(false)
        },
        Button {
            objectName: "uploadLogsConfirm"
            id: confirmButton
            leftPadding: 20
            rightPadding: 20
            background: Rectangle {
                implicitHeight: 40
                radius: 20
                color: AppColors.primary
            }
            contentItem: Text {
                text: confirmButton.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: AppColors.onPrimary
                font.pixelSize: 14
            }
            text: "确认上传"
            onClicked: dialog.finish(true)
        }
    ]
}
