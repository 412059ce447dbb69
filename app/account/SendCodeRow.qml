import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// The e-mail code field with its send button beside it: "发送验证码", or the
// seconds left while the button is held; a spinner while the code is asked.
RowLayout {
    id: row

    required property VerifyCodePageModel model
    property bool fieldEnabled: true

    spacing: 8

    SignInField {
        objectName: "verifyCodeField"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        label: "验证码"
        text: row.model.code
        enabled: row.fieldEnabled
        inputMethodHints: Qt.ImhDigitsOnly
        errorText: row.model.codeError
        onEdited: (text) => row.model.code = text
    }
    Button {
        objectName: "sendCodeButton"
        font.capitalization: Font.MixedCase
        Layout.alignment: Qt.AlignTop
        Layout.preferredWidth: 120
        enabled: row.model.canSendCode
        text: row.model.sendingCode ? "" : row.model.sendButtonText
        onClicked: row.model.sendCode()
        BusyIndicator {
            anchors.centerIn: parent
            width: 20
            height: 20
            visible: row.model.sendingCode
            running: visible
        }
    }
}
