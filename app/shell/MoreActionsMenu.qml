import QtQuick
import QtQuick.Controls

// An icon button ("更多操作") that opens a menu of the actions that did not
// fit as buttons; choosing one raises selected with that action.
ToolButton {
    id: button
    objectName: "moreActionsButton"

    // Each action has at least a label; one with enabled false is shown
    // but cannot be chosen.
    property var actions: []
    signal selected(var action)

    text: "\u22EE"
    font.pixelSize: 18
    ToolTip.visible: hovered
    ToolTip.text: "更多操作"
    Accessible.name: "更多操作"
    onClicked: menu.open()

    Menu {
        id: menu
        objectName: "moreActionsPopup"
        y: button.height

        Repeater {
            model: button.actions
            MenuItem {
                required property var modelData
                required property int index
                objectName: "moreActionsEntry_" + index
                height: 48
                text: modelData.label
                enabled: modelData.enabled !== false
                onTriggered: button.selected(modelData)
            }
        }
    }
}
