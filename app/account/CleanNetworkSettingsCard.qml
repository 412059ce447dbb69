import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// At the foot of the login page while a leftover of our system proxy may
// keep web pages from opening. It checks once when created; while there is
// nothing to clean it takes no room.
Item {
    id: root
    objectName: "cleanNetworkSettingsCard"

    property var model: CleanNetworkSettingsCardModel {}
    readonly property bool shown: model !== null && model.shown

    Component.onCompleted: if (model) model.start()

    visible: shown
    implicitHeight: shown ? content.implicitHeight + 28 : 0

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        radius: 12
        color: Qt.rgba(0.96, 0.62, 0.1, 0.14)
        border.width: 1
        border.color: Qt.rgba(0.96, 0.62, 0.1, 0.5)
    }

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 8

        Label {
            objectName: "cleanNetworkSettingsText"
            Layout.fillWidth: true
            text: "检测到上次断开后，系统的网络设置可能没有恢复，导致网页打不开。点下方按钮即可清理（可能需要输入这台电脑的开机密码）。"
            wrapMode: Text.Wrap
            font.pixelSize: 13 * Style.textScale
            color: AppColors.onSurface
        }
        Label {
            objectName: "cleanNetworkSettingsMessage"
            Layout.fillWidth: true
            visible: text !== ""
            text: root.model ? root.model.message : ""
            wrapMode: Text.Wrap
            font.pixelSize: 12 * Style.textScale
            color: AppColors.onSurfaceVariant
        }
        BusyIndicator {
            objectName: "cleanNetworkSettingsBusy"
            visible: root.model !== null && root.model.busy
            running: visible
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
        }
        FilledActionButton {
            objectName: "cleanNetworkSettingsButton"
            visible: root.model !== null && !root.model.busy
            text: "清理网络设置"
            onClicked: root.model.clean()
        }
    }
}
