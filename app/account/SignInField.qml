import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// One field of the sign-in pages: the outlined text box with its label, an
// optional eye button that shows or masks the text, and the check's message
// under it.
ColumnLayout {
    id: field

    property alias text: input.text
    property alias input: input
    property string label
    property string hint
    property string errorText
    property bool masked: false
    property bool hidden: true
    property bool eyeEnabled: true
    property int maximumLength: 32767
    property int inputMethodHints: Qt.ImhNone
    property string eyeObjectName: ""

    signal edited(string text)
    signal accepted()
    signal eyeToggled()

    spacing: 2

    TextField {
        id: input
        objectName: field.objectName + "Input"
        Layout.fillWidth: true
        placeholderText: field.label
        echoMode: field.masked && field.hidden ? TextInput.Password : TextInput.Normal
        maximumLength: field.maximumLength
        inputMethodHints: field.inputMethodHints
        selectByMouse: true
        rightPadding: field.masked ? 44 : leftPadding
        Material.accent: field.errorText.length > 0 ? AppColors.error : AppColors.primary
        onTextEdited: field.edited(text)
        onAccepted: field.accepted()

        AppIconButton {
            objectName: field.eyeObjectName
            visible: field.masked
            enabled: field.eyeEnabled
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            glyph: field.hidden ? "visibility" : "visibility_off"
            onClicked: field.eyeToggled()
        }
    }
    Label {
        Layout.fillWidth: true
        visible: field.hint.length > 0 && field.errorText.length === 0
        text: field.hint
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: AppColors.onSurfaceVariant
    }
    Label {
        objectName: field.objectName + "Error"
        Layout.fillWidth: true
        visible: field.errorText.length > 0
        text: field.errorText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: AppColors.error
    }
}
