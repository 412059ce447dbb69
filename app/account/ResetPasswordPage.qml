import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// Sets a new password with an e-mail code; opened over the login page with
// its e-mail and hands the e-mail back (finished) when the reset worked.
// While a request runs, the back action does not leave it.
TitledPage {
    id: page
    objectName: "resetPasswordPage"
    title: "重置密码"
    leaveBlocked: model.loading

    property ResetPasswordPageModel model: ResetPasswordPageModel {}
    // The login page's trimmed e-mail, set when the page is pushed.
    property string initialEmail
    readonly property bool busy: model.loading

    signal finished(string email)

    Connections {
        target: page.model
        function onFinished(email) { page.finished(email) }
    }
    Component.onCompleted: model.initialEmail = initialEmail
    Component.onDestruction: model.dispose()

    BackGuard {
        anchors.fill: parent
        mayLeave: function() { return page.model.canLeave }
        onPageLeft: page.StackView.view.pop()

        ScrollView {
            id: scroll
            anchors.fill: parent
            contentWidth: availableWidth

            ColumnLayout {
                width: Math.min(400, scroll.availableWidth - 48)
                x: (scroll.availableWidth - width) / 2
                spacing: 12

                Item { Layout.preferredHeight: 16 }

                SignInField {
                    objectName: "resetEmailField"
                    Layout.fillWidth: true
                    label: "邮箱地址"
                    text: page.model.email
                    enabled: !page.busy
                    inputMethodHints: Qt.ImhEmailCharactersOnly
                    errorText: page.model.emailError
                    onEdited: (text) => page.model.email = text
                }
                SendCodeRow {
                    Layout.fillWidth: true
                    model: page.model
                    fieldEnabled: !page.busy
                }
                SignInField {
                    objectName: "resetPasswordField"
                    Layout.fillWidth: true
                    label: "新密码"
                    text: page.model.password
                    masked: true
                    hidden: page.model.passwordHidden
                    eyeEnabled: !page.busy
                    eyeObjectName: "resetPasswordEye"
                    enabled: !page.busy
                    errorText: page.model.passwordError
                    onEdited: (text) => page.model.password = text
                    onEyeToggled: page.model.passwordHidden = !page.model.passwordHidden
                }
                SignInField {
                    objectName: "resetConfirmField"
                    Layout.fillWidth: true
                    label: "确认新密码"
                    text: page.model.confirm
                    masked: true
                    hidden: page.model.confirmHidden
                    eyeEnabled: !page.busy
                    eyeObjectName: "resetConfirmEye"
                    enabled: !page.busy
                    errorText: page.model.confirmError
                    onEdited: (text) => page.model.confirm = text
                    onEyeToggled: page.model.confirmHidden = !page.model.confirmHidden
                    onAccepted: page.model.submit()
                }
                SignInErrorBox {
                    visible: page.model.errorText.length > 0
                    text: page.model.errorText
                }
                Button {
                    font.capitalization: Font.MixedCase
                    objectName: "resetSubmit"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 48
                    background: SignInButtonBackground { busy: page.busy }
                    contentItem: Label {
                        text: parent.text
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: AppColors.onPrimary
                        font.weight: Font.DemiBold
                    }
                    enabled: !page.busy && !page.model.sendingCode
                    text: page.busy ? "" : "重置密码"
                    onClicked: page.model.submit()
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        visible: page.busy
                        running: visible
                    }
                }
                Item { Layout.preferredHeight: 16 }
            }
        }
    }

    // The running version, for support to read off a screenshot.
    VersionChip {
        objectName: "resetVersionChip"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 8
    }
}
