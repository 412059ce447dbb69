import QtQuick
import QtQuick.Controls
import Brindlewave

// Asks before TUN is switched on for this run only; closes with true on
// "确认开启", false on "取消".
CommonDialogFrame {
    id: dialog
    objectName: "tunOneTimeDialog"
    title: "临时使用虚拟网卡"

    Label {
        objectName: "tunOneTimeText"
        width: parent ? parent.width : 252
        text: "虚拟网卡（TUN）在系统层接管网络流量，无需依赖系统代理设置。\n\n此操作仅本次生效，下次启动软件时会自动恢复为普通模式。\n\n开启后可能需要管理员权限。"
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14 * Style.textScale
    }

    actions: [
        Button {
            objectName: "tunOneTimeCancel"
            text: "取消"
            flat: true
            onClicked: dialog.finish(false)
        },
        Button {
            objectName: "tunOneTimeConfirm"
            text: "确认开启"
            highlighted: true
            onClicked: dialog.finish(true)
        }
    ]
}
