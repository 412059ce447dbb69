import QtQuick
import Brindlewave

// Offered once by the dashboard's first-run permission flow, before the user
// ever switches TUN on.
TunPromptLayout {
    objectName: "tunFirstUsePrompt"
    title: "准备网络功能"
    glyph: "⇅"
    line1: "启用 VPN（虚拟网卡）需要一次系统授权。"
    line2: "现在授权 → 之后开关 VPN 不会再弹密码。"
    line3: "暂不授权也能正常使用代理模式；之后启用 VPN 时会再次询问。"
}
