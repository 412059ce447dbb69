import QtQuick
import QtQuick.Controls
import Brindlewave

// The window's title strip: the product's name centred on a faint tint of
// the primary colour. Dragging it moves the window natively; a double click
// maximises a normal window and restores a maximised one.
Rectangle {
    id: bar
    objectName: "windowTitleBar"

    readonly property bool maximized: windowModel.maximized
    readonly property bool alwaysOnTop: windowModel.alwaysOnTop

    implicitHeight: 28
    implicitWidth: parent ? parent.width : 0
    color: Qt.rgba(AppColors.primary.r, AppColors.primary.g, AppColors.primary.b, 0.05)

    WindowTitleBarModel {
        id: windowModel
    }

    Label {
        objectName: "windowTitleText"
        anchors.centerIn: parent
        text: "Brindlewave"
        textFormat: Text.PlainText
        font.pixelSize: 13 * Style.textScale
        color: AppColors.onSurfaceVariant
    }

    MouseArea {
        objectName: "windowTitleDragArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        property point pressedAt
        property bool dragging: false
        onPressed: (mouse) => {
            pressedAt = Qt.point(mouse.x, mouse.y)
            dragging = false
        }
        // The system move has to start while the button is still down.
        onPositionChanged: (mouse) => {
            if (!dragging && pressed
                    && Math.abs(mouse.x - pressedAt.x) + Math.abs(mouse.y - pressedAt.y) >= 3) {
                dragging = true
                windowModel.startDrag()
            }
        }
        onReleased: dragging = false
        onDoubleClicked: windowModel.toggleMaximized()
    }
}
