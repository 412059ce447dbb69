import QtQuick
import QtQuick.Controls
import Brindlewave

// What the rules are for, and how many are in force.
Rectangle {
    id: card

    property int effective: 0
    property int total: 0
    property bool paused: false

    function showHelp() {
        const dialog = helpComponent.createObject(Overlay.overlay)
        dialog.answered.connect(() => dialog.destroy())
        dialog.open()
        return dialog
    }

    objectName: "customRulesSummaryCard"
    width: parent ? parent.width : 360
    implicitHeight: row.implicitHeight + 28
    radius: 12
    color: AppColors.surfaceVariant

    Component {
        id: helpComponent
        CustomRulesHelpDialog {}
    }

    Row {
        id: row
        x: 14
        y: 14
        width: card.width - 28
        spacing: 10
        Label {
            text: "🧭"
            font.pixelSize: 20
        }
        Column {
            width: row.width - exampleButton.width - 40
            spacing: 6
            Label {
                width: parent.width
                text: "加进去的地址，可以直接走本地网络（不绕代理）、强制走代理，或者完全禁止联网。规则只保存在本机，不会修改你的账号配置，每次刷新线路也不会丢失。"
                wrapMode: Text.Wrap
                font.pixelSize: 13
            }
            Label {
                objectName: "customRulesCountLine"
                width: parent.width
                text: card.paused ? "总开关已关闭，当前 0 条生效（共 " + card.total + " 条）"
                                  : "当前已生效 " + card.effective + " 条 / 共 " + card.total + " 条"
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: card.paused ? AppColors.error : AppColors.onSurfaceVariant
            }
        }
        Button {
            id: exampleButton
            objectName: "customRulesShowExamples"
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            text: "📖 看示例"
            onClicked: card.showHelp()
        }
    }
}
