import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// The sign-in screen. The start gate shows it in its login phase and
// listens to signedIn; the page never navigates on success by itself.
// Registration and the password reset open on top of it.
Page {
    id: page
    objectName: "loginPage"

    property LoginPageModel model: LoginPageModel {}
    readonly property bool busy: model.loading

    signal signedIn()

    Connections {
        target: page.model
        function onSignedIn() { page.signedIn() }
        function onDeviceLimitDialogRequested() { deviceLimitDialog.open() }
    }
    Component.onCompleted: model.start()
    Component.onDestruction: model.dispose()

    function openRegistration() {
        page.StackView.view.push(registerPage)
    }
    function openPasswordReset() {
        page.StackView.view.push(resetPage, { initialEmail: page.model.resetHandoffEmail() })
    }

    Component {
        id: registerPage
        RegisterPage {
            onSignedIn: page.signedIn()
        }
    }
    Component {
        id: resetPage
        ResetPasswordPage {
            onFinished: (email) => {
                page.StackView.view.pop()
                page.model.takeResetEmail(email)
            }
        }
    }

    background: Rectangle { color: AppColors.surface }

    ScrollView {
        id: scroll
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: registerRow.top
        contentWidth: availableWidth

        ColumnLayout {
            id: form
            width: Math.min(400, scroll.availableWidth - 48)
            x: (scroll.availableWidth - width) / 2
            spacing: 12

            Item { Layout.preferredHeight: 40 }

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 64
                implicitHeight: 64
                radius: 16
                color: AppColors.primary
                Label {
                    anchors.centerIn: parent
                    text: "B"
                    font.pixelSize: 36
                    font.weight: Font.DemiBold
                    color: AppColors.onPrimary
                }
            }
            Label {
                objectName: "loginProductName"
                Layout.alignment: Qt.AlignHCenter
                text: "Brindlewave"
                font.pixelSize: 24
                font.weight: Font.DemiBold
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "欢迎回来"
                font.pixelSize: 18
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "请登录您的账号"
                color: AppColors.onSurfaceVariant
            }
            InstallLocationPage {
                objectName: "loginInstallLocation"
                Layout.fillWidth: true
            }

            Rectangle {
                objectName: "statusNote"
                visible: page.model.statusNote.length > 0
                Layout.fillWidth: true
                implicitHeight: noteText.implicitHeight + 16
                radius: 8
                color: Qt.rgba(AppColors.primary.r, AppColors.primary.g, AppColors.primary.b, 0.08)
                Label {
                    id: noteText
                    anchors.fill: parent
                    anchors.margins: 8
                    text: page.model.statusNote
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                }
            }

            SignInField {
                id: emailField
                objectName: "emailField"
                Layout.fillWidth: true
                label: "邮箱地址"
                text: page.model.email
                enabled: !page.busy
                inputMethodHints: Qt.ImhEmailCharactersOnly
                errorText: page.model.emailError
                onEdited: (text) => page.model.email = text
                onAccepted: passwordField.input.forceActiveFocus()
            }
            SignInField {
                id: passwordField
                objectName: "passwordField"
                Layout.fillWidth: true
                label: "密码"
                text: page.model.password
                masked: true
                hidden: page.model.passwordHidden
                eyeEnabled: !page.busy
                eyeObjectName: "passwordEye"
                enabled: !page.busy
                errorText: page.model.passwordError
                onEdited: (text) => page.model.password = text
                onEyeToggled: page.model.togglePasswordHidden()
                onAccepted: {
                    if (page.model.needsTwoStepCode)
                        codeField.input.forceActiveFocus()
                    else
                        page.model.submit()
                }
            }
            Button {
                font.capitalization: Font.MixedCase
                objectName: "forgotPasswordButton"
                Layout.alignment: Qt.AlignRight
                flat: true
                text: "忘记密码？"
                enabled: !page.busy
                onClicked: page.openPasswordReset()
            }
            SignInField {
                id: codeField
                objectName: "twoStepCodeField"
                visible: page.model.needsTwoStepCode
                Layout.fillWidth: true
                label: "两步验证码"
                hint: "请输入 Google Authenticator 中的 6 位验证码"
                text: page.model.code
                maximumLength: 6
                inputMethodHints: Qt.ImhDigitsOnly
                enabled: !page.busy
                errorText: page.model.codeError
                onEdited: (text) => page.model.code = text
                onAccepted: page.model.submit()
            }

            SignInErrorBox {
                visible: page.model.errorText.length > 0
                text: page.model.errorText

                Label {
                    objectName: "diagCode"
                    visible: page.model.diagCode.length > 0
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: page.model.diagCode + "（点击复制）"
                    font.family: "monospace"
                    font.pointSize: 12
                    color: AppColors.onSurfaceVariant
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: page.model.copyDiagCode()
                    }
                }
                Flow {
                    visible: page.model.diagCode.length > 0
                             && (page.model.showTroubleshooting || page.model.showWebsite)
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: form.width - 24
                    spacing: 8
                    Button {
                        font.capitalization: Font.MixedCase
                        objectName: "networkDiagnosisButton"
                        visible: page.model.showTroubleshooting
                        text: "网络诊断"
                        onClicked: page.model.openNetworkDiagnosis()
                    }
                    Button {
                        font.capitalization: Font.MixedCase
                        objectName: "copyRepairCommandButton"
                        visible: page.model.showTroubleshooting
                        text: "复制 macOS 修复命令"
                        onClicked: page.model.copyRepairCommand()
                    }
                    Button {
                        font.capitalization: Font.MixedCase
                        objectName: "openWebsiteButton"
                        visible: page.model.showWebsite
                        text: "前往官网"
                        onClicked: page.model.openWebsite()
                    }
                }
            }

            Button {

                font.capitalization: Font.MixedCase
                id: submitButton
                objectName: "loginSubmit"
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                enabled: !page.busy
                text: page.busy ? "" : "登录"
                onClicked: page.model.submit()
                background: SignInButtonBackground { busy: page.busy }
                contentItem: Label {
                    text: submitButton.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: AppColors.onPrimary
                    font.weight: Font.DemiBold
                }
                RowLayout {
                    visible: page.busy
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, submitButton.width - 24)
                    spacing: 8
                    BusyIndicator {
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20
                        running: page.busy
                    }
                    Label {
                        objectName: "loginProgress"
                        color: AppColors.onPrimary
                        Layout.fillWidth: true
                        text: page.model.progressText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                Button {
                    font.capitalization: Font.MixedCase
                    objectName: "cancelLoginButton"
                    anchors.centerIn: parent
                    visible: page.busy
                    flat: true
                    text: "取消登录"
                    onClicked: page.model.cancelSignIn()
                }
            }
            CleanNetworkSettingsCard {
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
            }
            Item { Layout.preferredHeight: 16 }
        }
    }

    Row {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        spacing: 4
        AppIconButton {
            objectName: "loginCheckUpdate"
            glyph: "system_update"
            ToolTip.visible: hovered
            ToolTip.text: "检查更新"
            onClicked: page.model.checkForUpdate()
        }
    }

    Item {
        id: registerRow
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 56
        Button {
            font.capitalization: Font.MixedCase
            objectName: "openRegisterButton"
            anchors.centerIn: parent
            flat: true
            text: "没有账号？立即注册"
            enabled: !page.busy
            onClicked: page.openRegistration()
        }
    }

    Dialog {
        id: deviceLimitDialog
        objectName: "deviceLimitDialog"
        anchors.centerIn: parent
        modal: true
        title: "设备数量已达上限"
        width: Math.min(400, page.width - 48)
        // The height is told outright: the style's own sum, over the wrapped
        // text, the header and the button row, resized itself in a loop.
        implicitHeight: topPadding + bottomPadding + deviceLimitText.implicitHeight
                        + (header ? header.implicitHeight : 0) + (footer ? footer.implicitHeight : 0)
        Label {
            id: deviceLimitText
            width: deviceLimitDialog.availableWidth
            text: "请前往网站「用户中心 → 设备管理」移除不再使用的设备后重试。"
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            Button {
                font.capitalization: Font.MixedCase
                objectName: "deviceLimitClose"
                flat: true
                text: "知道了"
                onClicked: deviceLimitDialog.close()
            }
            Button {
                font.capitalization: Font.MixedCase
                objectName: "deviceLimitOpen"
                highlighted: true
                text: "前往设备管理"
                onClicked: {
                    deviceLimitDialog.close()
                    page.model.openDeviceManagement()
                }
            }
        }
    }

    // The running version, for support to read off a screenshot.
    VersionChip {
        objectName: "loginVersionChip"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 8
    }
}
