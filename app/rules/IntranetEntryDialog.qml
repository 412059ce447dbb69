import QtQuick
import QtQuick.Controls
import Brindlewave

// The intranet editor's one-line input: the title, an explanation, the field
// with its hint and, under it, the validator's latest error. Every change of
// the text runs the validator again. "添加" (or Enter) closes with the text
// trimmed once the validator passes it, else shows the error and stays open;
// "取消" closes with nothing.
CommonDialogFrame {
    id: dialog

    property string hintText
    property string explanationText
    // text -> message (refused) or nothing.
    property var validator: null

    function submit() {
        if (field.validate())
            finish(field.text.trim())
        else
            field.input.forceActiveFocus()
    }

    objectName: "intranetEntryDialog"
    actionSpacing: 4
    onAboutToShow: {
        field.interacted = false
        field.errorText = ""
        field.text = ""
        field.input.forceActiveFocus()
    }

    Column {
        width: parent ? parent.width : 252
        spacing: 12

        Label {
            objectName: "intranetEntryExplanation"
            width: parent.width
            text: dialog.explanationText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            visible: text.length > 0
            color: AppColors.onSurfaceVariant
        }
        FormTextField {
            id: field
            objectName: "intranetEntryField"
            width: parent.width
            hintText: dialog.hintText
            validator: dialog.validator
            autovalidateMode: "onUserInteraction"
            maxLines: 1
            submitOnEnter: true
            urlInput: true
            onSubmitted: dialog.submit()
        }
    }

    actions: [
        Button {
            objectName: "intranetEntryCancel"
            flat: true
            text: "取消"
            onClicked: dialog.finish(undefined)
        },
        Button {
            objectName: "intranetEntryAdd"
            flat: true
            text: "添加"
            onClicked: dialog.submit()
        }
    ]
}
