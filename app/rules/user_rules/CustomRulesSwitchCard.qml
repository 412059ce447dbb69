import QtQuick
import QtQuick.Controls
import Brindlewave

// The master switch of the user's own rules: on while they are not paused.
Rectangle {
    id: card

    property bool paused: false

    signal setPaused(bool paused)

    objectName: "customRulesSwitchCard"
    width: parent ? parent.width : 360
    implicitHeight: row.implicitHeight + 28
    radius: 12
    color: paused ? Qt.rgba(AppColors.error.r, AppColors.error.g, AppColors.error.b, 0.10) : AppColors.surfaceVariant

    Row {
        id: row
        x: 14
        y: 14
        width: card.width - 28
        spacing: 12
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: card.paused ? "⏸" : "✓"
            font.pixelSize: 20
            color: card.paused ? AppColors.error : AppColors.primary
        }
        Column {
            width: row.width - rulesSwitch.width - 56
            spacing: 4
            Label {
                objectName: "customRulesSwitchTitle"
                text: card.paused ? "自定义规则已暂停" : "启用自定义规则"
                font.weight: Font.DemiBold
                color: card.paused ? AppColors.error : AppColors.onSurface
            }
            Label {
                width: parent.width
                text: card.paused ? "下面的规则暂时不生效。" : "开启后，下面已启用的规则会生效。"
                font.pixelSize: 12
                wrapMode: Text.Wrap
                color: AppColors.onSurfaceVariant
            }
        }
        Switch {
            id: rulesSwitch
            objectName: "customRulesSwitch"
            anchors.verticalCenter: parent.verticalCenter
            checked: !card.paused
            onToggled: {
                const on = checked
                checked = Qt.binding(() => !card.paused)
                card.setPaused(!on)
            }
        }
    }
}
