import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// The bottom bar of the mobile view: 80 high, elevation 3, labels always
// shown; a tap changes the page and does nothing else.
Pane {
    id: bar
    objectName: "navigationBar"

    required property HomeViewModel home

    implicitHeight: 80
    padding: 0
    // Elevation 3 of the colour scheme: the surface tinted with 11 % of the
    // primary colour, with a faint shadow along its top edge.
    readonly property int elevation: 3
    background: Rectangle {
        color: Qt.tint(AppColors.surface, Qt.rgba(AppColors.primary.r, AppColors.primary.g, AppColors.primary.b, 0.11))
        Rectangle {
            anchors.bottom: parent.top
            width: parent.width
            height: 3
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.08) }
            }
        }
    }

    Row {
        anchors.fill: parent
        spacing: 0

        Repeater {
            model: bar.home.items
            delegate: NavigationDestination {
                required property var modelData
                required property int index
                width: bar.width / Math.max(1, bar.home.itemCount)
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                label: modelData.label
                labelRoom: width - 8
                codePoint: modelData.icon
                selected: index === bar.home.currentIndex
                dot: modelData.label === "tools" && bar.home.toolsDot
                objectName: "barItem_" + modelData.label
                onTapped: bar.home.barTap(modelData.label)
            }
        }
    }
}
