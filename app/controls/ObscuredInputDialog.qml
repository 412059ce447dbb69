import QtQuick
import QtQuick.Controls
import Brindlewave

// One hidden field (a password or a secret). Submit (or Enter) answers the
// text when it is not empty and does nothing otherwise; Reset, shown only
// while a default is given that differs from the current text, answers that
// default. A dismissal answers undefined.
CommonDialogFrame {
    id: dialog

    property string value
    property string labelText
    property string hintText
    property var defaultValue: undefined
    readonly property bool hasDefault: defaultValue !== undefined && defaultValue !== null
    readonly property bool showsReset: hasDefault && field.text !== String(defaultValue)

    function submit() {
        if (field.text.length > 0)
            finish(field.text)
    }

    objectName: "obscuredInputDialog"
    actionSpacing: 4
    onAboutToShow: {
        field.text = value
        field.cursorPosition = field.text.length
        field.forceActiveFocus()
    }

    Column {
        width: parent.width
        spacing: 4
        Label {
            text: dialog.labelText
            textFormat: Text.PlainText
            visible: text.length > 0
            font.pixelSize: 12
            color: AppColors.onSurfaceVariant
        }
        TextField {
            id: field
            objectName: "obscuredField"
            width: parent.width
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            placeholderText: dialog.hintText
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            selectByMouse: true
            onAccepted: dialog.submit()
        }
    }

    actions: [
        Button {
            objectName: "obscuredResetButton"
            flat: true
            visible: dialog.showsReset
            text: (L10n.revision, L10n.tr("reset"))
            onClicked: dialog.finish(String(dialog.defaultValue))
        },
        Button {
            objectName: "obscuredSubmitButton"
            flat: true
            text: (L10n.revision, L10n.tr("submit"))
            onClicked: dialog.submit()
        }
    ]
}
