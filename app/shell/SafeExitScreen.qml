import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// The whole window while the staged exit runs: a progress ring and two lines.
// The user cannot leave it: back does nothing and there is no button; it goes
// with the process.
BackGuard {
    id: screen
    objectName: "safeExitScreen"
    mayLeave: function(page) { return false }

    Rectangle {
        anchors.fill: parent
        color: AppColors.surface

        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            spacing: 0

            BusyIndicator {
                objectName: "safeExitProgress"
                anchors.horizontalCenter: parent.horizontalCenter
                implicitWidth: 36
                implicitHeight: 36
                padding: 0
                running: true
                // Set here: the exit overlay lies in the window's overlay,
                // which carries none of the view's style.
                Material.accent: AppColors.primary
            }
            Item { width: 1; height: 20 }
            Label {
                objectName: "safeExitTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "正在安全退出"
                textFormat: Text.PlainText
                font.pixelSize: 18 * Style.textScale
                font.weight: Font.DemiBold
                color: AppColors.onSurface
            }
            Item { width: 1; height: 6 }
            Label {
                objectName: "safeExitDetail"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "正在恢复网络设置并关闭后台服务，请稍候…"
                textFormat: Text.PlainText
                font.pixelSize: 14 * Style.textScale
                color: AppColors.onSurfaceVariant
            }
        }
    }
}
