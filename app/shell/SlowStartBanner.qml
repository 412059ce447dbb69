import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// Shown while the core start-up reports a failed start: a slow one, or one
// whose core went (`coreFailed`), which is told as the core failing. The
// relaunch sets and clears `restarting`; the banner only asks for it.
Pane {
    id: banner
    objectName: "slowStartBanner"

    property bool restarting: false
    property bool coreFailed: false
    signal restartRequested()

    Material.elevation: 2

    RowLayout {
        anchors.fill: parent
        spacing: 12
        Label {
            text: "\u23F3"
            font.pixelSize: 20
        }
        Label {
            objectName: "slowStartText"
            Layout.fillWidth: true
            text: banner.coreFailed ? (L10n.revision, L10n.tr("coreFailedRestartApp")) : "应用启动较慢,建议重启应用"
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        Button {
            objectName: "slowStartRestart"
            enabled: !banner.restarting
            text: banner.restarting ? "正在重启…" : "立即重启应用"
            onClicked: banner.restartRequested()
        }
    }
}
