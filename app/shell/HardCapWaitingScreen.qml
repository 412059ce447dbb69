import QtQuick
import Brindlewave
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The attempt passed its hard limit: it still runs in the background, and the
// user gets every way out. All controls stay enabled.
GateWaitingColumn {
    id: screen
    objectName: "hardCapWaitingScreen"
    icon: "\u21C4"
    title: "正在为您准备线路"
    line: "正在分配获取线路中,软件第一次进入通常需要 30 秒到 3 分钟"
    busy: true

    signal retryRequested()
    signal websiteRequested()
    signal diagnosisRequested()
    signal signOutRequested()

    FilledActionButton {
        objectName: "hardCapRetry"
        Layout.alignment: Qt.AlignHCenter
        text: "\u21BB  重试"
        onClicked: screen.retryRequested()
    }
    Button {
        objectName: "hardCapWebsite"
        Layout.alignment: Qt.AlignHCenter
        flat: true
        text: "\u2197  前往官网"
        onClicked: screen.websiteRequested()
    }
    Button {
        objectName: "hardCapDiagnosis"
        Layout.alignment: Qt.AlignHCenter
        flat: true
        text: "\u2695  网络诊断"
        onClicked: screen.diagnosisRequested()
    }
    Label {
        objectName: "hardCapHint"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: "如果长时间没有反应,可尝试彻底退出应用(不是仅关闭窗口或退到后台)后再打开"
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: AppColors.onSurfaceVariant
        opacity: 0.7
    }
    Button {
        objectName: "hardCapSignOut"
        Layout.alignment: Qt.AlignHCenter
        flat: true
        font.underline: true
        font.pixelSize: 13
        opacity: 0.7
        text: "退出登录"
        onClicked: screen.signOutRequested()
    }
}
