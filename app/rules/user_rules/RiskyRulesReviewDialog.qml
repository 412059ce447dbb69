import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// The review of the risky lines of one paste: each line's pattern and its
// warning. "保留全部" answers "keep", the filled "移除这 N 条" "removeRisky";
// a dismissal answers undefined (nothing is added).
CommonDialogFrame {
    id: dialog

    // [{ pattern, warning }]
    property var items: []

    objectName: "riskyRulesDialog"
    title: "这些规则可能有问题"
    maxBoxWidth: 460

    Column {
        width: parent ? parent.width : 420
        spacing: 12

        Label {
            text: "\u26A0"
            textFormat: Text.PlainText
            font.pixelSize: 24
            color: AppColors.error
        }
        Label {
            objectName: "riskyRulesIntro"
            width: parent.width
            text: "本次添加的 " + dialog.items.length + " 条规则可能让网站打不开、断网或不会生效。建议移除它们，或者保留后自行处理。"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.onSurface
        }
        Repeater {
            model: dialog.items
            Column {
                required property var modelData
                required property int index
                objectName: "riskyRule_" + index
                width: parent.width
                spacing: 2
                Label {
                    objectName: "riskyRulePattern"
                    width: parent.width
                    text: modelData.pattern
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    font.family: "monospace"
                    font.weight: 600
                    color: AppColors.onSurface
                }
                Label {
                    width: parent.width
                    text: modelData.warning
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    opacity: 0.7
                    color: AppColors.onSurface
                }
            }
        }
    }

    actions: [
        Button {
            objectName: "riskyRulesKeep"
            flat: true
            text: "保留全部"
            onClicked: dialog.finish("keep")
        },
        Button {
            id: removeButton
            objectName: "riskyRulesRemove"
            text: "移除这 " + dialog.items.length + " 条"
            onClicked: dialog.finish("removeRisky")
            contentItem: Label {
                text: removeButton.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: AppColors.onPrimary
            }
            background: Rectangle {
                implicitHeight: 40
                implicitWidth: 88
                radius: 20
                color: removeButton.down ? Qt.darker(AppColors.primary, 1.1) : AppColors.primary
            }
        }
    ]
}
