import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// The core rule lines the enabled user rules generate, as selectable
// monospace text, or a note that there are none.
CommonDialogFrame {
    id: dialog

    property var lines: []

    objectName: "rulePreviewDialog"
    title: "生成规则预览"
    maxBoxWidth: 460

    TextEdit {
        objectName: "rulePreviewText"
        width: parent ? parent.width : 420
        text: dialog.lines.length > 0 ? dialog.lines.join("\n") : "当前没有可生效的规则。"
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.WrapAnywhere
        readOnly: true
        selectByMouse: true
        font.family: dialog.lines.length > 0 ? "monospace" : ""
        font.pixelSize: 12
        color: AppColors.onSurface
    }

    actions: [
        Button {
            objectName: "rulePreviewClose"
            flat: true
            text: "关闭"
            onClicked: dialog.finish(true)
        }
    ]
}
