import QtQuick
import QtQuick.Controls
import Brindlewave

// What the chain proxy does with the traffic, and what it leaves alone.
Rectangle {
    objectName: "chainProxyPurposeCard"
    width: parent ? parent.width : 360
    implicitHeight: content.implicitHeight + 28
    radius: 12
    color: AppColors.surfaceVariant

    Column {
        id: content
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 8
        Row {
            spacing: 8
            Label { text: "ℹ"; color: AppColors.primary; font.pixelSize: 16 }
            Label { text: "用途说明"; font.weight: Font.DemiBold }
        }
        Label {
            width: parent.width
            text: "链式代理把你自己的节点（家宽 / VPS / 自建服务器等）当作\"出口\"。流量路径：本机 → 我们的节点 → 你的出口节点 → 目标网站，目标网站看到的是你出口节点的 IP，而不是我们节点的 IP。\n注意这只覆盖「按规则走代理的那部分流量」：国内网站等直连规则不经过出口，DNS 解析也仍由本机完成。"
            wrapMode: Text.Wrap
            font.pixelSize: 13
            lineHeight: 1.4
        }
        Label {
            width: parent.width
            text: "默认关闭。开启后不影响其他节点的使用——你随时可以在主代理列表里切回普通节点。"
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: AppColors.onSurfaceVariant
        }
    }
}
