import QtQuick
import QtQuick.Controls
import Brindlewave

// The usage notes.
Rectangle {
    objectName: "chainProxyUsageCard"
    width: parent ? parent.width : 360
    implicitHeight: content.implicitHeight + 28
    radius: 12
    color: AppColors.surfaceVariant

    Column {
        id: content
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 4
        Row {
            spacing: 8
            bottomPadding: 4
            Label { text: "📖"; font.pixelSize: 16 }
            Label { text: "使用说明"; font.weight: Font.DemiBold }
        }
        UsageBullet { bullet: "协议白名单：仅支持 " + ChainCardTexts.supportedProtocols + "。hysteria / wireguard / reality / ssr / ss2022 等协议在链式代理下不稳定，已禁用。" }
        UsageBullet { bullet: "入口（我们的节点）由系统自动选择，使用现有的故障转移机制，不会受影响。" }
        UsageBullet { bullet: "出口节点掉线：进主代理列表切回普通节点即可恢复，不需要在本页关闭功能。" }
        UsageBullet { bullet: "UDP（QUIC/HTTP3、游戏、语音）只有在出口本身支持时才走出口。HTTP 代理协议上没有 UDP 通道；SOCKS5 需要上游支持 UDP ASSOCIATE。不支持时 UDP 从本机直接出网，会暴露真实 IP——保存这类出口会单独确认。" }
        UsageBullet { bullet: "并非所有流量都经过出口：命中直连规则的国内站点、微软服务等仍从本机直出，DNS 解析同样由本机完成。" }
        UsageBullet { bullet: "速度上限取决于你出口节点的上行带宽与稳定性，慢于普通节点是正常的。" }
        UsageBullet { bullet: "查看出口 IP：保存后回到主页选择「🏠 自定义出口」，在浏览器访问 " + ChainCardTexts.ipInfoHost + "，显示的是你出口节点的 IP 才表示链路正常。" }
        UsageBullet { bullet: "要彻底关闭：把顶部开关关掉即可，主代理列表会立即恢复原样，不需要清除已保存的节点。" }
    }
}
