import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// At the top of the dashboard's column while the conflict detector found
// something the user can act on. `banner` is a ProxyConflictBannerModel;
// without one, or while it is not shown, it takes no room. Rival names come
// from the machine's process list, so every text is drawn as plain text.
Item {
    id: root
    objectName: "proxyConflictBanner"

    property var banner: null
    readonly property bool shown: banner !== null && banner.shown
    readonly property var buttons: banner ? banner.buttons : []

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
        spacing: 6

        Label {
            objectName: "proxyConflictTitle"
            Layout.fillWidth: true
            text: root.banner ? root.banner.title : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 15 * Style.textScale
            font.weight: Font.DemiBold
            color: AppColors.onSurface
        }
        Label {
            objectName: "proxyConflictBody"
            Layout.fillWidth: true
            text: root.banner ? root.banner.body : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13 * Style.textScale
            color: AppColors.onSurfaceVariant
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            FilledActionButton {
                objectName: "proxyConflictClean"
                visible: root.buttons.indexOf("clean") >= 0
                enabled: root.banner !== null && !root.banner.busy
                text: "一键清理"
                onClicked: root.banner.clean()
            }
            FilledActionButton {
                objectName: "proxyConflictGuide"
                visible: root.buttons.indexOf("guide") >= 0
                enabled: root.banner !== null && !root.banner.busy
                text: "查看处理方法"
                onClicked: root.banner.guide()
            }
            Button {
                objectName: "proxyConflictResolved"
                visible: root.buttons.indexOf("resolved") >= 0 && root.banner !== null && !root.banner.busy
                text: "我已处理"
                onClicked: root.banner.resolved()
            }
            BusyIndicator {
                objectName: "proxyConflictBusy"
                visible: root.buttons.indexOf("resolved") >= 0 && root.banner !== null && root.banner.busy
                running: visible
                width: 36; height: 36
            }
            Button {
                objectName: "proxyConflictDismiss"
                enabled: root.banner !== null && !root.banner.busy
                text: "暂不处理"
                flat: true
                onClicked: root.banner.dismiss()
            }
        }
    }
}
