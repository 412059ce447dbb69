import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// The connect button with its status pill, the line row and, while
// connected, the run time. Without a profile only the service status panel
// stands here.
Column {
    id: block
    objectName: "connectBlock"

    property DashboardViewModel dashboard: null
    readonly property Item button: connectButton
    // The pulse's current scale; at rest 1.
    property real pulseScale: 1.0

    function colorOf(c) { return !c ? "transparent" : c.charAt(0) === "#" ? c : AppColors[c] }

    ServiceStatusPanel {
        width: block.width
        visible: !!block.dashboard && !block.dashboard.hasProfiles
    }

    SequentialAnimation {
        id: pulse
        running: !!block.dashboard && block.dashboard.pulsing
        loops: Animation.Infinite
        NumberAnimation {
            target: block; property: "pulseScale"; from: 1.0; to: 1.06; duration: 1500
            easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
        NumberAnimation {
            target: block; property: "pulseScale"; from: 1.06; to: 1.0; duration: 1500
            easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
        onRunningChanged: if (!running) block.pulseScale = 1.0
    }

    Column {
        objectName: "connectContent"
        width: block.width
        visible: !!block.dashboard && block.dashboard.hasProfiles

        Item { width: 1; height: 4 }
        Item {
            width: 108; height: 108
            anchors.horizontalCenter: parent.horizontalCenter

            // The glow: the background colour at 0.35, fading out over the blur.
            Repeater {
                model: 5
                delegate: Rectangle {
                    required property int index
                    visible: !!block.dashboard && block.dashboard.glow
                    readonly property real grow: 2 + index * 4
                    anchors.centerIn: parent
                    width: 108 + 2 * grow; height: width; radius: width / 2
                    color: block.colorOf(block.dashboard ? block.dashboard.background : "")
                    opacity: 0.35 * (1 - index / 5) / 2.2
                    scale: connectButton.scale
                }
            }
            Rectangle {
                id: connectButton
                objectName: "connectButton"
                anchors.fill: parent
                radius: 54
                color: block.colorOf(block.dashboard ? block.dashboard.background : "")
                scale: block.dashboard && block.dashboard.busy ? block.pulseScale : 1.0
                Accessible.role: Accessible.Button
                Accessible.name: block.dashboard ? block.dashboard.label : ""

                BusyIndicator {
                    objectName: "connectRing"
                    anchors.centerIn: parent
                    width: 40; height: 40
                    visible: !!block.dashboard && block.dashboard.busy
                    running: visible
                    Material.accent: block.colorOf(block.dashboard ? block.dashboard.foreground : "")
                }
                Text {
                    objectName: "connectIcon"
                    anchors.centerIn: parent
                    visible: !!block.dashboard && !block.dashboard.busy
                    text: block.dashboard ? block.dashboard.icon : ""
                    font.family: "Material Icons"
                    font.pixelSize: 48
                    color: block.colorOf(block.dashboard ? block.dashboard.foreground : "")
                }
                MouseArea {
                    objectName: "connectButtonTap"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: block.dashboard.tap()
                }
            }
        }
        Item { width: 1; height: 8 }
        Rectangle {
            id: pill
            objectName: "statusPill"
            anchors.horizontalCenter: parent.horizontalCenter
            width: pillRow.implicitWidth + 24
            height: pillRow.implicitHeight + 10
            radius: height / 2
            color: block.colorOf(block.dashboard ? block.dashboard.pillBackground : "")
            Row {
                id: pillRow
                anchors.centerIn: parent
                spacing: 6
                Rectangle {
                    objectName: "statusDot"
                    visible: !!block.dashboard && block.dashboard.dot
                    anchors.verticalCenter: parent.verticalCenter
                    width: 6; height: 6; radius: 3
                    color: statusLabel.color
                }
                Text {
                    id: statusLabel
                    objectName: "statusLabel"
                    text: block.dashboard ? block.dashboard.label : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 14 * Style.textScale
                    font.weight: 600
                    lineHeight: 1.2
                    color: block.colorOf(block.dashboard ? block.dashboard.pillText : "")
                }
            }
        }
        Item { width: 1; height: 4 }
        LineStatusRow {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, block.width)
            dashboard: block.dashboard
        }
        Column {
            objectName: "connectedRows"
            width: block.width
            visible: !!block.dashboard && block.dashboard.connected
            Item { width: 1; height: 2 }
            Text {
                objectName: "runTimeText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: block.dashboard ? block.dashboard.runTime : ""
                font.pixelSize: 12 * Style.textScale
                color: AppColors.onSurfaceVariant
                opacity: 0.7
            }
            Item { width: 1; height: visible ? 8 : 0; visible: failureCard.shown }
            SystemProxyFailureCard {
                id: failureCard
                width: block.width
                card: typeof systemProxyFailureCard !== "undefined" ? systemProxyFailureCard : null
            }
        }
        ElevatedClearNotice {
            width: block.width
            notice: typeof elevatedClearNotice !== "undefined" ? elevatedClearNotice : null
        }
        Item { width: 1; height: 4 }
    }
}
