import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// Asks before the diagnostic log goes to support: true to upload. Signed
// out only the summary of the check goes, and the dialog says so.
CommonDialogFrame {
    id: dialog

    property bool signedIn: true

    objectName: "uploadLogsConfirmDialog"
    title: signedIn ? "上传诊断日志" : "发送诊断报告"

    Label {
        objectName: "uploadLogsConfirmText"
        width: parent.width
        text: dialog.signedIn
              ? "为帮助客服快速定位问题，将上传应用日志、设备状态与诊断信息。\n\n不包含账号密码，仅客服可见，请放心上传。"
              : "将向客服发送本次检测结果，以便协助排查问题。\n\n当前未登录，仅上传检测结果摘要，不会上传应用日志。"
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
            text: dialog.signedIn ? "确认上传" : "确认发送"
            onClicked: dialog.finish(true)
        }
    ]
}
