import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// Why some security programs ask for confirmation the first time launch at
// login is turned on. Purely informative: it records nothing.
CommonDialogFrame {
    id: dialog

    objectName: "securitySoftwareNoticeDialog"
    title: "关于安全软件提示"

    Text {
        objectName: "securitySoftwareNoticeText"
        width: parent ? parent.width : 0
        text: "部分安全软件（如火绒、电脑管家等）会在第一次启用自启动时弹出确认。这是为了写入\"开机启动项\"，请选择\"允许\"。"
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: dialog.Material.foreground
        font.pixelSize: 14
    }

    actions: Button {
        objectName: "securitySoftwareNoticeOkButton"
        highlighted: true
        text: "知道了"
        onClicked: dialog.finish(true)
    }
}
