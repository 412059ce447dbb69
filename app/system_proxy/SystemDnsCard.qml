import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// The system DNS card of the network diagnosis page: one row with the
// switch "使用系统 DNS", a spinner until the stored choice has been read. The
// switch only mirrors the state; what switching does is the state's toggle.
Item {
    id: root
    objectName: "systemDnsCard"

    property var card: SystemDnsCardState {}
    readonly property bool on: card !== null && card.loaded && card.enabled

    implicitWidth: row.implicitWidth + 32
    implicitHeight: row.implicitHeight + 28
    Component.onCompleted: if (card) card.load()

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: root.on ? Qt.rgba(AppColors.primary.r, AppColors.primary.g, AppColors.primary.b, 0.12)
                       : AppColors.surfaceVariant
        border.width: 1
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.18)
    }

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 12

        Text {
            text: "dns"
            font.family: "Material Icons"
            font.pixelSize: 24
            color: root.on ? AppColors.primary : AppColors.onSurfaceVariant
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: "使用系统 DNS"
                font.pixelSize: 15 * Style.textScale
                font.weight: Font.DemiBold
                color: AppColors.onSurface
            }
            Label {
                objectName: "systemDnsSubtitle"
                Layout.fillWidth: true
                text: root.on ? "已启用 · 适用于校园网 / 公司网 / 受管控网络" : "校园网 / 公司网下节点全部连不上时再开启"
                wrapMode: Text.Wrap
                font.pixelSize: 12 * Style.textScale
                color: AppColors.onSurfaceVariant
            }
        }
        BusyIndicator {
            objectName: "systemDnsLoading"
            visible: root.card === null || !root.card.loaded
            running: visible
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
        }
        Switch {
            id: toggle
            objectName: "systemDnsSwitch"
            visible: root.card !== null && root.card.loaded
            enabled: root.card !== null && !root.card.busy
            checked: root.on
            Accessible.name: "使用系统 DNS"
            onToggled: {
                const wanted = checked
                // The state decides; the switch goes back to what it holds
                // until the action has set it.
                checked = Qt.binding(() => root.on)
                root.card.toggle(wanted)
            }
        }
    }
}
