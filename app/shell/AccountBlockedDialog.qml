import QtQuick
import QtQuick.Controls
import Brindlewave

// The account-unavailable dialog: the reason's title and text, and its two
// buttons, the text button first. Each button closes the dialog with its
// action's name ("close", "openAccountPage", "openShop"); the opener runs it.
CommonDialogFrame {
    id: dialog
    objectName: "accountBlockedDialog"

    property string text
    // Each {label, filled, action}.
    property var buttons: []

    Label {
        objectName: "accountBlockedText"
        width: parent ? parent.width : 252
        text: dialog.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14 * Style.textScale
    }

    actions: Repeater {
        model: dialog.buttons
        Button {
            required property var modelData
            objectName: "accountBlockedButton_" + modelData.action
            text: modelData.label
            flat: !modelData.filled
            highlighted: modelData.filled
            Accessible.name: text
            onClicked: dialog.finish(modelData.action)
        }
    }
}
