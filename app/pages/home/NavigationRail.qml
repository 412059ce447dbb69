import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// The side panel: 22 + 10 above and 16 below a vertical rail with one
// destination per current item, labels always under the icons, never extended.
Pane {
    id: rail
    objectName: "navigationRail"

    required property HomeViewModel home

    padding: 0
    topPadding: 22 + 10
    bottomPadding: 16
    implicitWidth: 80
    background: Rectangle { color: AppColors.surface }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12

        Repeater {
            model: rail.home.items
            delegate: NavigationDestination {
                required property var modelData
                required property int index
                anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
                label: modelData.label
                // The rail's width less a little air on either side.
                labelRoom: rail.width - 8
                codePoint: modelData.icon
                selected: index === rail.home.currentIndex
                dot: modelData.label === "tools" && rail.home.toolsDot
                objectName: "railItem_" + modelData.label
                onTapped: rail.home.railTap(modelData.label)
            }
        }
    }
}
