import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// At the top of the dashboard's column while the core is known not to be
// authorised for TUN. `prompt` is a TunAuthorizationPromptModel; without
// one, or while it is not shown, it takes no room.
Item {
    id: root
    objectName: "tunAuthorisationPrompt"

    property var prompt: null
    readonly property bool shown: prompt !== null && prompt.shown
    readonly property bool busy: prompt !== null && prompt.busy

    visible: shown
    implicitHeight: shown ? content.implicitHeight + 28 : 0

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        radius: 12
        color: AppColors.surfaceVariant
        border.width: 1
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.18)
    }

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 6

        Label {
            Layout.fillWidth: true
            text: "启用 VPN 需要一次系统授权"
            wrapMode: Text.Wrap
            font.pixelSize: 15 * Style.textScale
            font.weight: Font.DemiBold
            color: AppColors.onSurface
        }
        Label {
            Layout.fillWidth: true
            text: "虚拟网卡（TUN 模式）需要一次性的系统授权才能启动；授权后开关 VPN 不会再弹密码。代理模式不受影响。"
            wrapMode: Text.Wrap
            font.pixelSize: 13 * Style.textScale
            color: AppColors.onSurfaceVariant
        }
        RowLayout {
            spacing: 8
            FilledActionButton {
                objectName: "tunPromptAuthorize"
                visible: !root.busy
                text: "现在授权"
                onClicked: root.prompt.authorize()
            }
            BusyIndicator {
                objectName: "tunPromptBusy"
                visible: root.busy
                running: visible
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
            }
            Button {
                objectName: "tunPromptDismiss"
                enabled: !root.busy
                text: "暂不"
                flat: true
                onClicked: root.prompt.dismiss()
            }
        }
    }
}
