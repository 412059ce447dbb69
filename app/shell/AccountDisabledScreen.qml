import QtQuick
import Brindlewave
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The account may not use the client: the web site, another sign-in attempt,
// or signing out.
GateWaitingColumn {
    id: screen
    objectName: "accountDisabledScreen"
    icon: "\u26D4"
    iconColor: AppColors.onSurfaceVariant
    title: "账户已停用"
    line: "当前账户暂时无法使用客户端服务。\n如需处理，请前往官网查看账户状态或联系客服。"

    signal websiteRequested()
    signal retryLoginRequested()
    signal signOutRequested()

    FilledActionButton {
        objectName: "disabledWebsite"
        Layout.alignment: Qt.AlignHCenter
        text: "\u2197  前往官网"
        onClicked: screen.websiteRequested()
    }
    FilledActionButton {
        objectName: "disabledRetryLogin"
        Layout.alignment: Qt.AlignHCenter
        outlined: true
        text: "\u21BB  重新登录尝试"
        onClicked: screen.retryLoginRequested()
    }
    Button {
        objectName: "disabledSignOut"
        Layout.alignment: Qt.AlignHCenter
        flat: true
        text: "退出账号"
        onClicked: screen.signOutRequested()
    }
}
