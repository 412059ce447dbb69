import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// Creates an account and signs it in; opened over the login page. The start
// gate's sign-in success handler closes it as the gate moves on.
TitledPage {
    id: page
    objectName: "registerPage"
    title: "注册"

    property RegisterPageModel model: RegisterPageModel {}
    readonly property bool busy: model.loading

    signal signedIn()

    Connections {
        target: page.model
        function onSignedIn() { page.signedIn() }
    }
    Component.onDestruction: model.dispose()

    actions: [
        AppIconButton {
            objectName: "registerCheckUpdate"
            glyph: "system_update"
            ToolTip.visible: hovered
            ToolTip.text: "检查更新"
            onClicked: page.model.checkForUpdate()
        }
    ]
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
                objectName: "registerEmailField"
                Layout.fillWidth: true
                label: "邮箱地址"
                text: page.model.email
                inputMethodHints: Qt.ImhEmailCharactersOnly
                errorText: page.model.emailError
                onEdited: (text) => page.model.email = text
            }
            SendCodeRow {
                Layout.fillWidth: true
                model: page.model
            }
            SignInField {
                objectName: "registerPasswordField"
                Layout.fillWidth: true
                label: "密码"
                text: page.model.password
                masked: true
                hidden: page.model.passwordHidden
                eyeObjectName: "registerPasswordEye"
                errorText: page.model.passwordError
                onEdited: (text) => page.model.password = text
                onEyeToggled: page.model.passwordHidden = !page.model.passwordHidden
            }
            SignInField {
                objectName: "registerConfirmField"
                Layout.fillWidth: true
                label: "确认密码"
                text: page.model.confirm
                masked: true
                hidden: page.model.confirmHidden
                eyeObjectName: "registerConfirmEye"
                errorText: page.model.confirmError
                onEdited: (text) => page.model.confirm = text
                onEyeToggled: page.model.confirmHidden = !page.model.confirmHidden
            }
            SignInField {
                objectName: "inviteField"
                Layout.fillWidth: true
                label: "邀请码"
                text: page.model.invite
                errorText: page.model.inviteError
                onEdited: (text) => page.model.invite = text
                onAccepted: page.model.submit()
            }
            SignInErrorBox {
                visible: page.model.errorText.length > 0
                text: page.model.errorText
            }
            Button {
                font.capitalization: Font.MixedCase
                objectName: "registerSubmit"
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
                enabled: !page.busy
                text: page.busy ? "" : "注册"
                onClicked: page.model.submit()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    visible: page.busy
                    running: visible
                }
            }
            Button {
                font.capitalization: Font.MixedCase
                objectName: "backToLoginButton"
                Layout.alignment: Qt.AlignHCenter
                flat: true
                text: "已有账号？立即登录"
                enabled: !page.busy
                onClicked: page.StackView.view.pop()
            }
            Item { Layout.preferredHeight: 16 }
        }
    }

    // The running version, for support to read off a screenshot.
    VersionChip {
        objectName: "registerVersionChip"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 8
    }
}
