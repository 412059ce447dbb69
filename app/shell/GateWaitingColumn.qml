import QtQuick
import Brindlewave
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The common frame of the start gate's waiting and blocking screens: one
// centred column of an icon, a title, the body lines and, where asked, a
// small busy indicator. Controls placed inside follow below.
Pane {
    id: frame

    property string icon: "\u25C9"
    property color iconColor: AppColors.primary
    property string title: ""
    property string line: ""
    property string secondaryLine: ""
    property bool busy: false
    default property alias controls: extra.data

    padding: 24
    background: Rectangle { color: AppColors.surface }

    ColumnLayout {
        id: column
        width: Math.min(frame.availableWidth, 480)
        anchors.centerIn: parent
        spacing: Style.spacing

        Label {
            objectName: "gateIcon"
            Layout.alignment: Qt.AlignHCenter
            text: frame.icon
            font.pixelSize: 48
            color: frame.iconColor
        }
        Label {
            objectName: "gateTitle"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: frame.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 24
            font.weight: Font.DemiBold
            color: AppColors.onSurface
        }
        Label {
            objectName: "gateLine"
            visible: text.length > 0
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: frame.line
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Style.bodySize
            color: AppColors.onSurfaceVariant
        }
        BusyIndicator {
            objectName: "gateBusy"
            visible: frame.busy
            running: frame.busy
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
        }
        Label {
            objectName: "gateSecondaryLine"
            visible: text.length > 0
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: frame.secondaryLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: AppColors.onSurfaceVariant
            opacity: 0.7
        }
        ColumnLayout {
            id: extra
            Layout.preferredWidth: column.width
            spacing: 8
        }
    }
}
