import QtQuick
import Brindlewave
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Shown while the application comes up.
Pane {
    id: startScreen
    objectName: "startScreen"
    Accessible.name: qsTr("Brindlewave")

    ColumnLayout {
        anchors.centerIn: parent
        spacing: Style.spacing

        Label {
            objectName: "productName"
            Layout.alignment: Qt.AlignHCenter
            text: "Brindlewave"
            textFormat: Text.PlainText
            font.pixelSize: Style.titleSize
            font.weight: Font.DemiBold
            color: AppColors.primary
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "正在启动 · Starting"
            textFormat: Text.PlainText
            font.pixelSize: Style.bodySize
            opacity: 0.7
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: true
        }
    }
}
