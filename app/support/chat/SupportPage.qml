import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Brindlewave

// The realtime chat's floating panel: bottom right, above every page. While
// hidden it stays in the tree, so its web view keeps running and support's
// replies still arrive.
Item {
    id: overlay
    anchors.fill: parent

    property QtObject host: null
    property bool panelVisible: false
    property int panelWidth: 400
    property int panelHeight: 560

    readonly property string connection: host ? host.connectionState : "loading"
    // The panel's own parent: the page's QObject context for the openers.
    readonly property alias panel: panel

    Rectangle {
        id: panel
        objectName: "supportPanel"
        visible: overlay.panelVisible
        width: overlay.panelWidth
        height: overlay.panelHeight
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 16
        anchors.bottomMargin: 16
        radius: 14
        color: AppColors.surface
        antialiasing: true
        // Its content, the web view included, is clipped to the rounded corners.
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: panel.width; height: panel.height; radius: 14 }
        }

        // Clicks on the panel stay in the panel.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 44
                color: "#3a6ff7"
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 4
                    spacing: 6
                    Label {
                        text: "\u260E"
                        color: "white"
                        font.pixelSize: 16
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "在线客服"
                        color: "white"
                        font.pixelSize: 15
                        font.bold: true
                    }
                    ToolButton {
                        objectName: "supportPanelOpenBrowser"
                        text: "\u2197"
                        Material.foreground: "white"
                        ToolTip.visible: hovered
                        ToolTip.text: "在浏览器中打开"
                        onClicked: SupportOpeners.openServiceSite(panel)
                    }
                    ToolButton {
                        objectName: "supportPanelCollapse"
                        text: "\u2014"
                        Material.foreground: "white"
                        ToolTip.visible: hovered
                        ToolTip.text: "收起"
                        onClicked: if (overlay.host) overlay.host.closePanel(true)
                    }
                }
            }

            Item {
                id: body
                objectName: "supportPanelBody"
                Layout.fillWidth: true
                Layout.fillHeight: true

                // The web view is built once per panel and fills the body.
                Component.onCompleted: if (overlay.host) overlay.host.buildWebView(body)

                Rectangle {
                    objectName: "supportPanelConnecting"
                    anchors.fill: parent
                    z: 10
                    color: AppColors.surface
                    visible: overlay.connection === "loading"
                    ColumnLayout {
                        anchors.centerIn: parent
                        spacing: 12
                        BusyIndicator {
                            Layout.alignment: Qt.AlignHCenter
                            running: parent.parent.visible
                        }
                        Label {
                            Layout.alignment: Qt.AlignHCenter
                            text: "正在连接客服..."
                            color: "#646a73"
                        }
                    }
                }

                Rectangle {
                    objectName: "supportPanelError"
                    anchors.fill: parent
                    z: 10
                    color: AppColors.surface
                    visible: overlay.connection === "error"
                    ColumnLayout {
                        anchors.centerIn: parent
                        width: parent.width - 48
                        spacing: 10
                        Label {
                            Layout.alignment: Qt.AlignHCenter
                            text: "\u26a0"
                            font.pixelSize: 52
                            color: "#8f959e"
                        }
                        Label {
                            Layout.alignment: Qt.AlignHCenter
                            text: "暂时连不上在线客服"
                            font.pixelSize: 16
                            font.bold: true
                        }
                        Label {
                            Layout.alignment: Qt.AlignHCenter
                            text: "您可以改用浏览器联系我们"
                            color: "#646a73"
                        }
                        Button {
                            objectName: "supportPanelBrowser"
                            Layout.alignment: Qt.AlignHCenter
                            highlighted: true
                            text: "在浏览器中联系客服"
                            onClicked: SupportOpeners.openServiceSite(panel)
                        }
                        Button {
                            objectName: "supportPanelBackup"
                            Layout.alignment: Qt.AlignHCenter
                            flat: true
                            text: "备用客服通道"
                            onClicked: SupportOpeners.openBackupChatChannel(panel)
                        }
                    }
                }
            }
        }
    }
}
