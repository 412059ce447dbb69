import QtQuick
import QtQuick.Controls
import Brindlewave

// "怎么用": examples of what to add, and what not to. Answers nothing.
CommonDialogFrame {
    id: help

    objectName: "customRulesHelpDialog"
    title: "怎么用"
    maxBoxWidth: 460

    Column {
        width: parent ? parent.width : 460
        spacing: 14

        RuleExampleRow {
            icon: "🏢"
            title: "公司 / 学校的网址走本地（直连）"
            example: "corp.example.com"
            note: "会自动包含 mail.corp.example.com 等子域名"
        }
        RuleExampleRow {
            icon: "🔌"
            title: "内网 IP 段走本地（直连）"
            example: "10.0.0.0/8"
            note: "只有这个 IP 段内的流量会走本地网络"
        }
        RuleExampleRow {
            icon: "💬"
            title: "飞书 / 钉钉 / 企业微信 等应用走直连"
            example: "Feishu.exe"
            note: "匹配方式选「按应用」。这类应用不走系统 DNS，按域名添加不生效，按应用才能精确命中"
        }
        RuleExampleRow {
            icon: "🌍"
            title: "某个网站打不开 / 很慢，强制走代理"
            example: "news.example.org"
            note: "推荐用「包含子域名」匹配主域名"
        }
        RuleExampleRow {
            icon: "🔗"
            title: "直接粘贴网址也行"
            example: "https://www.example.net:8080/path"
            note: "会自动识别为 example.net，无需手动清理"
        }
        Rectangle { width: parent.width; height: 1; color: AppColors.outlineVariant }
        Label {
            text: "禁止联网"
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        RuleExampleRow {
            icon: "🚫"
            title: "阻止某个软件联网"
            example: "某软件的进程名"
            note: "匹配方式选「按应用」。本条规则只阻你填写的这一个进程；复杂软件可能有多个后台组件，需要分别添加"
        }
        RuleExampleRow {
            icon: "⛔"
            title: "阻止某个网站访问"
            example: "ads.example.com"
            note: "会同时阻所有 *.ads.example.com 子域名"
        }
        RuleExampleRow {
            icon: "📋"
            title: "批量拦广告 / 追踪域名"
            example: "从更多菜单进入「批量添加」"
            note: "每行加 ! 前缀表示禁止联网；广告域名多变，单条加不现实"
        }
        Rectangle { width: parent.width; height: 1; color: AppColors.outlineVariant }
        Label {
            text: "⚠️ 这些情况不要加"
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Label {
            width: parent.width
            text: "• YouTube / Google / GitHub / Wikipedia 等网站\n  在国内需要走代理才能打开，加到「直连」会让它们彻底无法访问。\n• 公网核心服务（Google / Apple / Microsoft 等）加到「禁止联网」\n  会让系统功能失效。\n• 顶级域名（com / net / cn 等）\n  会匹配几乎所有网站，会让应用无法正常工作。\n• 太短的关键词（少于 4 个字符）\n  命中范围太广，副作用难以预料。"
            wrapMode: Text.Wrap
            font.pixelSize: 12
        }
        Label {
            width: parent.width
            text: "其他提示：\n• 禁止联网 > 走直连 > 走代理：同一规则同时命中时按这个顺序生效\n• 如果改完没生效，关掉再打开应用试一次"
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: AppColors.onSurfaceVariant
        }
    }

    actions: [
        Button {
            objectName: "customRulesHelpClose"
            flat: true
            text: "知道了"
            onClicked: help.finish(undefined)
        }
    ]
}
