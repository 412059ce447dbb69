import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// The common message dialog: a title (the catalogue's "tip" unless given), the
// message in a scrolling area at most 200 high, and its buttons: "Cancel"
// (only when cancelable) answering false, "Confirm" answering true. A tap on
// the barrier or Escape dismisses it without an answer.
CommonDialogFrame {
    id: root

    property string message
    property bool cancelable: true
    // Button texts other than the catalogue's "Cancel" and "Confirm".
    property string cancelText
    property string confirmText

    objectName: "commonDialog"
    title: L10n.revision, L10n.tr("tip")
    maxBoxHeight: 200

    TextEdit {
        id: body
        objectName: "dialogMessage"
        width: parent.width
        text: root.message
        textFormat: TextEdit.RichText
        wrapMode: TextEdit.Wrap
        readOnly: true
        selectByMouse: true
        color: root.Material.foreground
        font.pixelSize: 14
    }

    actions: Repeater {
        model: root.cancelable ? ["cancel", "confirm"] : ["confirm"]

        Button {
            required property string modelData
            objectName: modelData + "Button"
            flat: true
            text: modelData === "confirm" && root.confirmText !== "" ? root.confirmText
                : modelData === "cancel" && root.cancelText !== "" ? root.cancelText
                : (L10n.revision, L10n.tr(modelData))
            Accessible.name: text
            onClicked: root.finish(modelData === "confirm")
        }
    }
}
