import QtQuick
import Brindlewave
import QtQuick.Controls
import QtQuick.Controls.Material

Page {
    id: root
    objectName: "rootPage"
    Material.theme: Material.Light
    Material.accent: AppColors.primary
    Material.background: AppColors.surface

    StartScreen {
        anchors.fill: parent
    }

    NoticeOverlay {
        anchors.fill: parent
        z: 100
    }
}
