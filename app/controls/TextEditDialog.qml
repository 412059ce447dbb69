import QtQuick
import QtQuick.Controls
import Brindlewave

// Free text of up to five visible lines (Enter breaks the line), with an
// optional Reset to `resetValue`. Submit answers the text as typed, unless it
// is empty; Reset answers `resetValue`; a dismissal answers undefined.
CommonDialogFrame {
    id: dialog

    property string value
    // undefined or null: no Reset.
    property var resetValue: undefined
    // Decided when the dialog is built; typing does not change it.
    property bool showsReset: false

    objectName: "textEditDialog"
    actionSpacing: 4
    onAboutToShow: {
        field.text = value
        showsReset = resetValue !== undefined && resetValue !== null && field.text !== resetValue
        field.input.cursorPosition = field.text.length
        field.input.forceActiveFocus()
    }

    FormTextField {
        id: field
        objectName: "textEditField"
        autovalidateMode: "disabled"
    }

    actions: [
        Button {
            objectName: "resetButton"
            flat: true
            visible: dialog.showsReset
            text: (L10n.revision, L10n.tr("reset"))
            onClicked: dialog.finish(dialog.resetValue)
        },
        Button {
            objectName: "submitButton"
            flat: true
            text: (L10n.revision, L10n.tr("submit"))
            onClicked: if (field.text.length > 0) dialog.finish(field.text)
        }
    ]
}
