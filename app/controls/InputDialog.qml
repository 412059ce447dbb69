import QtQuick
import QtQuick.Controls
import Brindlewave

// One validated field with label, hint, suffix and an optional Reset. Submit
// (or Enter) runs the check and answers the text unchanged when it passes;
// Reset answers `resetValue`; a dismissal answers undefined.
CommonDialogFrame {
    id: dialog

    property string value
    property string suffixText
    property string labelText
    property string hintText
    property var resetValue: undefined
    // text -> message (rejected) or nothing.
    property var validator: null
    property string autovalidateMode: "onUserInteraction"
    property bool showsReset: false

    function submit() {
        if (field.validate())
            finish(field.text)
    }

    objectName: "inputDialog"
    actionSpacing: 4
    onAboutToShow: {
        field.interacted = false
        field.errorText = ""
        field.text = value
        showsReset = resetValue !== undefined && resetValue !== null && field.text !== resetValue
        field.input.cursorPosition = field.text.length
        field.input.forceActiveFocus()
    }

    FormTextField {
        id: field
        objectName: "inputField"
        label: dialog.labelText
        hintText: dialog.hintText
        suffixText: dialog.suffixText
        validator: dialog.validator
        autovalidateMode: dialog.autovalidateMode
        submitOnEnter: true
        urlInput: true
        onSubmitted: dialog.submit()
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
            onClicked: dialog.submit()
        }
    ]
}
