import QtQuick
import QtQuick.Controls
import Brindlewave

// The top of the chain page: who this page is for.
Rectangle {
    objectName: "chainProxyWarningBanner"
    width: parent ? parent.width : 360
    implicitHeight: content.implicitHeight + 28
    radius: 12
    color: Qt.rgba(AppColors.error.r, AppColors.error.g, AppColors.error.b, 0.10)
    border.width: 1
    border.color: Qt.rgba(AppColors.error.r, AppColors.error.g, AppColors.error.b, 0.35)

    Row {
        id: content
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 10
        Label {
            text: "⚠"
            font.pixelSize: 20
            color: AppColors.error
        }
        Column {
            width: content.width - 30
            spacing: 6
            Label {
                width: parent.width
                text: "进阶设置 - 普通用户请勿开启"
                font.weight: Font.DemiBold
                color: AppColors.error
                wrapMode: Text.Wrap
            }
            Label {
                width: parent.width
                text: "本页用于把你自己的节点（家宽 / VPS / 自建服务器等）接成出口，面向极少数熟悉 Clash YAML 配置的高级用户。\n如果你不清楚这是什么，直接返回即可——默认关闭状态下完全不影响任何已有功能。"
                lineHeight: 1.45
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: AppColors.onSurface
            }
        }
    }
}
