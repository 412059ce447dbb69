import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The dashboard's LAN line: how many devices use this machine and how many
// are blocked; a tap opens the device page. Nothing while there are none.
Item {
    id: bar

    property var model: LanDevicesModel {}
    readonly property bool shown: model.statusShown
    readonly property bool blocked: model.anyBlocked

    // Made only when opened, so the dashboard needs none of the page's types.
    function openPage() {
        const stack = Sheets.navigatorOf(bar)
        if (stack)
            stack.push(Qt.resolvedUrl("LanDevicesPage.qml"))
    }

    objectName: "lanStatusBar"
    visible: shown
    implicitWidth: shown ? box.implicitWidth : 0
    implicitHeight: shown ? box.implicitHeight + 8 : 0
    height: implicitHeight

    ItemDelegate {
        id: box
        objectName: "lanStatusBarBox"
        width: bar.width
        leftPadding: 12
        rightPadding: 12
        topPadding: 10
        bottomPadding: 10
        onClicked: bar.openPage()
        background: Rectangle {
            radius: 12
            color: bar.blocked ? AppColors.errorContainer : AppColors.surfaceVariant
        }
        contentItem: RowLayout {
            spacing: 8
            Text {
                text: bar.blocked ? "block" : "devices"
                font.family: "Material Icons"
                font.pixelSize: 18
                color: bar.blocked ? AppColors.onErrorContainer : AppColors.primary
            }
            Text {
                objectName: "lanStatusBarText"
                Layout.fillWidth: true
                text: bar.model.statusText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.weight: 600
                font.pixelSize: Math.round(14 * Style.textScale)
                color: bar.blocked ? AppColors.onErrorContainer : AppColors.onSurface
            }
            Text {
                text: "chevron_right"
                font.family: "Material Icons"
                font.pixelSize: 18
                transform: Scale {
                    origin.x: 9
                    xScale: bar.LayoutMirroring.enabled ? -1 : 1
                }
                color: bar.blocked ? AppColors.onErrorContainer : AppColors.outline
            }
        }
    }
}
