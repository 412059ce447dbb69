import QtQuick
import Brindlewave

// Offered once after an upgrade that left the core without its TUN
// authorisation.
TunPromptLayout {
    objectName: "tunPostUpgradePrompt"
    title: "升级完成"
    glyph: "↑"
    line1: "应用已升级到新版本。"
    line2: "TUN 模式（虚拟网卡）需要一次系统授权。现在授权 → 之后开关 VPN 不会再弹密码。"
    line3: "暂不授权也能正常使用代理模式；之后启用 VPN 时会再次询问。"
}
