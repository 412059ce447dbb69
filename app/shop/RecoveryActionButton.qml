import QtQuick
import QtQuick.Controls
import Brindlewave

// One step of the core recovery dialog: the icon of its kind and its text,
// tinted when it is the step the dialog recommends. handler runs the step
// (with failureText for the diagnostics copy); whatever it throws or
// rejects with is dropped, as the dialog stays usable either way.
Button {
    id: button

    property string label
    property string failureText
    property bool primary: false
    property bool allowed: false
    property var handler: null

    RecoveryActionButtonModel {
        id: action
        label: button.label
        allowed: button.allowed
    }
    readonly property string kind: action.kind

    text: button.label
    highlighted: button.primary
    flat: !button.primary
    enabled: action.tappable

    contentItem: Row {
        spacing: 6
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: action.icon !== ""
            text: action.icon
            font.family: "Material Icons"
            font.pixelSize: 18
            color: button.primary ? AppColors.onPrimary : AppColors.primary
            opacity: button.enabled ? 1 : 0.4
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            textFormat: Text.PlainText
            font: button.font
            color: button.primary ? AppColors.onPrimary : AppColors.primary
            opacity: button.enabled ? 1 : 0.4
        }
    }
    background: Rectangle {
        implicitHeight: 38
        radius: 8
        color: button.primary ? (button.pressed ? Qt.darker(AppColors.primary, 1.1) : AppColors.primary) : "transparent"
        border.width: button.primary ? 0 : 1
        border.color: AppColors.outline
        opacity: button.enabled ? 1 : 0.5
    }

    onClicked: {
        if (typeof button.handler !== "function")
            return
        try {
            const result = button.handler(button.failureText)
            if (result && typeof result.then === "function")
                result.then(() => {}, () => {})
        } catch (e) {
            console.info("recovery step " + button.label + " failed: " + e)
        }
    }
}
