import QtQuick
import QtQuick.Controls
import Brindlewave

// The paste box. Its text belongs to the page (bind `text` both ways), so a
// rebuild never loses what the user typed.
Rectangle {
    id: card

    property alias text: editor.text
    property alias editor: editor
    property string errorText: ""

    signal pasteFromClipboard()

    objectName: "exitNodePasteCard"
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
            height: Math.max(header.implicitHeight, pasteButton.implicitHeight)
            Row {
                id: header
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Label { text: "📋"; font.pixelSize: 16 }
                Label { text: "粘贴出口节点 YAML"; font.weight: Font.DemiBold }
            }
            Button {
                id: pasteButton
                objectName: "exitNodePasteFromClipboard"
                anchors.right: parent.right
                flat: true
                text: "📥 从剪贴板"
                onClicked: card.pasteFromClipboard()
            }
        }
        Label {
            width: parent.width
            text: "仅支持单个 " + ChainCardTexts.supportedProtocols + " 节点，可以是裸节点也可以是带 proxies: 的整段。保存后请回到顶部手动开启开关。"
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: AppColors.onSurfaceVariant
        }
        Rectangle {
            readonly property real lineHeight: editor.font.pixelSize * 1.4
            width: parent.width
            height: Math.max(6 * lineHeight, Math.min(8 * lineHeight, editor.implicitHeight)) + 20
            radius: 4
            color: AppColors.surface
            border.width: editor.activeFocus ? 2 : 1
            border.color: card.errorText.length > 0 ? AppColors.error
                                                    : (editor.activeFocus ? AppColors.primary : AppColors.outline)
            ScrollView {
                anchors.fill: parent
                anchors.margins: 2
                TextArea {
                    id: editor
                    objectName: "exitNodePasteEditor"
                    textFormat: TextEdit.PlainText
                    wrapMode: TextArea.WrapAnywhere
                    font.family: "monospace"
                    font.pixelSize: 12
                    background: null
                    placeholderText: "name: home\ntype: ss\nserver: 1.2.3.4\nport: 8388\ncipher: aes-256-gcm\npassword: ..."
                }
            }
        }
        Label {
            objectName: "exitNodePasteError"
            width: parent.width
            visible: card.errorText.length > 0
            text: card.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: AppColors.error
        }
    }
}
