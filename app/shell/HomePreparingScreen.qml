import QtQuick
import Brindlewave
import QtQuick.Controls
import QtQuick.Layouts

// The home phase while the core start-up still runs.
Pane {
    id: screen
    objectName: "homePreparingScreen"

    property string text: "正在准备线路..."

    background: Rectangle { color: AppColors.surface }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(screen.availableWidth, 480)
        spacing: Style.spacing
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: true
        }
        Label {
            objectName: "homePreparingText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: screen.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.onSurfaceVariant
        }
    }
}
