import QtQuick
import Brindlewave
import QtQuick.Controls
import QtQuick.Controls.Material

Page {
    id: root
    objectName: "rootPage"
    Material.theme: Material.Light
    Material.accent: Style.accent

    StartScreen {
        anchors.fill: parent
    }
}
