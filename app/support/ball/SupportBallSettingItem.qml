import QtQuick
import QtQuick.Controls
import Brindlewave

// "在线客服悬浮窗": put the support ball and chat away now, or switch the
// in-app chat back on after the crash fuse turned it off. While an action
// runs, a small ring stands where the button was.
SettingsListItem {
    id: item
    objectName: "supportBallSettingItem"

    property SupportBallSettingModel model: SupportBallSettingModel {}

    glyph: "support_agent"
    titleText: model.title
    subtitleText: model.subtitle
    rightPadding: 16 + action.implicitWidth + 8

    Button {
        id: action
        objectName: "supportBallSettingAction"
        z: 2
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        flat: true
        visible: !item.model.busy
        text: item.model.actionLabel
        onClicked: item.model.act()
    }
    BusyIndicator {
        objectName: "supportBallSettingBusy"
        z: 2
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        visible: item.model.busy
        running: visible
        implicitWidth: 24
        implicitHeight: 24
    }
}
