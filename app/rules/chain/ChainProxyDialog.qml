import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// One of the chain page's confirmations: a title, the text, and two buttons,
// no (left) and yes (right, filled when `yesFilled`). It answers true only
// for yes; a tap outside or Escape answers undefined, which counts as no.
CommonDialogFrame {
    id: dialog

    objectName: "chainProxyDialog"
    // The kind the page model asked for.
    property string kind
    property string text
    property string noText
    property string yesText
    property bool yesFilled: false

    maxBoxHeight: 360

    Label {
        objectName: "chainProxyDialogText"
        readonly property string dialogKind: dialog.kind
        width: parent ? parent.width : 0
        text: dialog.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: AppColors.onSurface
    }

    actions: [
        Button {
            objectName: "chainProxyDialogNo"
            flat: true
            text: dialog.noText
            onClicked: dialog.finish(false)
        },
        Button {
            objectName: "chainProxyDialogYes"
            flat: !dialog.yesFilled
            Material.background: dialog.yesFilled ? AppColors.primary : "transparent"
            Material.foreground: dialog.yesFilled ? AppColors.onPrimary : AppColors.primary
            text: dialog.yesText
            onClicked: dialog.finish(true)
        }
    ]
}
