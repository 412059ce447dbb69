import QtQuick
import QtQuick.Controls
import Brindlewave

// The chain switch with what it means now. The card never refuses a change:
// the toggle action asks and refuses.
Rectangle {
    id: card

    // Named so, since an item's own `enabled` would disable the switch.
    property bool chainEnabled: false
    property bool saved: false

    signal toggle(bool value)

    objectName: "chainProxySwitchCard"
    width: parent ? parent.width : 360
    implicitHeight: row.implicitHeight + 28
    radius: 12
    color: chainEnabled ? Qt.rgba(AppColors.primary.r, AppColors.primary.g, AppColors.primary.b, 0.12)
                   : AppColors.surfaceVariant

    Row {
        id: row
        x: 14
        y: 14
        width: card.width - 28
        spacing: 12
        Column {
            width: row.width - toggleSwitch.width - 12
            spacing: 4
            Label {
                objectName: "chainSwitchTitle"
                width: parent.width
                text: card.chainEnabled ? "链式代理已启用" : "启用链式代理"
                font.weight: Font.DemiBold
                color: card.chainEnabled ? AppColors.primary : AppColors.onSurface
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "chainSwitchText"
                width: parent.width
                text: card.chainEnabled ? "主代理列表多出一个「🏠 自定义出口」组，选择后流量会经我们的节点转发到你的出口节点。"
                    : card.saved ? "已保存出口节点。打开后会先弹确认对话框，不会立即改变现有连接。"
                    : "需先在下方粘贴一段出口节点 YAML 并保存，再回到这里打开开关。"
                font.pixelSize: 12
                wrapMode: Text.Wrap
                color: AppColors.onSurfaceVariant
            }
        }
        Switch {
            id: toggleSwitch
            objectName: "chainProxySwitch"
            anchors.verticalCenter: parent.verticalCenter
            checked: card.chainEnabled
            // The page decides; the switch shows what it was given.
            onToggled: {
                const wanted = checked
                checked = Qt.binding(() => card.chainEnabled)
                card.toggle(wanted)
            }
        }
    }
}
