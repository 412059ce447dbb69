import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// The number support finds the uploaded log under. Copying keeps the dialog
// open, so the number stays in sight.
CommonDialogFrame {
    id: dialog

    property string logNumber

    objectName: "logNumberDialog"
    title: "上传成功"

    TextEdit {
        objectName: "logNumberText"
        width: parent.width
        text: "日志编号：" + dialog.logNumber + "\n\n请将此编号告知客服以便排查。点击下方\"复制编号\"自动复制到剪贴板。"
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        readOnly: true
        selectByMouse: true
        color: dialog.Material.foreground
        font.pixelSize: 14
    }

    actions: [
        Button {
            objectName: "logNumberCopy"
            flat: true
            text: "复制编号"
            onClicked: ToolActions.copyLogNumber(dialog.logNumber, dialog)
        },
        Button {
            objectName: "logNumberDone"
            id: doneButton
            leftPadding: 20
            rightPadding: 20
            background: Rectangle {
                implicitHeight: 40
                radius: 20
                color: AppColors.primary
            }
            contentItem: Text {
                text: doneButton.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: AppColors.onPrimary
                font.pixelSize: 14
            }
            text: "知道了"
            onClicked: dialog.finish(undefined)
        }
    ]
}
