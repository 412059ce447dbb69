import QtQuick
import QtQuick.Controls
import Brindlewave

// An optional key and a value, each { label, value, validator }. A field's own
// validator speaks first; then any non-empty text passes; an empty one is
// "Key cannot be empty" or "Value cannot be empty", whatever the label.
// Confirm (or Enter in the value) answers [key, value] with a key field, the
// value alone without one; a dismissal answers undefined.
CommonDialogFrame {
    id: dialog

    property var keyField: null
    property var valueField: ({ label: "", value: "" })

    function check(field, wordKey) {
        return function(text) {
            if (field && typeof field.validator === "function") {
                const own = field.validator(text)
                if (own !== null && own !== undefined && String(own).length > 0)
                    return own
            }
            if (text.length > 0)
                return null
            return L10n.text("emptyTip", L10n.tr(wordKey))
        }
    }
    function confirm() {
        const keyOk = !keyField || keyInput.validate()
        const valueOk = valueInput.validate()
        if (!keyOk || !valueOk)
            return
        finish(keyField ? [keyInput.text, valueInput.text] : valueInput.text)
    }

    objectName: "keyValueDialog"
    onAboutToShow: {
        for (const f of [keyInput, valueInput]) {
            f.interacted = false
            f.errorText = ""
        }
        keyInput.text = keyField ? String(keyField.value || "") : ""
        valueInput.text = valueField ? String(valueField.value || "") : ""
        ;(keyField ? keyInput : valueInput).input.forceActiveFocus()
    }

    Column {
        width: parent.width
        spacing: 16

        FormTextField {
            id: keyInput
            objectName: "keyField"
            visible: dialog.keyField !== null && dialog.keyField !== undefined
            label: dialog.keyField ? String(dialog.keyField.label || "") : ""
            validator: dialog.check(dialog.keyField, "key")
            maxLines: 3
        }
        FormTextField {
            id: valueInput
            objectName: "valueField"
            label: dialog.valueField ? String(dialog.valueField.label || "") : ""
            validator: dialog.check(dialog.valueField, "value")
            maxLines: 3
            submitOnEnter: true
            onSubmitted: dialog.confirm()
        }
    }

    actions: Button {
        objectName: "confirmButton"
        flat: true
        text: (L10n.revision, L10n.tr("confirm"))
        onClicked: dialog.confirm()
    }
}
